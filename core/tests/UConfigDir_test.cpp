/*
 * Checks where the program keeps its configuration: a shared folder, a user folder or the program
 * folder, as chosen by UserMode.ini. Each test lays out files first and then calls Start, which
 * reads the mode; GetConfigFolder makes the chosen folder on demand, and GetConfigFile builds on
 * it and may seed it with default files. Whenever the chosen folder cannot be used, the answer
 * falls back to the program folder. The last test covers the removal of old temporary files.
 */
#include "core/UConfigDir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ConfigFixture.h"
#include "platform/rtl/Files.h"

using namespace core;

namespace {
// Keeps the nine permission bits and gives 0 when the path cannot be read, a value no test here
// expects.
unsigned ModeBits(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}
}  // namespace

using ConfigDir = ConfigFixture;

TEST_F(ConfigDir, DefaultIsCommonFolderMadeShared) {
  Start();
  EXPECT_EQ(UserMode(), 2);
  EXPECT_EQ(ConfigRoot(), "Yelk/Orvanta/");
  // Under this mask a plain mkdir with 0775 would give 0700, so the bits have to be set apart from
  // the creation.
  const mode_t old = umask(077);  // the shared bits must not depend on the umask
  EXPECT_EQ(GetConfigFolder(), Common() + "Yelk/Orvanta/");
  umask(old);
  EXPECT_EQ(ModeBits(Common() + "Yelk"), 0775u);
  EXPECT_EQ(ModeBits(Common() + "Yelk/Orvanta"), 0775u);  // inherits its parent's bits
  EXPECT_EQ(GetConfigFolder(), Common() + "Yelk/Orvanta/");  // second call finds it
}

TEST_F(ConfigDir, ParentFolderIniIsUsedAndUserModeGivesUserFolder) {
  // Written one level above the program folder, which has no ini of its own here.
  Start("[Mode]\r\nUserMode=1\r\n", "UserMode.ini");
  EXPECT_EQ(UserMode(), 1);
  // Gives the parent known bits, so that the check below can recognize them in the new folder.
  chmod(User().c_str(), 0700);
  EXPECT_EQ(GetConfigFolder(), User() + "Yelk/Orvanta/");
  EXPECT_EQ(ModeBits(User() + "Yelk"), 0700u);  // no shared entry: like its parent
  EXPECT_FALSE(rtl::DirectoryExists(Common() + "Yelk"));
}

TEST_F(ConfigDir, ProgramFolderIniWinsOverParent) {
  // The two files disagree on purpose, 1 here and 0 in the program folder, so the mode read tells
  // which file was used.
  dir_.write("install/UserMode.ini", "[Mode]\r\nUserMode=1\r\n");
  Start("[Mode]\r\nUserMode=0\r\n");
  EXPECT_EQ(UserMode(), 0);
}

TEST_F(ConfigDir, ProgramFolderModesTouchNothing) {
  // Mode 0, a number out of range, a value that is no number, and an empty Root in either of the
  // other modes all end in the program folder.
  const char* inis[] = {"[Mode]\r\nUserMode=0\r\n", "[Mode]\r\nUserMode=3\r\n", "[Mode]\r\nUserMode=x\r\n",
                        "[Mode]\r\nUserMode=2\r\nRoot=\r\n", "[Mode]\r\nUserMode=1\r\nRoot=\r\n"};
  dir_.write("install/prog/Transponders/astra.ini", "[a]");
  for (const char* ini : inis) {
    SCOPED_TRACE(ini);
    Start(ini);
    EXPECT_EQ(GetConfigFolder(), Prog());
    EXPECT_EQ(GetConfigFile("Transponders\\*.ini", true), Prog() + "Transponders/*.ini");
    EXPECT_EQ(GetConfigFile("Sub\\x.ini", true), Prog() + "Sub/x.ini");
    // The separators are converted, but in the program folder no subfolder is created, even with
    // defaults requested.
    EXPECT_FALSE(rtl::DirectoryExists(Prog() + "Sub"));
    // The .keep file from the fixture is still the only entry, so neither data folder was touched.
    EXPECT_EQ(rtl::FindFiles(Common(), "*", rtl::FindKind::Both), std::vector<std::string>{".keep"});
    EXPECT_EQ(rtl::FindFiles(User(), "*", rtl::FindKind::Both), std::vector<std::string>{".keep"});
  }
}

// A failed lookup or mode 0 must not make "Yelk/Orvanta" below the current folder.
TEST_F(ConfigDir, NothingIsMadeInTheCurrentFolder) {
  // getcwd allocates the buffer itself when given null, so it is freed at the end, after the old
  // folder has been restored.
  char* cwd = getcwd(nullptr, 0);
  ASSERT_TRUE(rtl::ForceDirectories(dir_.file("cwd")));
  ASSERT_EQ(chdir(dir_.file("cwd").c_str()), 0);
  {
    // An empty value stands for a failed lookup of the common folder.
    testing_support::ScopedEnv failing("ORVANTA_COMMON_APPDATA", "");
    Start();
    EXPECT_EQ(GetConfigFolder(), Prog());
    EXPECT_EQ(GetConfigFile("Transponders\\*.ini", true), Prog() + "Transponders/*.ini");
  }
  Start("[Mode]\r\nUserMode=0\r\n");
  EXPECT_EQ(GetConfigFolder(), Prog());
  EXPECT_TRUE(rtl::FindFiles(".", "*", rtl::FindKind::Both).empty());
  // An empty base joined with a separator would have led to the root of the file system.
  EXPECT_FALSE(rtl::DirectoryExists("/Yelk"));
  ASSERT_EQ(chdir(cwd), 0);
  free(cwd);
}

TEST_F(ConfigDir, RootWithoutTrailingBackslash) {
  // There is no UserMode key, so the default mode applies and the common folder is used; the root
  // gets forward slashes and a closing one.
  Start("[Mode]\r\nRoot=A\\B\r\n");
  EXPECT_EQ(ConfigRoot(), "A/B/");
  EXPECT_EQ(GetConfigFolder(), Common() + "A/B/");
}

TEST_F(ConfigDir, ExistingCompanyFolderGivesProductFolderItsBits) {
  ASSERT_TRUE(rtl::CreateDir(Common() + "Yelk", 0700));
  // 0710 differs from the shared default 0775, so finding it on the product folder proves that it
  // came from the parent. chmod sets it exactly, whatever the umask.
  chmod((Common() + "Yelk").c_str(), 0710);
  Start();
  EXPECT_EQ(GetConfigFolder(), Common() + "Yelk/Orvanta/");
  EXPECT_EQ(ModeBits(Common() + "Yelk"), 0710u);
  EXPECT_EQ(ModeBits(Common() + "Yelk/Orvanta"), 0710u);
}

TEST_F(ConfigDir, FolderThatCannotBeMadeFallsBackToProgramFolder) {
  // A file of that name keeps the folder from being created.
  dir_.write("common/Yelk", "a file where the folder should be");
  Start();
  EXPECT_EQ(GetConfigFolder(), Prog());
  EXPECT_EQ(GetConfigFile("dvboptions.ini", true), Prog() + "dvboptions.ini");
}

TEST_F(ConfigDir, ConfigFileSeedsMatchingDefaults) {
  dir_.write("install/prog/Transponders/astra.ini", "[astra]");
  dir_.write("install/prog/Transponders/hotbird.INI", "[hotbird]");
  dir_.write("install/prog/Transponders/readme.txt", "no");
  Start();
  const std::string cfg = Common() + "Yelk/Orvanta/";
  EXPECT_EQ(GetConfigFile("Transponders\\*.ini", true), cfg + "Transponders/*.ini");
  // The pattern ignores letter case, so hotbird.INI is copied under its own spelling, while
  // readme.txt does not match.
  EXPECT_EQ(rtl::FindFiles(cfg + "Transponders", "*"), (std::vector<std::string>{"astra.ini", "hotbird.INI"}));
  EXPECT_EQ(ModeBits(cfg + "Transponders"), 0775u);  // like the shared folder above it
  EXPECT_EQ(dir_.read("common/Yelk/Orvanta/Transponders/astra.ini"), "[astra]");
  // Once something matches, nothing is copied again.
  dir_.write("install/prog/Transponders/new.ini", "[new]");
  // Called for its effect on the folder alone; the files seeded above already match the pattern.
  GetConfigFile("Transponders\\*.ini", true);
  EXPECT_FALSE(rtl::FileExists(cfg + "Transponders/new.ini"));
}

TEST_F(ConfigDir, ConfigFileWithoutDefaultCopiesNothing) {
  dir_.write("install/prog/epg.dat", "old");
  Start();
  EXPECT_EQ(GetConfigFile("epg.dat", false), Common() + "Yelk/Orvanta/epg.dat");
  EXPECT_FALSE(rtl::FileExists(Common() + "Yelk/Orvanta/epg.dat"));
  // No default matches here, yet the subfolder is made, so the caller can write the file at the
  // returned path.
  EXPECT_EQ(GetConfigFile("Logos\\none.png", true), Common() + "Yelk/Orvanta/Logos/none.png");
  EXPECT_TRUE(rtl::DirectoryExists(Common() + "Yelk/Orvanta/Logos"));
}

TEST_F(ConfigDir, FailedSeedCopyAnswersWithProgramFolder) {
  dir_.write("install/prog/Transponders/astra.ini", "[astra]");
  dir_.write("install/prog/Transponders/hotbird.ini", "[hotbird]");
  Start();
  // A folder in the way of the first copy makes it fail.
  ASSERT_TRUE(rtl::ForceDirectories(Common() + "Yelk/Orvanta/Transponders/astra.ini"));
  // A folder named astra.ini does not count as a match, so seeding starts, fails on that name and
  // sends the caller to the program folder.
  EXPECT_EQ(GetConfigFile("Transponders\\*.ini", true), Prog() + "Transponders/*.ini");
  EXPECT_FALSE(rtl::FileExists(Common() + "Yelk/Orvanta/Transponders/hotbird.ini"));  // no further copies
}

TEST_F(ConfigDir, CopyFileContents) {
  dir_.write("a", std::string(10000, 'x'));
  EXPECT_FALSE(CopyFileContents(dir_.file("a"), dir_.file("a")));
  EXPECT_FALSE(CopyFileContents(dir_.file("missing"), dir_.file("b")));
  EXPECT_FALSE(CopyFileContents(dir_.file("a"), dir_.file("nofolder/b")));
  EXPECT_TRUE(CopyFileContents(dir_.file("a"), dir_.file("b")));
  // Also shows that the refused copy of the file onto itself left its content whole.
  EXPECT_EQ(dir_.read("b"), std::string(10000, 'x'));
}

TEST(ConfigDirFloat, StrToFloatInvariant) {
  struct Case { const char* text; double value; };
  // One comma or one point is taken as the decimal sign, and there are no thousands separators:
  // "1,000.5" has both and gives the fallback -1. The valid values are exact in binary, so they
  // can be compared with EXPECT_EQ.
  const Case cases[] = {{"51.5", 51.5}, {"51,5", 51.5}, {"-0,25", -0.25}, {"13", 13},
                        {"", -1}, {"abc", -1}, {"1,000.5", -1}, {"1.2.3", -1}, {"1,2,3", -1}};
  for (const auto& c : cases) EXPECT_EQ(StrToFloatInvariant(c.text, -1), c.value) << c.text;
}

TEST(ConfigDirStartup, DllSearchPathIsNotAvailable) { EXPECT_FALSE(SetDllSearchPath("")); }

// Every kind of temporary file the saves leave when cut short goes, once it is
// old; young ones and files of other names stay.
TEST_F(ConfigDir, StaleTemporaryFilesOfEverySaveAreRemoved) {
  // Mode 0 makes the program folder the configuration folder, which is where the files below are
  // written.
  Start("[Mode]\r\nUserMode=0\r\n");
  // Apart from channels.tmp, the names end in .tmp and eight hex digits.
  const std::vector<std::string> stale = {"channels.tmp", "dvboptions.ini.tmp0A1B2C3D", "channels.bak.tmpFFFFFFFF",
                                          "channels.names.tmp12345678", "epg.dat.tmpABCDEF01",
                                          "recordings.ini.tmp00000000", "hardware.ini.tmp99999999"};
  // In order: no temporary file, a .tmp of an unknown name, a suffix with too few digits, and a
  // proper name that is too young.
  const std::vector<std::string> kept = {"channels.dat", "notes.tmp", "epg.dat.tmp123", "young.ini.tmp0A1B2C3D"};
  // Two hours back, which is past the age limit.
  const time_t old = time(nullptr) - 7200;
  for (const auto& name : stale) {
    dir_.write("install/prog/" + name, "x");
    // The first entry is the access time, the second the modification time.
    const timespec times[2] = {{old, 0}, {old, 0}};
    ::utimensat(AT_FDCWD, (Prog() + name).c_str(), times, 0);
  }
  for (const auto& name : kept) {
    dir_.write("install/prog/" + name, "x");
    // Keeps the time of writing, so age is the one thing that protects this file.
    if (name.rfind("young", 0) == 0) continue;
    const timespec times[2] = {{old, 0}, {old, 0}};
    ::utimensat(AT_FDCWD, (Prog() + name).c_str(), times, 0);
  }
  // The result is the number of files removed.
  EXPECT_EQ(RemoveStaleConfigFiles(), int(stale.size()));
  for (const auto& name : stale) EXPECT_FALSE(rtl::FileExists(Prog() + name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(rtl::FileExists(Prog() + name)) << name;
}
