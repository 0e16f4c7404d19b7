/*
 * Checks the reading of skin packs: finding members by name, inflating them, listing the
 * directory, and the outcome for damaged, oversized or absent input. Good packs come from the
 * shared builder; damaged ones are put together from the magic SPAK and the output of Entry,
 * Member and Deflate. Open hands the bytes to the reader together with a log, and Read turns a
 * failed lookup into text that can be compared. Faults in the pack's layout are expected as
 * E_FAIL, while a broken zlib stream raises an exception.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

#include "testing/SkinPackBuilder.h"
#include "testing/TempDir.h"
#include "ui/skin/USkinPak.h"

namespace skinpak_test {
namespace {

using com::E_FAIL;
using com::S_OK;
using ui::TSkinFile;

// Keeps each message as "source text" and drops the level. An empty All() is how the tests state
// that nothing was logged.
class LogLines : public core::TBaseLogger {
public:
  void LogText(int32_t level, std::string_view source, std::string_view text) override {
    lines.push_back(std::string(source) + " " + std::string(text));
  }
  std::string All() const {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
  }
  std::vector<std::string> lines;
};

// Written here with zlib directly, apart from the builder, so a fault shared
// by builder and reader cannot hide.
std::string Deflate(std::string_view data) {
  // compressBound gives the worst-case size for the buffer; compress2 then overwrites size with
  // the real length, to which the string is cut.
  uLongf size = compressBound(uLong(data.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                      uLong(data.size()), 9),
            Z_OK);
  out.resize(size);
  return out;
}
// Builds one raw entry: a length byte, a name field of 30 bytes and a 4-byte size, 35 bytes in
// all, then the data. Name length and packed size are passed apart from the name and the data, so
// a test can make them disagree.
std::string Entry(uint8_t nameLength, std::string_view name, int32_t packedSize, std::string_view data) {
  std::string out(1, char(nameLength));
  std::string field(name);
  // Pads a short name with zero bytes and cuts a long one, so the size always starts at byte 31 of
  // the entry.
  field.resize(30, '\0');
  out += field;
  // Low byte first: 1000 is written as E8 03 00 00. The cast to unsigned lets a negative size such
  // as -39 go out as D9 FF FF FF.
  for (int i = 0; i < 4; ++i) out += char(uint32_t(packedSize) >> (8 * i));
  return out + std::string(data);
}
// An entry whose length and size agree with its contents, for the undamaged parts of a pack.
std::string Member(std::string_view name, std::string_view data) {
  const std::string z = Deflate(data);
  return Entry(uint8_t(name.size()), name, int32_t(z.size()), z);
}

// The reader is given a plain pointer to the log, so the tests declare the log before the pack and
// it outlives it.
std::unique_ptr<TSkinFile> Open(const std::string& bytes, core::TBaseLogger* log) {
  return TSkinFile::CreateFromBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()), "test.skin", log);
}
// Folds a failure into a fixed text. An exception from ReadMember passes through, which the test
// of corrupt data relies on.
std::string Read(TSkinFile& pack, std::string_view name) {
  std::vector<uint8_t> out;
  return pack.ReadMember(name, out) == S_OK ? std::string(out.begin(), out.end()) : "<E_FAIL>";
}

std::string SmallBmp() {
  // 2 x 1, 24-bit, bottom-up: red, blue.
  const uint8_t bmp[] = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0,
                         1, 0, 24, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         0, 0, 255, 255, 0, 0, 0, 0};
  // The length is given because the bytes contain zeros, at which a plain C string would end.
  return std::string(reinterpret_cast<const char*>(bmp), sizeof bmp);
}

TEST(SkinPak, ReadsBackEveryMemberTheWriterPacked) {
  const std::string binary("\x00\x01\xFF\x00zz", 6);
  const std::string pack = testing_support::WriteSkinPack({{"skin.ini", "[Skin]\r\nName=Blue\r\n"},
                                                           {"Top.bmp", SmallBmp()},
                                                           {"a.dat", binary},
                                                           {"MenuList.ini", "[Menu0]\r\nFiles\r\n  Open\r\n"}});
  testing_support::TempDir dir;
  dir.write("skin.skin", pack);
  LogLines log;
  // The same checks run on a pack opened from memory and on one opened from a file.
  for (auto& file : {Open(pack, &log), std::make_unique<TSkinFile>(dir.file("skin.skin"),
                                                                   rtl::TFileStream::fmOpenRead, &log)}) {
    EXPECT_EQ(Read(*file, "a.dat"), binary);
    EXPECT_EQ(Read(*file, "SKIN.INI"), "[Skin]\r\nName=Blue\r\n");
    EXPECT_EQ(Read(*file, "menulist.ini"), "[Menu0]\r\nFiles\r\n  Open\r\n");
    EXPECT_EQ(Read(*file, "nothing.bmp"), "<E_FAIL>");

    ui::TFileArray dirEntries;
    ASSERT_EQ(file->ReadDirectory(dirEntries), S_OK);
    std::vector<std::string> names;
    for (const auto& e : dirEntries) names.push_back(e.FileName());
    // The members were handed over in another order, so the builder sorts them without regard to
    // case. The reader itself keeps the order of the pack: a later test lists a name of q's before
    // "next".
    EXPECT_EQ(names, (std::vector<std::string>{"a.dat", "MenuList.ini", "skin.ini", "Top.bmp"}));

    rtl::TStringList lines;
    ASSERT_EQ(file->ReadStrings("MenuList.ini", lines), S_OK);
    // Leading spaces survive, since they carry the menu nesting, and the final line break adds no
    // empty line.
    EXPECT_EQ(lines.Items(), (std::vector<std::string>{"[Menu0]", "Files", "  Open"}));
    rtl::TMemIniFile ini;
    ASSERT_EQ(file->ReadIni("skin.ini", ini), S_OK);
    EXPECT_EQ(ini.ReadString("SKIN", "name", ""), "Blue");
    rtl::TMemoryStream stream;
    stream.Write("old", 3);
    ASSERT_EQ(file->ReadStream("a.dat", stream), S_OK);
    // The old content is replaced and the stream rewound, so a caller can read it from the start.
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_EQ(std::string(stream.Bytes().begin(), stream.Bytes().end()), binary);
    gdi::Bitmap bmp;
    ASSERT_EQ(file->ReadBitmap("top.BMP", bmp), S_OK);
    ASSERT_EQ(bmp.Width(), 2);
    EXPECT_EQ(bmp.GetColor(0, 0), gdi::clRed);
    EXPECT_EQ(bmp.GetColor(1, 0), gdi::clBlue);
  }
  EXPECT_EQ(log.All(), "");
}

TEST(SkinPak, TypedReadsLeaveTheirTargetOnFailure) {
  LogLines log;
  auto pack = Open(testing_support::WriteSkinPack({{"skin.ini", "x"}, {"bad.bmp", "not a bitmap"}}), &log);
  // Each target gets content beforehand, so a read that cleared it before failing would show.
  rtl::TStringList lines({"kept"});
  rtl::TMemIniFile ini;
  ini.WriteString("A", "b", "kept");
  rtl::TMemoryStream stream;
  stream.Write("kept", 4);
  gdi::Bitmap bmp(3, 3);
  EXPECT_EQ(pack->ReadStrings("none", lines), E_FAIL);
  EXPECT_EQ(pack->ReadIni("none", ini), E_FAIL);
  EXPECT_EQ(pack->ReadStream("none", stream), E_FAIL);
  EXPECT_EQ(pack->ReadBitmap("none", bmp), E_FAIL);
  EXPECT_EQ(pack->ReadBitmap("bad.bmp", bmp), E_FAIL);  // inflates, but is no bitmap
  EXPECT_EQ(lines.Items(), std::vector<std::string>{"kept"});
  EXPECT_EQ(ini.ReadString("A", "b", ""), "kept");
  EXPECT_EQ(stream.Size(), 4);
  EXPECT_EQ(bmp.Width(), 3);
  EXPECT_NE(log.All().find("test.skin: member \"bad.bmp\": not a bitmap"), std::string::npos) << log.All();
}

TEST(SkinPak, MagicOnlyHasNoMembersAndOneEmptyEntry) {
  LogLines log;
  auto pack = Open("SPAK", &log);
  EXPECT_EQ(Read(*pack, "skin.ini"), "<E_FAIL>");
  ui::TFileArray entries;
  // Reaching the end without one whole header counts as E_FAIL, and the header that could not be
  // read is still listed, all zero.
  EXPECT_EQ(pack->ReadDirectory(entries), E_FAIL);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].NameLength, 0);
  EXPECT_EQ(entries[0].PackedSize, 0);
  EXPECT_EQ(entries[0].Name, (std::array<char, 30>{}));
  EXPECT_EQ(log.All(), "");  // the normal end of a pack is no fault

  EXPECT_EQ(Open("SPAX", &log)->ReadDirectory(entries), E_FAIL);
  EXPECT_EQ(Open("", &log)->ReadDirectory(entries), E_FAIL);
}

// Damaged packs: each read ends (no hang, no crash) with the result given, a
// log line naming pack and member where the pack is at fault, and the
// members before the damage still readable.
TEST(SkinPak, DamagedPacksFailTheReadAndKeepTheRest) {
  // Stands before the damage in each pack, so that it must stay readable whatever follows.
  const std::string first = Member("first.ini", "one");
  const std::string longName(30, 'n');
  const std::string z30 = Deflate("30");
  struct Case {
    const char* what;
    std::string pack;
    std::string member;
    std::string expected;  // "<E_FAIL>" or the member's text
    std::string logged;    // empty: nothing logged
  };
  // Entries are walked from the front, so damage in one stops the search for a later one. The size
  // -39 is the header's 35 bytes and 4 more: following it would lead to 4 bytes before the entry's
  // own start. "dup.ini" and "DUP.ini" count as one name, and the 20 bytes of the last case are
  // too few for a 35-byte header.
  const Case cases[] = {
      {"two members with one name: the first counts", "SPAK" + first + Member("dup.ini", "A") + Member("DUP.ini", "B"),
       "dup.ini", "A", ""},
      {"data past the end", "SPAK" + first + Entry(4, "last", 1000, Deflate("x")), "last", "<E_FAIL>",
       "member \"last\": data of 1000 bytes runs past the end"},
      {"skip past the end", "SPAK" + first + Entry(4, "gone", 1000, Deflate("x")), "after", "<E_FAIL>",
       "runs past the end of the pack"},
      {"negative size before the member", "SPAK" + first + Entry(3, "neg", -35 - 4, "") + Member("after", "x"), "after",
       "<E_FAIL>",
       "member \"after\": entry \"neg\" at offset " + std::to_string(4 + first.size()) + " has negative size -39"},
      {"negative size on the member", "SPAK" + first + Entry(3, "neg", INT32_MIN, ""), "neg", "<E_FAIL>",
       "negative size -2147483648"},
      {"name length 255 counts 30 characters", "SPAK" + first + Entry(255, longName, int32_t(z30.size()), z30),
       longName, "30", ""},
      {"truncated header", "SPAK" + first + std::string(20, 'x'), "after", "<E_FAIL>", "truncated entry header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LogLines log;
    auto pack = Open(c.pack, &log);
    EXPECT_EQ(Read(*pack, c.member), c.expected);
    if (c.logged.empty())
      EXPECT_EQ(log.All(), "");
    else
      EXPECT_NE(log.All().find(c.logged), std::string::npos) << log.All();
    // Read after the failure and through the same object, so a failed read must not leave the pack
    // unusable.
    EXPECT_EQ(Read(*pack, "FIRST.ini"), "one");
    ui::TFileArray entries;
    pack->ReadDirectory(entries);  // ends, whatever it finds
    EXPECT_GE(entries.size(), 1u);
    EXPECT_EQ(entries[0].FileName(), "first.ini");
  }
}

TEST(SkinPak, DirectoryStopsAtOrPastTheEnd) {
  LogLines log;
  ui::TFileArray entries;
  // The skip lands past the end: one whole header, so S_OK.
  EXPECT_EQ(Open("SPAK" + Entry(4, "over", 1000, "zz"), &log)->ReadDirectory(entries), S_OK);
  ASSERT_EQ(entries.size(), 1u);
  // The size is reported as stored, although just 2 bytes of data follow.
  EXPECT_EQ(entries[0].PackedSize, 1000);
  // A negative size would walk backwards for ever.
  EXPECT_EQ(Open("SPAK" + Member("a", "1") + Entry(1, "b", -100, ""), &log)->ReadDirectory(entries), E_FAIL);
  // The entry with the negative size is listed too. The array held one entry from the call before,
  // so 2 instead of 3 shows that it is emptied first.
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_NE(log.All().find("test.skin: member \"\": entry \"b\" has negative size -100"), std::string::npos)
      << log.All();
  // A short last header is kept as far as it was read.
  EXPECT_EQ(Open("SPAK" + Member("a", "1") + std::string("\x05""abc", 4), &log)->ReadDirectory(entries), E_FAIL);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].NameLength, 5);
  // Just three of the five name characters were there; the unread part of the header stays zero
  // and fills the name.
  EXPECT_EQ(entries[1].FileName(), std::string("abc\0\0", 5));
}

TEST(SkinPak, NameLengthIsClampedToTheField) {
  const std::string name(30, 'q');
  LogLines log;
  auto pack = Open("SPAK" + Entry(200, name + "ignored", 0, "") + Member("next", "n"), &log);
  ui::TFileArray entries;
  ASSERT_EQ(pack->ReadDirectory(entries), S_OK);
  // The length byte is kept as stored, and the clamp to 30 happens in FileName. With a packed size
  // of 0 the next entry follows the header directly.
  EXPECT_EQ(entries[0].NameLength, 200);
  EXPECT_EQ(entries[0].FileName(), name);
  EXPECT_EQ(Read(*pack, "next"), "n");
}

TEST(SkinPak, CorruptDataRaisesAndTheOtherMembersStillRead) {
  std::string bad = Deflate("a member whose zlib stream is damaged in the middle");
  // Changes one byte in the middle and keeps the length, so the entry after it is still found.
  bad[bad.size() / 2] ^= 0x5A;
  const std::string whole = Deflate("cut short before its end, the stream has no trailer");
  // A zlib stream ends in a 4-byte checksum, so dropping 6 bytes also takes 2 bytes of the
  // compressed data. The entry states the shortened length, which keeps the layout of the pack
  // valid.
  const std::string cut = whole.substr(0, whole.size() - 6);
  LogLines log;
  auto pack = Open("SPAK" + Entry(3, "bad", int32_t(bad.size()), bad) + Entry(3, "cut", int32_t(cut.size()), cut) +
                       Member("good", "fine"),
                   &log);
  // The damage is inside the zlib stream and not in the layout, so the read throws where the other
  // faults return E_FAIL.
  EXPECT_THROW(Read(*pack, "bad"), ui::EZDecompressionError);
  EXPECT_THROW(Read(*pack, "cut"), ui::EZDecompressionError);
  EXPECT_EQ(Read(*pack, "good"), "fine");
  EXPECT_NE(log.All().find("test.skin: member \"bad\": zlib"), std::string::npos) << log.All();
  EXPECT_NE(log.All().find("test.skin: member \"cut\": zlib stream cut short, EZDecompressionError raised"),
            std::string::npos)
      << log.All();
}

TEST(SkinPak, AMemberPastTheCapIsRefused) {
  // One byte over the cap, 33554433 in all. The zeros pack into very little, so it is the inflated
  // size that must be checked, not the packed one.
  const std::string huge(TSkinFile::kMaxMemberSize + 1, '\0');
  LogLines log;
  auto pack = Open(testing_support::WriteSkinPack({{"huge.bmp", huge}, {"small", "s"}}), &log);
  std::vector<uint8_t> out{1, 2};
  EXPECT_EQ(pack->ReadMember("huge.bmp", out), E_FAIL);
  // The caller's buffer must keep its old content when the member is refused.
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2}));
  EXPECT_NE(log.All().find("member \"huge.bmp\": inflates beyond 33554432 bytes, E_FAIL"), std::string::npos)
      << log.All();
  EXPECT_EQ(Read(*pack, "small"), "s");
}

TEST(SkinPak, OpeningFilesAndResources) {
  testing_support::TempDir dir;
  EXPECT_THROW(TSkinFile(dir.file("missing.skin"), rtl::TFileStream::fmOpenRead), ui::EFOpenError);
  // An empty file gets the magic only where the mode lets it write.
  dir.write("empty.skin", std::string());
  dir.write("new.skin", std::string());
  { TSkinFile readOnly(dir.file("empty.skin"), rtl::TFileStream::fmOpenRead); }
  { TSkinFile readWrite(dir.file("new.skin"), rtl::TFileStream::fmOpenReadWrite); }
  // Both packs were closed at the end of their blocks, so the files are read in their final state.
  EXPECT_EQ(dir.read("empty.skin"), "");
  EXPECT_EQ(dir.read("new.skin"), "SPAK");

  auto none = TSkinFile::CreateFromResource("NO SUCH PACK", "SKIN");
  // An unknown resource still gives an object, one without a stream, whose reads fail instead of
  // crashing.
  EXPECT_FALSE(none->HasStream());
  ui::TFileArray entries;
  EXPECT_EQ(none->ReadDirectory(entries), E_FAIL);
  EXPECT_EQ(Read(*none, "skin.ini"), "<E_FAIL>");
}

// Every pack committed under ui/ (made by tools/make_skin_pack.py) reads
// whole: a good directory, every member inflates without a log line, and a
// pack with a folder of its name beside it holds exactly that folder's files.
namespace {
// True when every character of the UTF-8 text is below U+0100.
bool FitsLatin1(const std::string& utf8) {
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) continue;
    // In UTF-8 the lead bytes C2 and C3 cover U+0080 to U+00FF: C3 A9 is U+00E9 and fits, while a
    // lead of D0 starts a character above that range. A lead byte at the very end also counts as
    // not fitting.
    if ((c != 0xC2 && c != 0xC3) || i + 1 >= utf8.size()) return false;
    // Steps over the second byte of the pair, which would otherwise be taken for a lead byte and
    // rejected.
    ++i;
  }
  return true;
}
}  // namespace

TEST(SkinPak, CommittedPacksReadBackEveryMember) {
  namespace fs = std::filesystem;
  int packs = 0;
  for (const auto& item : fs::recursive_directory_iterator(UI_SOURCE_DIR)) {
    const fs::path& path = item.path();
    if ((path.extension() != ".skin" && path.extension() != ".pak") || !item.is_regular_file() ||
        path.string().find("/fuzz/") != std::string::npos)  // the fuzz seeds are damaged on purpose
      continue;
    SCOPED_TRACE(path.string());
    ++packs;
    LogLines log;
    TSkinFile pack(path.string(), rtl::TFileStream::fmOpenRead, &log);
    ui::TFileArray entries;
    ASSERT_EQ(pack.ReadDirectory(entries), S_OK);
    for (const auto& e : entries) EXPECT_NE(Read(pack, e.FileName()), "<E_FAIL>") << e.FileName();
    // The folder has the pack's path without its extension, so "a/Blue.skin" is compared with
    // "a/Blue".
    const fs::path sources = path.parent_path() / path.stem();
    if (fs::is_directory(sources)) {
      size_t files = 0;
      for (const auto& source : fs::directory_iterator(sources)) {
        // A pack spells its member names in Latin-1; a logo named in another
        // script stays only in the folder beside the pack.
        if (!FitsLatin1(source.path().filename().string())) continue;
        ++files;
        std::string want;
        ASSERT_TRUE(rtl::ReadFileBytes(source.path().string(), want));
        EXPECT_EQ(Read(pack, source.path().filename().string()), want) << source.path();
      }
      // The loop above finds files absent from the pack or different in it; the equal count finds
      // members that have no file in the folder.
      EXPECT_EQ(entries.size(), files);
    }
    EXPECT_EQ(log.All(), "");
  }
  // Without this the test would pass after checking nothing if the search found no pack.
  EXPECT_GE(packs, 1);
}

}  // namespace
}  // namespace skinpak_test
