// The main window plays channels of the demo world as the program does: the
// simulated tuners found by the device registry, the live player's graph with
// a picture-keeping renderer and a capturing sound device in place of the
// screen and the speakers.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "core/UInstanceTable.h"
#include "core/uChannelDef.h"
#include "hardware/tuner/UDVBDevice.h"
#include "hardware/tuner/UHardware.h"
#include "platform/com/ClassFactory.h"
#include "platform/dshow/Renderer.h"
#include "platform/media/MediaFilters.h"
#include "platform/media/VideoFormat.h"
#include "platform/media/audio/AudioDevice.h"
#include "platform/media/audio/AudioRenderer.h"
#include "platform/rtl/Clock.h"
#include "playback/players/UPiP.h"
#include "playback/graph/UVxGBTypes.h"
#include "sim/tuner/Installation.h"
#include "testing/CountingPicture.h"
#include "testing/DemoChannels.h"
#include "testing/FastDemoWorld.h"
#include "ui/shell/UfrmMain.h"
#include "ui/shell/tests/ShellFixture.h"

namespace {

constexpr com::GUID kSwitchPictureClass = {0x7E5C0F79, 0x4444, 0x5555, {6, 6, 6, 6, 6, 6, 6, 7}};


class DemoSwitch : public ShellFixture {
protected:
  void SetUp() override {
    ShellFixture::SetUp();
    units_ = std::make_unique<ui::TProgramUnits>(Prog(), [](std::string&) -> std::shared_ptr<void> {
      return std::make_shared<sim::TSimInstallation>(testing_support::LiveDemoWorld());
    });
    playback::graph::UseWaveOut = true;
    playback::graph::BlackList = {};
    playback::graph::PreferredAudioRenderer = playback::graph::AutoFilterItem;
    playback::graph::PreferredVideoRenderer = {"Switch Picture", kSwitchPictureClass};
    pictureClass_ = com::RegisterClassObject(kSwitchPictureClass, [this](com::IUnknown*, const com::IID& iid, void** out) {
      picture_ = com::Make<testing_support::TCountingPicture>("Switch picture", kSwitchPictureClass);
      return picture_->QueryInterface(iid, out);
    });
    for (const com::CLSID* renderer : {&media::CLSID_DSoundRender, &media::CLSID_AudioRender})
      speakerClasses_.push_back(com::RegisterClassObject(*renderer, [this, renderer](com::IUnknown*, const com::IID& iid, void** out) {
        return com::Make<media::TAudioRenderer>(*renderer, speaker_)->QueryInterface(iid, out);
      }));
    ASSERT_TRUE(core::RegisterInstance());
    hardware::DVBDevices().InitDevice();
    // The first satellite tuner reaches the second satellite through its committed switch.
    for (int i = 0; i < hardware::DVBDevices().DeviceCount(); ++i) {
      hardware::TDeviceEntry e;
      hardware::DVBDevices().GetDeviceEntry(i, e);
      if (e.TunerType != core::ttSatellite) continue;
      e.DiSEqCCount = 1;
      e.Options.Include(core::NoStandard);
      hardware::DVBDevices().SetDeviceEntry(i, e);
    }
    main = vcl::Application().CreateForm<ui::TfrmMain>();
    ui::frmMain = main;
    testing_support::FillDemoChannelList();
  }
  void TearDown() override {
    if (main) main->StopVideo(true);
    hardware::DVBDevices().CloseAll();
    core::UnregisterInstance();
    playback::graph::PreferredVideoRenderer = {};
    ShellFixture::TearDown();
  }
  core::TBaseChannel* Named(const std::string& name) {
    auto& list = core::GlobalChannelList();
    for (int i = 0; i < list.Count(); ++i)
      if (list.GetChannel(i)->Name == name) return list.GetChannel(i);
    return nullptr;
  }
  template <typename F>
  bool WaitUntil(F done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      win::ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Pictures and sound are presented on the real clock.
  rtl::RealClock realClock_;
  rtl::ScopedClock useRealClock_{realClock_};
  ui::TfrmMain* main = nullptr;
  com::ComPtr<testing_support::TCountingPicture> picture_;
  std::shared_ptr<media::TCaptureAudioDevice> speaker_ = std::make_shared<media::TCaptureAudioDevice>();
  com::TClassRegistration pictureClass_;
  std::vector<com::TClassRegistration> speakerClasses_;
};

// The world is paced by PCR: a live player fed faster than real time posts
// "graph too late" again after every restart, and the window keeps restarting.
TEST_F(DemoSwitch, ChannelsPlayPicturesAndSoundAndStopFreesTheTuner) {
  for (const char* name : {"Orvanta Eins", "Orvanta Zwei", "Orvanta HD", "Stadtkanal"}) {
    SCOPED_TRACE(name);
    core::TBaseChannel* channel = Named(name);
    ASSERT_NE(channel, nullptr);
    picture_ = nullptr;
    speaker_ = std::make_shared<media::TCaptureAudioDevice>();
    ASSERT_TRUE(main->PlayChannel(channel, true));
    ASSERT_NE(main->Hardware(), nullptr) << main->LastInfoText;
    EXPECT_EQ(main->Hardware()->TunerType, channel->Tuning.TunerType);
    EXPECT_TRUE(WaitUntil([&] { return picture_ && picture_->Count() >= 3; })) << "pictures";
    EXPECT_TRUE(WaitUntil([&] { return speaker_->Blocks().size() >= 6; })) << "sound";
  }
  hardware::TDVBHardware* tuner = main->Hardware();
  ASSERT_NE(tuner, nullptr);
  main->StopVideo(true);
  EXPECT_EQ(main->Hardware(), nullptr);
  bool held = false;
  for (int i = 0; i < hardware::DVBDevices().DeviceCount(); ++i) {
    hardware::TDeviceEntry e;
    hardware::DVBDevices().GetDeviceEntry(i, e);
    held |= e.Hardware != nullptr && e.Hardware->AllocCount() > 0;
  }
  EXPECT_FALSE(held);
}

// A recorded multiplex plays through the DVB file player, an MP4 through the
// media-file player: pictures and sound both ways, no tuner taken.
TEST_F(DemoSwitch, FilesPlayPicturesAndSound) {
  ASSERT_TRUE(main->PlayChannel(Named("Orvanta Eins"), true));
  for (const std::string& file : {testing_support::kDemoDir + "/sat_19e2_11836h.ts", std::string(ORV_MEDIA_FILES) + "/h264_aac.mp4"}) {
    SCOPED_TRACE(file);
    picture_ = nullptr;
    speaker_ = std::make_shared<media::TCaptureAudioDevice>();
    main->PlayFile(file);
    EXPECT_EQ(main->Hardware(), nullptr);
    EXPECT_EQ(main->LastInfoText, "");
    EXPECT_TRUE(WaitUntil([&] { return picture_ && picture_->Count() >= 3; })) << "pictures";
    EXPECT_TRUE(WaitUntil([&] { return speaker_->Blocks().size() >= 6; })) << "sound";
  }
}

// Picture in picture beside the main channel: on the same transponder it
// shares the main tuner; on the other satellite it takes the second tuner,
// never retuning the main one.
TEST_F(DemoSwitch, PictureInPictureBesideTheMainChannel) {
  core::TBaseChannel* eins = Named("Orvanta Eins");
  ASSERT_NE(eins, nullptr);
  ASSERT_TRUE(main->PlayChannel(eins, true));
  // Once the main picture runs, the window's PMT check has had its say.
  ASSERT_TRUE(WaitUntil([&] { return picture_ && picture_->Count() >= 3; }));
  const auto* player = main->Player.get();
  hardware::TDVBHardware* mainTuner = main->Hardware();
  ASSERT_NE(mainTuner, nullptr);
  playback::players::TPiP& pip = playback::players::GetPiP();
  for (const char* name : {"Orvanta Zwei", "Orvanta HD"}) {
    SCOPED_TRACE(name);
    main->StartPiP(core::ChannelIdNumber(*Named(name)));
    ASSERT_NE(pip.Tuner(), nullptr);
    if (std::string(name) == "Orvanta Zwei")
      EXPECT_EQ(pip.Tuner(), mainTuner) << "the same transponder";
    else
      EXPECT_NE(pip.Tuner(), mainTuner) << "a tuner of its own";
    EXPECT_TRUE(core::SameTransponder(mainTuner->CurrentTuning, eins->Tuning)) << "the main tuner kept its transponder";
    EXPECT_TRUE(pip.Graph()) << "its graph around a source of its own";
    main->StartPiP(0);
    EXPECT_EQ(pip.Tuner(), nullptr);
  }
  EXPECT_EQ(main->Player.get(), player) << "the main player ran on throughout";
  playback::players::FreePiP();
}

}  // namespace
