#pragma once
// A main window over fake tuners in the program's device registry, with a
// short channel list, for the action, key and status tests; and a player
// stand-in whose track lists a test sets.
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "core/UInstanceTable.h"
#include "hardware/tests/FakeBackEnd.h"
#include "hardware/tuner/UDVBDevice.h"
#include "playback/players/URenderer.h"
#include "playback/scene/UInfo.h"
#include "playback/scene/UOSD.h"
#include "streamengine/recording/UVCR.h"
#include "ui/shell/UfrmMain.h"
#include "ui/shell/tests/ShellFixture.h"

class TTrackPlayer : public playback::players::TRenderer {
public:
  int32_t SubtitleCount() override { return subtitles; }
  int32_t GetSubtitleIndex() override { return subtitle; }
  void SelectSubtitle(int32_t index) override { subtitle = index; }
  int32_t AudioCount() override { return audios; }
  int32_t AudioIndex() const override { return audio; }
  void SelectAudio(int32_t index) override { audio = index; }
  int32_t subtitles = 0, subtitle = -1, audios = 0, audio = 0;
};

class MainWindowFixture : public ShellFixture {
protected:
  void Open() {
    units_ = std::make_unique<ui::TProgramUnits>(Prog(), ui::TMachineInstaller{});
    ASSERT_TRUE(core::RegisterInstance());
    registered_ = true;
    fakes_.Add("@s", core::ttSatellite, 1, 0);
    fakes_.Register(hardware::DVBDevices());
    hardware::DVBDevices().GetAllDevices();
    main = vcl::Application().CreateForm<ui::TfrmMain>();
    ui::frmMain = main;
    auto& list = core::GlobalChannelList();
    list.Clear();
    const char* names[] = {"Eins", "Zwei", "Drei"};
    for (int i = 0; i < 3; ++i) {
      auto c = std::make_unique<core::TBaseChannel>();
      c->Name = names[i];
      c->Tuning.TunerType = core::ttSatellite;
      c->Tuning.Frequency = 11000;
      c->Tuning.SID = uint16_t(0x30 + i);
      c->Tuning.APID = uint16_t(0x102 + 0x100 * i);
      c->Tuning.PCRPID = c->Tuning.APID;
      c->Tuning.PMTPID = uint16_t(0x64 + i);
      c->Tuning.StreamID = 110;
      list.Add(std::move(c));
    }
  }
  void TearDown() override {
    clock.SetAutoAdvance(true);
    if (main) main->StopVideo(true);
    playback::GetInfoDisplay()->SetVisible(false);
    playback::GetOSD()->SetVisible(false);
    win::ProcessMessages();
    streamengine::VCR().StopRecording(-1);
    hardware::DVBDevices().CloseAll();
    if (registered_) core::UnregisterInstance();
    ShellFixture::TearDown();
  }
  core::TBaseChannel* Ch(int i) { return core::GlobalChannelList().GetChannel(i); }
  // The player's threads sleep on the virtual clock too: from here on they
  // no longer move it, so the passes see about one second each.
  // The window's own timers stay off too: a loop that waits moves the clock
  // to the next timer due, and the tests run the passes themselves.
  void Freeze() {
    clock.SetAutoAdvance(false);
    main->tmrStatus->SetEnabled(false);
    main->tmrCurHide->SetEnabled(false);
    // A wait that read the old mode moves the clock once more within its next
    // 2 ms slice: let those land before a test reads the clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One status pass a second later.
  void Tick() {
    clock.Advance(1000);
    main->tmrStatusTimer();
  }
  TTrackPlayer* UseTrackPlayer() {
    main->StopVideo(true);
    auto player = std::make_unique<TTrackPlayer>();
    TTrackPlayer* p = player.get();
    main->Player = std::move(player);
    return p;
  }

  hardware::test::TFakeBackEnd fakes_{hardware::test::kOtherClassID};
  ui::TfrmMain* main = nullptr;
  bool registered_ = false;
};
