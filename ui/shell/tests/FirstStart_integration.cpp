// The program as a newcomer starts it from the build folder: a fresh
// configuration folder takes the first-start files beside the program and
// plays the demo world's first channel; a broken world file and damaged
// stored files are named and set aside, and the program runs on.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/UInstanceTable.h"
#include "core/uChannelDef.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/IniFile.h"
#include "testing/PeerProcess.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"

namespace {

using testing_support::TPeerProcess;

class FirstStart : public ::testing::Test {
protected:
  FirstStart() : objects_("ORV_NAMED_OBJECTS_DIR", dir_.file("objects")) {
    std::filesystem::create_directories(dir_.file("objects"));
    std::filesystem::create_directories(Config());
  }
  ~FirstStart() override { core::CloseInstanceTable(); }

  std::string Config() const { return dir_.file("cfg") + "/Yelk/Orvanta/"; }
  // The program from the build folder, its stderr into a file of the test's.
  std::unique_ptr<TPeerProcess> Start(std::vector<std::pair<std::string, std::string>> env = {}) {
    env.insert(env.end(), {{"ORVANTA_VCL_BACKEND", "headless"},
                           {"ORVANTA_HEADLESS_INPUT", "stdin"},
                           {"ORV_NAMED_OBJECTS_DIR", dir_.file("objects")},
                           {"ORVANTA_COMMON_APPDATA", dir_.file("cfg")},
                           {"ORVANTA_USER_APPDATA", dir_.file("cfg")}});
    std::vector<std::string> unset = {"DISPLAY", "WAYLAND_DISPLAY", "ORVANTA_PROGRAM_DIR"};
    bool world = false;
    for (const auto& [name, value] : env) world |= name == "ORVANTA_SIM_WORLD";
    if (!world) unset.push_back("ORVANTA_SIM_WORLD");
    return std::make_unique<TPeerProcess>(
        "/bin/sh", std::vector<std::string>{"-c", "exec \"$0\" 2>\"$1\"", ORVANTA_EXE, dir_.file("stderr")}, env,
        unset);
  }
  static bool Running(TPeerProcess& p) { return p.Ask("caption", 30000) == "VIVAVU"; }
  // The window refuses to close while the first channel still starts: the
  // request is repeated as a user would.
  static void Close(TPeerProcess& p) {
    int code = -1;
    for (int i = 0; i < 30 && code == -1; ++i) {
      if (p.Ask("close") != "ok") break;  // on its way out
      code = p.Wait(1000);
    }
    EXPECT_EQ(code == -1 ? p.Wait(30000) : code, 0);
  }
  std::string Read(const std::string& path) const {
    std::string text;
    rtl::ReadFileBytes(path, text);
    return text;
  }

  testing_support::TempDir dir_;
  testing_support::ScopedEnv objects_;
};

TEST_F(FirstStart, AFreshFolderTakesTheDefaultsAndPlaysTheFirstChannel) {
  auto program = Start();
  ASSERT_TRUE(Running(*program));
  // The first channel is tuned without a word from the user.
  for (int i = 0; i < 200 && Read(Config() + "debug.log").find("SID: 28106") == std::string::npos; ++i)
    ASSERT_TRUE(Running(*program));
  EXPECT_NE(Read(Config() + "debug.log").find("SID: 28106"), std::string::npos);
  Close(*program);

  rtl::TMemIniFile options(Config() + "dvboptions.ini");
  rtl::TMemIniFile shipped(std::string(ORVANTA_BUILD_DIR) + "/dvboptions.ini");
  EXPECT_EQ(options.ReadString("General", "LastChannel", ""), shipped.ReadString("General", "LastChannel", "x"));
  EXPECT_EQ(Read(Config() + "favourites.ini"), Read(std::string(ORVANTA_BUILD_DIR) + "/favourites.ini"));
  // Names Windows-1252 cannot hold come through the companion file.
  core::TChannelList list;
  ASSERT_TRUE(list.Load(Config() + "channels.dat"));
  EXPECT_EQ(list.Count(), 12);
  bool named = false;
  for (int i = 0; i < list.Count(); ++i) named |= list.GetChannel(i)->Name.rfind("Кино Орванта", 0) == 0;
  EXPECT_TRUE(named);
}

TEST_F(FirstStart, ABrokenWorldFileIsNamedAndTheProgramRunsWithoutTuners) {
  dir_.write("broken.ini", "[Tuner 1]\nName=Broken\nPidSlots=many\n");
  auto program = Start({{"ORVANTA_SIM_WORLD", dir_.file("broken.ini")}});
  ASSERT_TRUE(Running(*program));
  Close(*program);
  const std::string where = dir_.file("broken.ini") + ": [Tuner 1] PidSlots: bad value";
  EXPECT_NE(Read(dir_.file("stderr")).find(where), std::string::npos) << Read(dir_.file("stderr"));
  EXPECT_NE(Read(Config() + "debug.log").find("no tuners: " + where), std::string::npos);
  EXPECT_EQ(Read(Config() + "debug.log").find("SID: 28106"), std::string::npos);
}

TEST_F(FirstStart, DamagedStoredFilesAreSetAsideAndNothingElseIsLost) {
  const std::string garbage("\x07\x00garbage\xFF\xFE not what it claims", 30);
  for (const char* name : {"channels.dat", "epg.dat", "dvboptions.ini"}) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all(Config());
    std::filesystem::create_directories(Config());
    // A first run makes a whole folder; then one of its files is damaged.
    auto first = Start();
    ASSERT_TRUE(Running(*first));
    Close(*first);
    const std::string favourites = Read(Config() + "favourites.ini");
    ASSERT_FALSE(favourites.empty());
    ASSERT_TRUE(rtl::WriteFileBytes(Config() + name, garbage));

    auto second = Start();
    ASSERT_TRUE(Running(*second));
    Close(*second);
    EXPECT_EQ(Read(Config() + name + ".bad"), garbage);
    const std::string logs = Read(Config() + "debug.log") + Read(Config() + "osderror.log");
    EXPECT_NE(logs.find(name), std::string::npos);
    EXPECT_EQ(Read(Config() + "favourites.ini"), favourites);
  }
}

}  // namespace
