// The main window and the mouse: dragging and the resize corner, double
// click, cursor hiding, the side panel and the control bar, and the window
// modes (full screen, window-less, on top, fitted to the picture).
#include <algorithm>

#include "core/USettings.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/rtl/Clock.h"
#include "platform/win/Messages.h"
#include "playback/players/URenderer.h"
#include "playback/scene/UOSD.h"
#include "streamengine/headers/MpgInfo.h"
#include "ui/shell/UfrmMain.h"

namespace ui {

namespace {

// Turns pointer moves, presses and releases on the window and its video panel into window
// behaviour, and switches the window modes. WireMouse connects the events and shifts panel
// coordinates into the window's client area, so both sources share MouseMovedTo and
// MousePressedAt. A move restarts the cursor timer, then settles the control bar, then the side
// panel, which yields to a visible bar. FullScreen, WindowLess, SidePanelPinned and resizing_ are
// the state these steps share.
constexpr int kResizeCorner = 20;

}  // namespace

// The form can live outside this window; it counts as a side panel here while this window is its
// parent. Callers must handle null.
vcl::TControl* TfrmMain::FavouritesPanel() const {
  vcl::TControl* fav = ProgramForm("frmFavourites");
  return fav && fav->Parent() == this ? fav : nullptr;
}

vcl::TControl* TfrmMain::ControlBar() const {
  vcl::TControl* bar = ProgramForm("frmControl");
  return bar && bar->Parent() == this ? bar : nullptr;
}

// Gives null, not the channel list, when favourites are chosen but not hosted here.
vcl::TControl* TfrmMain::ChosenSidePanel() const {
  if (ShowFavourites) return FavouritesPanel();
  return tvChannels;
}

void TfrmMain::HideSidePanels() {
  tvChannels->SetVisible(false);
  if (vcl::TControl* fav = FavouritesPanel()) fav->SetVisible(false);
  BindSkinButtons();
}

// Right and bottom edges are exclusive: an 800 by 600 client area gives x 780 to 799 and y 580 to
// 599.
bool TfrmMain::InResizeCorner(int x, int y) const {
  const gdi::TRect r = GetClientRect();
  return x >= r.Right - kResizeCorner && x < r.Right && y >= r.Bottom - kResizeCorner && y < r.Bottom;
}

void TfrmMain::ToggleSidePanel() {
  SidePanelPinned = !SidePanelPinned;
  if (SidePanelPinned) {
    if (vcl::TControl* panel = ChosenSidePanel()) {
      panel->SetVisible(true);
      if (panel == tvChannels) tvChannels->tvChannels->SetFocus();
      else if (auto* fav = dynamic_cast<TfrmFavourites*>(panel)) fav->lbFavourites->SetFocus();
    }
  } else {
    tvChannels->SetVisible(false);
    if (vcl::TControl* fav = FavouritesPanel()) fav->SetVisible(false);
  }
  // Replays the current pointer position, so bar and panel settle on the new pinned state without
  // waiting for a move.
  const vcl::TPoint p = vcl::Screen().CursorPos();
  const gdi::TRect b = BoundsRect();
  MouseMovedTo(p.X - b.Left, p.Y - b.Top);
}

void TfrmMain::MouseMovedTo(int x, int y) {
  // An unchanged position must not restart the timer or bring the cursor back; bar and panel are
  // still checked.
  if (x != lastMouse_.X || y != lastMouse_.Y) {
    lastMouse_ = {x, y};
    // Restarted from now; never when the settings turn hiding off.
    tmrCurHide->SetEnabled(false);
    tmrCurHide->SetEnabled(core::GetSettings().ReadBool("General", "Cursor", true));
    pnlVideo->Cursor = vcl::TCursor::crDefault;
    UpdateCursor();
  }
  const gdi::TRect r = GetClientRect();
  if (vcl::TControl* bar = ControlBar()) {
    const bool show =
        FullScreen && bar->Height > 0 && y >= r.Bottom - bar->Height && y < r.Bottom && !TeletextVisible();
    if (bar->Visible != show) {
      bar->SetVisible(show);
      FormResize();
    }
  }
  // Tested after the bar, which keeps following the pointer while the panel is pinned.
  if (SidePanelPinned) return;
  const vcl::TControl* bar = ControlBar();
  if ((!FullScreen && !SkinningActive() && InResizeCorner(x, y)) || (WindowLess && !FullScreen) ||
      (bar && bar->Visible)) {
    HideSidePanels();
    return;
  }
  vcl::TControl* panel = ChosenSidePanel();
  if (!panel) return;
  // Opening and closing use different limits. In a window with a client width of 800 a closed
  // panel opens from x 780, and with a channel list 200 wide it stays until x falls below 600; one
  // shared limit would close it as soon as the pointer moved in.
  if (!panel->Visible) {
    const int reach = FullScreen ? 50 : 20;
    if (x >= r.Right - reach && !TeletextVisible()) panel->SetVisible(true);
  } else if (x < r.Right - tvChannels->Width || y >= r.Bottom) {
    HideSidePanels();
  }
}

void TfrmMain::MousePressedAt(vcl::TMouseButton button, int x, int y) {
  if (button != vcl::TMouseButton::mbLeft || FullScreen) return;
  if (!SkinningActive() && InResizeCorner(x, y)) {
    // The window contents follow the pointer; the layout runs once the
    // button comes up.
    BeginSystemSize(vcl::TSizeEdge::BottomRight);
    // Lets MouseReleased tell the end of a resize from the end of a move or click.
    resizing_ = true;
  } else {
    BeginSystemMove();
  }
}

void TfrmMain::MouseReleased() {
  if (!resizing_) return;
  resizing_ = false;
  FormResize();
  SidePanelPinned = false;
}

// One shot: the timer stops itself, and the next real move starts it again if the settings allow
// hiding.
void TfrmMain::CursorHideTimer() {
  tmrCurHide->SetEnabled(false);
  if (FullScreen) {
    pnlVideo->Cursor = vcl::TCursor::crNone;
    UpdateCursor();
  }
}

void TfrmMain::SetFullScreen(bool on) {
  // A repeated call with true would overwrite SavedBounds with the monitor's bounds and lose the
  // window's old place.
  if (on == FullScreen) return;
  // Hidden while it changes; a window not yet shown stays so.
  const bool shown = Visible;
  if (shown) Hide();
  FullScreen = on;
  if (on) {
    SetSkinningActive(false);
    SavedBounds = BoundsRect();
    const gdi::TRect m = vcl::Screen().MonitorFromRect(SavedBounds).Bounds;
    SetBounds(m.Left, m.Top, m.Width(), m.Height());
  } else {
    SetSkinningActive(!WindowLess);
    SetBounds(SavedBounds.Left, SavedBounds.Top, SavedBounds.Width(), SavedBounds.Height());
  }
  if (shown) Show();
  FormResize();
  win::ProcessMessages();
}

void TfrmMain::SetWindowLess(bool on) {
  const bool was = WindowLess;
  WindowLess = on;
  SetSkinningActive(!WindowLess && !FullScreen);
  if (was == on) return;
  int dx = 0, dy = 0;
  if (const TSkinData* d = SkinData()) {
    dx = d->Bitmap(TSkinData::Left).Width() + d->Bitmap(TSkinData::Right).Width();
    dy = d->Bitmap(TSkinData::Top).Height() + d->Bitmap(TSkinData::Bottom).Height();
  }
  if (on) {
    // Lowered before SetBounds, so the skinned minimum cannot hold the smaller window back. The
    // skin's borders come off the size: with 8 left and 8 right, a width of 816 becomes 800.
    MinWidth = MinHeight = 10;
    SetBounds(Left, Top, std::max(Width - dx, 10), std::max(Height - dy, 10));
  } else {
    MinWidth = MinSize[0];
    MinHeight = MinSize[1];
    SetBounds(Left, Top, Width + dx, Height + dy);
  }
  Invalidate();
}

void TfrmMain::SetOnTop(bool on) {
  OnTop = on;
  SetTopmost(on);
}

void TfrmMain::FitVideoSize(int percent) {
  if (!Player || FullScreen) return;
  streamengine::TMpgInfo info;
  Player->GetMpgInfo(info);
  if (info.Width == 0 || info.Height == 0) return;
  // Outer minus client size is the frame, added on top of the scaled picture. At 50 percent, 720
  // by 576 asks for a client area of 360 by 288.
  const gdi::TRect r = GetClientRect();
  SetBounds(Left, Top, percent * info.Width / 100 + (Width - r.Width()),
            percent * info.Height / 100 + (Height - r.Height()));
}

void TfrmMain::PreviewNumber(int32_t number) {
  const core::TBaseChannel* channel = number >= 0 ? core::GlobalChannelList().GetChannel(number) : nullptr;
  playback::TOSD* osd = playback::GetOSD();
  if (channel && !osd->Visible()) {
    osd->SetVisible(true);
    OsdShownTick = rtl::Clock().TickCount64();
  }
  DrawChannelInfo(channel);
}

void TfrmMain::CommitNumber(int32_t number) {
  if (core::TBaseChannel* channel = number >= 0 ? core::GlobalChannelList().GetChannel(number) : nullptr)
    PlayChannel(channel, true);
}

void TfrmMain::ChannelListEntered() { alActions->State = vcl::TActionListState::asSuspended; }

void TfrmMain::ChannelListLeft() {
  alActions->State = vcl::TActionListState::asNormal;
  BindSkinButtons();
}

void TfrmMain::WireMouse() {
  auto release = [this](vcl::TMouseButton, vcl::TShiftState, int, int) { MouseReleased(); };
  pnlVideo->OnMouseMove = [this](vcl::TShiftState, int x, int y) {
    MouseMovedTo(x + pnlVideo->Left, y + pnlVideo->Top);
  };
  pnlVideo->OnMouseDown = [this](vcl::TMouseButton b, vcl::TShiftState, int x, int y) {
    MousePressedAt(b, x + pnlVideo->Left, y + pnlVideo->Top);
  };
  pnlVideo->OnMouseUp = release;
  pnlVideo->OnDblClick = [this] { SetFullScreen(!FullScreen); };
  OnMouseMove = [this](vcl::TShiftState, int x, int y) { MouseMovedTo(x, y); };
  OnMouseDown = [this](vcl::TMouseButton b, vcl::TShiftState, int x, int y) { MousePressedAt(b, x, y); };
  OnMouseUp = release;
  OnDblClick = [this] { SetFullScreen(!FullScreen); };
  tmrCurHide->OnTimer = [this] { CursorHideTimer(); };
  vcl::TWinControl* list = tvChannels->tvChannels;
  // The list's earlier handler is captured and runs first. Calling WireMouse twice would nest
  // these handlers.
  list->OnEnter = [this, entered = list->OnEnter] {
    if (entered) entered();
    ChannelListEntered();
  };
  list->OnExit = [this, left = list->OnExit] {
    if (left) left();
    ChannelListLeft();
  };
}

}  // namespace ui
