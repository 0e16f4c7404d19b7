// The main window and the mouse on the headless back-end with two monitors:
// full screen, window-less, on top, fitted to the picture, the side panel
// and the hidden cursor.
#include <gtest/gtest.h>

#include <memory>

#include "platform/vcl/forms/Forms.h"
#include "platform/win/Messages.h"
#include "playback/players/URenderer.h"
#include "streamengine/headers/MpgInfo.h"
#include "ui/shell/UfrmMain.h"
#include "ui/shell/tests/ShellFixture.h"

namespace {

using ui::frmMain;

// Puts the main window through its mouse, full-screen, frame and pop-up menu behaviour by calling
// its methods and handlers directly, with no real pointer or display. Two monitors of different
// sizes stand side by side, so the window's bounds tell which one full screen chose. Each test
// begins with Show(), which starts the program and gives the window known bounds; ini and shader
// files a test needs are written before that call. Timers run on the fixture's virtual clock, so a
// test advances the clock and then pumps messages to let them fire.
const gdi::TRect kFirst = gdi::Rect(0, 0, 1024, 768), kSecond = gdi::Rect(1024, 0, 2944, 1080);

class MainWindowMouse : public ShellFixture {
protected:
  std::vector<vcl::TMonitor> Monitors() const override {
    return {{kFirst, kFirst, true}, {kSecond, kSecond, false}};
  }
  // The command line is emptied so that no switch or file name in it affects the first activation.
  // The bounds are set last because showing the window puts it in its stored or default place;
  // later checks count on the width of 640.
  void Show() {
    Start();
    frmMain->CommandLine.clear();
    frmMain->Show();
    win::ProcessMessages();
    ASSERT_TRUE(frmMain->Activated());
    frmMain->SetBounds(100, 100, 640, 400);
  }
  // The frame's width and height together, from the skin's frame pictures.
  static std::pair<int, int> Frame() {
    // Without a skin the result is {0, 0}, which the window-less test turns into a failure, since
    // its size checks would then prove nothing.
    const ui::TSkinData* d = frmMain->SkinData();
    if (!d) return {0, 0};
    return {d->Bitmap(ui::TSkinData::Left).Width() + d->Bitmap(ui::TSkinData::Right).Width(),
            d->Bitmap(ui::TSkinData::Top).Height() + d->Bitmap(ui::TSkinData::Bottom).Height()};
  }
};

// A player that only knows its picture's size.
class SizedPlayer : public playback::players::TRenderer {
public:
  SizedPlayer(int w, int h) : w_(w), h_(h) {}
  // Fills in only the width and height and leaves the other fields of info as the caller passed
  // them. That is enough for FitVideoSize, so no graph or media file is needed.
  void GetMpgInfo(streamengine::TMpgInfo& info) override {
    info.Width = w_;
    info.Height = h_;
  }

private:
  int w_, h_;
};

TEST_F(MainWindowMouse, FullScreenCoversTheNearestMonitorAndGivesTheBoundsBack) {
  Show();
  // The whole window, x 1500 to 2140, lies on the second monitor, which spans 1024 to 2944. Full
  // screen has to follow the window there and not fall back to the first monitor.
  frmMain->SetBounds(1500, 200, 640, 400);
  const gdi::TRect windowed = frmMain->BoundsRect();
  frmMain->SetFullScreen(true);
  EXPECT_EQ(frmMain->BoundsRect(), kSecond);
  EXPECT_FALSE(frmMain->SkinningActive());
  EXPECT_TRUE(frmMain->Visible);
  frmMain->SetFullScreen(false);
  EXPECT_EQ(frmMain->BoundsRect(), windowed);
  EXPECT_TRUE(frmMain->SkinningActive());
  // A double click on the picture toggles it.
  frmMain->pnlVideo->OnDblClick();
  EXPECT_TRUE(frmMain->FullScreen);
  frmMain->pnlVideo->OnDblClick();
  EXPECT_FALSE(frmMain->FullScreen);
}

TEST_F(MainWindowMouse, WindowLessLosesTheFrameAndKeepsItOffThroughFullScreen) {
  Show();
  const auto [fw, fh] = Frame();
  ASSERT_GT(fw + fh, 0) << "the built-in skin has a frame";
  const gdi::TRect framed = frmMain->BoundsRect();
  frmMain->SetWindowLess(true);
  EXPECT_FALSE(frmMain->SkinningActive());
  EXPECT_EQ(frmMain->Width, framed.Width() - fw);
  EXPECT_EQ(frmMain->Height, framed.Height() - fh);
  EXPECT_EQ(frmMain->MinWidth, 10);
  EXPECT_EQ(frmMain->MinHeight, 10);
  const gdi::TRect frameless = frmMain->BoundsRect();
  // Leaving full screen has to return to the frameless state it was entered from, not to the
  // skinned one, so both the skinning flag and the smaller bounds are checked.
  frmMain->SetFullScreen(true);
  frmMain->SetFullScreen(false);
  EXPECT_FALSE(frmMain->SkinningActive());
  EXPECT_EQ(frmMain->BoundsRect(), frameless);
  frmMain->SetWindowLess(false);
  EXPECT_TRUE(frmMain->SkinningActive());
  EXPECT_EQ(frmMain->BoundsRect(), framed);
  // The minimum of 10 applies only while the frame is off; with the frame back, the limits kept in
  // MinSize must hold again.
  EXPECT_EQ(frmMain->MinWidth, frmMain->MinSize[0]);
  EXPECT_EQ(frmMain->MinHeight, frmMain->MinSize[1]);

  frmMain->SetOnTop(true);
  EXPECT_TRUE(frmMain->Topmost());
  frmMain->SetOnTop(false);
  EXPECT_FALSE(frmMain->Topmost());
}

TEST_F(MainWindowMouse, FitVideoSizeMakesTheClientAreaAShareOfThePicture) {
  Show();
  frmMain->FitVideoSize(100);  // nothing plays: nothing changes
  EXPECT_EQ(frmMain->Width, 640);
  // Wide enough that half of it stays above the skin's smallest width.
  frmMain->Player = std::make_unique<SizedPlayer>(1280, 720);
  // The three rounds expect client areas of 640x360, 1280x720 and 2560x1440. The last is larger
  // than either monitor, so the size must not be cut to the screen. The client area is measured
  // because the frame comes on top of it.
  for (int percent : {50, 100, 200}) {
    SCOPED_TRACE(percent);
    frmMain->FitVideoSize(percent);
    const gdi::TRect client = frmMain->GetClientRect();
    EXPECT_EQ(client.Width(), 1280 * percent / 100);
    EXPECT_EQ(client.Height(), 720 * percent / 100);
  }
  frmMain->SetFullScreen(true);
  const gdi::TRect full = frmMain->BoundsRect();
  frmMain->FitVideoSize(50);
  EXPECT_EQ(frmMain->BoundsRect(), full);
  frmMain->SetFullScreen(false);
  // A picture size of 0x0 must leave the window as it is; scaling it would give an empty client
  // area.
  frmMain->Player = std::make_unique<SizedPlayer>(0, 0);
  const gdi::TRect before = frmMain->BoundsRect();
  frmMain->FitVideoSize(200);
  EXPECT_EQ(frmMain->BoundsRect(), before);
  frmMain->Player.reset();
}

TEST_F(MainWindowMouse, SidePanelFollowsThePointerAtTheRightEdge) {
  Show();
  auto* favourites = dynamic_cast<vcl::TControl*>(vcl::Application().FindComponent("frmFavourites"));
  ASSERT_NE(favourites, nullptr);
  struct Step {
    const char* what;
    bool fullScreen, windowLess, favourites;
    int fromRight, y;  // the point: this far left of the client area's right edge, at y from its top
    bool listShown, favouritesShown;
  };
  // The steps run in order on one window and build on each other. At 100 px the list stays open
  // only because the step before opened it; from a closed state even 30 px is too far in a window,
  // while full screen reaches out to 40 px.
  const Step steps[] = {
      {"far from the edge", false, false, false, 200, 50, false, false},
      {"30 px from the edge", false, false, false, 30, 50, false, false},
      {"10 px from the edge opens the list", false, false, false, 10, 50, true, false},
      {"still over the list", false, false, false, 100, 50, true, false},
      {"left of the list closes it", false, false, false, 400, 50, false, false},
      {"in full screen 40 px reach it", true, false, false, 40, 50, true, false},
      {"below the client area closes it", true, false, false, 40, 100000, false, false},
      {"favourites chosen", false, false, true, 5, 50, false, true},
      {"window-less never opens it", false, true, false, 5, 50, false, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    frmMain->SetFullScreen(s.fullScreen);
    frmMain->SetWindowLess(s.windowLess);
    frmMain->ShowFavourites = s.favourites;
    // Read after the mode switches, since full screen and window-less both change the client area.
    const gdi::TRect r = frmMain->GetClientRect();
    // The y is capped at 5 px below the client area, so the step with 100000 lands just outside
    // whatever the window's height, while 50 stays inside.
    frmMain->MouseMovedTo(r.Right - s.fromRight, std::min(r.Top + s.y, r.Bottom + 5));
    EXPECT_EQ(frmMain->tvChannels->Visible, s.listShown);
    EXPECT_EQ(favourites->Visible, s.favouritesShown);
  }
  // Pinned, the pointer moves nothing; unpinned both go.
  frmMain->SetWindowLess(false);
  frmMain->ShowFavourites = false;
  // The first Execute pins the list and shows it, the second unpins and hides it. The pointer move
  // between them goes to the far left, where an unpinned list would close.
  frmMain->actChannelList->Execute();
  EXPECT_TRUE(frmMain->SidePanelPinned);
  EXPECT_TRUE(frmMain->tvChannels->Visible);
  frmMain->MouseMovedTo(frmMain->GetClientRect().Left + 5, 50);
  EXPECT_TRUE(frmMain->tvChannels->Visible);
  frmMain->actChannelList->Execute();
  EXPECT_FALSE(frmMain->SidePanelPinned);
  EXPECT_FALSE(frmMain->tvChannels->Visible);
}

TEST_F(MainWindowMouse, ResizeCornerWithoutAFrameAndTheSuspendedActions) {
  Show();
  frmMain->SetWindowLess(true);
  const gdi::TRect r = frmMain->GetClientRect();
  // Window-less: a press in the corner resizes, elsewhere it moves.
  frmMain->MousePressedAt(vcl::TMouseButton::mbLeft, r.Right - 5, r.Bottom - 5);
  // SystemMoving() is true for a resize by the corner as well, not just for a move.
  EXPECT_TRUE(frmMain->SystemMoving());
  // Set by hand so that the release has something to clear: MouseReleased() also unpins the side
  // panel.
  frmMain->SidePanelPinned = true;
  frmMain->MouseReleased();
  EXPECT_FALSE(frmMain->SidePanelPinned);
  frmMain->SetWindowLess(false);

  // The action list rests while the channel list has the focus.
  frmMain->tvChannels->SetVisible(true);
  frmMain->tvChannels->tvChannels->SetFocus();
  // No messages are pumped after SetFocus, so the state has to change with the focus itself.
  EXPECT_EQ(frmMain->alActions->State, vcl::TActionListState::asSuspended);
  frmMain->pnlVideo->SetFocus();
  EXPECT_EQ(frmMain->alActions->State, vcl::TActionListState::asNormal);
}

TEST_F(MainWindowMouse, CursorHidesOverThePictureOnlyInFullScreen) {
  WriteConfig("dvboptions.ini", "[General]\r\nCTimer=2\r\n");
  Show();
  frmMain->tmrCurHide->SetInterval(2000);
  for (bool full : {false, true}) {
    SCOPED_TRACE(full);
    frmMain->SetFullScreen(full);
    // The bool adds 0 or 1, so the rounds use x 60 and 61.
    frmMain->MouseMovedTo(60 + full, 60);
    EXPECT_EQ(frmMain->pnlVideo->Cursor, vcl::TCursor::crDefault);
    // 1999 ms is one short of the interval and the 2 ms that follow pass it, which pins the moment
    // of hiding down to the timer.
    clock.Advance(1999);
    win::ProcessMessages();
    EXPECT_EQ(frmMain->pnlVideo->Cursor, vcl::TCursor::crDefault);
    clock.Advance(2);
    win::ProcessMessages();
    // The timer runs out in both modes and switches itself off, but only in full screen does it
    // take the cursor away.
    EXPECT_EQ(frmMain->pnlVideo->Cursor, full ? vcl::TCursor::crNone : vcl::TCursor::crDefault);
    EXPECT_FALSE(frmMain->tmrCurHide->Enabled());
    // The pointer moving brings it back.
    frmMain->MouseMovedTo(70, 70);
    EXPECT_EQ(frmMain->pnlVideo->Cursor, vcl::TCursor::crDefault);
  }
  // Hiding switched off in the settings: moving the pointer starts no timer.
  core::GetSettings().WriteBool("General", "Cursor", false);
  // The last move in the loop may have started the timer again. It is stopped first so that the
  // check sees only what the next move does; the window is still in full screen, where hiding
  // would otherwise apply.
  frmMain->tmrCurHide->SetEnabled(false);
  frmMain->MouseMovedTo(80, 80);
  EXPECT_FALSE(frmMain->tmrCurHide->Enabled());
  frmMain->SetFullScreen(false);
}

}  // namespace

namespace {

// Goes one level deep: a submenu appears by its own caption, a separator as "-". Hidden entries
// are listed too, as Visible isn't looked at.
std::vector<std::string> MenuCaptions(const vcl::TMenuItem* menu) {
  std::vector<std::string> captions;
  for (int i = 0; i < menu->Count(); ++i) captions.push_back(menu->Items(i)->Caption);
  return captions;
}

TEST_F(MainWindowMouse, PopupMenuHoldsItsEntriesInOrderAndHidesWhatNothingPlayingOffers) {
  Show();
  EXPECT_EQ(frmMain->PopupMenu, frmMain->pmMain);
  EXPECT_EQ(frmMain->pnlVideo->PopupMenu, frmMain->pmMain);
  const vcl::TMenuItem* root = frmMain->pmMain->Items();
  EXPECT_EQ(MenuCaptions(root),
            (std::vector<std::string>{"Open File...", "Open Stream...", "Play/Pause", "Stop/Live", "Rebuild Graph", "-",
                                      "Fullscreen", "On Top", "Teletext", "&Mini EPG", "Record", "-", "Volume",
                                      "Shader", "-", "Portal", "Audio", "Audio Channel", "Aspect", "Subtitles",
                                      "Filter", "Picture in Picture", "Signal", "-", "&Options...", "&TV Guide...",
                                      "&Recorder...", "Channel&scan...", "E&qualizer",
                                      "&Conditional Access Module...", "-", "&Exit"}));
  EXPECT_EQ(MenuCaptions(frmMain->miAudioChannel), (std::vector<std::string>{"Center", "Left", "Right"}));
  // Nothing plays: no shaders beside the program, no audio tracks, no subtitles or filters, no portal.
  frmMain->pmMain->OnPopup();
  // These states are set by OnPopup, so they are checked only after calling it. Some entries are
  // hidden and others just disabled; Audio Channel has to be both.
  EXPECT_FALSE(frmMain->miShaders->Visible);
  EXPECT_FALSE(frmMain->miAudio->Visible);
  EXPECT_FALSE(frmMain->miSubtitles->Enabled);
  EXPECT_FALSE(frmMain->miFilter->Enabled);
  EXPECT_FALSE(frmMain->miPortal->Visible);
  EXPECT_FALSE(frmMain->miAudioChannel->Visible);
  EXPECT_FALSE(frmMain->miAudioChannel->Enabled);
  EXPECT_FALSE(frmMain->miOpenStream->Visible);
}

TEST_F(MainWindowMouse, ShadersBesideTheProgramFillTheirMenu) {
  dir_.write("prog/Shaders/Sharpen.psh", "ps_2_0\n");
  dir_.write("prog/Shaders/Grey.psh", "ps_2_0\n");
  dir_.write("prog/Shaders/notes.txt", "");
  Show();
  // The menu is already filled before the first OnPopup. Grey.psh comes before Sharpen.psh
  // although it was written second, and notes.txt is left out for its extension.
  EXPECT_EQ(MenuCaptions(frmMain->miShaders), (std::vector<std::string>{"&None", "-", "Grey.psh", "Sharpen.psh"}));
  frmMain->pmMain->OnPopup();
  EXPECT_TRUE(frmMain->miShaders->Visible);
  // Index 3 is Sharpen.psh, because "&None" and the separator take 0 and 1. Choosing entry 0
  // stores "None" without the caption's ampersand.
  frmMain->miShaders->Items(3)->Click();
  EXPECT_EQ(frmMain->ShaderName, "Sharpen.psh");
  frmMain->miShaders->Items(0)->Click();
  EXPECT_EQ(frmMain->ShaderName, "None");
}

}  // namespace
