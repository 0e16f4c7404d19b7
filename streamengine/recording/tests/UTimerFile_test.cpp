// recordings.ini: one timer's value both ways, the whole file through the
// timer list, and what a damaged or read-only file leaves behind.
#include "streamengine/recording/UTimerFile.h"

#include <unistd.h>

#include <set>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/Strings.h"
#include "streamengine/recording/tests/VCRFixture.h"

namespace streamengine::test {
namespace {

using rtl::EncodeDate;
using rtl::EncodeTime;

// Checks how timers pass between their text form and the timer list. The TimerFields tests call
// ParseTimerFields and FormatTimerFields directly and hand in the date format, so the machine's
// locale plays no part. The TimerFileTest cases go through LoadFromFile and SaveToFile and then
// look at the bytes on disk: the file itself, the .bak copy of the previous save and the .bad copy
// kept when a load could not take everything. Dropping vcr_ before a load makes sure that the
// timers seen come from the file.
rtl::TDateFormat GermanFormat() { return rtl::DateFormatFromPattern("%d.%m.%Y"); }

// The defaults let a rejected row give just its text and false; for accepted rows they are the
// flag values expected when a flag is missing or empty.
struct TParseRow {
  const char* value;
  bool ok;
  rtl::TDateTime date = 0, start = 0, end = 0;
  bool enabled = true, shutdown = false;
};

TEST(TimerFields, ReadAsStoredOrInTheSystemFormatOrSkipped) {
  const rtl::TDateTime d = EncodeDate(2026, 3, 5);
  // Seconds are cut off, not rounded: 20:15:59 is read as 20:15. The short date 5.3.2026 and the
  // time 8:05 are accepted as well. An unknown flag word such as maybe falls back to the default,
  // but rue and e, which look like the remains of True and False, reject the whole timer.
  // Impossible values such as 31.02. or 24:15 are refused and not carried over into the next month
  // or day.
  const TParseRow rows[] = {
      {"News;1|One;05.03.2026;20:15:00;21:00:00;True;False", true, d, EncodeTime(20, 15, 0, 0), EncodeTime(21, 0, 0, 0)},
      {"News;1|One;05.03.2026;20:15:59;21:00:30;False;True", true, d, EncodeTime(20, 15, 0, 0), EncodeTime(21, 0, 0, 0),
       false, true},
      {"News;1|One;5.3.2026;8:05;9:10:20;;", true, d, EncodeTime(8, 5, 0, 0), EncodeTime(9, 10, 0, 0)},
      {"News;1|One;05.03.2026;20:15:00;21:00:00;TRUE;yes", true, d, EncodeTime(20, 15, 0, 0), EncodeTime(21, 0, 0, 0)},
      {"News;1|One;05.03.2026;20:15:00;21:00:00;maybe;0", true, d, EncodeTime(20, 15, 0, 0), EncodeTime(21, 0, 0, 0)},
      {"News;1|One;05.03.2026;20:15:00;21:00:00", true, d, EncodeTime(20, 15, 0, 0), EncodeTime(21, 0, 0, 0)},
      {"News;1|One;31.02.2026;20:15:00;21:00:00;True;False", false},
      {"News;1|One;05.03.2026;20:15:00;21:00:00;rue;False", false},
      {"News;1|One;05.03.2026;20:15:00;21:00:00;True;e", false},
      {"News;1|One;05.03.2026;24:15:00;21:00:00;True;False", false},
      {"News;1|One;tomorrow;20:15:00;21:00:00;True;False", false},
      {"News;1|One;05.03.2026;20-15;21:00:00;True;False", false},
      {"News", false},
      {"", false},
  };
  for (const auto& row : rows) {
    // Fresh for each row, so neither a field nor an error text can be left over from the row
    // before.
    TTimerFields f;
    std::string error;
    ASSERT_EQ(ParseTimerFields(row.value, f, error, GermanFormat()), row.ok) << row.value << ": " << error;
    if (!row.ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(f.Title, "News");
    EXPECT_EQ(f.Channel, "1|One");
    EXPECT_DOUBLE_EQ(f.Date, row.date) << row.value;
    // Times are fractions of a day, where sums can differ in the last bits; 1e-9 of a day is less
    // than a tenth of a millisecond.
    EXPECT_NEAR(f.Start, row.start, 1e-9) << row.value;
    EXPECT_NEAR(f.End, row.end, 1e-9) << row.value;
    EXPECT_EQ(f.Enabled, row.enabled) << row.value;
    EXPECT_EQ(f.Shutdown, row.shutdown) << row.value;
  }
}

TEST(TimerFields, WrittenInTheFilesOwnFormAndReadBackUnchanged) {
  const TTimerFields f{"Film", "536936705|Das Erste", EncodeDate(2026, 12, 31), EncodeTime(23, 30, 0, 0),
                       EncodeTime(0, 30, 0, 0), false, true};
  const std::string text = FormatTimerFields(f);
  EXPECT_EQ(text, "Film;536936705|Das Erste;31.12.2026;23:30:00;00:30:00;False;True");
  TTimerFields back;
  std::string error;
  // The format handed in has the month first, and 31.12.2026 would not fit it. Reading succeeds
  // because the file's own form is understood whatever the system format is.
  ASSERT_TRUE(ParseTimerFields(text, back, error, rtl::DateFormatFromPattern("%m/%d/%y")));
  EXPECT_EQ(FormatTimerFields(back), text);
}

TEST(TimerFields, AChannelNameWithSemicolonsKeepsItsTimer) {
  // The channel is the second of seven fields and may itself contain the separator. With a;b;c; in
  // the name the text has nine semicolons instead of six, and splitting from the left alone would
  // take b for the date.
  for (const char* name : {"536936705|Sport; Live", "536936705|a;b;c;", "536936705|;"}) {
    const TTimerFields f{"Match", name, EncodeDate(2026, 6, 1), EncodeTime(20, 0, 0, 0), EncodeTime(22, 0, 0, 0), true,
                         false};
    TTimerFields back;
    std::string error;
    ASSERT_TRUE(ParseTimerFields(FormatTimerFields(f), back, error, GermanFormat())) << name << ": " << error;
    EXPECT_EQ(back.Channel, name);
    EXPECT_EQ(back.Title, "Match");
    EXPECT_DOUBLE_EQ(back.Date, f.Date);
    EXPECT_NEAR(back.End, f.End, 1e-9);
  }
}

class TimerFileTest : public VCRFixture {
protected:
  std::string Path() { return core::GetConfigFile(kTimerFileName, false); }
  // Reads the raw bytes and not the parsed file, so comparisons also cover line ends and encoding.
  std::string FileText() {
    std::string text;
    rtl::ReadFileBytes(Path(), text);
    return text;
  }
  const rtl::TDateTime day_ = EncodeDate(2026, 3, 10);
};

TEST_F(TimerFileTest, SavedTimersComeBackWithTheirFieldsAndFlags) {
  AddTuner("a");
  StartRegistry();
  core::TBaseChannel* one = AddChannel({.name = "One", .sid = 1});
  core::TBaseChannel* two = AddChannel({.name = "Two", .sid = 2, .apid = 0x201});
  At(2026, 3, 10, 8, 0);
  // The semicolon would split the title into two fields, so it is dropped: the file and the
  // reloaded timer both say Semicolon.
  tVCREntry a = Entry("Semi;colon", *one, day_, 20, 15, 21, 45);
  a.Shutdown = true;
  Vcr().AddEntry(a);
  tVCREntry b = Entry("Night", *two, day_, 23, 30, 0, 30);
  b.Enabled = false;
  Vcr().AddEntry(b);
  ASSERT_TRUE(main_.PlayChannel(one, true));
  ASSERT_TRUE(Vcr().RecordNow());  // instant recordings are not saved
  ASSERT_TRUE(Vcr().SaveToFile());

  rtl::TMemIniFile ini(Path());
  EXPECT_EQ(ini.ReadSectionValues("VCR"),
            (std::vector<std::string>{"0=Semicolon;" + one->ChannelId() + ";10.03.2026;20:15:00;21:45:00;True;True",
                                      "1=Night;" + two->ChannelId() + ";10.03.2026;23:30:00;00:30:00;False;False"}));

  vcr_.reset();
  Vcr().LoadFromFile();
  ASSERT_EQ(Vcr().Count(), 2);
  TRecording* r = Vcr().GetItem(0);
  EXPECT_EQ(r->Title(), "Semicolon");
  EXPECT_EQ(r->GetChannel(), one);
  EXPECT_TRUE(r->Shutdown());
  EXPECT_TRUE(r->Planned());
  TRecording* n = Vcr().GetItem(1);
  EXPECT_FALSE(n->Enabled());
  EXPECT_EQ(rtl::FormatDateTime("dd.mm.yyyy hh:nn", n->EndDateTime()), "11.03.2026 00:30");

  // The second save keeps the first file as the .bak copy, other sections stay.
  rtl::WritePrivateProfileString("Other", "Key", "kept", Path());
  // Taken after the extra section was added, because the .bak copy must match the file as it stood
  // right before the save.
  const std::string before = FileText();
  ASSERT_TRUE(Vcr().SaveToFile());
  std::string bak;
  ASSERT_TRUE(rtl::ReadFileBytes(rtl::ChangeFileExt(Path(), ".bak"), bak));
  EXPECT_EQ(bak, before);
  EXPECT_EQ(rtl::TMemIniFile(Path()).ReadString("Other", "Key", ""), "kept");
}

TEST_F(TimerFileTest, ADamagedFileLoadsWhatItCanAndIsKeptAsideWhole) {
  core::TBaseChannel* one = AddChannel({.name = "One", .sid = 1});
  At(2026, 3, 10, 8, 0);
  const std::string id = one->ChannelId();
  // Loading goes by key number and ends at the first one missing. Entries 1 and 2 are skipped as
  // unreadable, 3 still loads, and 5 is not reached because there is no 4, which leaves two
  // timers.
  const std::string damaged = "[VCR]\r\n0=Good;" + id + ";10.03.2026;20:00:00;21:00:00;True;False\r\n" +
                              "1=Bad date;" + id + ";31.02.2026;20:00:00;21:00:00;True;False\r\n" +
                              "2=Bad flag;" + id + ";10.03.2026;20:00:00;21:00:00;rue;False\r\n" +
                              "3=Also good;" + id + ";10.03.2026;22:00:00;23:00:00;True;False\r\n" +
                              "5=After a gap;" + id + ";10.03.2026;23:00:00;23:30:00;True;False\r\n";
  rtl::WriteFileBytes(Path(), damaged);
  Vcr().LoadFromFile();
  ASSERT_EQ(Vcr().Count(), 2);
  EXPECT_EQ(Vcr().GetItem(0)->Title(), "Good");
  EXPECT_EQ(Vcr().GetItem(1)->Title(), "Also good");

  // This save writes just the two loaded timers, numbered anew as 0 and 1. The three lines that
  // did not load would be lost if the damaged file were not first copied to .bad.
  ASSERT_TRUE(Vcr().SaveToFile());
  std::string aside;
  ASSERT_TRUE(rtl::ReadFileBytes(Path() + ".bad", aside));
  EXPECT_EQ(aside, damaged);
  EXPECT_EQ(rtl::TMemIniFile(Path()).ReadSection("VCR"), (std::vector<std::string>{"0", "1"}));
  // Saved whole now: the next save keeps a .bak copy and sets nothing aside.
  ASSERT_TRUE(Vcr().SaveToFile());
  EXPECT_FALSE(rtl::FileExists(Path() + ".bad.1"));
  EXPECT_TRUE(rtl::FileExists(rtl::ChangeFileExt(Path(), ".bak")));
}

// A timer file a Windows editor saved as UTF-16 with a byte-order mark: the
// timers load, and saves keep the encoding, the other sections and the .bak.
TEST_F(TimerFileTest, AUtf16FileKeepsItsTimersAndItsEncoding) {
  core::TBaseChannel* one = AddChannel({.name = "Кино", .sid = 1});
  At(2026, 3, 10, 8, 0);
  const std::string id = one->ChannelId();
  const std::string text = "[Other]\r\nKey=kept\r\n\r\n[VCR]\r\n0=Фильм;" + id +
                           ";10.03.2026;20:00:00;21:00:00;True;False\r\n" + "1=Late;" + id +
                           ";10.03.2026;22:00:00;23:00:00;True;False\r\n\r\n";
  std::string utf16 = "\xFF\xFE";
  // Little-endian UTF-16, as the byte-order mark FF FE says: the low byte of each unit goes first.
  for (char16_t c : rtl::Utf8ToUtf16(text)) utf16 += std::string{char(c & 0xFF), char(c >> 8)};
  rtl::WriteFileBytes(Path(), utf16);
  Vcr().LoadFromFile();
  ASSERT_EQ(Vcr().Count(), 2);
  EXPECT_EQ(Vcr().GetItem(0)->Title(), "Фильм");
  EXPECT_EQ(Vcr().GetItem(0)->GetChannel(), one);
  ASSERT_TRUE(Vcr().SaveToFile());
  // The match is byte for byte, so the text above has to be laid out just as a save writes it,
  // including the blank line after each section.
  EXPECT_EQ(FileText(), utf16);
  ASSERT_TRUE(Vcr().SaveToFile());
  EXPECT_EQ(FileText(), utf16);
  std::string bak;
  ASSERT_TRUE(rtl::ReadFileBytes(rtl::ChangeFileExt(Path(), ".bak"), bak));
  EXPECT_EQ(bak, utf16);
  EXPECT_FALSE(rtl::FileExists(Path() + ".bad"));
}

// The damages a disk or an editor does to recordings.ini, each followed by a
// load and two saves: every line of the good file that the damaged one still
// held is afterwards in recordings.ini, its .bak or the copy set aside.
TEST_F(TimerFileTest, DamagedFilesLoseNoGoodLine) {
  core::TBaseChannel* one = AddChannel({.name = "One", .sid = 1});
  At(2026, 3, 10, 8, 0);
  const std::string id = one->ChannelId();
  const std::string good = "[Other]\r\nKey=kept\r\n\r\n[VCR]\r\n0=News;" + id +
                           ";10.03.2026;20:00:00;21:00:00;True;False\r\n1=Film;" + id +
                           ";10.03.2026;22:00:00;23:30:00;False;True\r\n2=Late;" + id +
                           ";11.03.2026;01:00:00;02:00:00;True;False\r\n\r\n";
  // Parsing through TMemIniFile brings UTF-8 and UTF-16 files to the same text, so their lines can
  // be compared. A multiset keeps count of equal lines.
  auto linesOf = [](const std::string& bytes) {
    rtl::TMemIniFile doc;
    doc.SetFileBytes(bytes);
    std::multiset<std::string> lines;
    const std::string text = doc.GetText();
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find("\r\n", at);
      // Section headers carry no data of their own: an emptied [VCR] may go.
      if (end > at && text[at] != '[') lines.insert(text.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  };
  std::vector<std::pair<std::string, std::string>> damages;
  // Every 23rd byte is hit in three ways: one bit flipped, up to eight bytes zeroed, or the file
  // cut off there. At 0 the flip turns the opening bracket (0x5B) into an underscore (0x5F), which
  // spoils the [Other] header, and the cut leaves an empty file.
  for (size_t at = 0; at < good.size(); at += 23) {
    std::string f = good, z = good;
    f[at] = char(f[at] ^ 0x04);
    for (size_t i = at; i < at + 8 && i < z.size(); ++i) z[i] = 0;
    damages.emplace_back("flip at " + std::to_string(at), f);
    damages.emplace_back("zeros at " + std::to_string(at), z);
    damages.emplace_back("cut at " + std::to_string(at), good.substr(0, at));
  }
  std::string utf16 = "\xFF\xFE";
  for (char16_t c : rtl::Utf8ToUtf16(good)) utf16 += std::string{char(c & 0xFF), char(c >> 8)};
  damages.emplace_back("UTF-16LE", utf16);
  const std::string folder = rtl::ExtractFilePath(Path());
  for (const auto& [what, bytes] : damages) {
    SCOPED_TRACE(what);
    // Copies left by the previous case hold the same good lines and would hide a loss in this one.
    for (const std::string& name : rtl::FindFiles(folder, "recordings.*")) rtl::DeleteFile(folder + name);
    rtl::WriteFileBytes(Path(), bytes);
    vcr_.reset();
    Vcr().LoadFromFile();
    // Two saves, because the second replaces the .bak copy: a line that survived just there after
    // the first save would now be gone.
    Vcr().SaveToFile();
    Vcr().SaveToFile();
    std::multiset<std::string> have;
    for (const std::string& name : rtl::FindFiles(folder, "recordings.*")) {
      std::string text;
      rtl::ReadFileBytes(folder + name, text);
      for (const std::string& l : linesOf(text)) have.insert(l);
    }
    std::multiset<std::string> damaged = linesOf(bytes);
    for (const std::string& line : linesOf(good)) {
      // Only lines still whole in the damaged file are owed. Each match is erased, so a line that
      // occurs twice in the good file must also occur twice here to be asked for again.
      auto d = damaged.find(line);
      if (d == damaged.end()) continue;  // the damage took this line
      damaged.erase(d);
      EXPECT_NE(have.find(line), have.end()) << "lost: " << line;
    }
  }
}

TEST_F(TimerFileTest, AReadOnlyFileIsNotWrittenAndTheUserIsTold) {
  // Root is not bound by permission bits, so the save would succeed and the test would fail for no
  // good reason.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
  core::TBaseChannel* one = AddChannel({.name = "One", .sid = 1});
  At(2026, 3, 10, 8, 0);
  Vcr().AddEntry(Entry("News", *one, day_, 20, 0, 21, 0));
  rtl::WriteFileBytes(Path(), "[VCR]\r\n");
  std::filesystem::permissions(Path(), std::filesystem::perms::owner_read);
  EXPECT_FALSE(Vcr().SaveToFile());
  EXPECT_EQ(main_.messages, std::vector<std::string>{"Message: Timer file readonly!"});
  EXPECT_EQ(FileText(), "[VCR]\r\n");
}

}  // namespace
}  // namespace streamengine::test
