// A BDA tuner's vendor set-up with the vendor's driver library installed:
// the Afatech extension library, the TechnoTrend device handle and the KNC
// control library (device set-up, DiSEqC, CAM module).
#include <gtest/gtest.h>

#include "hardware/cam/UBDACIKNC1Module.h"
#include "hardware/bda/UBDADevice.h"
#include "hardware/tests/BDAWorld.h"
#include "hardware/vendorlib/UTerratecXE.h"
#include "hardware/vendorlib/tests/SimVendorLibs.h"
#include "sim/vendorlibs/TunerWorldHook.h"

namespace hardware::test {
namespace {

// The 64 given to SatTuner serves the MaxPids check: whatever the tuner's PID map offers, the open
// device must report kAfatechPidCapacity. The options are read after Open because the entry sets
// neither of them itself here.
TEST(BDAVendorLibs, Afatech05OpensWithItsLibraryAndCapsThePidTable) {
  hardware_test::SimVendorLibs libs;
  libs.Place("TTAF9005", "TTAF9005.dll");
  // The answer has to be in place before Open, since AfatechExt is expected to exist as soon as
  // Open returns.
  libs.Control("TTAF9005.dll").SetAnswer("af05_init", 1);
  dshow::RegisterClasses();
  auto w = SatWorld();
  w->Bda(SatTuner({}, 64));
  sim::TSimInstallation install(w);
  TLogLines log;
  TBDADevice d(SimEntry(install, 0, bvAfatech05));
  d.Log = &log;
  ASSERT_TRUE(d.Open());
  ASSERT_TRUE(d.AfatechExt);
  EXPECT_FALSE(d.HasOption(core::UseHardwareFilter)) << "an AF9005 never passes the whole stream";
  EXPECT_TRUE(d.HasOption(core::LowBandWidth));
  EXPECT_EQ(d.MaxPids, kAfatechPidCapacity) << "the PID-map node does not raise the library's cap";
  d.Close();
  EXPECT_FALSE(d.AfatechExt);
}

TEST(BDAVendorLibs, TechnoTrendDeviceHandleIsOpenedAndClosed) {
  hardware_test::SimVendorLibs libs;
  libs.Place("ttBdaDrvApi_Dll", "ttBdaDrvApi_Dll.dll");
  auto& lib = libs.Control("ttBdaDrvApi_Dll.dll");
  dshow::RegisterClasses();
  auto w = SatWorld();
  auto spec = SatTuner();
  spec.name = "TechnoTrend BDA/DVB-S Tuner";
  w->Bda(spec);
  sim::TSimInstallation install(w);
  TLogLines log;
  TDeviceEntry e = SimEntry(install, 0, bvTechnoTrend);
  // The option goes into the entry before the device is built from it; the single
  // bdaapiSetDVBTAntPwr call checked below belongs to it.
  e.Options.Include(core::ActiveAntenna);
  TBDADevice d(e);
  d.Log = &log;
  ASSERT_TRUE(d.Open());
  EXPECT_TRUE(log.Has("Opendevice|TT Device: 1"));
  EXPECT_NE(d.TTHandle, -1);
  EXPECT_EQ(lib.CallsOf("bdaapiOpenHWIdx").size(), 1u);
  EXPECT_EQ(lib.CallsOf("bdaapiSetDVBTAntPwr").size(), 1u);
  d.Close();
  // -1 is the handle's closed value, so Close must reset the field as well as make the one
  // bdaapiClose call.
  EXPECT_EQ(d.TTHandle, -1);
  EXPECT_EQ(lib.CallsOf("bdaapiClose").size(), 1u);
}

TEST(BDAVendorLibs, KNCDevicesAreSetUpAndSwitchedThroughTheirLibrary) {
  constexpr int32_t kTag = 2;  // the card's number for the library
  // HasCI is a bit number, so it is shifted into a mask here; the rows combine such masks into a
  // complete option word.
  constexpr uint32_t kCI = 1u << core::HasCI;
  struct Case {
    const char* what;
    uint8_t vendor;
    bool component;  // a receiver component behind the tuner
    uint32_t options;
    const char* built;  // placed as the library, or null
    int enabledOn;      // the chain filter the device was enabled on; -1: none
    bool module;
    bool libraryDiSEqC;
  };
  // With a component present, bvKNC enables on chain filter 0 and bvKNCNew on filter 1. A lone
  // bvKNCNew tuner has no filter 1, so no enable is expected, yet module and DiSEqC still work.
  // When a required entry is missing, bvKNC gets no module, while bvKNCNew still gets one that
  // logs its failed load.
  const Case cases[] = {
      {"KNC", bvKNC, true, kCI, "KNCBDACTRL", 0, true, true},
      {"KNC new", bvKNCNew, true, kCI, "KNCBDACTRL", 1, true, true},
      {"KNC new, tuner alone", bvKNCNew, false, kCI, "KNCBDACTRL", -1, true, true},
      {"KNC new without DiSEqC", bvKNCNew, true, kCI | 1u << core::NoDiseqc, "KNCBDACTRL", -1, false, false},
      {"KNC without the CI option", bvKNC, true, 0, "KNCBDACTRL", 0, false, true},
      {"KNC with DiSEqC 1.0", bvKNC, true, kCI | 1u << core::Diseqc10, "KNCBDACTRL", 0, true, false},
      {"KNC library without DiSEqC", bvKNC, true, kCI, "KNCBDACTRL_NoDiSEqC", 0, true, false},
      {"KNC library missing a required entry", bvKNC, true, kCI, "KNCBDACTRL_NoIsAvailable", -1, false, false},
      {"KNC new library missing a required entry", bvKNCNew, true, kCI, "KNCBDACTRL_NoIsAvailable", -1, true, false},
      {"no KNC library", bvKNC, true, kCI, nullptr, -1, false, false},
  };
  const std::vector<uint8_t> message = {0xE0, 0x10, 0x38, 0xF4};
  dshow::RegisterClasses();
  for (const Case& c : cases) {
    // A new set of libraries for each row keeps recorded calls apart; the checks for exactly one
    // call depend on that.
    hardware_test::SimVendorLibs libs;
    sim::vendorlibs::ILibraryControl* lib = nullptr;
    if (c.built) {
      libs.Place(c.built, TKNC1BDA::kLibrary);
      lib = &libs.Control(TKNC1BDA::kLibrary);
    }
    auto w = SatWorld();
    w->Bda(SatTuner(c.component ? std::vector<sim::ComponentSpec>{{.name = "Sim Capture"}}
                                : std::vector<sim::ComponentSpec>{}));
    sim::TSimInstallation install(w);
    sim::Frontend& fe = install.Device(0).Tuner();
    sim::vendorlibs::TunerWorldHook hook;
    hook.AddTuner(kTag, fe);  // the library addresses its cards by number
    if (lib) lib->SetWorld(&hook);
    TLogLines log;
    TDeviceEntry e = SimEntry(install, 0, c.vendor);
    // Assigning Bits replaces the whole option set, so a row's value is complete: 0 really means
    // no CI option.
    e.Options.Bits = c.options;
    e.Tag = kTag;
    TBDADevice d(e);
    d.Log = &log;
    ASSERT_TRUE(d.Open()) << c.what;
    ASSERT_EQ(d.FilterChain.size(), c.component ? 2u : 1u) << c.what;

    if (lib) {
      const auto enables = lib->CallsOf("KNCBDA_HW_Enable");
      if (c.enabledOn < 0) {
        EXPECT_TRUE(enables.empty()) << c.what;
      } else {
        ASSERT_EQ(enables.size(), 1u) << c.what;
        // The library records its arguments as 64-bit integers, so the filter pointer is converted
        // the same way. For the first row the expected arguments are 2, 1 and the address of
        // FilterChain[0].
        const auto filter = int64_t(reinterpret_cast<intptr_t>(d.FilterChain[size_t(c.enabledOn)].Get()));
        EXPECT_EQ(enables[0].args, (std::vector<int64_t>{kTag, 1, filter})) << c.what;
      }
    }
    // The cast yields null both for no module and for a module of another type, and either counts
    // as false.
    EXPECT_EQ(dynamic_cast<TBDACIKNC1Module*>(d.CIModule.get()) != nullptr, c.module) << c.what;
    if (c.module && c.built && std::string(c.built) == "KNCBDACTRL_NoIsAvailable") {
      EXPECT_TRUE(log.Has("TBDACIKNC1Module.Create|Can not load")) << c.what;
    }

    // The test sends a command without tuning first, so it sets the supply voltage itself.
    fe.ODU().SetVoltage(13);
    const bool sent = d.SendDiSEqCCommand(TDiSEqCStep::Command({0xE0, 0x10, 0x38, 0xF4}, dfLast));
    // Stays empty if no message reached the cable; otherwise the last one wins.
    std::vector<uint8_t> onCable;
    for (const auto& ev : fe.ODU().Log())
      if (ev.kind == sim::OduEvent::Diseqc) onCable = ev.message;
    // The rows with libraryDiSEqC set all place a library, so lib is not null in this branch. The
    // 4 in the expected arguments equals the message length.
    if (c.libraryDiSEqC) {
      EXPECT_TRUE(sent) << c.what;
      ASSERT_EQ(lib->CallsOf("KNCBDA_HW_DiSEqCWrite").size(), 1u) << c.what;
      EXPECT_EQ(lib->CallsOf("KNCBDA_HW_DiSEqCWrite")[0].args, (std::vector<int64_t>{kTag, 4, 0})) << c.what;
      EXPECT_EQ(onCable, message) << c.what;
    } else {
      if (lib) {
        EXPECT_TRUE(lib->CallsOf("KNCBDA_HW_DiSEqCWrite").empty()) << c.what;
      }
      EXPECT_TRUE(onCable.empty()) << c.what << ": the generic path sets the range node only";
    }

    d.Close();
    EXPECT_FALSE(d.CIModule) << c.what;
    EXPECT_FALSE(d.KNC) << c.what;
    // A module whose library failed to load may never have enabled the CI, so the closing order is
    // checked only after a recorded KNCBDA_CI_Enable.
    if (lib && c.module && !lib->CallsOf("KNCBDA_CI_Enable").empty()) {
      EXPECT_EQ(lib->Calls().back().entry, "KNCBDA_CI_Disable") << c.what << ": the module goes before its wrapper";
    }
    // The hook is destroyed before libs at the end of the iteration, so the library must let go of
    // it first.
    if (lib) lib->SetWorld(nullptr);
  }
}

}  // namespace
}  // namespace hardware::test
