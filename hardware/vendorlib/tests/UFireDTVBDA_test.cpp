/*
 * Runs the FireDTV binding against a simulated library to check how it finds a device by display
 * string, how it copes with failing calls or absent entries, and how the library path is derived
 * from the registry. A test first places a library in the fixture's folder, then constructs the
 * binding, and uses the library's control to script answers and read back the recorded calls. A
 * search gives a handle after Initialize has succeeded, and 0 when nothing matches or a step
 * before it fails.
 */
#include "hardware/vendorlib/UFireDTVBDA.h"

#include <gtest/gtest.h>

#include "hardware/vendorlib/tests/SimVendorLibs.h"

namespace {

using hardware::TFireDTVBDA;
using sim::vendorlibs::ILibraryControl;
using testing_support::ScopedEnv;

constexpr char kLib[] = "FiresatApi.dll";

class FireDTVBindingTest : public ::testing::Test {
protected:
  // GoogleTest builds the fixture anew for each test, so the folder starts empty and a library
  // placed by one test does not reach the next.
  hardware_test::SimVendorLibs libs;
};

TEST_F(FireDTVBindingTest, FindsTheDeviceByItsDisplayStringAndClosesTheOthers) {
  libs.Place("FiresatApi", kLib);
  TFireDTVBDA api;
  ASSERT_FALSE(api.IsNotLoaded());
  EXPECT_NE(nullptr, api.Entry(hardware::FireEntry::FS_CI_SendPMT));  // decorated names bound through the table
  ILibraryControl& lib = libs.Control(kLib);
  lib.SetStrings("devices", {"FireDTV S2 #1", "FireDTV C/CI", "FireDTV C/CI"});
  ASSERT_TRUE(api.Initialize());

  const uint32_t handle = api.FindFireDTVDevice("FireDTV C/CI");
  EXPECT_NE(0u, handle);
  ASSERT_EQ(2u, lib.CallsOf("FS_OpenBDADeviceHandle").size());  // stops at the first match
  ASSERT_EQ(1u, lib.CallsOf("FS_CloseDeviceHandle").size());
  // The closed handle belongs to the first device, whose string did not match; the returned one
  // must stay open for the caller.
  EXPECT_NE(handle, lib.CallsOf("FS_CloseDeviceHandle")[0].args[0]);

  EXPECT_EQ(0u, api.FindFireDTVDevice("FireDTV"));  // exact match only
  // This search runs through the three devices without a match and closes each of them: 1 earlier
  // close + 3 = 4.
  EXPECT_EQ(4u, lib.CallsOf("FS_CloseDeviceHandle").size());
}

TEST_F(FireDTVBindingTest, DeviceThatDoesNotOpenIsSkipped) {
  libs.Place("FiresatApi", kLib);
  TFireDTVBDA api;
  ILibraryControl& lib = libs.Control(kLib);
  lib.SetStrings("devices", {"FireDTV T", "FireDTV T"});
  api.Initialize();
  // A nonzero answer makes the first open fail, so there is no handle to query or close. The
  // second device, with the same name, is then found after a single display string call.
  lib.QueueAnswers("FS_OpenBDADeviceHandle", {3});
  EXPECT_NE(0u, api.FindFireDTVDevice("FireDTV T"));
  EXPECT_EQ(1u, lib.CallsOf("FS_GetDisplayString").size());
  EXPECT_EQ(0u, lib.CallsOf("FS_CloseDeviceHandle").size());
}

// The device count is used only when its call succeeded, and devices are
// searched only after a successful FS_Initialize.
TEST_F(FireDTVBindingTest, FailedCountOrInitialisationFindsNothing) {
  libs.Place("FiresatApi", kLib);
  TFireDTVBDA api;
  ILibraryControl& lib = libs.Control(kLib);
  lib.SetStrings("devices", {"FireDTV S2"});
  EXPECT_EQ(0u, api.FindFireDTVDevice("FireDTV S2"));  // not initialised yet
  // The queued answer serves one call, which is why the repeated Initialize below succeeds and a
  // failed attempt can be retried.
  lib.QueueAnswers("FS_Initialize", {1});
  EXPECT_FALSE(api.Initialize());
  EXPECT_EQ(0u, api.FindFireDTVDevice("FireDTV S2"));
  EXPECT_TRUE(api.Initialize());
  lib.QueueAnswers("FS_GetNumberOfBDADevices", {5});
  EXPECT_EQ(0u, api.FindFireDTVDevice("FireDTV S2"));
  // Neither the refused searches nor the one with the failed count got as far as opening a device.
  EXPECT_EQ(0u, lib.CallsOf("FS_OpenBDADeviceHandle").size());
  EXPECT_NE(0u, api.FindFireDTVDevice("FireDTV S2"));
}

TEST_F(FireDTVBindingTest, MissingEntriesAreNeverCalled) {
  const struct {
    const char* variant;
    bool initializes;
  } cases[] = {{"FiresatApi_NoInitialize", false}, {"FiresatApi_NoDisplayString", true}};
  for (const auto& c : cases) {
    hardware_test::SimVendorLibs variant;  // a folder of its own: a loaded library's file is never replaced
    variant.Place(c.variant, kLib);
    TFireDTVBDA api(variant.ProgramDir().file(kLib));
    ASSERT_FALSE(api.IsNotLoaded()) << c.variant;
    variant.Control(kLib).SetStrings("devices", {"FireDTV S2"});
    EXPECT_EQ(c.initializes, api.Initialize()) << c.variant;
    // The two variants fail at different points: one never gets initialised, the other initialises
    // but has no string to compare with the name.
    EXPECT_EQ(0u, api.FindFireDTVDevice("FireDTV S2")) << c.variant;
  }
  TFireDTVBDA missing("/nonexistent/FiresatApi.dll");
  EXPECT_TRUE(missing.IsNotLoaded());
  EXPECT_FALSE(missing.Initialize());
  EXPECT_EQ(0u, missing.FindFireDTVDevice("FireDTV S2"));
}

TEST_F(FireDTVBindingTest, LibraryPathFromTheDriverInstallFolder) {
  const auto& dir = libs.ProgramDir();
  dir.write("registry.ini", std::string("[HKEY_LOCAL_MACHINE\\SOFTWARE\\DigitalEverywhere\\FireDTV]\n"
                                        "InstallFolder=" + dir.str() + "/\n"));
  ScopedEnv registry("ORVANTA_REGISTRY", dir.file("registry.ini"));

  // The file is missing under tools: the plain name.
  EXPECT_EQ("FiresatApi.dll", hardware::FindFiresatApi());
  std::filesystem::create_directories(dir.path() / "tools");
  // Copied by hand because Place writes to the top of the program folder, not to a subfolder.
  std::filesystem::copy_file(std::string(SIM_VENDORLIB_DIR) + "/libFiresatApi.so", dir.path() / "tools/libFiresatApi.so");
  const std::string path = hardware::FindFiresatApi();
  // The install folder's own trailing slash is kept and the rest is appended with a backslash, so
  // the expected path mixes both separators.
  EXPECT_EQ(dir.str() + "/tools\\FiresatApi.dll", path);
  EXPECT_FALSE(TFireDTVBDA(path).IsNotLoaded());

  ScopedEnv noRegistry("ORVANTA_REGISTRY", nullptr);
  EXPECT_EQ("", hardware::FindFiresatApi());
}

}  // namespace
