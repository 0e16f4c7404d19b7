// The bindings driving the simulated tuner world through the simulated
// vendor libraries.
#include <gtest/gtest.h>

#include "hardware/vendorlib/UTTBDA.h"
#include "hardware/vendorlib/UTerratecXE.h"
#include "hardware/vendorlib/tests/SimVendorLibs.h"
#include "platform/rtl/Clock.h"
#include "sim/tuner/Frontend.h"
#include "sim/tuner/Installation.h"
#include "sim/tuner/tests/SimGraph.h"
#include "sim/vendorlibs/TunerWorldHook.h"

namespace {

// The program's way: the tuner filter from the system device enumerator, its
// type from its friendly name, its hardware index from its output pin's medium.
TEST(VendorLibWorld, TechnotrendDeviceOfAnInstalledWorld) {
  rtl::VirtualClock clock;
  rtl::ScopedClock useClock(clock);
  auto world = std::make_shared<sim::World>();
  world->Sat(192).Tp({11836, 'H', 27500}).LockDelay(0);
  world->Sat(130).Tp({11766, 'V', 27500}).LockDelay(0);
  // Another tuner comes first so that the wanted one is device 1; code that simply took device 0
  // would fail below.
  world->Bda({.name = "Other Tuner"});
  world->Bda({.name = "TechnoTrend BDA/DVB-S Tuner", .odu = sim::OduSpec::Switch(sim::SwitchKind::Committed, {192, 130})});
  sim::TSimInstallation install(world);
  sim::vendorlibs::TunerWorldHook hook;
  hook.AddInstallation(install);

  hardware_test::SimVendorLibs libs;
  libs.Place("ttBdaDrvApi_Dll", "ttBdaDrvApi_Dll.dll");
  hardware::TTechnotrendBDA tt;
  libs.Control("ttBdaDrvApi_Dll.dll").SetWorld(&hook);

  const auto listed = sim_test::Enumerate(bda::KSCATEGORY_BDA_NETWORK_TUNER).at(1);
  auto filter = sim_test::Bind(listed.moniker.Get());
  ASSERT_TRUE(filter);
  EXPECT_EQ(install.Device(1).OutputMedium().dw1, hardware::GetTTHardwareIndex(filter.Get()));
  const intptr_t handle = tt.OpenHWIdx(hardware::TechnotrendDeviceType(listed.name), filter.Get());
  ASSERT_NE(hardware::kTTInvalidHandle, handle);
  // The power is checked in the world under the medium's index, which shows that the handle leads
  // to the device that was enumerated.
  EXPECT_TRUE(tt.SetDVBTAntPwr(handle, true));
  EXPECT_TRUE(hook.AntennaPowered(install.Device(1).OutputMedium().dw1));

  bool firstDone = false;
  // The low half of F4 is 0100: only the position bit is set, so the committed switch turns to its
  // second input, satellite 130 of {192, 130}.
  ASSERT_TRUE(tt.SendDiSEqC(handle, hardware::TDiSEqCStep::Command({0xE0, 0x10, 0x38, 0xF4}, 0x03), firstDone, 0));
  sim::Frontend& frontend = install.Device(1).Tuner();
  // These registers match the only transponder of satellite 130, so the tuning succeeds only if
  // the switch command has arrived.
  frontend.Write([](sim::TuningRegisters& r) {
    r.frequencyKHz = 11766000;
    r.polarisation = sim::PolLinearV;
    r.symbolRate = 27500;
  });
  frontend.Commit();
  EXPECT_EQ(&world->Sat(130).transponders[0], frontend.Tuned());
  EXPECT_EQ(nullptr, install.Device(0).Tuner().Tuned());
  // The library is detached while the hook still exists, so whatever tt's destructor calls no
  // longer reaches the world.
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
  // The world is attached before the binding is built, so that even its first calls find the
  // tuner.
  libs.Control("AF15BDAEX.dll").SetWorld(&hook);
  hardware::TTerratecXE xe(hardware::bvAfatech15);
  ASSERT_FALSE(xe.Failed());
  const uint16_t pids[] = {0x0000, 0x0100, 0x0101};
  EXPECT_TRUE(xe.SetPidMap(3, pids));
  EXPECT_EQ((std::vector<uint16_t>{0x0000, 0x0100, 0x0101}), frontend.MappedPids());
  // The count and the shifted pointer pass 0x0100 alone. The new map replaces the old one, so
  // 0x0000 and 0x0101 must be gone.
  EXPECT_TRUE(xe.SetPidMap(1, pids + 1));
  EXPECT_EQ((std::vector<uint16_t>{0x0100}), frontend.MappedPids());
  xe.SetBandWidth(7);
  // The bandwidth is read from the pending registers because nothing has committed them.
  EXPECT_EQ(7u, frontend.Pending().bandwidthMHz);
  libs.Control("AF15BDAEX.dll").SetWorld(nullptr);
}

}  // namespace
