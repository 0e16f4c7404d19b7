// The bindings driving the simulated tuner world through the simulated
// vendor libraries.
#include <gtest/gtest.h>

#include "hardware/tests/FakeFilter.h"
#include "hardware/vendorlib/UTTBDA.h"
#include "hardware/vendorlib/UTerratecXE.h"
#include "hardware/vendorlib/tests/MediumPin.h"
#include "hardware/vendorlib/tests/SimVendorLibs.h"
#include "platform/rtl/Clock.h"
#include "sim/tuner/Frontend.h"
#include "sim/vendorlibs/TunerWorldHook.h"

namespace {

using hardware_test::TFakeFilter;
using hardware_test::TMediumPin;

com::ComPtr<TFakeFilter> TunerFilter(uint32_t mediumId) {
  std::vector<com::ComPtr<dshow::IPin>> pins;
  pins.emplace_back(com::Make<TMediumPin>(std::vector<bda::REGPINMEDIUM>{{{}, mediumId, 0}}).Get());
  return com::Make<TFakeFilter>(std::move(pins));
}

TEST(VendorLibWorld, TechnotrendDiSEqCSwitchesTheTunerItsPinMediumNames) {
  rtl::VirtualClock clock;
  rtl::ScopedClock useClock(clock);
  auto world = std::make_shared<sim::World>();
  world->Sat(192).Tp({11836, 'H', 27500}).LockDelay(100);
  world->Sat(130).Tp({11766, 'V', 27500}).LockDelay(100);
  sim::TunerSpec spec;
  spec.odu = sim::OduSpec::Switch(sim::SwitchKind::Committed, {192, 130});
  sim::Frontend frontend(world, spec);
  sim::vendorlibs::TunerWorldHook hook;
  hook.AddTuner(0x0101, frontend);

  hardware_test::SimVendorLibs libs;
  libs.Place("ttBdaDrvApi_Dll", "ttBdaDrvApi_Dll.dll");
  hardware::TTechnotrendBDA tt;
  libs.Control("ttBdaDrvApi_Dll.dll").SetWorld(&hook);

  EXPECT_EQ(hardware::kTTInvalidHandle, tt.OpenHWIdx(hardware::ttBudget, TunerFilter(0x0201).Get()));
  const intptr_t handle = tt.OpenHWIdx(hardware::ttBudget, TunerFilter(0x0101).Get());
  ASSERT_NE(hardware::kTTInvalidHandle, handle);
  EXPECT_TRUE(tt.SetDVBTAntPwr(handle, true));
  EXPECT_TRUE(hook.AntennaPowered(0x0101));

  bool firstDone = false;
  ASSERT_TRUE(tt.SendDiSEqC(handle, hardware::TDiSEqCStep::Command({0xE0, 0x10, 0x38, 0xF4}, 0x03), firstDone, 0));
  frontend.Write([](sim::TuningRegisters& r) {
    r.frequencyKHz = 11766000;
    r.polarisation = sim::PolLinearV;
    r.symbolRate = 27500;
  });
  frontend.Commit();
  clock.Advance(100);
  EXPECT_TRUE(frontend.Statistics().locked);
  EXPECT_EQ(&world->Sat(130).transponders[0], frontend.Tuned());
  libs.Control("ttBdaDrvApi_Dll.dll").SetWorld(nullptr);
}

TEST(VendorLibWorld, AfatechPidMapAndBandwidthReachTheFrontend) {
  auto world = std::make_shared<sim::World>();
  sim::TunerSpec spec;
  spec.deliveries = {sim::Delivery::Terrestrial};
  spec.pidSlots = 32;
  sim::Frontend frontend(world, spec);
  sim::vendorlibs::TunerWorldHook hook;
  hook.SetAfatechTuner(&frontend);

  hardware_test::SimVendorLibs libs;
  libs.Place("AF15BDAEX", "AF15BDAEX.dll");
  libs.Control("AF15BDAEX.dll").SetWorld(&hook);
  hardware::TTerratecXE xe(hardware::bvAfatech15);
  ASSERT_FALSE(xe.Failed());
  const uint16_t pids[] = {0x0000, 0x0100, 0x0101};
  EXPECT_TRUE(xe.SetPidMap(3, pids));
  EXPECT_EQ((std::vector<uint16_t>{0x0000, 0x0100, 0x0101}), frontend.MappedPids());
  EXPECT_TRUE(xe.SetPidMap(1, pids + 1));
  EXPECT_EQ((std::vector<uint16_t>{0x0100}), frontend.MappedPids());
  xe.SetBandWidth(7);
  EXPECT_EQ(7u, frontend.Pending().bandwidthMHz);
  libs.Control("AF15BDAEX.dll").SetWorld(nullptr);
}

}  // namespace
