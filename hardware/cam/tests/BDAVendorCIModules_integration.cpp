// A BDA tuner opened for viewing with the CI option makes the CAM module of
// its vendor's CI library; a TeVii tuner without its library keeps none.
// Without the option no vendor but Digital Devices makes a module or calls
// its CI library.
// (TechnoTrend's library binding is process-wide, loaded once; its modules
// are made by the same factory and tested on their own.)
#include <gtest/gtest.h>

#include <optional>

#include "hardware/cam/UBDACIAnyseeModule.h"
#include "hardware/cam/UBDACIJacTekModule.h"
#include "hardware/cam/UBDACIKNC1Module.h"
#include "hardware/cam/UBDACIQexModule.h"
#include "hardware/cam/UBDACITTModule.h"
#include "hardware/cam/UDDCIModule.h"
#include "hardware/cam/UFireDTVCIModule.h"
#include "hardware/cam/UTwinhanCIModule.h"
#include "hardware/bda/UBDADevice.h"
#include "hardware/tests/BDAWorld.h"
#include "hardware/vendorlib/tests/SimVendorLibs.h"
#include "sim/tuner/VendorCiPersonalities.h"

namespace hardware::test {
namespace {

template <class T>
bool Is(const std::unique_ptr<ICIModule>& m) {
  return dynamic_cast<T*>(m.get()) != nullptr;
}

TEST(BDAVendorCIModules, EachVendorGetsItsLibraryModule) {
  const struct {
    const char* what;
    TBDAVendor vendor;
    const char* tunerName;
    const char* built;  // the library placed, or null
    const char* file;
    bool (*expected)(const std::unique_ptr<ICIModule>&);
  } cases[] = {
      {"Anysee", bvAnysee, "anysee BDA Tuner", "ciApi", "ciApi.dll", &Is<TBDACIAnyseeModule>},
      {"KNC", bvKNCNew, "KNC BDA Tuner", "KNCBDACTRL", "KNCBDACTRL.dll", &Is<TBDACIKNC1Module>},
      {"TeVii", bvTeVii, "TeVii Tuner", "CI_Stack", "CI_Stack.dll", &Is<TBDACIJacTekModule>},
      {"TeVii without library", bvTeVii, "TeVii Tuner", nullptr, nullptr,
       [](const std::unique_ptr<ICIModule>& m) { return m == nullptr; }},
  };
  dshow::RegisterClasses();
  for (const auto& c : cases) {
    hardware_test::SimVendorLibs libs;
    if (c.built) libs.Place(c.built, c.file);
    auto w = SatWorld();
    auto spec = SatTuner();
    spec.name = c.tunerName;
    w->Bda(spec);
    sim::TSimInstallation install(w);
    TLogLines log;
    TDeviceEntry e = SimEntry(install, 0, c.vendor);
    e.Options.Include(core::HasCI);
    TBDADevice d(e);
    d.Log = &log;
    ASSERT_TRUE(d.Open()) << c.what;
    EXPECT_TRUE(c.expected(d.CIModule)) << c.what;
    d.Close();
    EXPECT_FALSE(d.CIModule) << c.what;
  }
}

bool IsTT(const std::unique_ptr<ICIModule>& m) { return Is<TBDACITTModule>(m) || Is<TBDACITTModuleSingle>(m); }

TEST(BDAVendorCIModules, EveryVendorBranchMakesItsModuleOnlyWithTheCIOption) {
  const struct {
    const char* what;
    TBDAVendor vendor;
    const char* tunerName;
    const char* built;  // the library placed, or null
    const char* file;
    std::optional<sim::VendorCi> driverCi;
    bool (*module)(const std::unique_ptr<ICIModule>&);
    bool needsCI;   // false: made whenever its CI filter is found
    bool optional;  // may be missing with the option too (a process-wide library the test does not place)
  } cases[] = {
      {"TechnoTrend", bvTechnoTrend, "TechnoTrend BDA/DVB-S Tuner", nullptr, nullptr, {}, &IsTT, true, true},
      {"Twinhan", bvTwinhan, "Twinhan Tuner", nullptr, nullptr, sim::VendorCi::Twinhan,
       &Is<TBDACITwinhanModule>, true, false},
      {"Qexmedia", bvQexmedia, "Qex Tuner", nullptr, nullptr, {}, &Is<TBDACIQexModule>, true, false},
      {"Zelbo", bvZelbo, "Zelbo Tuner", nullptr, nullptr, {}, &Is<TBDACIQexModule>, true, false},
      {"Qexmedia new", bvQexmediaNew, "Qex Tuner", nullptr, nullptr, {}, &Is<TBDACIQexModule>, true, false},
      {"Anysee", bvAnysee, "anysee BDA Tuner", "ciApi", "ciApi.dll", {}, &Is<TBDACIAnyseeModule>, true, false},
      {"Digital Devices", bvDigitalDevices, "DD Tuner", nullptr, nullptr, sim::VendorCi::DigitalDevices,
       &Is<TBDACIDigitalDevicesModule>, false, false},
      {"KNC", bvKNC, "KNC BDA Tuner", "KNCBDACTRL", "KNCBDACTRL.dll", {}, &Is<TBDACIKNC1Module>, true, false},
      {"KNC new", bvKNCNew, "KNC BDA Tuner", "KNCBDACTRL", "KNCBDACTRL.dll", {}, &Is<TBDACIKNC1Module>, true, false},
      {"TeVii", bvTeVii, "TeVii Tuner", "CI_Stack", "CI_Stack.dll", {}, &Is<TBDACIJacTekModule>, true, false},
      {"FireDTV", bvFireDTV, "FireDTV Tuner", nullptr, nullptr, sim::VendorCi::FireDTV, &Is<TBDACIFireDTVModule>,
       true, false},
  };
  dshow::RegisterClasses();
  int serial = 0;
  for (const auto& c : cases) {
    for (const bool hasCI : {false, true}) {
      const std::string what = std::string(c.what) + (hasCI ? " with CI" : " without CI");
      hardware_test::SimVendorLibs libs;
      sim::vendorlibs::ILibraryControl* control = nullptr;
      if (c.built) {
        libs.Place(c.built, c.file);
        control = &libs.Control(c.file);
      }
      auto w = SatWorld();
      auto spec = SatTuner();
      spec.name = c.tunerName;
      if (c.driverCi) {
        const std::string personality = "vendor-branch-" + std::to_string(++serial);
        sim::RegisterCiPersonality(personality, *c.driverCi, std::make_shared<sim::SimCiSlot>());
        spec.bda.personality = personality;
        spec.bda.components = {{.name = "Sim CI"}};
      }
      w->Bda(spec);
      sim::TSimInstallation install(w);
      TLogLines log;
      TDeviceEntry e = SimEntry(install, 0, c.vendor);
      if (hasCI) e.Options.Include(core::HasCI);
      TBDADevice d(e);
      d.Log = &log;
      ASSERT_TRUE(d.Open()) << what;
      if (hasCI || !c.needsCI) {
        if (!(c.optional && !d.CIModule)) EXPECT_TRUE(c.module(d.CIModule)) << what;
      } else {
        EXPECT_FALSE(d.CIModule) << what;
      }
      // The CI libraries are not even started for a tuner without CI.
      if (control && c.vendor != bvKNC && c.vendor != bvKNCNew && !hasCI)
        EXPECT_TRUE(control->Calls().empty()) << what << ": " << control->Calls().front().entry;
      if (c.vendor == bvTeVii && hasCI) {
        EXPECT_EQ(1u, control->CallsOf("CIStack_Initialize").size()) << what;
        EXPECT_EQ(1u, control->CallsOf("CIStack_TsOutToCAM").size()) << what;
      }
      d.Close();
      EXPECT_FALSE(d.CIModule) << what;
    }
  }
}

}  // namespace
}  // namespace hardware::test
