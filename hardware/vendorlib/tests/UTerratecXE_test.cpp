/*
 * Checks the Terratec XE wrapper for the Afatech sticks: which library goes with which vendor,
 * when loading counts as failed, and when the full stream is reported. The wrapper loads and
 * initialises its library on construction, so a test has to place the library and set its answers
 * beforehand. The calls recorded by the simulated library then show how PID maps and bandwidth are
 * passed on, and that the library's exit is called on destruction.
 */
#include "hardware/vendorlib/UTerratecXE.h"

#include <gtest/gtest.h>

#include "hardware/vendorlib/tests/SimVendorLibs.h"

namespace {

using hardware::TTerratecXE;

// Failed covers a missing library, a missing init entry, a refused init and a vendor that does not
// fit the library. A missing or failing info call is no failure; it merely leaves FullStream
// false. For AF9015 the threshold is exactly 512: 511 is false, 512 is true.
TEST(TerratecXETest, LibraryAndInfoWordDecideLoadAndFullStream) {
  const struct {
    const char* what;
    hardware::TBDAVendor vendor;
    const char* built;     // library placed, or null
    const char* fileName;  // under this name
    int64_t initResult;
    int64_t infoWord;      // -1: GetDeviceInfo fails
    bool failed;
    bool fullStream;
  } cases[] = {
      {"no library", hardware::bvAfatech15, nullptr, nullptr, 1, 512, true, false},
      {"no init entry", hardware::bvAfatech15, "AF15BDAEX_NoInit", "AF15BDAEX.dll", 1, 512, true, false},
      {"init refuses", hardware::bvAfatech15, "AF15BDAEX", "AF15BDAEX.dll", 0, 512, true, false},
      {"info below 512", hardware::bvAfatech15, "AF15BDAEX", "AF15BDAEX.dll", 1, 511, false, false},
      {"info at 512", hardware::bvAfatech15, "AF15BDAEX", "AF15BDAEX.dll", 1, 512, false, true},
      {"info fails", hardware::bvAfatech15, "AF15BDAEX", "AF15BDAEX.dll", 1, -1, false, false},
      {"no info entry", hardware::bvAfatech15, "AF15BDAEX_NoDeviceInfo", "AF15BDAEX.dll", 1, 512, false, false},
      {"AF9005 never full", hardware::bvAfatech05, "TTAF9005", "TTAF9005.dll", 1, 0xFFFF, false, false},
      {"AF9005 second name", hardware::bvAfatech05, "AF05BDAEX", "AF05BDAEX.dll", 1, 512, false, false},
      {"AF9005 with AF9015 library", hardware::bvAfatech05, "AF15BDAEX", "AF15BDAEX.dll", 1, 512, true, false},
      {"other vendor", hardware::bvTerratec, "AF15BDAEX", "AF15BDAEX.dll", 1, 512, true, false},
  };
  for (const auto& c : cases) {
    // A new folder for each case, since otherwise a library placed for an earlier case could still
    // be found.
    hardware_test::SimVendorLibs libs;
    if (c.built) {
      libs.Place(c.built, c.fileName);
      auto& lib = libs.Control(c.fileName);
      // The prefix follows the vendor and not the file, because the entry names differ between the
      // two library families.
      const std::string prefix = c.vendor == hardware::bvAfatech05 ? "af05_" : "af15_";
      lib.SetAnswer(prefix + "init", c.initResult);
      // An answer of 0 means that the info call failed, which is different from a successful call
      // returning a low word.
      if (c.infoWord < 0) lib.SetAnswer(prefix + "GetDeviceInfo", 0);
      else lib.SetValue("deviceInfo", c.infoWord);
    }
    TTerratecXE xe(c.vendor);
    EXPECT_EQ(c.failed, xe.Failed()) << c.what;
    EXPECT_EQ(c.fullStream, xe.FullStream()) << c.what;
  }
}

TEST(TerratecXETest, PidMapAndBandwidthReachTheLibraryAndExitOnDestruction) {
  hardware_test::SimVendorLibs libs;
  libs.Place("AF15BDAEX", "AF15BDAEX.dll");
  auto& lib = libs.Control("AF15BDAEX.dll");
  {
    TTerratecXE xe(hardware::bvAfatech15);
    ASSERT_FALSE(xe.Failed());
    const uint16_t pids[] = {0x0000, 0x0100, 0x1FFF};
    EXPECT_TRUE(xe.SetPidMap(3, pids));
    xe.SetBandWidth(8);
    lib.SetAnswer("af15_SetPidMap", 0);
    EXPECT_FALSE(xe.SetPidMap(1, pids));
    // A null list is refused before the library is reached, so only two calls are recorded below.
    EXPECT_FALSE(xe.SetPidMap(1, nullptr));
    const auto maps = lib.CallsOf("af15_SetPidMap");
    ASSERT_EQ(2u, maps.size());
    // The PIDs go out as 16-bit words, low byte first: 0x0100 becomes 00 01 and 0x1FFF becomes FF
    // 1F.
    EXPECT_EQ((std::vector<uint8_t>{0x00, 0x00, 0x00, 0x01, 0xFF, 0x1F}), maps[0].bytes);
    EXPECT_EQ((std::vector<int64_t>{8}), lib.CallsOf("af15_SetBandWidth").at(0).args);
    EXPECT_TRUE(lib.CallsOf("af15_exit").empty());
  }
  // The block above ends the wrapper's life, and exit must have been called exactly once by then;
  // the control keeps the library loaded so that its calls can still be read.
  EXPECT_EQ(1u, lib.CallsOf("af15_exit").size());
}

TEST(TerratecXETest, MissingPidMapEntryReportsFailure) {
  hardware_test::SimVendorLibs libs;
  libs.Place("AF15BDAEX_NoPidMap", "AF15BDAEX.dll");
  TTerratecXE xe(hardware::bvAfatech15);
  ASSERT_FALSE(xe.Failed());
  const uint16_t pid = 0x100;
  EXPECT_FALSE(xe.SetPidMap(1, &pid));
  // The entry for the PID map is missing, but the bandwidth call must still be possible on the
  // same wrapper.
  xe.SetBandWidth(7);
}

}  // namespace
