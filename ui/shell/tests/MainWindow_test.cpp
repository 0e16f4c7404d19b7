// The main window on the headless back-end over the demo world: first start,
// window settings, refused close, full screen, resume, destroy, time zone.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "core/UInstanceTable.h"
#include "core/USettings.h"
#include "dvbdata/epg/UEPGBuffer.h"
#include "platform/rtl/Files.h"
#include "platform/vcl/backends/Backend.h"
#include "platform/win/Atoms.h"
#include "platform/win/WindowMessages.h"
#include "playback/players/URenderer.h"
#include "playback/scene/UInfo.h"
#include "playback/scene/USceneRender.h"
#include "streamengine/recording/UVCR.h"
#include "ui/shell/UfrmMain.h"
#include "testing/Snapshot.h"
#include "ui/shell/tests/ShellFixture.h"

namespace {

using ui::frmMain;

class MainWindow : public ShellFixture {
protected:
  // The main window shown (first show and first activation).
  void Show(const std::string& commandLine = "") {
    Start();
    created = frmMain->BoundsRect();
    frmMain->CommandLine = commandLine;
    frmMain->Show();
    win::ProcessMessages();
  }
  std::string DebugLog() {
    std::string text;
    rtl::ReadFileBytes(Config() + "debug.log", text);
    return text;
  }
  std::string Settings() {
    std::string text;
    rtl::ReadFileBytes(Config() + "dvboptions.ini", text);
    return text;
  }
  gdi::TRect created{};  // the window as made, skin applied
};

TEST_F(MainWindow, FirstStartWithoutSettings) {
  playback::players::LastVolume = 1.0;
  Show();
  ASSERT_TRUE(frmMain->Activated());
  EXPECT_EQ(frmMain->Caption, "VIVAVU");
  // At (0, 0) in the size the form and its skin give.
  EXPECT_EQ(frmMain->BoundsRect(), created);
  EXPECT_EQ(created.Left, 0);
  EXPECT_EQ(created.Top, 0);
  EXPECT_FALSE(frmMain->FullScreen);
  EXPECT_EQ(frmMain->Channel(), nullptr);
  EXPECT_TRUE(frmMain->LastChannelId.empty());
  EXPECT_DOUBLE_EQ(playback::players::LastVolume, 1.0);
  EXPECT_EQ(frmMain->AspectMode, 0);
  EXPECT_FALSE(frmMain->ShowFavourites);
  // The channel-list action ran twice: the side panel is closed and not pinned.
  EXPECT_FALSE(frmMain->tvChannels->Visible);
  EXPECT_FALSE(frmMain->SidePanelPinned);
  // The control bar lies in the window; the video panel fills what is left.
  EXPECT_EQ(ui::frmControl->Parent(), frmMain);
  EXPECT_GT(frmMain->pnlVideo->Width, 0);
  // This copy's instance entry would now carry the window; the screen saver is held off.
  EXPECT_TRUE(vcl::Backend().ScreenSaverInhibited());
}

TEST_F(MainWindow, LooksAsItsSnapshotAfterTheFirstActivation) {
  Show();
  win::ProcessMessages();
  EXPECT_TRUE(testing_support::MatchesSnapshot(frmMain->Framebuffer(),
                                               std::string(SHELL_TEST_DATA) + "/snapshots/main_window_first.png"));
}

TEST_F(MainWindow, FullScreenSwitchAndStoredSetting) {
  struct Case {
    const char* commandLine;
    const char* stored;  // dvboptions.ini, or null for none
    bool fullScreen;
  };
  const Case cases[] = {
      {"-F", nullptr, true},
      {"/f", nullptr, true},
      {"somefile.ts", nullptr, false},
      {"-F", "[General]\r\nFullscreen=0\r\n", false},
      {"", "[General]\r\nFullscreen=1\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.commandLine) + " / " + (c.stored ? c.stored : "none"));
    if (c.stored) WriteConfig("dvboptions.ini", c.stored);
    Show(c.commandLine);
    EXPECT_EQ(frmMain->FullScreen, c.fullScreen);
    Stop();
    std::filesystem::remove(Config() + "dvboptions.ini");
  }
}

// A timer recording of a channel of the list, running (no tuner needed to write).
streamengine::TRecording* StartTimerRecording(rtl::TDateTime now) {
  core::TChannelFileRec rec;
  rec.Tuning.TunerType = core::ttCable;
  rec.Tuning.Frequency = 346000;
  rec.Tuning.SID = 7;
  rec.Tuning.VPID = 0x100;
  rec.Tuning.APID = 0x101;
  rec.Name = "Cable One";
  auto channel = core::TBaseChannel::CreateFromRecord(rec, nullptr);
  streamengine::tVCREntry e;
  e.Title = "Timer";
  e.Channel = channel->ChannelId();
  e.Date = rtl::TDateTime(int(now));
  e.Start = now - int(now);
  e.End = e.Start + 1.0 / 24;
  core::GlobalChannelList().Add(std::move(channel));
  streamengine::TVCR& vcr = streamengine::VCR();
  if (vcr.AddTimer(streamengine::TRecording::CreateFromEntry(e, vcr.Context())) < 0) return nullptr;
  streamengine::TRecording* timer = vcr.GetItem(uint16_t(vcr.Count() - 1));
  return timer && timer->StartRecording(nullptr, "Timer") ? timer : nullptr;
}

TEST_F(MainWindow, CloseRefusedWhileRecordingOrSwitchingShowsTheTextFor1500ms) {
  WriteConfig("dvboptions.ini", "[Recorder]\r\nPath=" + dir_.file("rec") + "/\r\n");
  Show();
  playback::TInfoDisplay* info = playback::GetInfoDisplay();
  auto expectRefused = [&] {
    frmMain->Close();
    EXPECT_TRUE(frmMain->Visible);
    EXPECT_TRUE(info->Visible());
    EXPECT_EQ(info->Duration(), 1500u);
    // The band hides by itself after 1500 ms.
    clock.Advance(1499);
    win::ProcessMessages();
    EXPECT_TRUE(info->Visible());
    clock.Advance(2);
    win::ProcessMessages();
    EXPECT_FALSE(info->Visible());
  };
  streamengine::TRecording* timer = StartTimerRecording(clock.Now());
  ASSERT_NE(timer, nullptr);
  ASSERT_TRUE(streamengine::VCR().IsRecording());
  expectRefused();
  timer->StopRecording();
  ASSERT_FALSE(streamengine::VCR().IsRecording());
  frmMain->Switching = true;
  expectRefused();
  // No close took place: the window's settings were not saved.
  auto saved = [] { return core::GetSettings().ReadString("frmMain", "Width", "none") != "none"; };
  EXPECT_FALSE(saved());
  frmMain->Switching = false;
  frmMain->Close();
  EXPECT_FALSE(frmMain->Visible);
  EXPECT_TRUE(saved());
}

TEST_F(MainWindow, CloseInFullScreenSavesTheWindowedBounds) {
  WriteConfig("dvboptions.ini", "[frmMain]\r\nLeft=30\r\nTop=40\r\nWidth=700\r\nHeight=500\r\n");
  Show("-f");
  ASSERT_TRUE(frmMain->FullScreen);
  EXPECT_NE(frmMain->Width, 700);
  frmMain->Close();
  Stop();
  const std::string ini = Settings();
  for (const char* line : {"Left=30", "Top=40", "Width=700", "Height=500", "Fullscreen=1"})
    EXPECT_NE(ini.find(line), std::string::npos) << line << "\n" << ini;
}

TEST_F(MainWindow, ShowsOnceInItsStoredBounds) {
  // Mapped first in the skin's size and moved on activation, the window
  // showed as a strip at the screen's corner before it took its place.
  WriteConfig("dvboptions.ini", "[frmMain]\r\nLeft=30\r\nTop=40\r\nWidth=700\r\nHeight=500\r\n");
  Start();
  gdi::TRect shown{};
  auto onShow = frmMain->OnShow;
  frmMain->OnShow = [&] {
    shown = frmMain->BoundsRect();
    if (onShow) onShow();
  };
  frmMain->Show();
  win::ProcessMessages();
  frmMain->OnShow = onShow;
  EXPECT_EQ(shown, gdi::Bounds(30, 40, 700, 500));
  EXPECT_EQ(frmMain->BoundsRect(), shown);
}

TEST_F(MainWindow, CloseBeforeTheFirstActivationKeepsTheStoredSettings) {
  WriteConfig("dvboptions.ini", "[General]\r\nLastChannel=1090678218|Orvanta Eins (deu)\r\nRatio=2\r\n");
  Start();
  ASSERT_FALSE(frmMain->Activated());
  frmMain->Close();
  Stop();
  const std::string ini = Settings();
  for (const char* line : {"LastChannel=1090678218|Orvanta Eins (deu)", "Ratio=2"})
    EXPECT_NE(ini.find(line), std::string::npos) << line << "\n" << ini;
}

class CountingMain : public ui::TfrmMain {
public:
  using ui::TfrmMain::TfrmMain;
  bool PlayChannel(core::TBaseChannel* channel, bool remember) override {
    ++Plays;
    return ui::TfrmMain::PlayChannel(channel, remember);
  }
  int Plays = 0;
};

TEST_F(MainWindow, ResumeReplaysTheLastChannelOnce) {
  units_ = std::make_unique<ui::TProgramUnits>(Prog(), SimulatedMachine());
  auto* main = vcl::Application().CreateForm<CountingMain>();
  main->Show();
  main->LastChannelId = "1";
  const int before = main->Plays;
  auto power = [&](win::WPARAM event) { win::SendMessage(main->Handle(), win::WM_POWERBROADCAST, event); };
  power(ui::PBT_APMSUSPEND);
  EXPECT_FALSE(main->ResumeDone);
  power(ui::PBT_APMRESUMESUSPEND);
  power(ui::PBT_APMRESUMEAUTOMATIC);
  EXPECT_EQ(main->Plays - before, 1);
  EXPECT_TRUE(main->ResumeDone);
  // The next suspend arms it again.
  power(ui::PBT_APMSUSPEND);
  power(ui::PBT_APMRESUMECRITICAL);
  EXPECT_EQ(main->Plays - before, 2);
}

TEST_F(MainWindow, DestroyWritesItsStepsInOrder) {
  Show();
  frmMain->Close();
  Stop();
  const std::string log = DebugLog();
  size_t at = 0;
  for (const char* step : {"ClearPids", "StopVideo", "Save EPG", "Save Channellist", "Scene Terminate", "Complete"}) {
    const size_t found = log.find(std::string("TfrmMain.FormDestroy ") + step, at);
    ASSERT_NE(found, std::string::npos) << step << "\n" << log;
    at = found;
  }
}

TEST_F(MainWindow, TimeZoneOffsetIncludesDaylightSaving) {
  struct Case {
    const char* tz;
    double hours;
  };
  // Daylight time all year round, and a zone without it.
  const Case cases[] = {{"XST-1XDT,J1/0,J365/25", 2.0}, {"YST-3", 3.0}, {"ZST+5", -5.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    testing_support::ScopedEnv tz("TZ", c.tz);
    tzset();
    Start();
    EXPECT_NEAR(dvb::EPGBuffer().TimeOffset() * 24.0, c.hours, 1e-9);
    Stop();
  }
  tzset();
}

TEST_F(MainWindow, ScreenSaverHeldOffWhileShownUnminimisedWithSSaver) {
  struct Case {
    const char* settings;
    bool minimise;
    bool inhibited;
  };
  const Case cases[] = {{"", false, true}, {"[General]\r\nSSaver=0\r\n", false, false}, {"", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.settings) + (c.minimise ? " minimised" : ""));
    WriteConfig("dvboptions.ini", c.settings);
    Show();
    if (c.minimise) win::SendMessage(frmMain->Handle(), win::WM_SYSCOMMAND, win::SC_MINIMIZE);
    EXPECT_EQ(vcl::Backend().ScreenSaverInhibited(), c.inhibited);
    if (c.minimise) win::SendMessage(frmMain->Handle(), win::WM_SYSCOMMAND, win::SC_RESTORE);
    Stop();
    EXPECT_FALSE(vcl::Backend().ScreenSaverInhibited());
  }
}

TEST_F(MainWindow, DamagedStoredFilesAreKeptAndTheProgramStarts) {
  // Bytes no loader can use: a channel file cut inside its first record, a
  // guide cache of noise, and a settings line no INI reader takes apart.
  const std::string cut = std::string("\x04\x00\x00\x00\x01\x00\x01", 7) + std::string(60, '\x7F');
  const std::string noise(300, '\xA5');
  const std::string junk = "\xFF[broken";
  const std::string ini = "[General]\r\nShowFavs=1\r\n" + junk + "\r\n";
  for (const auto& [name, bytes] : {std::pair{"channels.dat", cut}, {"epg.dat", noise}, {"dvboptions.ini", ini}}) {
    SCOPED_TRACE(name);
    WriteConfig(name, bytes);
    Show();
    EXPECT_TRUE(frmMain->Activated());
    const bool settings = std::string(name) == "dvboptions.ini";
    // What could be read is used.
    if (settings) EXPECT_TRUE(frmMain->ShowFavourites);
    frmMain->Close();
    Stop();
    // The stored bytes are still there, in place or set aside; the settings
    // file, rewritten at exit, still holds the line it could not read.
    bool kept = false;
    for (const auto& f : std::filesystem::directory_iterator(Config())) {
      std::string text;
      if (!f.is_regular_file() || !rtl::ReadFileBytes(f.path().string(), text)) continue;
      kept = kept || text == bytes || (settings && f.path().filename() == name && text.find(junk) != std::string::npos);
    }
    EXPECT_TRUE(kept);
    std::filesystem::remove_all(Config());
  }
}

TEST_F(MainWindow, CommandLineOfASecondStartIsIgnored) {
  Show();
  const win::ATOM atom = win::GlobalAddAtom("movie.ts");
  win::SendMessage(frmMain->Handle(), core::WM_INSTANCE_COMMANDLINE, atom);
  // Nothing plays; the atom is given back.
  EXPECT_EQ(frmMain->Channel(), nullptr);
  EXPECT_TRUE(win::GlobalGetAtomName(atom).empty());
}

}  // namespace
