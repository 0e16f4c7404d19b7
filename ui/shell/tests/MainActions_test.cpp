// The main window's actions, skin codes and keys: the built-in key table,
// which of two claimants a key reaches, teletext digits and paging, volume
// and mute, the subtitle and Stop/Live steps, and the enabled and ticked rules.
#include <gtest/gtest.h>

#include <map>

#include "dvbdata/teletext/UTeleParser.h"
#include "platform/vcl/forms/Input.h"
#include "platform/vcl/forms/Timer.h"
#include "platform/win/WindowMessages.h"
#include "playback/players/UDVBSourceRenderer.h"
#include "testing/TeletextBuilder.h"
#include "ui/shell/tests/MainWindowFixture.h"

namespace {

using namespace testing_ttx;

// Drives a freshly opened main window through its action handlers, skin codes, key presses and
// plugin keys, then reads the resulting state back. Key sends a press through the window, where
// shortcuts and key-map bindings can claim it, while KeyFromPlugin goes straight to the built-in
// key table. Count swaps an action's handler for a counter, so routing is checked without the real
// effect. The teletext tests first feed StorePages' packets to the global TeleParser, which
// TearDown empties again.
class MainActions : public MainWindowFixture {
protected:
  // The parser's store is global and outlives the fixture, so pages left in it would still be
  // there for the next test.
  void TearDown() override {
    ::TeleParser.Clear();
    MainWindowFixture::TearDown();
  }
  // Replaces the action's handler by one that counts its runs.
  void Count(vcl::TAction* a) {
    // The key is the action's Name(), which can differ in case from the member: actChannelList is
    // named "actChannellist".
    a->OnExecute = [this, a] { runs[a->Name()]++; };
  }
  void Key(win::WORD key, vcl::TShiftState shift = 0) { vcl::input::PressKey(*main, key, shift); }
  // Splits the last two page digits, so magazine 1 with page2 23 gives tens 2 and units 3, which
  // is page 123.
  static Header Hdr(int magazine, int page2) {
    Header h;
    h.magazine = magazine;
    h.tens = page2 / 10;
    h.units = page2 % 10;
    h.text = "ORVANTA TEXT     12:00:00";
    return h;
  }
  // Pages 100, 120, 123 and 400 in the store.
  void StorePages() {
    std::vector<Line> lines;
    for (auto [m, p] : {std::pair{1, 0}, {1, 20}, {1, 23}}) {
      lines.push_back(HeaderLine(Hdr(m, p)));
      lines.push_back(RowLine(m, 1, "page"));
      // Only page 100 carries coloured links: Red 123, Green 400, Yellow 120 and Blue 100, its own
      // number. The colour key test depends on this order.
      if (p == 0) lines.push_back(LinksLine(1, {123, 400, 120, 100, 0, 0}));
    }
    // A teletext page is complete when the next header of its magazine arrives. Header 199
    // therefore ends page 123, and 499 below does the same for page 400.
    lines.push_back(HeaderLine(Hdr(1, 99)));
    lines.push_back(HeaderLine(Hdr(4, 0)));
    lines.push_back(RowLine(4, 1, "four"));
    lines.push_back(HeaderLine(Hdr(4, 99)));
    const auto ts = PackTs(lines, 0x100);
    // Feeds the stream one 188-byte transport packet at a time; the loop condition keeps the span
    // from reaching past the end of the buffer.
    for (size_t i = 0; i + 188 <= ts.size(); i += 188) ::TeleParser.ProcessPacket({ts.data() + i, 188});
  }
  // An entry appears when a counted action runs, so comparing the whole map also proves that no
  // other counted action ran. Reading a missing name with [] adds it with 0, which would upset a
  // later whole-map comparison.
  std::map<std::string, int> runs;
};

// ActionForKey only looks the key up and runs nothing. Several actions have two keys, such as 48
// and 96 for actKey0, and a key without a row gives null, compared here as an empty name.
TEST_F(MainActions, BuiltInKeyTable) {
  Open();
  struct Case {
    win::WORD key;
    const char* action;
  } cases[] = {{8, "actKeyBack"},     {13, "actPause"},    {37, "actVolDown"},  {38, "actChUp"},
               {39, "actVolUp"},      {40, "actChDown"},   {43, "actPageUp"},   {107, "actPageUp"},
               {45, "actPageDown"},   {109, "actPageDown"}, {48, "actKey0"},    {57, "actKey9"},
               {96, "actKey0"},       {101, "actKey5"},    {105, "actKey9"},    {69, "actEPG"},
               {70, "actFullscreen"}, {73, "actMiniEPG"},  {77, "actMute"},     {80, "actStop"},
               {82, "actRecord"},     {83, "actVCR"},      {84, "actTeletext"}, {86, "actCycle"},
               {113, "actOptions"},   {116, "actRed"},     {117, "actGreen"},   {118, "actYellow"},
               {119, "actBlue"},      {120, "actTVRadio"}, {65, nullptr},       {112, nullptr}};
  for (const Case& c : cases) {
    vcl::TAction* a = main->ActionForKey(c.key);
    EXPECT_EQ(a ? a->Name() : "", c.action ? c.action : "") << c.key;
  }
}

TEST_F(MainActions, ShortcutsComeBeforeTheKeyTable) {
  Open();
  main->Show();
  main->KeyPreview = true;
  for (vcl::TAction* a : {main->actVCR, main->actCycle, main->actRefreshDisplay, main->actRebuildGraph}) Count(a);
  Key('V');
  // V is also actCycle's key in the table (86), so the missing actCycle entry shows that the
  // shortcut ended the search.
  EXPECT_EQ(runs, (std::map<std::string, int>{{"actVCR", 1}}));
  // Without the recorder's shortcut V reaches the key table's row.
  main->actVCR->ShortCut = vcl::scNone;
  Key('V');
  EXPECT_EQ(runs["actCycle"], 1);
  // Ctrl+R, which two actions carry: the pop-up menu's entry comes first.
  Key('R', vcl::ssCtrl);
  EXPECT_EQ(runs["actRebuildGraph"], 1);
  EXPECT_EQ(runs["actRefreshDisplay"], 0);
  // A plugin's key takes the key table only.
  main->KeyFromPlugin(86);
  // One run came from the V press above and one from this plugin key.
  EXPECT_EQ(runs["actCycle"], 2);
  EXPECT_EQ(runs["actVCR"], 1);
}

// Database.remote's keyboard bindings run their actions before the built-in
// keys, and a binding takes its key away from an action's shortcut.
TEST_F(MainActions, KeyMapBindingsComeFirstAndTakeTheirShortcutAway) {
  // Written before Open, because the bindings must already be in force when the window is up: V
  // has left actVCR by the next check.
  WriteConfig("Database.remote", "[Keyboard]\r\nactEPG=V\r\nactAbout=CTRL E\r\nactNoSuchAction=CTRL Q\r\n");
  Open();
  main->Show();
  main->KeyPreview = true;
  EXPECT_EQ(main->actVCR->ShortCut, vcl::scNone);
  for (vcl::TAction* a : {main->actVCR, main->actEPG, main->actAbout, main->actCycle}) Count(a);
  Key('V');
  Key('E', vcl::ssCtrl);
  // V reaches actEPG alone, although actVCR held it as a shortcut and actCycle has it in the key
  // table; both are counted and neither appears.
  EXPECT_EQ(runs, (std::map<std::string, int>{{"actAbout", 1}, {"actEPG", 1}}));
  // A binding that names no action lets the key through to the built-in ones.
  runs.clear();
  Key('Q', vcl::ssCtrl);
  EXPECT_EQ(runs.count("actEPG") + runs.count("actAbout"), 0u);
}

// While teletext shows, digits build a page number padded with zeros: 1, 2, 3 show 100, 120, 123.
// After three digits the next one starts a new number, so 4 gives 400, but 0 and 9 cannot start
// one and are ignored. Back drops the last digit, and with none left page 100 shows.
TEST_F(MainActions, TeletextDigitsAndPaging) {
  Open();
  StorePages();
  ASSERT_GE(::TeleParser.Count(), 4);
  main->ToggleTeletext();
  ASSERT_TRUE(main->TeletextVisible());
  struct Step {
    win::WORD key;
    int page;
    const char* digits;
  } steps[] = {{'1', 100, "1"},   {'2', 120, "12"}, {'3', 123, "123"}, {'9', 123, "123"}, {'0', 123, "123"},
               {8, 120, "12"},    {'3', 123, "123"}, {'4', 400, "4"},  {8, 100, ""},      {8, 100, ""},
               {'0', 100, ""},    {'9', 100, ""},   {'1', 100, "1"}};
  for (const Step& s : steps) {
    main->KeyFromPlugin(s.key);
    EXPECT_EQ(main->TeletextDigits, s.digits) << s.key;
    ASSERT_TRUE(main->ShownPage);
    EXPECT_EQ(main->ShownPage->Page, s.page) << s.key << " " << s.digits;
  }
  main->KeyFromPlugin('2');
  main->KeyFromPlugin('3');
  ASSERT_EQ(main->TeletextDigits, "123");
  ASSERT_EQ(main->ShownPage->Page, 123);
  // Insert pages down like numeric minus; plus up.
  main->KeyFromPlugin(45);
  // Paging moves between stored pages, not through consecutive numbers: from 123 down to 120, then
  // 100.
  EXPECT_EQ(main->ShownPage->Page, 120);
  main->KeyFromPlugin(109);
  EXPECT_EQ(main->ShownPage->Page, 100);
  main->KeyFromPlugin(107);
  EXPECT_EQ(main->ShownPage->Page, 120);
}

TEST_F(MainActions, ColourKeysFollowTheFastTextLinks) {
  Open();
  StorePages();
  main->ToggleTeletext();
  ASSERT_TRUE(main->ShownPage);
  ASSERT_EQ(main->ShownPage->Page, 100);
  const std::pair<win::WORD, int> keys[] = {{116, 123}, {119, 123}, {109, 120}, {107, 123}};
  // Red from 100 to 123; Blue on 123 (no links) stays; paging; then back to 100 and its links again.
  for (auto [key, page] : keys) {
    main->KeyFromPlugin(key);
    EXPECT_EQ(main->ShownPage->Page, page) << key;
  }
  // Green to a page not seen yet; Yellow to one seen and unchanged since; Blue to the page itself.
  for (auto [key, page] : {std::pair<win::WORD, int>{117, 400}, {118, 120}, {119, 100}}) {
    // Links belong to the page on show, so each colour key starts from page 100 again.
    main->ShowTeletextPage(100, 0, true);
    main->KeyFromPlugin(key);
    EXPECT_EQ(main->ShownPage->Page, page) << key;
  }
}

// Teletext is not showing, so the digit goes to Remote as a channel number. Back drops the whole
// entry, and Number() returns -1 when none is pending.
TEST_F(MainActions, KeyBackCancelsAChannelNumber) {
  Open();
  for (int i = 0; i < 20; ++i) {
    auto c = std::make_unique<core::TBaseChannel>();
    c->Name = "Extra " + std::to_string(i);
    core::GlobalChannelList().Add(std::move(c));
  }
  main->KeyFromPlugin('1');
  EXPECT_EQ(main->Remote->Number(), 1);
  main->KeyFromPlugin(8);
  EXPECT_EQ(main->Remote->Number(), -1);
}

// Digits preview the channel at that list position on the OSD and play it
// after the pause; a leading 0 plays at once, a number past the list cancels.
TEST_F(MainActions, NumericEntryPreviewsThenPlays) {
  Open();
  struct Case {
    std::vector<int> digits;
    int played;  // list position, -1 for none
    bool atOnce;
  };
  // Positions count from 0, and digits combine in decimal: 1 then 0 asks for position 10, which is
  // past the list, as 5 is.
  const Case cases[] = {{{1}, 1, false}, {{0}, 0, true}, {{2}, 2, false}, {{5}, -1, false}, {{1, 0}, -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.digits));
    main->StopVideo(true);
    // Back clears any number still pending, so the digits of one case cannot join those of the
    // next.
    main->Remote->AddDigit(ui::kRemoteKeyBack);
    for (int d : c.digits) main->Remote->AddDigit(d);
    if (c.played >= 0 && !c.atOnce) {
      EXPECT_TRUE(playback::GetOSD()->Visible());
      EXPECT_EQ(main->Channel(), nullptr);
      // The pause runs on the test clock; the message pump then lets the expired timer act.
      clock.Advance(2001);
      win::ProcessMessages();
    }
    if (c.played < 0) {
      // The pause is run out here too, so a cancelled number that still played late would be
      // caught.
      clock.Advance(2001);
      win::ProcessMessages();
      EXPECT_EQ(main->Channel(), nullptr);
    } else {
      ASSERT_NE(main->Channel(), nullptr);
      EXPECT_EQ(main->Channel()->Name, Ch(c.played)->Name);
    }
    EXPECT_EQ(main->Remote->Number(), -1);
  }
}

TEST_F(MainActions, MuteThenVolumeUp) {
  Open();
  main->PlayFile(std::string(ORV_MEDIA_FILES) + "/h264_aac.mp4");
  ASSERT_TRUE(main->Player);
  main->Player->SetVolume(0.5);
  main->actMute->Execute();
  EXPECT_NEAR(main->Player->GetVolume(), 0.0, 0.01);
  // VolumeBeforeMute holds the level to restore while muted and -1 otherwise, so the second mute
  // brings back 0.5 and resets it.
  EXPECT_NEAR(main->VolumeBeforeMute, 0.5, 0.01);
  EXPECT_EQ(main->LastInfoText, "Volume 0%");
  main->actMute->Execute();
  EXPECT_NEAR(main->Player->GetVolume(), 0.5, 0.01);
  EXPECT_EQ(main->VolumeBeforeMute, -1.0);
  main->actMute->Execute();
  // Volume up steps from 0 and forgets the muted level.
  main->actVolUp->Execute();
  // The graph's volume scale rounds: 0 reads back as a trace above it.
  EXPECT_NEAR(main->Player->GetVolume(), 0.1, 0.02);
  // Volume up ends the mute from 0 rather than from the remembered 0.5, so the next mute stores
  // about 0.1.
  EXPECT_EQ(main->VolumeBeforeMute, -1.0);
  // A search from position 0 matches only a prefix, which leaves room for the rounded percentage.
  EXPECT_EQ(main->LastInfoText.rfind("Volume 1", 0), 0u) << main->LastInfoText;
  main->actMute->Execute();
  EXPECT_NEAR(main->VolumeBeforeMute, 0.1, 0.01);
}

// Subtitle indices run from 0 to 2 here, with -1 for off. Next passes through off after the last,
// while Previous goes from the first straight to the last.
TEST_F(MainActions, SubtitleAndAudioSteps) {
  Open();
  TTrackPlayer* p = UseTrackPlayer();
  p->subtitles = 3;
  p->subtitle = 1;
  main->actNextSubtitle->Execute();
  EXPECT_EQ(p->subtitle, 2);
  main->actNextSubtitle->Execute();
  EXPECT_EQ(p->subtitle, -1) << "after the last: off";
  p->subtitle = 0;
  main->actPreviousSubtitle->Execute();
  EXPECT_EQ(p->subtitle, 2) << "before the first: the last";
  // Audio has no off step: with two tracks, both directions wrap between 0 and 1.
  p->audios = 2;
  main->actNextAudioTrack->Execute();
  EXPECT_EQ(p->audio, 1);
  main->actNextAudioTrack->Execute();
  EXPECT_EQ(p->audio, 0);
  main->actPreviousAudioTrack->Execute();
  EXPECT_EQ(p->audio, 1);
}

// Stop depends on what plays: a file gives way to the last channel, timeshift returns to live, and
// plain live playback ends with no player.
TEST_F(MainActions, StopOnAFileReturnsToTheLastChannelOnTimeshiftToLive) {
  Open();
  ASSERT_TRUE(main->PlayChannel(Ch(1), true));
  main->PlayFile(std::string(ORV_MEDIA_FILES) + "/h264_aac.mp4");
  ASSERT_TRUE(main->Player);
  ASSERT_EQ(main->LivePlayer(), nullptr);
  main->actStop->Execute();
  ASSERT_NE(main->LivePlayer(), nullptr);
  EXPECT_EQ(main->Channel()->Name, "Zwei");

  main->LivePlayer()->SetTimeshift(true);
  // The step back to live is checked only if timeshift really started.
  if (main->LivePlayer()->TimeshiftActive()) {
    main->actStop->Execute();
    ASSERT_NE(main->LivePlayer(), nullptr);
    EXPECT_FALSE(main->LivePlayer()->TimeshiftActive());
  }
  // Live without timeshift: stopped, the tuner given back.
  main->actStop->Execute();
  EXPECT_EQ(main->Player, nullptr);
}

TEST_F(MainActions, SkinCodes) {
  Open();
  for (vcl::TAction* a : {main->actPause, main->actStop, main->actMiniEPG, main->actFullscreen, main->actScanner})
    Count(a);
  main->actChannelList->OnExecute = [this] { runs["channellist"]++; };
  const std::pair<int, const char*> codes[] = {{0, "actPause"},       {93, "actStop"},    {11005, "actMiniEPG"},
                                               {11001, "actScanner"}, {7, "channellist"}, {13051, nullptr},
                                               {1, nullptr},          {99999, nullptr}};
  // Pause and Stop are disabled without a player, as the last test shows, so one is set up before
  // their codes are sent.
  TTrackPlayer* p = UseTrackPlayer();
  (void)p;
  for (auto [code, name] : codes) {
    runs.clear();
    main->DoSkinAction(code);
    if (name) EXPECT_EQ(runs, (std::map<std::string, int>{{name, 1}})) << code;
    else EXPECT_TRUE(runs.empty()) << code;
  }
  // 13000..13050 open the skin's menu n, which is not an action.
  main->DoSkinAction(13007);
  EXPECT_EQ(main->pmMenu->Tag, 13007);
  main->pmMenu->CloseMenu();
  // 14000 toggles full screen without the action.
  const bool full = main->FullScreen;
  main->DoSkinAction(14000);
  // actFullscreen's handler only counts here, so a changed flag shows that the code bypasses the
  // action. The second call restores the window.
  EXPECT_NE(main->FullScreen, full);
  main->DoSkinAction(14000);
}

TEST_F(MainActions, ScanActionShowsTheScanDialogModallyAndFreesIt) {
  Open();
  std::string shown;
  vcl::TTimer closer(nullptr);
  closer.SetInterval(50);
  // Execute does not return while the dialog is modal, so this timer must already be running. It
  // fires inside the modal loop, notes the form's name and ends the dialog by setting ModalResult.
  closer.OnTimer = [&] {
    for (vcl::TCustomForm* f : vcl::Screen().Forms())
      if (f->Name() == "frmScan" && f->Modal()) {
        shown = f->Name();
        f->ModalResult = vcl::mrCancel;
      }
  };
  main->actScanner->Execute();
  closer.SetEnabled(false);
  EXPECT_EQ(shown, "frmScan");
  // A dialog that was merely hidden would still be listed among the screen's forms.
  for (vcl::TCustomForm* f : vcl::Screen().Forms()) EXPECT_NE(f->Name(), "frmScan") << "freed after";
}

TEST_F(MainActions, EnabledAndTickedByPlayerKind) {
  Open();
  // The kinds index the enabled columns below, so their order must match: no player, a player that
  // is not live, a live channel.
  enum Kind { kNone, kOther, kLive };
  struct Row {
    vcl::TAction* action;
    bool enabled[3];
  } rows[] = {
      {main->actPlay, {false, true, true}},       {main->actPause, {false, true, true}},
      {main->actStop, {false, true, true}},       {main->actMute, {false, true, true}},
      {main->actVolUp, {false, true, true}},      {main->actFastForward, {false, true, true}},
      {main->act16_9, {false, true, true}},       {main->actLeftSpeaker, {false, true, true}},
      {main->actRecord, {false, false, true}},    {main->actChUp, {false, false, true}},
      {main->actChDown, {false, false, true}},    {main->actSignal, {false, false, true}},
      {main->actScanner, {true, true, true}},     {main->actCycle, {true, true, true}},
      {main->actMulticast, {false, false, false}}, {main->actExit, {true, true, true}},
  };
  for (int kind : {kNone, kOther, kLive}) {
    if (kind == kOther) UseTrackPlayer()->subtitles = 1;
    if (kind == kLive) ASSERT_TRUE(main->PlayChannel(Ch(0), true));
    // Recomputes the enabled and ticked states for the player just set up, before they are read.
    main->alActions->UpdateActions();
    for (const Row& r : rows) EXPECT_EQ(r.action->Enabled, r.enabled[kind]) << r.action->Name() << " " << kind;
    // Only the middle kind has a player with a subtitle track set up, so the tick must appear
    // there and go again for the live channel.
    EXPECT_EQ(main->actNextSubtitle->Checked, kind == kOther);
    EXPECT_EQ(main->actAuto->Checked, main->AspectMode == 0);
  }
  EXPECT_FALSE(main->actMulticast->Visible);
  EXPECT_FALSE(main->actEqualizer->Visible);
  EXPECT_EQ(main->actChannelList->Name(), "actChannellist");
  EXPECT_EQ(main->actLastChannel->Name(), "actlastchannel");
  EXPECT_EQ(vcl::ShortCutToText(main->actFullscreen->ShortCut), "Alt+Enter");
  EXPECT_EQ(main->actScanner->Caption, "Channel&scan...");
}

}  // namespace
