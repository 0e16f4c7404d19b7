// A SkyStar2 card of the simulated world: enumerated through the registry,
// opened, tuned through its tuner block and delivering packets.
#include <gtest/gtest.h>

#include "hardware/skystar/tests/SkyFixture.h"
#include "platform/rtl/Clock.h"
#include "sim/tuner/Frontend.h"
#include "sim/vendorlibs/TunerWorldHook.h"

namespace {

using skystar_test::Adapter;
using skystar_test::Packet;

class SkyWorldTest : public skystar_test::SkyFixture {
protected:
  void TearDown() override {
    Driver().SetWorld(nullptr);
    SkyFixture::TearDown();
  }

  rtl::VirtualClock clock_;
  rtl::ScopedClock useClock_{clock_};
};

// 20 packets of PID 0 (markers 0..19) between 20 of PID 0x100.
std::vector<uint8_t> Stream() {
  std::vector<uint8_t> ts;
  for (uint32_t i = 0; i < 20; ++i)
    for (const auto& p : {Packet(0, i), Packet(0x100, 1000 + i)}) ts.insert(ts.end(), p.begin(), p.end());
  return ts;
}

TEST_F(SkyWorldTest, TunedCardDeliversItsPidsEndToEnd) {
  auto world = std::make_shared<sim::World>();
  world->Sat(192).Tp({11836, 'H', 27500}).TsData(Stream()).Pace(sim::Pacing::Fast).LockDelay(0).Signal(75, 90);
  sim::TunerSpec spec;
  spec.odu = sim::OduSpec::Direct(192);
  sim::Frontend frontend(world, spec);
  sim::vendorlibs::TunerWorldHook hook;
  hook.AddSkyAdapter(0, frontend);
  Driver().SetWorld(&hook);
  Driver().SetAdapters({Adapter(0x11, 0, u"SkyStar 2")});

  hardware::TDVBDevice registry;
  hardware::RegisterSkyStar2(registry);
  registry.GetAllDevices();
  ASSERT_EQ(1, registry.DeviceCount());
  hardware::TDeviceEntry entry;
  ASSERT_TRUE(registry.GetDeviceEntry(0, entry));
  auto object = entry.HardwareClass(entry);
  auto& device = static_cast<hardware::TSkyStar2&>(*object);
  device.SetParserFactory(nullptr);
  ASSERT_TRUE(device.Open());

  skystar_test::PacketLog log;
  device.AddPid(0, 0, log.Callback());
  const core::TTuningRec rec{.TunerType = core::ttSatellite, .Frequency = 11836, .Symbolrate = 27500,
                             .LNB = 10600, .Polarity = 0, .LNBSelection = 1};
  ASSERT_TRUE(device.SetTuner(rec));
  EXPECT_EQ(&world->Sat(192).transponders[0], frontend.Tuned());
  EXPECT_EQ(1236u, frontend.IntermediateMHz());
  EXPECT_TRUE(device.IsTunerLocked());
  EXPECT_EQ(75, device.SignalLevel());

  // Two passes of the stream give 40 packets of PID 0; the filtered stream
  // carries only them, and 32 make two 16-packet chunks.
  ASSERT_EQ(1u, frontend.Pump(1));
  ASSERT_TRUE(log.WaitFor(32));
  const auto markers = log.Markers();
  for (size_t i = 0; i < markers.size(); ++i) EXPECT_EQ(i % 20, markers[i]) << i;

  device.Close();
  EXPECT_FALSE(device.Opened);
}

}  // namespace
