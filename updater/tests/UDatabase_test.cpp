// update.db under damage: whatever happens to the file, the load and the save
// at exit together never lose a byte of it, and a failed save leaves the old
// file and no temporary one.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/ULog.h"
#include "core/tests/ConfigFixture.h"
#include "platform/rtl/Files.h"
#include "testing/FaultyFileSystem.h"
#include "updater/UDatabase.h"

using namespace updater;

namespace {

const std::vector<TDatabaseEntry> kGood = {
    {"2026-01-10", "http://updates.example/a/core.zip"},
    {"2026-02-01", "http://updates.example/skins/blue.skin"},
    {"", "http://updates.example/logos.zip?v=2"},
    {"2026-03-15", "http://updates.example/caf\u00e9/menu.lng"},
    {"2026-12-01", "http://updates.example/a/core.zip"},
};

class DatabaseFile : public ConfigFixture {
protected:
  DatabaseFile() {
    Start("[Mode]\r\nUserMode=0\r\n");
    file = Prog() + "update.db";
  }
  ~DatabaseFile() override { core::FreeLog(); }

  // Every file in the folder that a load set aside.
  std::vector<std::string> AsideFiles() const {
    std::vector<std::string> out;
    for (const std::string& name : rtl::FindFiles(Prog(), "update.db.bad*")) out.push_back(Prog() + name);
    return out;
  }
  std::string Read(const std::string& path) const {
    std::string bytes;
    rtl::ReadFileBytes(path, bytes);
    return bytes;
  }
  std::string ErrorLog() const { return Read(Prog() + "osderror.log"); }

  std::string file;
};

}  // namespace

TEST_F(DatabaseFile, BytesOnFileAndACutRecord) {
  ASSERT_TRUE(SaveDatabase(file, {{"2026", "http://h/\u00e9"}, {"", "u"}}));
  EXPECT_EQ(Read(file), std::string("\x04\x00" "2026\x0A\x00http://h/\xE9\x00\x00\x01\x00u", 23));
  const std::string cut("\x01\x00" "a\x01\x00" "b\x05\x00" "ab", 10);
  rtl::WriteFileBytes(file, cut);
  std::vector<TDatabaseEntry> entries;
  EXPECT_EQ(LoadDatabase(file, entries), TDatabaseLoad::Damaged);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Published, "a");
  EXPECT_EQ(Read(file + ".bad"), cut);
  EXPECT_FALSE(rtl::FileExists(file));
  EXPECT_NE(ErrorLog().find(file + ": damaged at byte 6 of 10"), std::string::npos) << ErrorLog();
  EXPECT_EQ(LoadDatabase(Prog() + "none.db", entries), TDatabaseLoad::Absent);
}

// The load at start-up, one install, the save at exit, for each damage: the
// damaged bytes are still on disk whole (as update.db itself, or set aside),
// and what is written back reads as whole, sound records holding every record
// read before the damage, byte for byte, and the new one.
TEST_F(DatabaseFile, NoDamageLosesAGoodByte) {
  const std::string good = DatabaseBytes(kGood);
  struct Case {
    std::string what;
    std::string bytes;
  };
  std::vector<Case> cases;
  for (size_t n = 1; n < good.size(); ++n) cases.push_back({"cut to " + std::to_string(n), good.substr(0, n)});
  for (size_t i = 0; i < good.size(); ++i) {
    const uint8_t masks[] = {0x01, 0x80, 0xFF};
    std::string b = good;
    b[i] = char(uint8_t(b[i]) ^ masks[i % 3]);
    cases.push_back({"byte " + std::to_string(i) + " ^ " + std::to_string(masks[i % 3]), b});
  }
  for (size_t at = 0; at + 8 <= good.size(); at += 5)
    cases.push_back({"zeros at " + std::to_string(at), good.substr(0, at) + std::string(8, '\0') + good.substr(at + 8)});
  cases.push_back({"empty", ""});

  int setAside = 0, n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& f : AsideFiles()) std::filesystem::remove(f);
    ASSERT_TRUE(rtl::WriteFileBytes(file, c.bytes));

    std::vector<TDatabaseEntry> db;
    const TDatabaseLoad load = LoadDatabase(file, db);
    ASSERT_TRUE(load == TDatabaseLoad::Loaded || load == TDatabaseLoad::Damaged);
    const std::string kept = DatabaseBytes(db);
    if (load == TDatabaseLoad::Loaded) {
      EXPECT_EQ(kept, c.bytes) << "read as whole: written back byte for byte";
      EXPECT_TRUE(AsideFiles().empty());
    } else {
      ++setAside;
      EXPECT_FALSE(rtl::FileExists(file));
      ASSERT_EQ(AsideFiles().size(), 1u);
      EXPECT_EQ(Read(AsideFiles()[0]), c.bytes);
      EXPECT_EQ(c.bytes.substr(0, kept.size()), kept) << "the records before the damage, as they were";
    }
    // The save at exit itself, for a sample (each one syncs the disk).
    if (n++ % 16 != 0) continue;
    db.push_back({"2027-01-01", "http://updates.example/new.zip"});
    ASSERT_TRUE(SaveDatabase(file, db));
    const std::string now = Read(file);
    EXPECT_EQ(now.substr(0, kept.size()), kept);
    std::vector<TDatabaseEntry> again;
    EXPECT_EQ(ParseDatabase(now, again), now.size());
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again.back().URL, "http://updates.example/new.zip");
  }
  // Every cut inside a record and every zeroed block is caught; a flip may
  // only pass as another sound text, which is kept as it is.
  EXPECT_GT(setAside, int(good.size()));
}

TEST_F(DatabaseFile, SetAsideNeverReplacesEarlierOnes) {
  rtl::WriteFileBytes(file + ".bad", "first");
  rtl::WriteFileBytes(file + ".bad.1", "second");
  rtl::WriteFileBytes(file, std::string("\x05\x00" "ab", 4));
  std::vector<TDatabaseEntry> db;
  EXPECT_EQ(LoadDatabase(file, db), TDatabaseLoad::Damaged);
  EXPECT_EQ(Read(file + ".bad"), "first");
  EXPECT_EQ(Read(file + ".bad.1"), "second");
  EXPECT_EQ(Read(file + ".bad.2"), std::string("\x05\x00" "ab", 4));
}

TEST_F(DatabaseFile, AFolderInItsPlaceIsLeftAlone) {
  std::filesystem::create_directories(file + "/inner");
  rtl::WriteFileBytes(file + "/inner/x", "x");
  std::vector<TDatabaseEntry> db;
  EXPECT_EQ(LoadDatabase(file, db), TDatabaseLoad::Unreadable);
  EXPECT_TRUE(db.empty());
  EXPECT_TRUE(rtl::FileExists(file + "/inner/x"));
  EXPECT_NE(ErrorLog().find(file + ": cannot be read"), std::string::npos) << ErrorLog();
}

TEST_F(DatabaseFile, AFailedSaveKeepsTheOldFileAndLogsOnce) {
  const std::string old = DatabaseBytes(kGood);
  ASSERT_TRUE(rtl::WriteFileBytes(file, old));
  std::vector<TDatabaseEntry> db = kGood;
  db.push_back({"2027-01-01", "http://updates.example/new.zip"});
  testing_support::FaultyFileSystem disk;
  disk.SetCapacity(int64_t(old.size()));  // the new file does not fit
  EXPECT_FALSE(SaveDatabase(file, db, disk));
  EXPECT_EQ(Read(file), old);
  EXPECT_EQ(rtl::FindFiles(Prog(), "update.db*"), std::vector<std::string>{"update.db"}) << "no temporary file left";
  const std::string log = ErrorLog();
  const size_t at = log.find("update.db not saved: Cannot write " + file + ": " + rtl::ErrorText(ENOSPC));
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find("not saved", at + 20), std::string::npos) << "logged once";
}
