// A BDA tuner's vendor set-up with the vendor's driver library installed:
// the Afatech extension library and the TechnoTrend device handle.
#include <gtest/gtest.h>

#include "hardware/UBDADevice.h"
#include "hardware/tests/BDAWorld.h"
#include "hardware/vendorlib/UTerratecXE.h"
#include "hardware/vendorlib/tests/SimVendorLibs.h"

namespace hardware::test {
namespace {

TEST(BDAVendorLibs, Afatech05OpensWithItsLibraryAndCapsThePidTable) {
  hardware_test::SimVendorLibs libs;
  libs.Place("TTAF9005", "TTAF9005.dll");
  // The answer is set before Open, so that it is in place whenever the device first calls the
  // library.
  libs.Control("TTAF9005.dll").SetAnswer("af05_init", 1);
  dshow::RegisterClasses();
  auto w = SatWorld();
  // The empty list leaves the tuner without capture components, and 64 PID slots give it a limit
  // of its own to compete with the library's.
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
  // Close must drop the library object itself; the device is still alive at this point.
  EXPECT_FALSE(d.AfatechExt);
}

TEST(BDAVendorLibs, TechnoTrendDeviceHandleIsOpenedAndClosed) {
  hardware_test::SimVendorLibs libs;
  libs.Place("ttBdaDrvApi_Dll", "ttBdaDrvApi_Dll.dll");
  // The same control serves the whole test: it counts the library calls made both while opening
  // and while closing.
  auto& lib = libs.Control("ttBdaDrvApi_Dll.dll");
  dshow::RegisterClasses();
  auto w = SatWorld();
  auto spec = SatTuner();
  spec.name = "TechnoTrend BDA/DVB-S Tuner";
  w->Bda(spec);
  sim::TSimInstallation install(w);
  TLogLines log;
  TDeviceEntry e = SimEntry(install, 0, bvTechnoTrend);
  // Goes with the antenna power call counted below.
  e.Options.Include(core::ActiveAntenna);
  TBDADevice d(e);
  d.Log = &log;
  ASSERT_TRUE(d.Open());
  EXPECT_TRUE(log.Has("Opendevice|TT Device: 1"));
  // -1 stands for no handle, and Close has to put it back, so that the closed handle is not
  // mistaken for an open one.
  EXPECT_NE(d.TTHandle, -1);
  EXPECT_EQ(lib.CallsOf("bdaapiOpenHWIdx").size(), 1u);
  EXPECT_EQ(lib.CallsOf("bdaapiSetDVBTAntPwr").size(), 1u);
  d.Close();
  EXPECT_EQ(d.TTHandle, -1);
  // One open is matched by exactly one close.
  EXPECT_EQ(lib.CallsOf("bdaapiClose").size(), 1u);
}

}  // namespace
}  // namespace hardware::test
