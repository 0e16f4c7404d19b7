/*
 * Builds the surroundings a picture-in-picture test needs without hardware. The constructor sets
 * up private folders and an instance table, registers the filters, gives the scene a recording
 * window, and adds a vendor whose tuners come from entries_. That list starts empty, so a test
 * calls AddTuners before it expects a tuner. The PiP, the scene and the device registry are
 * process-wide objects; the destructor frees them so that the next test starts anew.
 */
#pragma once
// What the picture-in-picture tests share: a registry whose tuners are fakes
// that the test feeds, the media filters, and a scene drawing into a
// recording sink.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <filesystem>

#include "core/UConfigDir.h"
#include "core/UInstanceTable.h"
#include "core/USettings.h"
#include "hardware/tests/FakeDevice.h"
#include "hardware/tuner/UDVBDevice.h"
#include "platform/d3d9/RecordingSink.h"
#include "platform/dshow/Classes.h"
#include "platform/media/MediaFilters.h"
#include "platform/rtl/Files.h"
#include "playback/graph/UVxGBMediaTypes.h"
#include "playback/graph/UVxGBTypes.h"
#include "playback/players/UPiP.h"
#include "playback/scene/USceneRender.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"

namespace playback::players::pip_testing {

// Ties the entries made by AddTuners to the vendor registered in the constructor, which builds a
// fake device for them.
inline constexpr com::CLSID kFakeTunerClass = {0x7E5CF001, 0x4444, 0x5555, {7, 7, 7, 7, 7, 7, 7, 7}};

// 11836 H on satellite: the MPEG-2 video and MP2 sound of the source filter's fixture.
inline core::TTuningRec PiPChannelRec() {
  core::TTuningRec r;
  r.TunerType = core::ttSatellite;
  r.Frequency = 11836;
  r.Symbolrate = 27500;
  r.SID = 1;
  r.PMTPID = 4096;
  r.VPID = 0x100;
  // The clock reference travels in the video PID, so a player registers 0x100 twice.
  r.PCRPID = 0x100;
  r.APID = 0x101;
  // These flags state which kinds of stream the channel has. Tests make a radio channel by setting
  // VPID to 0 and leaving EncHasVideo out.
  r.Encrypted = core::EncHasVideo | core::EncHasAudio;
  return r;
}

inline std::string PiPFixtureBytes() {
  std::string bytes;
  // Fatal assertions can't be used in a function that returns a value, so a failed read is
  // reported here and the test carries on with whatever bytes it has.
  EXPECT_TRUE(rtl::ReadFileBytes(std::string(ORV_SOURCE_TS_FIXTURES) + "/mpeg2_mp2.ts", bytes));
  return bytes;
}

class PiPFixture : public ::testing::Test {
protected:
  PiPFixture()
      : common_("ORVANTA_COMMON_APPDATA", dir_.file("common")),
        user_("ORVANTA_USER_APPDATA", dir_.file("user")),
        objects_("ORV_NAMED_OBJECTS_DIR", dir_.file("objects")) {
    // The folders are made before InitConfigDir and RegisterInstance, which come next and work
    // with these paths.
    for (const char* d : {"objects", "prog", "common", "user"}) std::filesystem::create_directories(dir_.file(d));
    core::InitConfigDir(dir_.file("prog") + "/");
    // Tuner claims go through this test's own instance table.
    registered_ = core::RegisterInstance();
    dshow::RegisterClasses();
    media::RegisterMediaFilters();
    graph::LoadDefaultMediaTypeGroups();
    graph::BlackList = {};
    // A recognisable choice rather than the default: the PiP swaps the preferred renderer while it
    // builds its graph, and the tests check that this name and id come back.
    graph::PreferredVideoRenderer = {"Chosen renderer", graph::kVMR9RendererID};
    TD3DScene& scene = GetD3DScene();
    scene.SetVideoWindow(sink_.Window());
    scene.SetVideoActive(true);
    auto& devices = hardware::DVBDevices();
    // The first function lists the devices and the last one creates them. The list is read from
    // entries_ at each enumeration, not copied now, so tuners added later are found.
    devices.RegisterVendor(
        [this] {
          for (const auto& e : entries_) hardware::DVBDevices().AddDevice(e);
        },
        kFakeTunerClass, [](const hardware::TDeviceEntry& e) { return std::make_unique<hardware::test::TFakeDevice>(e); });
  }
  ~PiPFixture() override {
    // The order follows the dependencies: the PiP may hold a tuner and a place in the scene, so it
    // goes first, and the devices go before the instance table through which they are claimed.
    FreePiP();
    hardware::FreeDVBDevices();
    FreeD3DScene();
    core::UnregisterInstance();
    core::CloseInstanceTable();
    core::FreeSettings();
    graph::PreferredVideoRenderer = {};
  }
  // Numbers continue from the entries already there: two calls with 1 give "pip0" and "pip1", so
  // ids stay unique.
  void AddTuners(int count) {
    for (int i = 0; i < count; ++i) {
      hardware::TDeviceEntry e = hardware::test::MakeEntry(core::ttSatellite);
      e.ClassID = kFakeTunerClass;
      e.DeviceID = "pip" + std::to_string(entries_.size());
      e.Name = "Tuner " + e.DeviceID;
      e.InstID = "inst:" + e.DeviceID;
      e.DeviceNr = int32_t(entries_.size());
      e.Status = 1;
      entries_.push_back(e);
    }
    // New entries become visible to the registry only through this enumeration.
    hardware::DVBDevices().GetAllDevices();
  }
  static std::unique_ptr<core::TBaseChannel> Channel(const core::TTuningRec& rec, const std::string& name) {
    auto c = std::make_unique<core::TBaseChannel>();
    c->Name = name;
    c->Tuning = rec;
    return c;
  }

  // The constructor can only note whether registration worked; the fatal check is made here, where
  // it keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(registered_); }

  // Declared first because the overrides below take their paths from it, and destroyed last.
  testing_support::TempDir dir_;
  testing_support::ScopedEnv common_, user_, objects_;
  bool registered_ = false;
  d3d9::TRecordingSink sink_;
  std::vector<hardware::TDeviceEntry> entries_;
};

}  // namespace playback::players::pip_testing
