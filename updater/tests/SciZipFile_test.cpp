#include "updater/SciZipFile.h"

#include "platform/rtl/Files.h"
#include "testing/HexBytes.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace updater;

namespace {

std::string FixturePath(const std::string& name) { return std::string(ORV_UPDATER_FIXTURES) + "/" + name; }

std::string Fixture(const std::string& name) {
  std::string bytes;
  EXPECT_TRUE(rtl::ReadFileBytes(FixturePath(name), bytes)) << name;
  return bytes;
}

std::string FromHex(const std::string& hex) { return testing_support::HexString(hex); }

// What Python's zipfile extracts from each entry, written by tools/make_zip_fixtures.py.
struct ZipfileEntry {
  std::string name;
  bool ok = false;
  std::string bytes;
};

const std::map<std::string, std::vector<ZipfileEntry>>& Manifest() {
  static const auto manifest = [] {
    std::map<std::string, std::vector<ZipfileEntry>> m;
    std::istringstream in(Fixture("manifest.txt"));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string archive, index, name, status, bytes;
      std::getline(fields, archive, '\t');
      std::getline(fields, index, '\t');
      std::getline(fields, name, '\t');
      std::getline(fields, status, '\t');
      std::getline(fields, bytes, '\t');
      m[archive].push_back({FromHex(name), status == "ok", FromHex(bytes)});
    }
    return m;
  }();
  return manifest;
}

TZipFile Load(std::string_view bytes) {
  TZipFile zip;
  zip.LoadFromBytes(bytes);
  return zip;
}

void PutLe32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = char(v >> (8 * i));
}

// Offsets of the local header fields used below.
constexpr size_t kCrcAt = 14, kUncompressedSizeAt = 22, kNameAt = 30;

enum class Outcome { SameAsZipfile, CrcError, Unsupported };

struct FixtureCase {
  const char* archive;
  std::vector<Outcome> entries;  // one per local entry the reader keeps
};

}  // namespace

TEST(TZipFile, ExtractsWhatZipfileExtracts) {
  using enum Outcome;
  const FixtureCase cases[] = {
      {"deflated.zip", {SameAsZipfile, SameAsZipfile}},
      {"stored.zip", {SameAsZipfile, SameAsZipfile}},
      {"stored_empty.zip", {SameAsZipfile}},
      {"descriptor.zip", {SameAsZipfile, SameAsZipfile}},
      // The descriptor signature inside the data does not end the entry there.
      {"descriptor_pattern.zip", {SameAsZipfile, SameAsZipfile}},
      // The archive ends inside the second entry's descriptor or data: that entry is dropped.
      {"descriptor_cut_fields.zip", {SameAsZipfile}},
      {"descriptor_cut_data.zip", {SameAsZipfile}},
      {"bad_crc.zip", {SameAsZipfile, CrcError}},
      // Two central records for one local entry.
      {"extra_central.zip", {SameAsZipfile}},
      {"evil.zip", {SameAsZipfile, SameAsZipfile}},
      {"bzip2.zip", {Unsupported, SameAsZipfile}},
      {"names.zip", {SameAsZipfile, SameAsZipfile}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    const auto& expected = Manifest().at(c.archive);
    TZipFile zip = Load(Fixture(c.archive));
    ASSERT_EQ(zip.Count(), int(c.entries.size()));
    ASSERT_LE(c.entries.size(), expected.size());
    EXPECT_EQ(zip.CentralDirectory().size(), zip.LocalFiles().size());
    for (int i = 0; i < zip.Count(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(zip.Name(i), expected[i].name);
      switch (c.entries[i]) {
        case SameAsZipfile:
          ASSERT_TRUE(expected[i].ok);
          EXPECT_EQ(zip.Uncompressed(i), expected[i].bytes);
          break;
        case CrcError:
          EXPECT_FALSE(expected[i].ok);
          try {
            zip.Uncompressed(i);
            ADD_FAILURE() << "no CRC error";
          } catch (const EZipFileCRCError& e) {
            EXPECT_STREQ(e.what(), ("CRC Error in \"" + expected[i].name + "\".").c_str());
          }
          break;
        case Unsupported:
          try {
            zip.Uncompressed(i);
            ADD_FAILURE() << "method not refused";
          } catch (const EZipFileError& e) {
            EXPECT_STREQ(e.what(), ("Unsupported compression method 12 in \"" + expected[i].name + "\".").c_str());
          }
          break;
      }
    }
  }
}

TEST(TZipFile, KeepsHeadersCentralDirectoryAndEndRecord) {
  TZipFile zip = Load(Fixture("deflated.zip"));
  ASSERT_EQ(zip.Count(), 2);
  const TLocalFile& f = zip.LocalFiles()[1];
  EXPECT_EQ(f.Signature, 0x04034b50u);
  EXPECT_EQ(f.CompressionMethod, ZipMethodDeflated);
  EXPECT_EQ(f.LastModDate, (2024 - 1980) << 9 | 5 << 5 | 17);
  EXPECT_EQ(f.LastModTime, 12 << 11 | 30 << 5);
  EXPECT_EQ(f.UncompressedSize, 3000u);
  EXPECT_EQ(f.CompressedSize, f.CompressedData.size());

  const TFileHeader& h = zip.CentralDirectory()[1];
  EXPECT_EQ(h.Signature, 0x02014b50u);
  EXPECT_EQ(h.FileName, "bin/data.bin");
  EXPECT_EQ(h.Crc32, f.Crc32);
  EXPECT_EQ(h.ExternalAttributes, 0644u << 16);
  EXPECT_EQ(h.LocalHeaderOffset, kNameAt + zip.LocalFiles()[0].FileName.size() + zip.LocalFiles()[0].CompressedData.size());

  const TEndOfCentralDirectory& e = zip.EndOfCentralDirectory();
  EXPECT_EQ(e.Signature, 0x06054b50u);
  EXPECT_EQ(e.TotalEntries, 2);
  EXPECT_EQ(e.EntriesOnThisDisk, 2);
  EXPECT_EQ(e.CentralDirectoryOffset, h.LocalHeaderOffset + kNameAt + f.FileName.size() + f.CompressedData.size());

  // Entries with a data descriptor take CRC and sizes from it.
  TZipFile dd = Load(Fixture("descriptor.zip"));
  ASSERT_EQ(dd.Count(), 2);
  for (const TLocalFile& g : dd.LocalFiles()) {
    EXPECT_TRUE(g.Flags & ZipFlagDataDescriptor);
    EXPECT_EQ(g.CompressedSize, g.CompressedData.size());
    EXPECT_NE(g.Crc32, 0u);
  }
  EXPECT_EQ(dd.LocalFiles()[1].UncompressedSize, 900u);
  EXPECT_EQ(dd.EndOfCentralDirectory().TotalEntries, 2);

  // A descriptor with a wrong compressed size still ends its entry when the next record follows it.
  auto wrongSize = Fixture("descriptor.zip");
  size_t firstDescriptor = wrongSize.find("PK\x07\x08");
  PutLe32(wrongSize, firstDescriptor + 8, 1);
  TZipFile lenient = Load(wrongSize);
  ASSERT_EQ(lenient.Count(), 2);
  EXPECT_EQ(lenient.Uncompressed(0), dd.Uncompressed(0));

  // More central records than local entries: the extra one is read past, the end record still found.
  TZipFile extra = Load(Fixture("extra_central.zip"));
  ASSERT_EQ(extra.CentralDirectory().size(), 1u);
  EXPECT_EQ(extra.CentralDirectory()[0].FileName, "first.txt");
  EXPECT_EQ(extra.EndOfCentralDirectory().TotalEntries, 2);
}

TEST(TZipFile, FindsTheFirstHeaderOnlyInStepsOfFour) {
  const auto archive = Fixture("deflated.zip");
  auto prefixed = [&](size_t n) { return std::string(n, '\xEE') + archive; };
  struct Case {
    const char* what;
    std::string bytes;
    int count;
  } cases[] = {
      {"empty", "", 0},
      {"only a signature", "PK\x03\x04", 0},
      {"three bytes", "PK\x03", 0},
      {"four bytes of prefix", prefixed(4), 2},
      // The first header is passed over; the second one (at 218) then lies on a step of four.
      {"two bytes of prefix", prefixed(2), 1},
      {"three bytes of prefix", prefixed(3), 0},
      {"cut inside the second header", archive.substr(0, Load(archive).CentralDirectory()[1].LocalHeaderOffset + 20), 1},
  };
  for (const auto& c : cases) {
    TZipFile zip = Load(c.bytes);
    EXPECT_EQ(zip.Count(), c.count) << c.what;
  }
  EXPECT_EQ(Load(prefixed(2)).Name(0), "bin/data.bin");
}

TEST(TZipFile, IndexOutsideTheEntriesIsRefused) {
  TZipFile zip = Load(Fixture("stored.zip"));
  for (int i : {-1, zip.Count()}) {
    try {
      zip.Uncompressed(i);
      ADD_FAILURE() << i;
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "Index out of range.");
    }
    EXPECT_THROW(zip.Name(i), std::out_of_range);
  }
}

TEST(TZipFile, DeclaredSizesDoNotDriveAllocationOrPassShortData) {
  struct Case {
    const char* archive;
    uint32_t uncompressedSize;
    const char* message;
  } cases[] = {
      // Far beyond what ~1.2 KB of deflate data can expand to: refused before any allocation.
      {"deflated.zip", 0xFFFFFFF0u, "Declared size of \"readme.txt\" exceeds what its data can hold."},
      // Plausible, but the stream ends first.
      {"deflated.zip", 100000, "Data of \"readme.txt\" ends early."},
      {"stored.zip", 501, "Data of \"notes.txt\" ends early."},
      {"stored.zip", 0xFFFFFFF0u, "Data of \"notes.txt\" ends early."},
  };
  for (const auto& c : cases) {
    auto bytes = Fixture(c.archive);
    PutLe32(bytes, kUncompressedSizeAt, c.uncompressedSize);
    TZipFile zip = Load(bytes);
    try {
      zip.Uncompressed(0);
      ADD_FAILURE() << c.message;
    } catch (const EZipFileCRCError&) {
      ADD_FAILURE() << "short data reached the CRC check: " << c.message;
    } catch (const EZipFileError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // Short data is refused even when its stored CRC matches the empty result.
  auto bytes = Fixture("stored.zip");
  PutLe32(bytes, kCrcAt, 0);
  PutLe32(bytes, kUncompressedSizeAt, 501);
  EXPECT_THROW(Load(bytes).Uncompressed(0), EZipFileError);
}

TEST(TZipFile, TruncatedAndCorruptDataRaise) {
  const auto archive = Fixture("deflated.zip");
  const TZipFile whole = Load(archive);
  const size_t secondData = whole.CentralDirectory()[1].LocalHeaderOffset + kNameAt + whole.Name(1).size();

  // Cut inside the second entry's data: it is kept, and fails when unpacked.
  TZipFile cut = Load(archive.substr(0, secondData + 100));
  ASSERT_EQ(cut.Count(), 2);
  EXPECT_EQ(cut.Uncompressed(0), whole.Uncompressed(0));
  EXPECT_THROW(cut.Uncompressed(1), EZipFileError);

  // A reserved deflate block type.
  auto corrupt = archive;
  corrupt.at(secondData) = '\xFF';
  EXPECT_THROW(Load(corrupt).Uncompressed(1), EZDecompressionError);
}

TEST(ZipCRC32, IsTheStandardCrc) {
  const std::string check = "123456789";
  EXPECT_EQ(ZipCRC32(""), 0u);
  EXPECT_EQ(ZipCRC32(check), 0xCBF43926u);
}

TEST(TZipFile, NamesAreKeptAsStoredAndReadAsUtf8) {
  TZipFile zip = Load(Fixture("names.zip"));
  ASSERT_EQ(zip.Count(), 2);
  // Flagged UTF-8 by zipfile: the same bytes either way.
  EXPECT_TRUE(zip.LocalFiles()[0].Flags & ZipFlagUtf8Name);
  EXPECT_EQ(zip.Name(0), "gr\xC3\xBC\xC3\x9F" "e/\xC3\xBC.txt");
  EXPECT_EQ(zip.NameUtf8(0), zip.Name(0));
  // Without the flag a name is code page 437: 0x94 is o with diaeresis.
  auto bytes = Fixture("evil.zip");
  bytes.at(kNameAt + 1) = '\x94';
  TZipFile cp437 = Load(bytes);
  EXPECT_EQ(cp437.Name(0), "g\x94od.txt");
  EXPECT_EQ(cp437.NameUtf8(0), "g\xC3\xB6od.txt");
}

TEST(TZipFile, LoadsFromTheStreamPosition) {
  rtl::TFileStream stream;
  ASSERT_TRUE(stream.Open(FixturePath("deflated.zip"), rtl::TFileStream::fmOpenRead));
  TZipFile zip;
  zip.LoadFromStream(stream);
  EXPECT_EQ(zip.Count(), 2);
  ASSERT_EQ(stream.Seek(218, rtl::TFileStream::soBeginning), 218);
  zip.LoadFromStream(stream);
  ASSERT_EQ(zip.Count(), 1);
  EXPECT_EQ(zip.Name(0), "bin/data.bin");
  EXPECT_EQ(zip.Uncompressed(0), Load(Fixture("deflated.zip")).Uncompressed(1));
}
