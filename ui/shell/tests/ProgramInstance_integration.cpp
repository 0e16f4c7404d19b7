// The program as a user starts it, twice and more: processes of their own on
// the headless back-end, driven through their input, against one instance
// table in a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/UInstanceTable.h"
#include "platform/rtl/Files.h"
#include "platform/win/Process.h"
#include "testing/PeerProcess.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"

namespace {

using testing_support::TPeerProcess;

class ProgramInstance : public ::testing::Test {
protected:
  ProgramInstance() : objects_("ORV_NAMED_OBJECTS_DIR", dir_.file("objects")) {
    std::filesystem::create_directories(dir_.file("objects"));
  }
  ~ProgramInstance() override { core::CloseInstanceTable(); }

  std::string Base(int folder) const { return dir_.file("cfg" + std::to_string(folder)); }
  std::string ConfigFolder(int folder) const { return Base(folder) + "/Yelk/Orvanta/"; }
  std::vector<std::pair<std::string, std::string>> Env(int folder) const {
    std::filesystem::create_directories(Base(folder));
    return {{"ORVANTA_VCL_BACKEND", "headless"}, {"ORVANTA_HEADLESS_INPUT", "stdin"},
            {"ORV_NAMED_OBJECTS_DIR", dir_.file("objects")}, {"ORVANTA_COMMON_APPDATA", Base(folder)},
            {"ORVANTA_USER_APPDATA", Base(folder)}};
  }
  // The program on configuration folder "cfg<folder>".
  std::unique_ptr<TPeerProcess> Start(int folder, const std::vector<std::string>& args = {}) {
    return std::make_unique<TPeerProcess>(ORVANTA_EXE, args, Env(folder),
                                          std::vector<std::string>{"DISPLAY", "WAYLAND_DISPLAY", "ORVANTA_SIM_WORLD"});
  }
  // Up, with its main window shown.
  static bool Running(TPeerProcess& p) { return p.Ask("caption", 30000) == "VIVAVU"; }
  // Closed as a user closes it: the window refuses while the first channel
  // still starts, so the request is repeated; the exit code.
  static int Close(TPeerProcess& p) {
    for (int i = 0; i < 30; ++i) {
      if (p.Ask("close") != "ok") break;  // on its way out
      if (const int code = p.Wait(1000); code != -1) return code;
    }
    return p.Wait(30000);
  }
  // Entries in the table, and whether each carries a window.
  std::vector<bool> Entries() {
    std::vector<bool> windows;
    core::WithInstanceTable([&](core::TInstanceTable& t) {
      for (int i = 0; i < t.Count(); ++i) windows.push_back(t.Window(i) != 0);
    });
    return windows;
  }
  std::string DebugLog(int folder) {
    std::string text;
    rtl::ReadFileBytes(ConfigFolder(folder) + "debug.log", text);
    return text;
  }

  testing_support::TempDir dir_;
  testing_support::ScopedEnv objects_;
};

TEST_F(ProgramInstance, SecondStartEndsSilentlyAndLeavesTheFirstAlone) {
  auto first = Start(1);
  ASSERT_TRUE(Running(*first));
  auto second = Start(1);
  EXPECT_EQ(second->Wait(30000), 0);
  EXPECT_TRUE(Running(*first));
  EXPECT_EQ(Entries(), std::vector<bool>{true});
  EXPECT_EQ(Close(*first), 0);
  EXPECT_TRUE(Entries().empty());
}

TEST_F(ProgramInstance, FileArgumentReachesTheFirstWhichIgnoresIt) {
  auto first = Start(1);
  ASSERT_TRUE(Running(*first));
  auto second = Start(1, {"/tmp/movie.ts"});
  EXPECT_EQ(second->Wait(30000), 0);
  // The first handles its messages while it answers.
  for (int i = 0; i < 100 && DebugLog(1).find("command line of a second start ignored") == std::string::npos; ++i)
    ASSERT_TRUE(Running(*first));
  EXPECT_NE(DebugLog(1).find("command line of a second start ignored"), std::string::npos);
  EXPECT_TRUE(Running(*first));
  EXPECT_EQ(Entries().size(), 1u);
}

TEST_F(ProgramInstance, EntriesOfAKilledCopyAndADeadUpdateToolDoNotBlock) {
  auto crashed = Start(1);
  ASSERT_TRUE(Running(*crashed));
  crashed->Kill();
  auto next = Start(1);
  EXPECT_TRUE(Running(*next));
  EXPECT_EQ(Close(*next), 0);

  // An update tool's entry (no window, the program's tag): while its process
  // runs it holds the folder; once that process is gone it does not.
  TPeerProcess tool("/bin/cat", {});
  auto addToolEntry = [&](uint32_t pid) {
    ASSERT_TRUE(core::WithInstanceTable([&](core::TInstanceTable& t) {
      using namespace core::instance_layout;
      const int i = t.Count();
      t.SetWindow(i, 0);
      t.SetText(i, kTag, kTagSize, core::kInstanceVersionTag);
      t.SetText(i, kFolder, kFolderSize, core::InstanceTableText(ConfigFolder(2), kFolderSize));
      t.SetText(i, kPath, kPathSize, "/opt/orvanta/update");
      t.SetOwner(i, pid, win::ProcessStartTime(pid));
      t.SetCount(i + 1);
    }));
  };
  addToolEntry(tool.Pid());
  auto whileUpdating = Start(2);
  EXPECT_EQ(whileUpdating->Wait(30000), 0);
  EXPECT_EQ(Entries(), std::vector<bool>{false});
  tool.Kill();
  auto afterUpdate = Start(2);
  EXPECT_TRUE(Running(*afterUpdate));
  EXPECT_EQ(Entries(), std::vector<bool>{true});
}

TEST_F(ProgramInstance, EightLiveEntriesRefuseAndTwoFoldersRunSideBySide) {
  auto a = Start(1);
  auto b = Start(2);
  ASSERT_TRUE(Running(*a));
  ASSERT_TRUE(Running(*b));
  EXPECT_EQ(Entries().size(), 2u);
  std::vector<std::unique_ptr<TPeerProcess>> peers;
  for (int folder = 3; folder < 9; ++folder) {
    std::filesystem::create_directories(Base(folder));
    peers.push_back(std::make_unique<TPeerProcess>(
        ORV_INSTANCE_PEER, std::vector<std::string>{},
        std::vector<std::pair<std::string, std::string>>{{"ORVANTA_COMMON_APPDATA", Base(folder)},
                                                          {"ORVANTA_USER_APPDATA", Base(folder)},
                                                          {"ORV_NAMED_OBJECTS_DIR", dir_.file("objects")}}));
    ASSERT_EQ(peers.back()->Ask("register"), "1");
  }
  EXPECT_EQ(Entries().size(), 8u);
  auto ninth = Start(9);
  EXPECT_EQ(ninth->Wait(30000), 0);
  EXPECT_EQ(Entries().size(), 8u);
  for (auto& p : peers) p->Quit();
}

}  // namespace
