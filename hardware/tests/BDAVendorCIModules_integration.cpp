// A BDA tuner opened for viewing with the CI option makes the CAM module of
// its vendor's CI library; a TeVii tuner without its library keeps none.
// (TechnoTrend's library binding is process-wide, loaded once; its modules
// are made by the same factory and tested on their own.)
#include <gtest/gtest.h>

#include "hardware/UBDACIAnyseeModule.h"
#include "hardware/UBDACIJacTekModule.h"
#include "hardware/UBDACIKNC1Module.h"
#include "hardware/UBDADevice.h"
#include "hardware/tests/BDAWorld.h"
#include "hardware/vendorlib/tests/SimVendorLibs.h"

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

}  // namespace
}  // namespace hardware::test
