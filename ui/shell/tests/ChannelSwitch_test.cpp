// Channel switching, stopping and the private message protocol of the main
// window, over fake tuners in the program's device registry: which tuner is
// held, which PID callbacks sit on it, what the info band says.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "core/UDvbMessages.h"
#include "core/UInstanceTable.h"
#include "core/USettings.h"
#include "core/uLangConst.h"
#include "core/uNotify.h"
#include "dvbdata/pmt/UPMTParser.h"
#include "hardware/tests/FakeBackEnd.h"
#include "hardware/tuner/UDVBDevice.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/win/CrossProcessPost.h"
#include "playback/players/UDVBFileRenderer.h"
#include "playback/players/UDVBSourceRenderer.h"
#include "playback/players/UFileRenderer.h"
#include "playback/players/UPiP.h"
#include "playback/scene/UInfo.h"
#include "playback/scene/USceneRender.h"
#include "streamengine/recording/UVCR.h"
#include "ui/dialogs/tests/CIMenuScene.h"
#include "ui/shell/UPluginRecords.h"
#include "ui/shell/UProgram.h"
#include "ui/shell/UfrmMain.h"
#include "platform/vcl/forms/Input.h"
#include "platform/win/HiddenWindow.h"
#include "ui/shell/tests/ShellFixture.h"
#include "playback/scene/UOSD.h"
#include "testing/Snapshot.h"

namespace {

using core::ttCable;
using core::ttSatellite;
using hardware::test::TFakeBackEnd;
using hardware::test::TFakeDevice;
using ui::frmMain;

core::TTuningRec Radio(core::TTunerType type, uint32_t freq, uint16_t sid, uint16_t apid, uint16_t pmt) {
  core::TTuningRec t;
  t.TunerType = type;
  t.Frequency = freq;
  t.SID = sid;
  t.APID = apid;
  t.PCRPID = apid;
  t.PMTPID = pmt;
  t.StreamID = uint16_t(freq / 100);
  return t;
}

// A main window whose key and skin-action handlers record what reaches them.
class TRecordingMain : public ui::TfrmMain {
public:
  using ui::TfrmMain::TfrmMain;
  void KeyFromPlugin(uint16_t key) override { keys.push_back(key); }
  void DoSkinAction(int32_t code) override { actions.push_back(code); }
  std::vector<int> keys, actions;
};

class ChannelSwitch : public ShellFixture {
protected:
  // Channels 0 and 1 share a transponder; 2 lies on another; 3 is on cable.
  // Tuners: one satellite tuner, and the cable half of a hybrid device whose
  // satellite half is a second satellite tuner when hybrid is set.
  void Open(bool hybrid, bool secondSatellite = false) {
    units_ = std::make_unique<ui::TProgramUnits>(Prog(), ui::TMachineInstaller{});
    ASSERT_TRUE(core::RegisterInstance());
    registered_ = true;
    if (hybrid) {
      fakes_.Add("@h", ttSatellite, 1, 7);
      fakes_.Add("@h", ttCable, 1, 7);
    } else {
      fakes_.Add("@s", ttSatellite, 1, 0);
      if (secondSatellite) fakes_.Add("@t", ttSatellite, 1, 1);
      fakes_.Add("@c", ttCable, 1, 2);
    }
    fakes_.Register(hardware::DVBDevices());
    hardware::DVBDevices().GetAllDevices();
    main = vcl::Application().CreateForm<TRecordingMain>();
    frmMain = main;
    auto& list = core::GlobalChannelList();
    list.Clear();
    const core::TTuningRec recs[] = {Radio(ttSatellite, 11000, 0x2F, 0x102, 0x64), Radio(ttSatellite, 11000, 0x30, 0x202, 0x65),
                                     Radio(ttSatellite, 12000, 0x31, 0x302, 0x66), Radio(ttCable, 330000, 0x32, 0x402, 0x67)};
    const char* names[] = {"Eins", "Zwei", "Drei", "Kabel"};
    for (int i = 0; i < 4; ++i) {
      auto c = std::make_unique<core::TBaseChannel>();
      c->Name = names[i];
      c->Tuning = recs[i];
      list.Add(std::move(c));
    }
  }
  void TearDown() override {
    if (main) main->StopVideo(true);
    // The band's hide timer must not outlive the scene.
    playback::GetInfoDisplay()->SetVisible(false);
    win::ProcessMessages();
    streamengine::VCR().StopRecording(-1);
    hardware::DVBDevices().CloseAll();
    if (registered_) core::UnregisterInstance();
    ShellFixture::TearDown();
  }
  core::TBaseChannel* Ch(int i) { return core::GlobalChannelList().GetChannel(i); }
  TFakeDevice* Held() { return dynamic_cast<TFakeDevice*>(main->Hardware()); }
  std::string InfoText() { return main->LastInfoText; }
  // The player's packet input and the window's PMT parser on every PID they need.
  void ExpectLivePids(const core::TTuningRec& t) {
    auto* tuner = main->Hardware();
    ASSERT_NE(tuner, nullptr);
    auto* live = main->LivePlayer();
    ASSERT_NE(live, nullptr);
    for (uint16_t pid : playback::players::TDVBSourceRenderer::PidsToRegister(t))
      EXPECT_GT(tuner->PidNodeCount(pid, live->PacketCallback()), 0) << pid;
    auto pmt = hardware::PidMethod<&dvb::TPMTParser::ProcessPacket>(main->PmtParser());
    EXPECT_GT(tuner->PidNodeCount(0, pmt), 0);
    EXPECT_GT(tuner->PidNodeCount(t.PMTPID, pmt), 0);
  }

  TFakeBackEnd fakes_{hardware::test::kOtherClassID};
  TRecordingMain* main = nullptr;
  bool registered_ = false;
};

TEST_F(ChannelSwitch, PlayKeepsAPrivateCopyAndOneViewTuner) {
  Open(false);
  ASSERT_TRUE(main->PlayChannel(Ch(0), true));
  ASSERT_NE(main->Channel(), nullptr);
  EXPECT_NE(main->Channel(), Ch(0)) << "the window's own copy";
  EXPECT_EQ(main->Channel()->Name, "Eins");
  ASSERT_NE(Held(), nullptr);
  EXPECT_EQ(Held()->DeviceID, "@s");
  EXPECT_EQ(Held()->AllocCount(), 1);
  EXPECT_EQ(Held()->Usage, hardware::huView);
  EXPECT_EQ(Held()->tuned.back(), Ch(0)->Tuning);
  ExpectLivePids(Ch(0)->Tuning);
  ASSERT_NE(main->Renderer(), nullptr);
  EXPECT_TRUE(main->Renderer()->IsLiveTV());

  // Same transponder, same device: one allocation still, callbacks of the old player gone.
  TFakeDevice* tuner = Held();
  const int applied = tuner->applyCount;
  ASSERT_TRUE(main->PlayChannel(Ch(1), true));
  EXPECT_EQ(Held(), tuner);
  EXPECT_EQ(tuner->AllocCount(), 1);
  ExpectLivePids(Ch(1)->Tuning);
  EXPECT_FALSE(tuner->HasPid(0x102)) << "the previous channel's audio";
  EXPECT_LE(tuner->applyCount - applied, 4) << "PID changes come in batches";
  EXPECT_EQ(main->LastChannelId, Ch(0)->ChannelId());

  main->StopVideo(true);
  EXPECT_EQ(main->Hardware(), nullptr);
  EXPECT_EQ(main->Renderer(), nullptr);
  EXPECT_EQ(main->Channel(), nullptr);
  EXPECT_EQ(fakes_.alive, 0) << "the last view allocation gone, the device is freed";
  EXPECT_EQ(main->LastChannelId, Ch(1)->ChannelId());
  EXPECT_EQ(main->PlayChannel(nullptr, true), false);
}

TEST_F(ChannelSwitch, SwitchCases) {
  struct Case {
    const char* name;
    bool hybrid;
    int first, second;      // channel indices (-1: none)
    bool holdOther;         // another user holds every satellite tuner for recording
    const char* heldAfter;  // DeviceID held after the second switch
    int playingAfter;       // channel index playing after
    int infoText;           // dialog text shown, or -1
  };
  const Case cases[] = {
      {"busy tuner, no recording", false, 0, 2, true, "@s", 0, 16},
      {"untunable type", false, -1, 3, false, "@c", 3, -1},
      {"hybrid partner released first", true, 0, 3, false, "@h", 3, -1},
      {"switch to the playing channel", false, 0, 0, false, "@s", 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.hybrid);
    if (c.first >= 0) ASSERT_TRUE(main->PlayChannel(Ch(c.first), true));
    hardware::TDVBHardware* other = nullptr;
    if (c.holdOther) {
      // A second copy's recording on another transponder: the only satellite tuner stays busy.
      core::TTuningRec t = Ch(2)->Tuning;
      other = hardware::DVBDevices().GetHardware(Ch(c.first)->Tuning, hardware::huRecord);
      ASSERT_NE(other, nullptr);
      other->CurrentTuning = Ch(c.first)->Tuning;
      (void)t;
    }
    main->LastInfoText.clear();
    const std::string lastBefore = main->LastChannelId;
    EXPECT_TRUE(main->PlayChannel(Ch(c.second), true));
    ASSERT_NE(main->Channel(), nullptr);
    EXPECT_EQ(main->Channel()->Name, Ch(c.playingAfter)->Name);
    ASSERT_NE(Held(), nullptr);
    EXPECT_EQ(Held()->DeviceID, c.heldAfter);
    EXPECT_EQ(Held()->TunerType, Ch(c.playingAfter)->Tuning.TunerType);
    if (c.infoText >= 0) {
      EXPECT_EQ(InfoText(), core::DialogTexts()[c.infoText]);
      ExpectLivePids(Ch(c.playingAfter)->Tuning);
    }
    if (c.first == c.second) EXPECT_EQ(main->LastChannelId, Ch(c.first)->ChannelId());
    if (other) hardware::DVBDevices().ReleaseHardware(other, hardware::huRecord);
    TearDown();
    main = nullptr;
    registered_ = false;
    fakes_.devices.clear();
    SetUp();
  }
}

// A timer of the scheduler on another transponder of the window's only
// satellite tuner: live TV follows the recording, and the tuner is given
// back at the end.
TEST_F(ChannelSwitch, SchedulerTimerSwitchesThroughTheWindow) {
  Open(false);
  core::GetSettings().WriteString("Recorder", "Path", dir_.file("rec") + "/");
  dir_.write("rec/.keep", "");
  ASSERT_TRUE(main->PlayChannel(Ch(0), true));
  ASSERT_TRUE(main->PlayChannel(Ch(2), true)) << "another transponder on the same tuner";
  EXPECT_EQ(main->Channel()->Name, "Drei");
  EXPECT_EQ(Held()->AllocCount(), 1);
  ASSERT_TRUE(main->PlayChannel(Ch(0), true));
  streamengine::tVCREntry e;
  e.Title = "Timer";
  e.Channel = Ch(2)->ChannelId();
  const double now = clock.Now();
  e.Date = rtl::TDateTime(int(now));
  e.Start = now - int(now);
  e.End = e.Start + 1.0 / 24;
  ASSERT_GE(streamengine::VCR().AddEntry(e), 0);
  streamengine::VCR().Tick();
  ASSERT_TRUE(streamengine::VCR().IsRecording());
  EXPECT_EQ(main->Channel()->Name, "Drei");
  TFakeDevice* tuner = Held();
  ASSERT_NE(tuner, nullptr);
  EXPECT_EQ(tuner->AllocCount(), 2) << "view and record";
  streamengine::VCR().StopRecording(-1);
  EXPECT_EQ(tuner->AllocCount(), 1);
  main->StopVideo(true);
  EXPECT_EQ(fakes_.alive, 0);
}

TEST_F(ChannelSwitch, NoCapableTunerKeepsThePlayerAndShowsText16) {
  Open(false);
  ASSERT_TRUE(main->PlayChannel(Ch(0), true));
  auto* player = main->LivePlayer();
  core::TBaseChannel terrestrial;
  terrestrial.Name = "Terrestrisch";
  terrestrial.Tuning = Radio(core::ttTerrestrial, 500000, 0x40, 0x502, 0x68);
  EXPECT_TRUE(main->PlayChannel(&terrestrial, true));
  EXPECT_EQ(InfoText(), core::DialogTexts()[16]);
  EXPECT_EQ(main->LivePlayer(), player);
  EXPECT_EQ(main->Channel()->Name, "Eins");
  ExpectLivePids(Ch(0)->Tuning);
  EXPECT_FALSE(main->Switching);
}

TEST_F(ChannelSwitch, ReentryReturnsFalseAndChangesNothing) {
  Open(false);
  main->Switching = true;
  EXPECT_FALSE(main->PlayChannel(Ch(0), true));
  EXPECT_EQ(main->Hardware(), nullptr);
  main->PlayFile("/nonexistent.mp4");
  EXPECT_EQ(main->Renderer(), nullptr);
  main->Switching = false;
}

TEST_F(ChannelSwitch, ChannelUpWrapsAndLastChannelReturns) {
  Open(false);
  ASSERT_TRUE(main->PlayChannel(Ch(3), true));
  EXPECT_EQ(main->NextChannelIndex(main->Channel(), +1), 0);
  EXPECT_EQ(main->NextChannelIndex(Ch(0), -1), 3);
  EXPECT_EQ(main->NextChannelIndex(Ch(2), 0), 2);
  main->StepChannel(+1);
  EXPECT_EQ(main->Channel()->Name, "Eins");
  main->PlayLastChannel();
  EXPECT_EQ(main->Channel()->Name, "Kabel");
}

TEST_F(ChannelSwitch, RecordingSkipsChannelsNoTunerCanServe) {
  Open(false);
  ASSERT_TRUE(main->PlayChannel(Ch(0), true));
  ASSERT_TRUE(streamengine::VCR().RecordNow());
  streamengine::VCR().Tick();
  ASSERT_TRUE(streamengine::VCR().IsRecording());
  EXPECT_EQ(main->Channel()->Name, "Eins") << "the recording joins the viewed tuner";
  // The satellite tuner serves its own transponder only; cable is free.
  EXPECT_EQ(main->NextChannelIndex(Ch(0), +1), 1);
  EXPECT_EQ(main->NextChannelIndex(Ch(1), +1), 3) << "channel 2 lies on another transponder";
  EXPECT_EQ(main->NextChannelIndex(Ch(3), +1), 0);
  // A switch to the blocked transponder shows text 42 and keeps the channel.
  EXPECT_TRUE(main->PlayChannel(Ch(2), true));
  EXPECT_EQ(InfoText(), core::DialogTexts()[42]);
  EXPECT_EQ(main->Channel()->Name, "Eins");
}

// R toggles an instant recording: a second R ends it, also before the next
// status step, and the file is closed and kept; switching away works again.
TEST_F(ChannelSwitch, RecordKeyStartsAndEndsAnInstantRecording) {
  Open(false);
  core::GetSettings().WriteString("Recorder", "Path", dir_.file("rec") + "/");
  dir_.write("rec/.keep", "");
  main->Show();
  ASSERT_TRUE(main->PlayChannel(Ch(0), true));
  auto files = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_.file("rec"))) n += e.path().extension() == ".ts";
    return n;
  };
  auto& vcr = streamengine::VCR();
  auto steps = [&] {
    for (int i = 0; i < 3; ++i) main->tmrStatusTimer();
  };
  // Quick presses: no status step between them.
  vcl::input::PressKey(*main, 'R');
  EXPECT_TRUE(vcr.IsRecording());
  main->actRecord->Update();
  EXPECT_TRUE(main->actRecord->Checked);
  vcl::input::PressKey(*main, 'R');
  steps();
  EXPECT_FALSE(vcr.IsRecording());
  EXPECT_EQ(vcr.Count(), 0);
  EXPECT_EQ(files(), 1);
  // With status steps between them.
  vcl::input::PressKey(*main, 'R');
  steps();
  ASSERT_TRUE(vcr.IsRecording());
  vcl::input::PressKey(*main, 'R');
  steps();
  EXPECT_FALSE(vcr.IsRecording());
  EXPECT_EQ(vcr.Count(), 0);
  EXPECT_EQ(files(), 2);
  // An instant recording still waiting for the scheduler is taken back.
  ASSERT_TRUE(vcr.RecordNow());
  vcl::input::PressKey(*main, 'R');
  steps();
  EXPECT_FALSE(vcr.IsRecording());
  EXPECT_EQ(vcr.Count(), 0);
  EXPECT_EQ(files(), 2);
  EXPECT_TRUE(main->PlayChannel(Ch(2), true));
  EXPECT_EQ(main->Channel()->Name, "Drei");
}

TEST_F(ChannelSwitch, PmtChanges) {
  Open(false);
  ASSERT_TRUE(main->PlayChannel(Ch(0), true));
  struct TCounter : uNotify::INotifyClient {
    void Notify(uint8_t kind, int32_t code, int32_t, bool&) override { seen.push_back(kind * 100 + code); }
    std::vector<int> seen;
  };
  auto counter = std::make_shared<TCounter>();
  uNotify::GetNotifier().Register(counter, 0xFF);
  // Language only: nothing.
  core::TTuningRec t = Ch(0)->Tuning;
  t.Language = {'e', 'n', 'g'};
  Ch(0)->Tuning = t;
  main->CheckPmtChange();
  EXPECT_EQ(main->Channel()->Tuning.Language, (std::array<char, 3>{})) << "not replayed";
  EXPECT_TRUE(counter->seen.empty());
  // A new video PID: replay and both notifications.
  t.VPID = 0x1FF;
  Ch(0)->Tuning = t;
  main->CheckPmtChange();
  EXPECT_EQ(main->Channel()->Tuning.VPID, 0x1FF);
  EXPECT_EQ(counter->seen, (std::vector<int>{4 * 100 - 1, 20}));
  uNotify::GetNotifier().Unregister(counter.get());
}

// ---------------------------------------------------------------- protocol

std::vector<uint8_t> pluginPackets;
std::thread::id pluginThread;
void PluginPid(const uint8_t* packet) {
  pluginPackets.push_back(packet[3]);
  pluginThread = std::this_thread::get_id();
}

TEST_F(ChannelSwitch, MessageProtocol) {
  Open(false);
  auto send = [&](win::WPARAM code, win::LPARAM l) { return win::SendMessage(main->Handle(), core::WM_DVBNOTIFY, code, l); };
  EXPECT_EQ(send(core::DVBN_IDENTIFY, 0), 771);
  EXPECT_EQ(send(12345, 0), 0);

  ui::TPluginChannelInfo info{-7, "kept"};
  EXPECT_EQ(send(core::DVBN_GET_CHANNEL, reinterpret_cast<win::LPARAM>(&info)), 0);
  EXPECT_EQ(info.ChannelNumber, -7);
  EXPECT_STREQ(info.Name, "kept");

  ui::TPluginPidRequest request{0x321, &PluginPid, 0};
  EXPECT_EQ(send(core::DVBN_ADD_PID, reinterpret_cast<win::LPARAM>(&request)), 0) << "no tuner";
  EXPECT_EQ(send(core::DVBN_ADD_PID, 0), 0);
  EXPECT_EQ(send(core::DVBN_CC_TEXT, 0), 0);
  EXPECT_FALSE(playback::GetTxtSubtitle()->Visible()) << "captions need a player";

  ASSERT_TRUE(main->PlayChannel(Ch(1), true));
  EXPECT_EQ(send(core::DVBN_GET_CHANNEL, reinterpret_cast<win::LPARAM>(&info)), 0);
  EXPECT_EQ(info.ChannelNumber, 1);
  EXPECT_STREQ(info.Name, "Zwei");
  EXPECT_EQ(send(core::DVBN_GET_CHANNEL, 0), 0);

  EXPECT_EQ(send(core::DVBN_ADD_PID, reinterpret_cast<win::LPARAM>(&request)), 1);
  EXPECT_EQ(send(core::DVBN_ADD_PID, 0), 1) << "nothing to read, but a tuner is held";
  ASSERT_TRUE(Held()->HasPid(0x321));
  // The tuner's capture thread calls the plugin.
  uint8_t packet[188] = {0x47, 0x03, 0x21, 0x5A};
  std::thread capture([&] { Held()->ProcessTSPacket(packet); });
  const std::thread::id captureId = capture.get_id();
  capture.join();
  ASSERT_EQ(pluginPackets.size(), 1u);
  EXPECT_EQ(pluginThread, captureId);
  EXPECT_EQ(send(core::DVBN_REMOVE_PID, reinterpret_cast<win::LPARAM>(&request)), 1);
  EXPECT_FALSE(Held()->HasPid(0x321));

  EXPECT_EQ(send(core::DVBN_RENDER_STATE, 1), 0);
  EXPECT_FALSE(playback::GetD3DScene().VideoActive.load());
  EXPECT_EQ(send(core::DVBN_RENDER_STATE, 2), 0);
  EXPECT_TRUE(playback::GetD3DScene().VideoActive.load());
  EXPECT_EQ(send(core::DVBN_CC_TEXT, 0), 0);
  EXPECT_TRUE(playback::GetTxtSubtitle()->Visible()) << "the captions' band";

  EXPECT_EQ(send(core::DVBN_KEY, 0x10026), 0);
  EXPECT_EQ(send(core::DVBN_SKIN_ACTION, 17), 0);
  EXPECT_EQ(main->keys, (std::vector<int>{0x26}));
  EXPECT_EQ(main->actions, (std::vector<int>{17}));

  // NotifyReleaseTunerType -1 stops live TV and gives the tuner back.
  uNotify::GetNotifier().Notify(2, uNotify::NotifyReleaseTunerType, -1);
  EXPECT_EQ(main->Hardware(), nullptr);
  EXPECT_EQ(main->Channel(), nullptr);
}

TEST_F(ChannelSwitch, SourceEventsWhilePausedDoNothing) {
  Open(false);
  ASSERT_TRUE(main->PlayChannel(Ch(0), true));
  auto* live = main->LivePlayer();
  live->Pause();
  ASSERT_EQ(live->State, playback::players::kStatePaused);
  win::SendMessage(main->Handle(), playback::players::WM_DVBSOURCE, 3, 0);
  EXPECT_EQ(live->State, playback::players::kStatePaused);
}

TEST_F(ChannelSwitch, MessagesAfterTerminateAreIgnored) {
  Open(false);
  ASSERT_TRUE(main->PlayChannel(Ch(0), true));
  ui::TPluginPidRequest request{0x321, &PluginPid, 0};
  vcl::TCloseAction action = vcl::TCloseAction::caFree;
  main->OnClose(action);  // the close handler sets the terminate flag
  EXPECT_EQ(win::SendMessage(main->Handle(), core::WM_DVBNOTIFY, core::DVBN_IDENTIFY, 0), 0);
  EXPECT_EQ(win::SendMessage(main->Handle(), core::WM_DVBNOTIFY, core::DVBN_ADD_PID,
                             reinterpret_cast<win::LPARAM>(&request)),
            0);
}

// The instance hand-over inbox carries command lines only: a WM_DVBNOTIFY
// posted from outside never reaches the window.
TEST_F(ChannelSwitch, CrossProcessPostDeliversOnlyCommandLines) {
  Open(false);
  ASSERT_TRUE(main->PlayChannel(Ch(0), true));
  int heard = 0, commandLines = 0;
  win::HWND window = win::AllocateHWnd([&](win::TMessage& m) {
    if (m.Msg == core::WM_DVBNOTIFY) ++heard;
    if (m.Msg == core::WM_INSTANCE_COMMANDLINE) ++commandLines;
  });
  win::TPostInbox inbox;
  ASSERT_TRUE(inbox.Open("w5-protocol-test", window, core::WM_INSTANCE_COMMANDLINE));
  EXPECT_FALSE(win::PostToInbox("w5-protocol-test", core::WM_DVBNOTIFY, core::DVBN_ADD_PID));
  EXPECT_TRUE(win::PostToInbox("w5-protocol-test", core::WM_INSTANCE_COMMANDLINE, 0, "-f"));
  win::ProcessMessages();
  EXPECT_EQ(heard, 0);
  EXPECT_EQ(commandLines, 1);
  inbox.Close();
  win::DeallocateHWnd(window);
}

TEST_F(ChannelSwitch, PlayFileWithoutGraphShowsText16) {
  Open(false);
  dir_.write("empty.ts", "");
  dir_.write("cut.ts", std::string("\x47\x00\x00\x10", 4) + std::string(50, '\xFF'));
  for (const std::string& name : {dir_.file("missing.mp4"), dir_.file("empty.ts"), dir_.file("cut.ts")}) {
    SCOPED_TRACE(name);
    main->LastInfoText.clear();
    main->PlayFile(name);
    EXPECT_EQ(InfoText(), core::DialogTexts()[16]);
    EXPECT_FALSE(main->Switching);
    EXPECT_EQ(main->Hardware(), nullptr);
  }
  // Two dropped files: only the first is tried.
  vcl::input::DropFiles(*main, {dir_.file("missing.mp4"), dir_.file("other.mp4")});
  EXPECT_FALSE(main->Switching);
}

TEST_F(ChannelSwitch, FileAfterLiveTVReleasesTheTuner) {
  Open(false);
  ASSERT_TRUE(main->PlayChannel(Ch(0), true));
  main->PlayFile(std::string(ORV_MEDIA_FILES) + "/h264_aac.mp4");
  EXPECT_EQ(main->Hardware(), nullptr);
  EXPECT_EQ(main->Channel(), nullptr);
  ASSERT_NE(main->Renderer(), nullptr);
  EXPECT_FALSE(main->Renderer()->IsLiveTV());
  EXPECT_EQ(InfoText(), "");
  EXPECT_EQ(main->LastChannelId, Ch(0)->ChannelId());
}

// The PiP never retunes the main picture's tuner: a channel on another
// transponder takes the second tuner; a switch and a stop end the PiP.
TEST_F(ChannelSwitch, PictureInPictureTakesATunerOfItsOwn) {
  Open(false, true);
  Ch(2)->Tuning.VPID = 0x301;  // the PiP shows video only
  Ch(1)->Tuning.VPID = 0x201;
  for (int i : {1, 2}) Ch(i)->AddSubchannel(Ch(i));  // as a loaded list has them
  ASSERT_TRUE(main->PlayChannel(Ch(0), true));
  TFakeDevice* mainTuner = Held();
  ASSERT_NE(mainTuner, nullptr);
  const size_t tunes = mainTuner->tuned.size();
  vcl::TMenuItem* off = main->miPiPNone;
  vcl::TMenuItem* drei = main->miPictureInPicture->AddNew("Drei");
  vcl::TMenuItem* zwei = main->miPictureInPicture->AddNew("Zwei");
  drei->Tag = int(core::ChannelIdNumber(*Ch(2)));
  zwei->Tag = int(core::ChannelIdNumber(*Ch(1)));
  playback::players::TPiP& pip = playback::players::GetPiP();

  main->PiPClick(drei);
  EXPECT_TRUE(drei->Checked);
  EXPECT_FALSE(off->Checked);
  ASSERT_NE(pip.Tuner(), nullptr);
  EXPECT_NE(pip.Tuner(), main->Hardware());
  EXPECT_EQ(mainTuner->tuned.size(), tunes) << "the main tuner was not retuned";
  EXPECT_EQ(mainTuner->AllocCount(), 1);

  // The same transponder shares the main tuner, retuning nothing.
  main->PiPClick(zwei);
  EXPECT_EQ(pip.Tuner(), main->Hardware());
  EXPECT_EQ(mainTuner->AllocCount(), 2);
  EXPECT_EQ(mainTuner->tuned.size(), tunes);
  EXPECT_FALSE(drei->Checked);

  main->PiPClick(off);
  EXPECT_EQ(pip.Tuner(), nullptr);
  EXPECT_FALSE(pip.Visible());
  EXPECT_EQ(mainTuner->AllocCount(), 1);

  const uint32_t dreiId = core::ChannelIdNumber(*Ch(2));
  main->StartPiP(dreiId);
  ASSERT_NE(pip.Tuner(), nullptr);
  ASSERT_TRUE(main->PlayChannel(Ch(1), true));
  EXPECT_EQ(pip.Tuner(), nullptr) << "a switch stops the PiP";
  EXPECT_EQ(main->miPictureInPicture->Count(), 2) << "its menu cut back";
  EXPECT_TRUE(main->miPiPNone->Checked);
  main->StartPiP(dreiId);
  ASSERT_NE(pip.Tuner(), nullptr);
  main->StopVideo(true);
  EXPECT_EQ(pip.Tuner(), nullptr) << "a stop ends it too";
  EXPECT_EQ(fakes_.alive, 0);
  playback::players::FreePiP();
}

// A switch hands the tuner's CAM events to the CAM dialog; the dialog's
// request to be shown reaches the main window.
TEST_F(ChannelSwitch, CamMenuTakesTheHeldTunersEvents) {
  Open(false);
  auto* dialog = vcl::Application().CreateForm<ui::TfrmCIMenu>();
  ui::frmCIMenu = dialog;
  ASSERT_TRUE(main->PlayChannel(Ch(0), true));
  Held()->CIModule = hardware::MakeCIModule<ui::test::TScriptedCIModule>(*Held());
  auto* module = static_cast<ui::test::TScriptedCIModule*>(Held()->CIModule.get());
  ASSERT_TRUE(main->PlayChannel(Ch(1), true));
  ASSERT_TRUE(module->OnMMI);
  ASSERT_TRUE(dialog->Host.CIModule);
  EXPECT_EQ(dialog->Host.CIModule(), module);
  EXPECT_FALSE(dialog->Visible);
  module->Deliver(ui::test::CamMenuOf(hardware::mkMenu, {"Smartcard information"}));
  ASSERT_EQ(dialog->lbMain->Items().Count(), 1);
  EXPECT_EQ(dialog->lbMain->Items()[0], "[1] Smartcard information");
  win::PostMessage(dialog->Host.MainWindow(), core::WM_DVBNOTIFY, core::DVBN_SHOW_CAM_MENU, 0);
  win::ProcessMessages();
  EXPECT_TRUE(dialog->Visible);
  dialog->Hide();
  main->StopVideo(true);
  EXPECT_EQ(dialog->Host.CIModule(), nullptr) << "no tuner, no module";
  ui::frmCIMenu = nullptr;
}

// Audio: another PID of the live channel plays its subchannel; a file
// player's track is chosen by the entry and stepped with wrap-around.
TEST_F(ChannelSwitch, AudioClicksAndSteps) {
  Open(false);
  Ch(0)->AddSubchannel(Ch(0));
  auto second = std::make_unique<core::TBaseChannel>();
  second->Name = "Eins (2)";
  second->Tuning = Ch(0)->Tuning;
  second->Tuning.APID = 0x103;
  Ch(0)->AddSubchannel(std::move(second));
  ASSERT_TRUE(main->PlayChannel(Ch(0), true));
  main->RebuildPlayMenus();
  ASSERT_EQ(main->miAudio->Count(), 2) << "one entry per subchannel";
  EXPECT_TRUE(main->miAudio->Visible);
  vcl::TMenuItem* first = main->miAudio->Items(0);
  vcl::TMenuItem* other = main->miAudio->Items(1);
  EXPECT_EQ(first->Tag, 0x102);
  EXPECT_EQ(other->Tag, 0x103);
  EXPECT_TRUE(first->Checked);
  EXPECT_FALSE(other->Checked);
  const auto* player = main->Player.get();
  main->AudioClick(first);
  EXPECT_EQ(main->Player.get(), player) << "the playing PID: nothing";
  main->AudioClick(other);
  ASSERT_NE(main->Channel(), nullptr);
  EXPECT_EQ(main->Channel()->Tuning.APID, 0x103);
  ExpectLivePids(main->Channel()->Tuning);
  EXPECT_EQ(main->LastChannelId, Ch(0)->ChannelId());

  main->PlayFile(std::string(ORV_DVB_FILE_FIXTURES) + "/four_audio.ts");
  ASSERT_NE(main->Player, nullptr);
  ASSERT_EQ(main->Player->AudioCount(), 3);
  EXPECT_EQ(main->miAudio->Count(), 0) << "cut back by the stop";
  main->RebuildPlayMenus();
  ASSERT_EQ(main->miAudio->Count(), 3) << "one entry per stream of the file";
  std::vector<vcl::TMenuItem*> tracks;
  for (int i = 0; i < 3; ++i) {
    tracks.push_back(main->miAudio->Items(i));
    EXPECT_EQ(tracks.back()->Tag, i + 1);
    EXPECT_EQ(tracks.back()->Caption, main->Player->GetAudioName(i));
  }
  EXPECT_TRUE(tracks[0]->Checked);
  main->AudioClick(tracks[1]);
  EXPECT_EQ(main->Player->AudioIndex(), 1);
  EXPECT_TRUE(tracks[1]->Checked);
  EXPECT_FALSE(tracks[0]->Checked);
  main->StepAudioTrack(+1);
  EXPECT_EQ(main->Player->AudioIndex(), 2);
  main->StepAudioTrack(+1);
  EXPECT_EQ(main->Player->AudioIndex(), 0) << "wraps to the first";
  main->StepAudioTrack(-1);
  EXPECT_EQ(main->Player->AudioIndex(), 2) << "and back to the last";
  // Portal entries out of range play nothing.
  main->PortalClick(0);
  main->PortalClick(1);
  EXPECT_EQ(main->Hardware(), nullptr);
}

// Opening the pop-up menu lists the video channels of the transponder for
// picture in picture and the filters of the graph; a stop cuts them back
// to their fixed entries.
TEST_F(ChannelSwitch, PlayMenus) {
  Open(false);
  for (int i : {0, 1, 2}) Ch(i)->Tuning.Encrypted |= core::EncHasVideo;
  ASSERT_TRUE(main->PlayChannel(Ch(0), true));
  ASSERT_GT(main->miFilter->Count(), 1) << "the graph's filters";
  bool source = false;
  for (int i = 1; i < main->miFilter->Count(); ++i)
    if (main->miFilter->Items(i)->Caption == "DVB Source") source = main->miFilter->Items(i)->Enabled;
  EXPECT_TRUE(source) << "the source filter offers property pages";
  main->RebuildPlayMenus();
  ASSERT_EQ(main->miPictureInPicture->Count(), 4) << "None, -, and the two channels of the transponder";
  EXPECT_EQ(main->miPictureInPicture->Items(2)->Caption, "Eins");
  EXPECT_EQ(main->miPictureInPicture->Items(3)->Caption, "Zwei");
  EXPECT_EQ(main->miPictureInPicture->Items(3)->Tag, int(core::ChannelIdNumber(*Ch(1))));
  EXPECT_TRUE(main->miPiPNone->Checked);
  EXPECT_FALSE(main->miPortal->Visible) << "no portal entries";
  EXPECT_TRUE(main->miSubtitleNone->Checked);
  EXPECT_FALSE(main->miSubtitles->Enabled) << "no subtitle tracks";
  main->SubtitleClick(main->miSubtitleNone);
  EXPECT_FALSE(playback::GetTxtSubtitle()->Visible());
  main->StopVideo(true);
  EXPECT_EQ(main->miPictureInPicture->Count(), 2);
  EXPECT_EQ(main->miFilter->Count(), 1);
  EXPECT_EQ(main->miAudio->Count(), 0);
}

// MPEG files go to the DVB file player, others to the media-file player; the
// OSD texts are the given tags, else the file's own.
TEST_F(ChannelSwitch, FilesGetTheirPlayerAndTags) {
  Open(false);
  ASSERT_TRUE(main->PlayChannel(Ch(0), true));
  const playback::media::TMediaFileInfo given{"Given title", "Given artist", "Given album", "", "", "", ""};
  // A name relative to the working folder, so the banner shows the same wherever the tree lies.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(ORV_DVB_FILE_FIXTURES);
  main->PlayFile("four_audio.ts", &given);
  std::filesystem::current_path(before);
  auto* dvbFile = dynamic_cast<playback::players::TDVBFileRenderer*>(main->Player.get());
  ASSERT_NE(dvbFile, nullptr);
  EXPECT_TRUE(dvbFile->Graph);
  EXPECT_EQ(dvbFile->NotifyWindow, main->Handle());
  EXPECT_EQ(main->FileTags, given);
  EXPECT_EQ(InfoText(), "");
  EXPECT_EQ(main->Hardware(), nullptr);
  EXPECT_EQ(main->Channel(), nullptr);

  // What the banner shows for the file: its name, album, artist and title.
  // It shows the time of day too, which the players' waits move on: drawn
  // again at a fixed time.
  clock.SetAutoAdvance(false);
  clock.SetNowUtc(46000.0);
  main->ShowChannelInfo();
  EXPECT_TRUE(testing_support::MatchesSnapshot(playback::GetOSD()->Picture(),
                                               std::string(SHELL_TEST_DATA) + "/snapshots/osd_file_tags.png"));
  clock.SetAutoAdvance(true);

  const std::string mp3 = std::string(ORV_MEDIA_FILES) + "/tagged.mp3";
  main->PlayFile(mp3);
  EXPECT_NE(dynamic_cast<playback::players::TFileRenderer*>(main->Player.get()), nullptr);
  playback::media::TMediaFileInfo own;
  playback::media::TTagReader().ReadTags(mp3, own);
  EXPECT_FALSE(own.Title.empty());
  EXPECT_EQ(main->FileTags, own);
  main->StopVideo(true);
  EXPECT_EQ(main->Player, nullptr);
}

// Graph events: 17 shows and hides the loading animation, 1 stops the player.
TEST_F(ChannelSwitch, GraphEvents) {
  Open(false);
  ASSERT_TRUE(main->PlayChannel(Ch(0), true));
  auto* live = main->LivePlayer();
  auto sink = com::QueryAs<dshow::IMediaEventSink>(live->Graph.Get(), dshow::IID_IMediaEventSink);
  ASSERT_TRUE(sink);
  auto event = [&](int32_t code, intptr_t p1) {
    sink->Notify(code, p1, 0);
    win::SendMessage(main->Handle(), win::UINT(playback::players::WM_GRAPHNOTIFY), 0,
                     playback::players::kGraphNotifyInstance);
  };
  playback::GetAnimationPicture()->LoadAnimation("LOADING.PNG", 8);  // as the first activation does
  event(17, 1);
  EXPECT_TRUE(playback::GetAnimationPicture()->Visible());
  event(17, 0);
  EXPECT_FALSE(playback::GetAnimationPicture()->Visible());
  // Another instance value is not the player's.
  sink->Notify(1, 0, 0);
  win::SendMessage(main->Handle(), win::UINT(playback::players::WM_GRAPHNOTIFY), 0, 5);
  EXPECT_EQ(live->State, playback::players::kStateRunning);
  event(1, 0);
  EXPECT_EQ(live->State, playback::players::kStateStopped);
}

}  // namespace
