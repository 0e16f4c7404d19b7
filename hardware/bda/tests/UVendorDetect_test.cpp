/*
 * Derives a tuner's vendor and option byte from its device path and name. USB and PCI paths are
 * matched by their ids against table rows, and other paths fall to patterns on the name and path.
 * The tests run the built-in tables through many cases, pin the table sizes and some enum values,
 * feed a table of their own, and check the overload that uses the tables of the process.
 */
#include "hardware/bda/UVendorDetect.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"

using namespace hardware;

namespace {

// Device paths as the system device enumerator gives them.
std::string Usb(const std::string& ids) {
  // The prefix "@device:pnp:" has 12 characters and "\\?\" has 4, so "usb#" starts at position 17,
  // counted from one. The ids are recognized there and nowhere else.
  return R"(@device:pnp:\\?\usb#)" + ids + R"(#5&2b3c4d&0&2#{71985f48-1ca1-11d3-9cc8-00c04f7971e0}\{8b7f3a1c})";
}
std::string Pci(const std::string& ids) {
  return R"(@device:pnp:\\?\pci#)" + ids + R"(&rev_01#4&1f2e3d&0&20f0#{71985f48-1ca1-11d3-9cc8-00c04f7971e0}\{8b7f3a1c})";
}
// Neither a USB nor a PCI path, so the name patterns decide.
const std::string kNoIds = R"(@device:pnp:\\?\root#media#0000#{71985f48-1ca1-11d3-9cc8-00c04f7971e0})";

struct Case {
  const char* what;
  std::string name;
  std::string path;
  TBDAVendor vendor;
  uint8_t option;
};

}  // namespace

TEST(DetectVendor, BuiltInTables) {
  // Zero means different things on the two buses. A USB product that is missing or unreadable
  // counts as 0 and takes the vendor's catch-all row: vid_0b48&pid_zz07 gives bvTechnoTrend with
  // option 0. A PCI vendor or device of 0 sends the search to the names instead. Readable ids that
  // fit no row end as bvUnknown, even when the name would have matched.
  const Case cases[] = {
      {"usb row", "Tuner", Usb("vid_0b48&pid_3007"), bvTechnoTrend, 1},
      {"usb hex digits in upper case", "Tuner", Usb("vid_0B48&pid_300A"), bvTechnoTrend, 1},
      {"usb specific row before the vendor's catch-all", "Tuner", Usb("vid_0b48&pid_3006"), bvTTDiSEqC, 0},
      {"usb product 0 row catches the rest", "Tuner", Usb("vid_0b48&pid_7777"), bvTechnoTrend, 0},
      {"usb unreadable product counts as 0", "Tuner", Usb("vid_0b48&pid_zz07"), bvTechnoTrend, 0},
      {"usb catch-all of another vendor", "Tuner", Usb("vid_13d3&pid_9999"), bvTwinhan, 0},
      {"usb unknown ids do not fall to the names", "Hauppauge Nova", Usb("vid_abcd&pid_0001"), bvUnknown, 0},
      {"usb prefix in upper case is not taken", "Tuner", R"(@device:pnp:\\?\USB#VID_0B48&PID_3007#1)", bvUnknown, 0},
      {"usb prefix off position 17 is not taken", "Tuner", R"(@device:pnp:\\?\x\usb#vid_0b48&pid_3007#1)", bvUnknown, 0},
      {"usb path cut after the vendor id", "Tuner", R"(@device:pnp:\\?\usb#vid_0b48)", bvTechnoTrend, 0},
      {"own usb device", "Tuner", Usb("vid_2b8f&pid_1011"), bvZelbo, 4},
      {"pci specific subsystem", "Tuner", Pci("ven_1822&dev_4e35&subsys_00311822"), bvTwinhan, 1},
      {"pci unknown subsystem falls to subsystem 0", "Tuner", Pci("ven_1822&dev_4e35&subsys_12345678"), bvTwinhan, 0},
      {"pci without subsystem", "Tuner", R"(@device:pnp:\\?\pci#ven_1822&dev_4e35#1)", bvTwinhan, 0},
      {"pci device 0 row matches any device", "Tuner", Pci("ven_14f1&dev_8852&subsys_9022d460"), bvTeVii, 1},
      {"pci option byte 18", "Tuner", Pci("ven_1131&dev_7231&subsys_362014c7"), bvMedion, 18},
      {"pci unknown ids do not fall to the names", "Hauppauge", Pci("ven_abcd&dev_0001&subsys_00000000"), bvUnknown, 0},
      {"own pci card", "Tuner", Pci("ven_1131&dev_7146&subsys_01011d8f"), bvQexmedia, 1},
      {"pci vendor 0 falls to the names", "Hauppauge WinTV", R"(@device:pnp:\\?\pci#ven_0000&dev_8880#1)", bvHauppauge, 2},
      {"pci device 0 falls to the names", "HAUPPAUGE", R"(@device:pnp:\\?\pci#ven_14f1&dev_zzzz#1)", bvHauppauge, 2},
      {"name in any case", "WinTV HAUPPAUGE Nova-S", kNoIds, bvHauppauge, 2},
      {"name and path pattern", "Hauppauge Nova-HD", kNoIds + "#m69xx", bvHauppauge, 3},
      {"path pattern is case sensitive", "Hauppauge Nova-HD", kNoIds + "#M69XX", bvHauppauge, 2},
      {"path only pattern", "Tuner", kNoIds + "#digital_everywhere", bvFireDTV, 0},
      {"both patterns", "FireDTV DVBS2", kNoIds + "#digital_everywhere", bvFireDTV, 1},
      {"option 0x60", "HDHomeRun Tuner 1", kNoIds, bvHomerun, 0x60},
      {"nothing matches", "Generic BDA Tuner", kNoIds, bvUnknown, 0},
      {"empty name and path", "", "", bvUnknown, 0},
  };
  for (const Case& c : cases) {
    // No case expects these start values, so an output that DetectVendor leaves unwritten fails
    // the checks below.
    TBDAVendor vendor = bvDVBSky;
    uint8_t option = 0xFF;
    DetectVendor(BuiltInDeviceTables(), c.name, c.path, vendor, option);
    // Compared as int so that a failure shows plain numbers.
    EXPECT_EQ(int(vendor), int(c.vendor)) << c.what;
    EXPECT_EQ(int(option), int(c.option)) << c.what;
  }
}

TEST(DetectVendor, BuiltInTableSizes) {
  const TDeviceTables& t = BuiltInDeviceTables();
  // Exact sizes, so a row added to or lost from a table shows up here and the number has to change
  // with it.
  EXPECT_EQ(t.PCI.size(), 174u);
  EXPECT_EQ(t.USB.size(), 73u);
  EXPECT_EQ(t.Names.size(), 10u);
  for (const auto& r : t.PCI) EXPECT_LE(r.Vendor, kLastBDAVendor);
  for (const auto& r : t.USB) EXPECT_LE(r.Vendor, kLastBDAVendor);
  // Table rows carry vendors as numbers, so moving these enum values would change what the rows
  // mean.
  EXPECT_EQ(int(bvDVBSky), 32);
  EXPECT_EQ(int(bvNone), 33);
}

// Rows that a device table may bring: a vendor past the last one reads as
// unknown, its option byte still counts.
TEST(DetectVendor, VendorPastTheLastIsUnknown) {
  TDeviceTables t;
  // Vendor 200, option 0x21, USB vendor id 0x1234 and product 0, which takes any product and
  // therefore also pid_0001 below.
  t.USB = {{200, 0x21, 0x1234, 0}};
  TBDAVendor vendor = bvDVBSky;
  uint8_t option = 0;
  DetectVendor(t, "Tuner", Usb("vid_1234&pid_0001"), vendor, option);
  EXPECT_EQ(vendor, bvUnknown);
  EXPECT_EQ(option, 0x21);
}

TEST(DetectVendor, ProcessTablesAreTheBuiltInOnesWithoutAFile) {
  testing_support::TempDir empty;
  // Both directories point to an empty one, so no device table file can be found there and the
  // built-in rows remain.
  testing_support::ScopedEnv program("ORVANTA_PROGRAM_DIR", empty.str());
  testing_support::ScopedEnv shared("ORVANTA_COMMON_PROGRAM_FILES", empty.str());
  TBDAVendor vendor;
  uint8_t option;
  // The overload without a table argument uses the tables of the process. It has to write both
  // outputs, which start uninitialized.
  DetectVendor("Tuner", Usb("vid_0b48&pid_3007"), vendor, option);
  EXPECT_EQ(vendor, bvTechnoTrend);
  EXPECT_EQ(option, 1);
}
