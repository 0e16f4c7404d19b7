/*
 * Checks the reader of the binary device table file: its header and offsets, its three kinds of
 * row, and which of two folders it is loaded from. One valid 80-byte file is the base; the cases
 * patch a copy of it, cut it or lay out new table bodies behind a fresh header. Parsed tables are
 * compared field by field or passed on to DetectVendor. The load tests run on a fixture that
 * points two folder variables into a test directory and starts with one marker row, so kept and
 * replaced tables can be told apart.
 */
#include "hardware/bda/UBDADevices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ULog.h"
#include "core/tests/ConfigFixture.h"
#include "hardware/bda/UVendorDetect.h"
#include "platform/rtl/ByteWriter.h"
#include "testing/ScopedEnv.h"

using namespace hardware;

namespace {

// One row of each kind, written out byte by byte.
const std::vector<uint8_t> kValidFile = {
    'B', 'D', 'A', 'D', 0x06, 0x00,  // magic, version 6
    0x10, 0x00, 0x1C, 0x00,          // PCI table at 16, USB table at 28
    0x24, 0x00, 0x50, 0x00,          // name table at 36, ending at 80
    0x00, 0x00,                      // not read
    // PCI: bvQexmedia, option 1, 1131:7146, subsystem 01011d8f
    0x0D, 0x01, 0x00, 0x00, 0x31, 0x11, 0x46, 0x71, 0x8F, 0x1D, 0x01, 0x01,
    // USB: bvTechnoTrend, option 2, 0b48:3007
    0x03, 0x02, 0x00, 0x00, 0x48, 0x0B, 0x07, 0x30,
    // Name: bvHauppauge, option 3, name contains "wint", path contains "m69xx"
    0x02, 0x03, 0x00, 0x00,
    0x00, 0x04, 'w', 'i', 'n', 't', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0x01, 0x05, 'm', '6', '9', 'x', 'x', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Works on a copy, so the shared base file stays intact; at() throws on an offset past the end
// instead of growing the file.
std::vector<uint8_t> Patched(std::vector<uint8_t> file, size_t at, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) file.at(at++) = b;
  return file;
}

// A file with the given table bodies laid out one after another.
std::vector<uint8_t> Build(const std::vector<uint8_t>& pci, const std::vector<uint8_t>& usb,
                           const std::vector<uint8_t>& names) {
  rtl::ByteWriter w;
  w.bytes(std::string_view("BDAD"));
  w.u16le(7);
  w.u16le(16);
  // Each offset is where the table before it ends, counting from the 16-byte header. Bodies of 23,
  // 7 and 43 bytes give 39, 46 and an end of 89.
  w.u16le(uint16_t(16 + pci.size()));
  w.u16le(uint16_t(16 + pci.size() + usb.size()));
  w.u16le(uint16_t(16 + pci.size() + usb.size() + names.size()));
  w.u16le(0);
  w.bytes(pci);
  w.bytes(usb);
  w.bytes(names);
  return w.take();
}

void ExpectValidTables(const TDeviceTables& t) {
  ASSERT_EQ(t.PCI.size(), 1u);
  // Numbers are stored low byte first: 8F 1D 01 01 in the file reads as 0x01011d8f.
  EXPECT_EQ(t.PCI[0], (TPCIDeviceRow{13, 1, 0x1131, 0x7146, 0x01011d8f}));
  ASSERT_EQ(t.USB.size(), 1u);
  EXPECT_EQ(t.USB[0], (TUSBDeviceRow{3, 2, 0x0b48, 0x3007}));
  ASSERT_EQ(t.Names.size(), 1u);
  EXPECT_EQ(t.Names[0], (TNameDeviceRow{2, 3, {0, "wint"}, {1, "m69xx"}}));
}

}  // namespace

TEST(BDADevicesFile, ReadsRowsFieldByField) {
  auto t = ParseDeviceTable(kValidFile);
  ASSERT_TRUE(t);
  ExpectValidTables(*t);

  // The file replaces the built-in rows: a device only they know is unknown now.
  TBDAVendor vendor;
  uint8_t option;
  DetectVendor(*t, "Tuner", R"(@device:pnp:\\?\usb#vid_0b48&pid_3007#1)", vendor, option);
  EXPECT_EQ(vendor, bvTechnoTrend);
  EXPECT_EQ(option, 2);
  // vendor still holds bvTechnoTrend here, so bvUnknown must be written even when no row matches.
  DetectVendor(*t, "Tuner", R"(@device:pnp:\\?\pci#ven_1822&dev_4e35&subsys_00311822#1)", vendor, option);
  EXPECT_EQ(vendor, bvUnknown);
  // The pattern wint is found in WinTV, so case is ignored, while m69xx is found in the path.
  DetectVendor(*t, "WinTV", R"(@device:pnp:\\?\root#m69xx#1)", vendor, option);
  EXPECT_EQ(vendor, bvHauppauge);
  EXPECT_EQ(option, 3);
}

TEST(BDADevicesFile, RefusesBadHeadersAndOffsets) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  };
  // Several offsets miss by just one: 0x0F lies inside the 16-byte header, 0x1B before 28, 0x23
  // before 36, and 0x51 is one past the file's 80 bytes.
  const Case cases[] = {
      {"empty", {}},
      {"short header", std::vector<uint8_t>(kValidFile.begin(), kValidFile.begin() + 15)},
      {"wrong magic", Patched(kValidFile, 0, {'b'})},
      {"version 5", Patched(kValidFile, 4, {5, 0})},
      {"version 0", Patched(kValidFile, 4, {0, 0})},
      {"USB table before PCI table", Patched(kValidFile, 8, {0x0F, 0x00})},
      {"name table before USB table", Patched(kValidFile, 10, {0x1B, 0x00})},
      {"end before name table", Patched(kValidFile, 12, {0x23, 0x00})},
      {"end past the file", Patched(kValidFile, 12, {0x51, 0x00})},
      {"end far past the file", Patched(kValidFile, 12, {0xFF, 0xFF})},
      {"file cut inside the name table", std::vector<uint8_t>(kValidFile.begin(), kValidFile.end() - 1)},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseDeviceTable(c.file, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST(BDADevicesFile, LayoutEdges) {
  // Bytes past the end offset are not part of the tables.
  std::vector<uint8_t> trailing = kValidFile;
  trailing.insert(trailing.end(), 50, 0xEE);
  auto t = ParseDeviceTable(trailing);
  ASSERT_TRUE(t);
  ExpectValidTables(*t);

  // Empty tables are a valid file; a partial row is left out.
  t = ParseDeviceTable(Build({}, {}, {}));
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->PCI.empty() && t->USB.empty() && t->Names.empty());
  std::vector<uint8_t> pci(kValidFile.begin() + 16, kValidFile.begin() + 28);
  // 23 bytes is one short of two 12-byte PCI rows, so one row counts; the 7 and 43 bytes below are
  // one short of a single USB row and a single name row.
  pci.resize(23, 0x55);
  t = ParseDeviceTable(Build(pci, std::vector<uint8_t>(7, 1), std::vector<uint8_t>(43, 2)));
  ASSERT_TRUE(t);
  ASSERT_EQ(t->PCI.size(), 1u);
  EXPECT_EQ(t->PCI[0].SubsysID, 0x01011d8fu);
  EXPECT_TRUE(t->USB.empty());
  EXPECT_TRUE(t->Names.empty());
}

TEST(BDADevicesFile, NameLengthIsClampedToItsField) {
  // A name row has 44 bytes: 4 up front, then two patterns of 2 + 18. The first claims length 255
  // and is cut to its 18 characters; the second claims 2, so the z filling is not read.
  std::vector<uint8_t> row = {5, 0, 0, 0, 0, 0xFF};
  for (char c = 'a'; c < 'a' + 18; ++c) row.push_back(uint8_t(c));
  row.insert(row.end(), {1, 2, 0xE9, 'x'});  // Windows-1252 text on file
  row.resize(44, 'z');
  auto t = ParseDeviceTable(Build({}, {}, row));
  ASSERT_TRUE(t);
  ASSERT_EQ(t->Names.size(), 1u);
  EXPECT_EQ(t->Names[0].Pattern1.Text, "abcdefghijklmnopqr");
  // The single byte 0xE9 comes out as the two UTF-8 bytes C3 A9.
  EXPECT_EQ(t->Names[0].Pattern2, (TNamePattern{1, "\xC3\xA9x"}));
}

class BDADevicesLoad : public ConfigFixture {
protected:
  BDADevicesLoad()
      : program_("ORVANTA_PROGRAM_DIR", Prog()), shared_("ORVANTA_COMMON_PROGRAM_FILES", dir_.file("files")) {
    Start("[Mode]\r\nUserMode=0\r\n");
    tables_.USB = {{bvGenPix, 9, 1, 1}};
  }
  // The logger goes first, while the folder variables and the test directory are still in place;
  // members and base are destroyed after this body.
  ~BDADevicesLoad() override { core::FreeLog(); }
  void WriteProgram(const std::vector<uint8_t>& file) { dir_.write("install/prog/BDADevices.dat", file); }
  void WriteShared(const std::vector<uint8_t>& file) { dir_.write("files/Lumivarta Shared/BDADevices.dat", file); }
  bool Untouched() const { return tables_.PCI.empty() && tables_.USB.size() == 1 && tables_.USB[0].Vendor == bvGenPix; }

  testing_support::ScopedEnv program_;
  testing_support::ScopedEnv shared_;
  TDeviceTables tables_;
};

TEST_F(BDADevicesLoad, ProgramFolderFirstThenSharedFolder) {
  EXPECT_FALSE(LoadDeviceTable(tables_));
  EXPECT_TRUE(Untouched());

  WriteShared(kValidFile);
  EXPECT_TRUE(LoadDeviceTable(tables_));
  ExpectValidTables(tables_);

  // Now both files exist and the program folder's wins. A valid file with no rows still counts as
  // loaded and empties the tables.
  WriteProgram(Build({}, {}, {}));
  EXPECT_TRUE(LoadDeviceTable(tables_));
  EXPECT_TRUE(tables_.PCI.empty() && tables_.USB.empty() && tables_.Names.empty());
}

TEST_F(BDADevicesLoad, BadFileIsLoggedAndIgnored) {
  WriteProgram(Patched(kValidFile, 4, {5, 0}));
  WriteShared(kValidFile);  // not looked at: the program folder's file opened
  EXPECT_FALSE(LoadDeviceTable(tables_));
  EXPECT_TRUE(Untouched());
  // Lets go of the log before its file is read back.
  core::FreeLog();
  const std::string log = dir_.read("install/prog/debug.log");
  EXPECT_NE(log.find("BDADevices       "), std::string::npos) << log;
  EXPECT_NE(log.find("version too old, built-in tables kept"), std::string::npos) << log;
}

TEST_F(BDADevicesLoad, MissingSharedFolderKeepsTables) {
  testing_support::ScopedEnv none("ORVANTA_COMMON_PROGRAM_FILES", "");
  EXPECT_FALSE(LoadDeviceTable(tables_));
  EXPECT_TRUE(Untouched());
}
