/*
 * Exercises the file helpers in a temporary folder per test and checks both what a call reports
 * and what is on disk afterwards, above all that a refused or failed call leaves existing files
 * alone. Permission bits, a file size limit and back-dated timestamps bring about conditions that
 * are otherwise hard to get. The order within a test matters, as later steps use files the earlier
 * ones left.
 */
#include "platform/rtl/Files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <ctime>
#include <unistd.h>

#include "testing/FileSizeLimit.h"
#include "testing/TempDir.h"

using namespace rtl;

// Root ignores permission bits, so checks that rely on a write being refused hold only for other
// users.
static bool CanBeDeniedWrites() { return geteuid() != 0; }

TEST(Files, ExistenceAndFolders) {
  testing_support::TempDir dir;
  dir.write("f.txt", "abc");
  EXPECT_TRUE(FileExists(dir.file("f.txt")));
  EXPECT_FALSE(FileExists(dir.str()));
  EXPECT_TRUE(DirectoryExists(dir.str()));
  EXPECT_FALSE(DirectoryExists(dir.file("f.txt")));
  EXPECT_EQ(FileSize(dir.file("f.txt")), 3);
  EXPECT_EQ(FileSize(dir.file("none")), -1);
  EXPECT_TRUE(ForceDirectories(dir.file("a/b/c/")));
  EXPECT_TRUE(DirectoryExists(dir.file("a/b/c")));
  // An existing folder counts as success for ForceDirectories, while CreateDir further down
  // reports it as a failure.
  EXPECT_TRUE(ForceDirectories(dir.file("a/b")));
  EXPECT_FALSE(ForceDirectories(dir.file("f.txt/sub")));
  EXPECT_FALSE(CreateDir(dir.file("a")));
  EXPECT_FALSE(IsReadOnly(dir.file("f.txt")));
  chmod(dir.file("f.txt").c_str(), 0444);
  if (CanBeDeniedWrites()) {
    EXPECT_TRUE(IsReadOnly(dir.file("f.txt")));
  }
}

TEST(Files, CopyRenameReplace) {
  testing_support::TempDir dir;
  dir.write("a", "one");
  dir.write("b", "two");
  // Opening one file as source and target could truncate it before it is read, so this must be
  // refused.
  EXPECT_FALSE(CopyFile(dir.file("a"), dir.file("a")));
  EXPECT_FALSE(CopyFile(dir.file("a"), dir.file("b"), true));
  EXPECT_EQ(dir.read("b"), "two");
  EXPECT_TRUE(CopyFile(dir.file("a"), dir.file("c")));
  EXPECT_EQ(dir.read("c"), "one");
  EXPECT_FALSE(CopyFile(dir.file("none"), dir.file("d")));
  // Rename never overwrites; replace does.
  EXPECT_FALSE(RenameFile(dir.file("a"), dir.file("b")));
  EXPECT_EQ(dir.read("b"), "two");
  EXPECT_TRUE(RenameFile(dir.file("a"), dir.file("e")));
  EXPECT_FALSE(FileExists(dir.file("a")));
  EXPECT_TRUE(ReplaceFile(dir.file("e"), dir.file("b")));
  EXPECT_EQ(dir.read("b"), "one");
  EXPECT_TRUE(DeleteFile(dir.file("b")));
  EXPECT_FALSE(DeleteFile(dir.file("b")));
}

TEST(Files, WildcardListing) {
  testing_support::TempDir dir;
  for (const char* n : {"b.ini", "A.INI", "c.ini.bak", "astra.ini", "x", "hot bird.ini"}) dir.write(n, "");
  ForceDirectories(dir.file("sub.ini"));
  // Matching ignores case and covers the whole name, so A.INI is listed and c.ini.bak is not;
  // folders appear only when they are asked for.
  EXPECT_EQ(FindFiles(dir.str(), "*.ini"), (std::vector<std::string>{"A.INI", "astra.ini", "b.ini", "hot bird.ini"}));
  EXPECT_EQ(FindFiles(dir.str(), "?.ini"), (std::vector<std::string>{"A.INI", "b.ini"}));
  EXPECT_EQ(FindFiles(dir.str(), "*.*").size(), 6u);  // "x" too, as on Windows
  EXPECT_EQ(FindFiles(dir.str(), "*.ini", FindKind::Directories), (std::vector<std::string>{"sub.ini"}));
  EXPECT_TRUE(FindFiles(dir.file("missing"), "*").empty());
  struct Case { const char* name; const char* mask; bool match; };
  // The last row needs backtracking: the star first tries abc, fails at c, and must go on to the
  // later abd.
  const Case cases[] = {{"abc", "a*c", true}, {"abc", "a*b", false}, {"aXbXc", "a*b*c", true}, {"", "*", true},
                        {"a", "?", true},     {"", "?", false},      {"ABC", "*b*", true},    {"abcabd", "*abd", true}};
  for (const auto& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " " << c.mask;
}

TEST(Files, AtomicWriteReplacesWholeOrNothing) {
  testing_support::TempDir dir;
  const std::string path = dir.file("s/channels.dat");
  ForceDirectories(dir.file("s"));
  ASSERT_TRUE(AtomicWriteFile(path, "first"));
  // 0640 differs from the mode a new file would usually get, so a replacement that did not carry
  // the mode over would show.
  chmod(path.c_str(), 0640);
  ASSERT_TRUE(AtomicWriteFile(path, "second"));
  EXPECT_EQ(dir.read("s/channels.dat"), "second");
  struct stat st;
  stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file's mode is kept
  {
    // The inner block ends the limit before the steps below write again.
    testing_support::FileSizeLimit full(4);  // the new content does not fit
    EXPECT_FALSE(AtomicWriteFile(path, "third and longer"));
  }
  EXPECT_EQ(dir.read("s/channels.dat"), "second");
  if (CanBeDeniedWrites()) {
    chmod(dir.file("s").c_str(), 0555);  // no temp file can be made
    EXPECT_FALSE(AtomicWriteFile(path, "third"));
    chmod(dir.file("s").c_str(), 0755);
    EXPECT_EQ(dir.read("s/channels.dat"), "second");
  }
  EXPECT_EQ(FindFiles(dir.file("s"), "*"), (std::vector<std::string>{"channels.dat"}));  // no leftovers
  EXPECT_FALSE(AtomicWriteFile(dir.file("nofolder/x"), "y"));
}

TEST(Files, ReadWriteBytes) {
  testing_support::TempDir dir;
  // The explicit length 4 keeps the embedded NUL, at which a plain C string would end.
  const std::string data("a\0b\xFF", 4);
  ASSERT_TRUE(WriteFileBytes(dir.file("bin"), data));
  std::string back;
  ASSERT_TRUE(ReadFileBytes(dir.file("bin"), back));
  EXPECT_EQ(back, data);
  // back still holds the earlier bytes here; the failed read has to clear it.
  EXPECT_FALSE(ReadFileBytes(dir.file("none"), back));
  EXPECT_TRUE(back.empty());
}

TEST(Files, ReadBytesOfEverySizeAndOfFilesWithoutASize) {
  testing_support::TempDir dir;
  // Sizes on both sides of 64 KiB would expose an off-by-one at a buffer boundary of that size.
  for (size_t n : {size_t(0), size_t(1), size_t(65535), size_t(65536), size_t(65537), size_t(300001)}) {
    std::string data(n, '\0');
    // The i / 251 term shifts the pattern as it goes on: i * 7 alone repeats every 256 bytes, so a
    // swapped or repeated block could go unnoticed.
    for (size_t i = 0; i < n; ++i) data[i] = char(i * 7 + i / 251);
    ASSERT_TRUE(WriteFileBytes(dir.file("f"), data));
    std::string back = "stale";
    ASSERT_TRUE(ReadFileBytes(dir.file("f"), back)) << n;
    EXPECT_EQ(back, data) << n;
  }
  // /proc files report size 0 but have content.
  std::string status;
  ASSERT_TRUE(ReadFileBytes("/proc/self/status", status));
  EXPECT_NE(status.find("Name:"), std::string::npos);
  std::string dirBytes = "x";
  EXPECT_FALSE(ReadFileBytes(dir.file(""), dirBytes));  // a folder is not a file
  EXPECT_TRUE(dirBytes.empty());
}

TEST(Files, StreamWith64BitPositions) {
  testing_support::TempDir dir;
  TFileStream f;
  EXPECT_FALSE(f.Open(dir.file("none"), TFileStream::fmOpenRead));
  EXPECT_FALSE(f.Open(dir.str(), TFileStream::fmOpenRead));
  ASSERT_TRUE(f.Open(dir.file("big"), TFileStream::fmCreate));
  // A position cut to 32 bits would come back as 10, so the comparisons below would fail.
  const int64_t far = (int64_t(1) << 32) + 10;  // sparse, past 4 GiB
  EXPECT_EQ(f.Seek(far, TFileStream::soBeginning), far);
  EXPECT_EQ(f.Write("xyz"), 3u);
  EXPECT_EQ(f.Size(), far + 3);
  EXPECT_EQ(f.Seek(-3, TFileStream::soEnd), far);
  char buf[8] = {};
  EXPECT_EQ(f.Read(buf, sizeof buf), 3u);
  EXPECT_EQ(std::string(buf, 3), "xyz");
  EXPECT_TRUE(f.SetSize(5));
  EXPECT_EQ(f.Size(), 5);
  EXPECT_EQ(f.Seek(0, TFileStream::soBeginning), 0);
  EXPECT_EQ(f.Read(buf, sizeof buf), 5u);
  TFileStream moved = std::move(f);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_TRUE(moved.IsOpen());
  moved.Close();
  TFileStream keep;
  // fmOpenOrCreate must keep what is there: the size is still the 5 set above.
  ASSERT_TRUE(keep.Open(dir.file("big"), TFileStream::fmOpenOrCreate));
  EXPECT_EQ(keep.Size(), 5);
}

TEST(Files, SetAsideNumbersOnAndNeverReplacesACopy) {
  testing_support::TempDir dir;
  const std::string path = dir.file("epg.dat");
  // More than any old limit: every copy stays, the first under .bad.
  for (int i = 0; i < 8; ++i) {
    dir.write("epg.dat", "copy" + std::to_string(i));
    // Names run .bad, .bad.1 and so on up to .bad.7 for the eight copies.
    const std::string name = path + ".bad" + (i ? "." + std::to_string(i) : std::string());
    EXPECT_EQ(SetFileAside(path), name);
    EXPECT_FALSE(FileExists(path));
  }
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(dir.read("epg.dat.bad" + (i ? "." + std::to_string(i) : std::string())), "copy" + std::to_string(i));
  // A gap is filled, a later number is left as it is.
  ASSERT_EQ(::unlink((path + ".bad.3").c_str()), 0);
  dir.write("epg.dat", "refill");
  EXPECT_EQ(SetFileAside(path), path + ".bad.3");
  EXPECT_EQ(dir.read("epg.dat.bad.3"), "refill");
  EXPECT_EQ(dir.read("epg.dat.bad.7"), "copy7");
  // A folder of that name is a taken name too.
  ASSERT_EQ(::mkdir((path + ".bad.8").c_str(), 0755), 0);
  dir.write("epg.dat", "past the folder");
  EXPECT_EQ(SetFileAside(path), path + ".bad.9");
  // With no file to move the result is an empty name, and no .bad file is left.
  EXPECT_EQ(SetFileAside(dir.file("missing.dat")), "");
  EXPECT_FALSE(FileExists(dir.file("missing.dat.bad")));
}

TEST(Files, StaleTempFilesOfOursAreRemoved) {
  testing_support::TempDir dir;
  // A name of ours ends in .tmp and exactly eight hex digits; the last two have one character too
  // many and one digit too few, and the third matches but stays young.
  const char* names[] = {"channels.dat.tmp0123abcd", "epg.dat.tmpDEADBEEF", "fresh.ini.tmp00000001",
                         "user.tmp", "notes.tmp0123abcdx", "a.tmp0123abc"};
  for (const char* n : names) dir.write(n, "x");
  // 7200 seconds back is two hours; files 0 and 1 qualify by name and age, user.tmp by age alone.
  const time_t old = ::time(nullptr) - 7200;
  for (int i = 0; i < 2; ++i) {
    const timespec times[2] = {{old, 0}, {old, 0}};
    ::utimensat(AT_FDCWD, dir.file(names[i]).c_str(), times, 0);
  }
  ::utimensat(AT_FDCWD, dir.file("user.tmp").c_str(), std::array<timespec, 2>{{{old, 0}, {old, 0}}}.data(), 0);
  EXPECT_EQ(RemoveStaleTempFiles(dir.path()), 2);
  EXPECT_FALSE(FileExists(dir.file(names[0])));
  EXPECT_FALSE(FileExists(dir.file(names[1])));
  for (int i = 2; i < 6; ++i) EXPECT_TRUE(FileExists(dir.file(names[i]))) << names[i];  // young, or not ours
}
