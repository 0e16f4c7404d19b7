#include "platform/rtl/IniFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "platform/rtl/CodePage.h"
#include "testing/FileSizeLimit.h"
#include "testing/TempDir.h"

using namespace rtl;

TEST(IniFile, RoundTripKeepsOrderAndCase) {
  testing_support::TempDir dir;
  const std::string path = dir.file("dvboptions.ini");
  {
    TMemIniFile ini(path);
    ini.WriteString("General", "Language", "Deutsch");
    ini.WriteInteger("Recorder", "SplitSize", 700);
    ini.WriteBool("Recorder", "SplitFiles", true);
    ini.WriteFloat("DiSEqC", "Longitude", 13.25);
    ini.WriteString("general", "Path", "a=b");  // same section, other case
    ASSERT_TRUE(ini.UpdateFile());
  }
  EXPECT_EQ(dir.read("dvboptions.ini"),
            "[General]\r\nLanguage=Deutsch\r\nPath=a=b\r\n\r\n"
            "[Recorder]\r\nSplitSize=700\r\nSplitFiles=1\r\n\r\n"
            "[DiSEqC]\r\nLongitude=13.25\r\n\r\n");
  TMemIniFile back(path);
  EXPECT_EQ(back.ReadString("GENERAL", "language", ""), "Deutsch");
  EXPECT_EQ(back.ReadString("General", "Path", ""), "a=b");
  EXPECT_EQ(back.ReadInteger("Recorder", "SplitSize", 0), 700);
  EXPECT_TRUE(back.ReadBool("Recorder", "SplitFiles", false));
  EXPECT_EQ(back.ReadFloat("DiSEqC", "Longitude", 0), 13.25);
  EXPECT_EQ(back.ReadSections(), (std::vector<std::string>{"General", "Recorder", "DiSEqC"}));
  EXPECT_EQ(back.GetText(), dir.read("dvboptions.ini"));
}

TEST(IniFile, ReadingIsTolerant) {
  TMemIniFile ini;
  ini.SetText("\xEF\xBB\xBForphan=1\n[ A ]\r\n key = value with = sign \n;comment\nnoequals\n\n[B]\nx=\ny=abc\nz=0x10\nb=2\n[a]\nlate=1\n");
  EXPECT_EQ(ini.ReadString("a", "KEY", "?"), "value with = sign");
  EXPECT_EQ(ini.ReadString("a", "late", "?"), "1");  // repeated section joins the first
  EXPECT_EQ(ini.ReadSection("A"), (std::vector<std::string>{"key", "late"}));
  EXPECT_EQ(ini.ReadSectionValues("A"), (std::vector<std::string>{"key=value with = sign", "late=1"}));
  EXPECT_FALSE(ini.ValueExists("A", "orphan"));
  // Present but empty: string is empty, numbers and booleans take the default.
  EXPECT_EQ(ini.ReadString("B", "x", "def"), "");
  EXPECT_EQ(ini.ReadInteger("B", "x", 5), 5);
  EXPECT_TRUE(ini.ReadBool("B", "x", true));
  EXPECT_EQ(ini.ReadInteger("B", "y", 5), 5);
  EXPECT_EQ(ini.ReadInteger("B", "z", 5), 16);
  EXPECT_TRUE(ini.ReadBool("B", "b", false));
  EXPECT_EQ(ini.ReadFloat("B", "y", 1.5), 1.5);
  // Comments and odd lines survive a rewrite.
  EXPECT_NE(ini.GetText().find(";comment\r\nnoequals\r\n"), std::string::npos);
}

TEST(IniFile, EraseAndDelete) {
  TMemIniFile ini;
  ini.SetText("[a]\nk=1\nj=2\n[b]\nk=3\n");
  ini.DeleteKey("A", "K");
  EXPECT_FALSE(ini.ValueExists("a", "k"));
  EXPECT_TRUE(ini.ValueExists("a", "j"));
  ini.EraseSection("B");
  EXPECT_FALSE(ini.SectionExists("b"));
  EXPECT_EQ(ini.GetText(), "[a]\r\nj=2\r\n\r\n");
}

TEST(IniFile, FailedUpdateKeepsTheOldFile) {
  testing_support::TempDir dir;
  dir.write("sub/x.ini", "[s]\r\nk=old\r\n");
  TMemIniFile ini(dir.file("sub/x.ini"));
  ini.WriteString("s", "k", "new");
  {
    testing_support::FileSizeLimit full(8);
    EXPECT_FALSE(ini.UpdateFile());
  }
  EXPECT_EQ(dir.read("sub/x.ini"), "[s]\r\nk=old\r\n");
  EXPECT_TRUE(ini.UpdateFile());
  EXPECT_EQ(dir.read("sub/x.ini"), "[s]\r\nk=new\r\n\r\n");
}

TEST(IniFile, PrivateProfile) {
  testing_support::TempDir dir;
  const std::string path = dir.file("UserMode.ini");
  dir.write("UserMode.ini", "[Mode]\r\nUserMode = 1 \r\nRoot=\"Yelk\\Orvanta\"\r\nBad=x\r\nNum=12abc\r\n");
  EXPECT_EQ(GetPrivateProfileString("mode", "root", "", path), "Yelk\\Orvanta");
  EXPECT_EQ(GetPrivateProfileString("Mode", "Root", "", path, 5), "Yelk");
  EXPECT_EQ(GetPrivateProfileString("Mode", "None", "dflt  ", path), "dflt");
  EXPECT_EQ(GetPrivateProfileString("Mode", "Root", "", dir.file("missing.ini")), "");
  EXPECT_EQ(GetPrivateProfileInt("Mode", "UserMode", 2, path), 1);
  EXPECT_EQ(GetPrivateProfileInt("Mode", "Bad", 2, path), 0);
  EXPECT_EQ(GetPrivateProfileInt("Mode", "Num", 2, path), 12);
  EXPECT_EQ(GetPrivateProfileInt("Mode", "Missing", 2, path), 2);
  ASSERT_TRUE(WritePrivateProfileString("Mode", "UserMode", "0", path));
  EXPECT_EQ(GetPrivateProfileInt("Mode", "UserMode", 2, path), 0);
  ASSERT_TRUE(WritePrivateProfileString("New", "k", "v", dir.file("fresh.ini")));
  EXPECT_EQ(dir.read("fresh.ini"), "[New]\r\nk=v\r\n\r\n");
}

// One legacy byte in one line: every other line keeps its UTF-8, the legacy
// value reads as Windows-1252, and an unchanged file is written back byte for byte.
TEST(IniFile, LegacyLinesAreDecodedOnTheirOwn) {
  testing_support::TempDir dir;
  const std::string file = "[General]\r\nName=Caf\xC3\xA9 \xE2\x82\xAC\r\nOld=Gr\xFC\xDF" "e\r\n;Kommentar \xE4\r\n\r\n";
  dir.write("x.ini", file);
  TMemIniFile ini(dir.file("x.ini"));
  EXPECT_FALSE(ini.ReadFailed());
  EXPECT_EQ(ini.ReadString("General", "Name", ""), "Caf\u00E9 \u20AC");
  EXPECT_EQ(ini.ReadString("General", "Old", ""), "Gr\u00FC\u00DFe");
  ASSERT_TRUE(ini.UpdateFile());
  EXPECT_EQ(dir.read("x.ini"), file);
  ini.WriteString("General", "Old", "Gr\u00FC\u00DFe");  // same text: still its own bytes
  ini.WriteString("General", "Name", "\u00E9t\u00E9");
  ASSERT_TRUE(ini.UpdateFile());
  EXPECT_EQ(dir.read("x.ini"), "[General]\r\nName=\xC3\xA9t\xC3\xA9\r\nOld=Gr\xFC\xDF" "e\r\n;Kommentar \xE4\r\n\r\n");
  ini.WriteString("General", "Old", "neu \u00E4");  // a changed value is UTF-8
  ASSERT_TRUE(ini.UpdateFile());
  EXPECT_EQ(TMemIniFile(dir.file("x.ini")).ReadString("General", "Old", ""), "neu \u00E4");
}

// A file that is there but cannot be read is neither empty nor replaced.
TEST(IniFile, UnreadableFileIsNeverOverwritten) {
  testing_support::TempDir dir;
  dir.write("x.ini", "[s]\r\nk=kept\r\n");
  EXPECT_EXIT(
      {
        rlimit old;
        getrlimit(RLIMIT_NOFILE, &old);
        rlimit few = old;
        few.rlim_cur = 3;  // no descriptor left to open the file
        setrlimit(RLIMIT_NOFILE, &few);
        TMemIniFile ini(dir.file("x.ini"));
        setrlimit(RLIMIT_NOFILE, &old);
        if (!ini.ReadFailed()) std::_Exit(1);
        ini.WriteString("s", "other", "1");
        if (ini.UpdateFile()) std::_Exit(2);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(dir.read("x.ini"), "[s]\r\nk=kept\r\n");
  EXPECT_FALSE(TMemIniFile(dir.file("absent.ini")).ReadFailed());
}

namespace {
std::string Utf16(std::string_view utf8, bool bigEndian) {
  std::string r = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t c : Utf8ToUtf16(utf8)) {
    const char a = char(c & 0xFF), b = char(c >> 8);
    r += bigEndian ? std::string{b, a} : std::string{a, b};
  }
  return r;
}
}  // namespace

// What Windows editors save: UTF-16 with a byte-order mark, or UTF-8 with one.
// Keys are found, an unchanged file is written back byte for byte, a change
// is written in the file's own encoding, and a line with bytes that are not
// valid in it keeps them.
TEST(IniFile, TextEncodingsAreKept) {
  testing_support::TempDir dir;
  const std::string text = "[General]\r\nName=Кино Café\r\nPath=C:\\Rec\r\n\r\n";
  const std::string changed = "[General]\r\nName=Кино Café\r\nPath=D:\\\r\nNew=€\r\n\r\n";
  const std::string lone("\x00\xD8", 2);  // an unpaired surrogate, little endian
  struct Case {
    const char* what;
    std::string file, fileAfter;
    TMemIniFile::TEncoding encoding;
  };
  const std::vector<Case> cases = {
      {"UTF-8", text, changed, TMemIniFile::TEncoding::Utf8},
      {"UTF-8 with mark", "\xEF\xBB\xBF" + text, "\xEF\xBB\xBF" + changed, TMemIniFile::TEncoding::Utf8Bom},
      {"UTF-16LE", Utf16(text, false), Utf16(changed, false), TMemIniFile::TEncoding::Utf16LE},
      {"UTF-16BE", Utf16(text, true), Utf16(changed, true), TMemIniFile::TEncoding::Utf16BE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("x.ini", c.file);
    TMemIniFile ini(dir.file("x.ini"));
    EXPECT_EQ(ini.Encoding(), c.encoding);
    EXPECT_EQ(ini.ReadString("General", "Name", ""), "Кино Café");
    EXPECT_EQ(ini.ReadString("general", "path", ""), "C:\\Rec");
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(dir.read("x.ini"), c.file);
    ini.WriteString("General", "Path", "D:\\");
    ini.WriteString("General", "New", "€");
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(dir.read("x.ini"), c.fileAfter);
  }

  // UTF-16LE with an unpaired surrogate in one value and an odd last byte.
  std::string bad = Utf16("[s]\r\na=", false) + lone + Utf16("x\r\nb=2\r\n", false).substr(2) + "\x41";
  dir.write("bad.ini", bad);
  TMemIniFile ini(dir.file("bad.ini"));
  EXPECT_EQ(ini.ReadString("s", "b", ""), "2");
  EXPECT_EQ(ini.ReadString("s", "a", ""), "\uFFFDx");
  ASSERT_TRUE(ini.UpdateFile());
  EXPECT_EQ(dir.read("bad.ini"), Utf16("[s]\r\na=", false) + lone + Utf16("x\r\nb=2\r\n\r\n", false).substr(2) + "\x41");
}

namespace {
std::vector<std::string> SplitLinesForTest(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    if (end > at) lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}
// The non-empty lines of INI bytes, decoded the way the reader decodes them.
std::multiset<std::string> LinesOf(const std::string& bytes) {
  TMemIniFile doc;
  doc.SetFileBytes(bytes);
  std::multiset<std::string> lines;
  for (const std::string& l : SplitLinesForTest(doc.GetText())) lines.insert(l);
  return lines;
}
}  // namespace

// The damages a disk or an editor does to a stored INI file; after a load, a
// changed key and a save, every line the damaged file still held is in the
// file (nothing good is dropped or re-encoded away), and a folder in its place
// is left alone.
TEST(IniFile, DamagedFilesLoseNoLine) {
  testing_support::TempDir dir;
  const std::string good = "[General]\r\nLanguage=Deutsch\r\nName=Caf\xC3\xA9 \xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE\r\n;note\r\n\r\n"
                           "[Recorder]\r\nPath=/rec\r\nSplitSize=700\r\n\r\n[DiSEqC]\r\nLongitude=13.25\r\n\r\n";
  struct Damage {
    std::string what, bytes;
  };
  std::vector<Damage> damages;
  for (size_t at : {size_t(0), size_t(1), size_t(9), size_t(20), size_t(45), good.find("[Recorder]"), good.size() - 3}) {
    std::string s = good;
    s[at] = char(s[at] ^ 0x20);
    damages.push_back({"flip at " + std::to_string(at), s});
    std::string z = good;
    for (size_t i = at; i < at + 12 && i < z.size(); ++i) z[i] = 0;
    damages.push_back({"zeros at " + std::to_string(at), z});
    damages.push_back({"cut at " + std::to_string(at), good.substr(0, at)});
  }
  std::string utf16le = "\xFF\xFE", utf16be = "\xFE\xFF";
  for (char16_t c : Utf8ToUtf16(good)) {
    utf16le += std::string{char(c & 0xFF), char(c >> 8)};
    utf16be += std::string{char(c >> 8), char(c & 0xFF)};
  }
  damages.push_back({"UTF-16LE", utf16le});
  damages.push_back({"UTF-16BE", utf16be});
  damages.push_back({"Windows-1252", "[General]\r\nName=Caf\xE9 \x80\r\nOld=Gr\xFC\xDF" "e\r\n"});
  damages.push_back({"UTF-8 with mark", "\xEF\xBB\xBF" + good});
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    dir.write("x.ini", d.bytes);
    TMemIniFile ini(dir.file("x.ini"));
    ini.WriteString("Added", "Key", "1");
    ASSERT_TRUE(ini.UpdateFile());
    const std::string after = dir.read("x.ini");
    std::multiset<std::string> have = LinesOf(after);
    for (const std::string& line : LinesOf(d.bytes)) {
      auto it = have.find(line);
      EXPECT_NE(it, have.end()) << "lost: " << line;
      if (it != have.end()) have.erase(it);
    }
    // Unchanged, the file reads back to the same bytes as written.
    TMemIniFile again(dir.file("x.ini"));
    ASSERT_TRUE(again.UpdateFile());
    EXPECT_EQ(dir.read("x.ini"), after);
  }
  std::filesystem::create_directories(dir.file("folder.ini"));
  TMemIniFile folder(dir.file("folder.ini"));
  EXPECT_TRUE(folder.ReadFailed());
  folder.WriteString("s", "k", "v");
  EXPECT_FALSE(folder.UpdateFile());
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder.ini")));
}
