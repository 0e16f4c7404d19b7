/*
 * Exercises the shared settings object from first access to the write at the end. A test lays out
 * files, calls Start, then uses GetSettings, which loads or seeds the ini file; FreeSettings
 * writes the changes back and drops the object. Checks on disk therefore come after FreeSettings,
 * and a later GetSettings reads the file again.
 */
#include "core/USettings.h"

#include "ConfigFixture.h"
#include "core/ULog.h"
#include "platform/rtl/Files.h"
#include "testing/FileSizeLimit.h"

using namespace core;

class Settings : public ConfigFixture {
protected:
  // Runs before the base class is destroyed, so the write at the end still finds the fixture's
  // folder, and the next test starts without this one's settings.
  ~Settings() override { FreeSettings(); }
  std::string Options() const { return Common() + "Yelk/Orvanta/dvboptions.ini"; }
};

TEST_F(Settings, MissingFileGivesDefaultsAndIsWrittenAtTheEnd) {
  Start();
  TSettings& s = GetSettings();
  EXPECT_EQ(s.FileName(), Options());
  EXPECT_EQ(s.ReadString("General", "Language", "English"), "English");
  EXPECT_TRUE(s.ReadBool("Recorder", "RecAllAudio", true));
  s.WriteString("General", "Language", "Deutsch");
  s.WriteInteger("Recorder", "SplitSize", 700);
  s.WriteBool("Recorder", "SplitFiles", true);
  s.WriteFloat("Equalizer", "Gain", -1.5);
  EXPECT_EQ(&GetSettings(), &s);
  EXPECT_FALSE(rtl::FileExists(Options()));  // nothing is written before the end
  FreeSettings();
  // RecAllAudio is absent although it was read: asking with a default does not store the default.
  EXPECT_EQ(dir_.read("common/Yelk/Orvanta/dvboptions.ini"),
            "[General]\r\nLanguage=Deutsch\r\n\r\n[Recorder]\r\nSplitSize=700\r\nSplitFiles=1\r\n\r\n"
            "[Equalizer]\r\nGain=-1.5\r\n\r\n");
  TSettings& again = GetSettings();
  // The lower-case names must find the entries written as Recorder and SplitSize.
  EXPECT_EQ(again.ReadInteger("recorder", "splitsize", 0), 700);
  EXPECT_EQ(again.ReadFloat("Equalizer", "Gain", 0), -1.5);
}

TEST_F(Settings, SeededFromProgramFolderAndTolerantOfBadValues) {
  dir_.write("install/prog/dvboptions.ini",
             "[General]\r\nLanguage=Francais\r\nSingleCPU=\r\nProcessMask=abc\r\n[Recorder]\r\nPath=\r\nSplitSize=2x\r\n");
  Start();
  TSettings& s = GetSettings();
  // The seed is copied whole on first access, before any value is written.
  EXPECT_EQ(dir_.read("common/Yelk/Orvanta/dvboptions.ini"), dir_.read("install/prog/dvboptions.ini"));
  EXPECT_EQ(s.ReadString("General", "Language", "English"), "Francais");
  EXPECT_EQ(s.ReadString("Recorder", "Path", "def"), "");  // present but empty
  EXPECT_TRUE(s.ReadBool("General", "SingleCPU", true));
  EXPECT_EQ(s.ReadInteger("General", "ProcessMask", -1), -1);
  // No partial parse: "2x" yields the caller's default 0 rather than 2, and the float read below
  // yields 2.5.
  EXPECT_EQ(s.ReadInteger("Recorder", "SplitSize", 0), 0);
  EXPECT_EQ(s.ReadFloat("Recorder", "SplitSize", 2.5), 2.5);
}

TEST_F(Settings, ProgramFolderModeKeepsSettingsThere) {
  Start("[Mode]\r\nUserMode=0\r\n");
  GetSettings().WriteString("General", "Language", "Italiano");
  FreeSettings();
  EXPECT_EQ(dir_.read("install/prog/dvboptions.ini"), "[General]\r\nLanguage=Italiano\r\n\r\n");
}

// A full disk at the end of the run: the old file stays and the log says why.
TEST_F(Settings, FailedWriteIsLoggedAndKeepsTheOldFile) {
  FreeLog();  // a log of an earlier test writes elsewhere
  Start("[Mode]\r\nUserMode=0\r\n");
  dir_.write("install/prog/dvboptions.ini", "[General]\r\nLanguage=Italiano\r\n");
  // 400 characters push the new ini file over the 300-byte limit set below, while the short log
  // message still fits under it.
  GetSettings().WriteString("General", "Path", std::string(400, 'p'));
  {
    testing_support::FileSizeLimit full(300);
    FreeSettings();
    FreeLog();
  }
  EXPECT_EQ(dir_.read("install/prog/dvboptions.ini"), "[General]\r\nLanguage=Italiano\r\n");
  const std::string log = dir_.read("install/prog/osderror.log");
  EXPECT_NE(log.find("cannot write " + Prog() + "dvboptions.ini: File too large"), std::string::npos) << log;
  // The temporary file of the failed write must not stay behind.
  EXPECT_TRUE(rtl::FindFiles(Prog(), "dvboptions.ini.tmp*").empty());
}

// A file that is no text is kept aside whole; the run saves its own settings.
TEST_F(Settings, DamagedFileIsSetAsideAndTheRunSavesAfresh) {
  Start("[Mode]\r\nUserMode=0\r\n");
  // The explicit length 25 keeps the embedded NUL bytes, at which a plain literal would end.
  const std::string garbage("\x07\x00[General]\r\nLanguage=\xFF\x00x", 25);
  dir_.write("install/prog/dvboptions.ini", garbage);
  TSettings& s = GetSettings();
  EXPECT_EQ(s.ReadString("General", "Language", "English"), "English");
  EXPECT_EQ(dir_.read("install/prog/dvboptions.ini.bad"), garbage);
  s.WriteString("General", "Language", "Italiano");
  FreeSettings();
  EXPECT_EQ(dir_.read("install/prog/dvboptions.ini"), "[General]\r\nLanguage=Italiano\r\n\r\n");
  EXPECT_EQ(dir_.read("install/prog/dvboptions.ini.bad"), garbage);
  // UTF-16 text holds NUL bytes and is read as it is.
  const std::string wide("\xFF\xFE[\0G\0]\0", 8);
  dir_.write("install/prog/dvboptions.ini", wide);
  GetSettings();
  // The garbage above already took the name .bad, so a second file set aside would need another
  // name.
  EXPECT_FALSE(rtl::FileExists(Prog() + "dvboptions.ini.bad.1"));
}
