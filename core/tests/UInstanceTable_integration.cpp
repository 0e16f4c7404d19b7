// Several copies of the program (tests/support/InstancePeer) against one
// instance table in a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/UInstanceTable.h"
#include "platform/win/NamedObject.h"
#include "platform/win/SharedMemory.h"
#include "testing/PeerProcess.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"

namespace {

using namespace core::instance_layout;

using TPeer = testing_support::TPeerProcess;

// Starts copies as separate processes and looks into their shared table from outside. The named
// objects lie in a folder of the test's own, so each test begins without a table.
class InstanceTable : public ::testing::Test {
protected:
  InstanceTable() : objects_("ORV_NAMED_OBJECTS_DIR", dir_.file("objects")) {
    std::filesystem::create_directories(dir_.file("objects"));
  }

  // A copy whose configuration folder is the common one under folder "cfg<n>".
  std::unique_ptr<TPeer> Start(int folder, const std::vector<std::string>& args = {},
                               const std::string& exe = ORV_INSTANCE_PEER) {
    // Both variables name the same base, so the folder number alone decides whether two copies
    // share a configuration.
    const std::string base = dir_.file("cfg" + std::to_string(folder));
    std::filesystem::create_directories(base);
    const std::vector<std::pair<std::string, std::string>> env{{"ORVANTA_COMMON_APPDATA", base}, {"ORVANTA_USER_APPDATA", base}};
    return std::make_unique<TPeer>(exe, args, env);
  }
  std::string ConfigFolder(int folder) const {
    return dir_.file("cfg" + std::to_string(folder)) + "/Yelk/Orvanta/";
  }

  // Runs f on the table as the copies see it (attached only meanwhile).
  template <class F>
  void WithTable(F f) {
    // OpenExisting makes a missing table a failure instead of creating an empty one. The view must
    // be gone once f has run: one that stays attached would keep the block alive after the last
    // copy ends.
    win::TSharedMemory view;
    ASSERT_TRUE(view.Open("Global\\8789854C059D4E0B86A76907CA2E3086", kBlockSize,
                          win::TSharedMemory::TMode::OpenExisting));
    core::TInstanceTable t(static_cast<uint8_t*>(view.Data()));
    f(t);
  }
  int Count() {
    // A failed ASSERT leaves only WithTable, so -1 remains and cannot be taken for a count.
    int n = -1;
    WithTable([&](core::TInstanceTable& t) { n = t.Count(); });
    return n;
  }

  // Must stay above objects_, whose initialiser uses it; members are built in the order of
  // declaration.
  testing_support::TempDir dir_;
  testing_support::ScopedEnv objects_;
};

TEST_F(InstanceTable, FirstStartFillsItsEntryAndLaterItsWindow) {
  auto a = Start(1);
  ASSERT_EQ("1", a->Ask("register"));
  WithTable([&](core::TInstanceTable& t) {
    ASSERT_EQ(1, t.Count());
    // Registering comes before the window exists, so the handle is 0 until the window command.
    EXPECT_EQ(0u, t.Window(0));
    EXPECT_EQ("Omu 3.5.0", t.Tag(0));
    EXPECT_EQ(core::GetCurrentUserName(), t.User(0));
    EXPECT_EQ(ConfigFolder(1), t.Folder(0));
    // The entry holds the resolved path, so the expected one is resolved as well.
    EXPECT_EQ(std::filesystem::canonical(ORV_INSTANCE_PEER).string(), t.Path(0));
    EXPECT_EQ("", t.Busy(0));
    EXPECT_EQ(a->Pid(), t.OwnerPid(0));
  });
  a->Ask("window");
  WithTable([&](core::TInstanceTable& t) { EXPECT_NE(0u, t.Window(0)); });
  a->Quit();
  EXPECT_FALSE(std::filesystem::exists(win::detail::NamedObjectPath("shm", "Global\\8789854C059D4E0B86A76907CA2E3086")))
      << "the block goes with the last process attached";
}

TEST_F(InstanceTable, SecondStartInTheSameFolderIsRefusedAndHandsOverItsArguments) {
  auto first = Start(1);
  ASSERT_EQ("1", first->Ask("register"));
  // Refused also while the first copy has no window yet; nothing to hand to.
  EXPECT_EQ("0", Start(1, {"early"})->Ask("register"));
  first->Ask("window");
  // The path contains a space and must still arrive as one argument.
  EXPECT_EQ("0", Start(1, {"/tmp/a recording.ts", "f"})->Ask("register"));
  EXPECT_EQ("[/tmp/a recording.ts|f]", first->Ask("received 5000"));
  EXPECT_EQ("0", Start(1)->Ask("register")) << "without arguments nothing is posted";
  // Empty also because the previous answer already took the earlier arguments away.
  EXPECT_EQ("[]", first->Ask("received 300"));
  EXPECT_EQ(1, Count());
}

TEST_F(InstanceTable, CommandLineGoesOnlyToTheSameProgramOfTheSameUser) {
  auto first = Start(1);
  ASSERT_EQ("1", first->Ask("register"));
  first->Ask("window");

  const std::string copy = dir_.file("elsewhere");
  std::filesystem::copy_file(ORV_INSTANCE_PEER, copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  // The folder is the same, so the start is still refused; only the handing over depends on the
  // program path.
  EXPECT_EQ("0", Start(1, {"x"}, copy)->Ask("register"));
  EXPECT_EQ("[]", first->Ask("received 300")) << "another program path";

  // Changing the user in entry 0 makes the running copy look like another user's while its folder
  // still matches.
  WithTable([](core::TInstanceTable& t) { t.SetText(0, kUser, kUserSize, "someone else"); });
  EXPECT_EQ("0", Start(1, {"y"})->Ask("register"));
  EXPECT_EQ("[]", first->Ask("received 300")) << "another user";
}

TEST_F(InstanceTable, EntriesOfEndedCopiesAreRemoved) {
  auto keeper = Start(9);  // keeps the table alive across the crashes
  ASSERT_EQ("1", keeper->Ask("register"));
  auto crashed = Start(1);
  ASSERT_EQ("1", crashed->Ask("register"));
  crashed->Ask("claim Dev1");
  crashed->Kill();  // window still 0
  auto next = Start(1);
  EXPECT_EQ("1", next->Ask("register"));
  next->Ask("window");
  next->Kill();  // with a window
  auto third = Start(1);
  EXPECT_EQ("1", third->Ask("register"));
  // The keeper and the third copy: each start in folder 1 dropped the dead entry before it, which
  // would otherwise have caused a refusal.
  EXPECT_EQ(2, Count());
  // The claim went with the crashed copy's entry.
  EXPECT_EQ("1", keeper->Ask("claim Dev1"));
}

TEST_F(InstanceTable, CrashOfTheLastCopyLeavesNoTableBehind) {
  auto a = Start(1);
  ASSERT_EQ("1", a->Ask("register"));
  a->Ask("claim Dev1");
  a->Kill();
  // Nobody is attached any more: the next copy starts from a zero table.
  auto b = Start(1);
  EXPECT_EQ("1", b->Ask("register"));
  WithTable([](core::TInstanceTable& t) {
    EXPECT_EQ(1, t.Count());
    EXPECT_EQ("", t.Busy(0));
  });
}

TEST_F(InstanceTable, OtherFoldersRunSideBySideUpToEight) {
  std::vector<std::unique_ptr<TPeer>> copies;
  for (int i = 0; i < kMaxEntries; ++i) {
    copies.push_back(Start(i));
    ASSERT_EQ("1", copies.back()->Ask("register")) << i;
  }
  // Its folder is not in use, so the full table is the reason for the refusal.
  EXPECT_EQ("0", Start(kMaxEntries)->Ask("register")) << "the ninth";
  EXPECT_EQ(kMaxEntries, Count());
  copies[3]->Quit();
  EXPECT_EQ(kMaxEntries - 1, Count());
  // Entries 0 to 2 stay and 4 to 7 become 3 to 6, each with its owner record.
  WithTable([&](core::TInstanceTable& t) {
    EXPECT_EQ(ConfigFolder(2), t.Folder(2));
    EXPECT_EQ(ConfigFolder(4), t.Folder(3)) << "later entries move down";
    EXPECT_EQ(copies[4]->Pid(), t.OwnerPid(3));
  });
  EXPECT_EQ("1", Start(kMaxEntries)->Ask("register"));
}

TEST_F(InstanceTable, BusyDevicesAcrossCopies) {
  auto a = Start(1), b = Start(2);
  ASSERT_EQ("1", a->Ask("register"));
  ASSERT_EQ("1", b->Ask("register"));
  EXPECT_EQ("1", a->Ask("test Dev1"));
  EXPECT_EQ("1", a->Ask("claim Dev1"));
  EXPECT_EQ("1", a->Ask("claim Dev1")) << "held already";
  // The repeated claim added no second Dev1.
  WithTable([](core::TInstanceTable& t) { EXPECT_EQ("|Dev1|", t.Busy(0)); });
  EXPECT_EQ("0", b->Ask("test dev1")) << "ids compare without case across copies";
  EXPECT_EQ("0", b->Ask("claim DEV1"));
  EXPECT_EQ("0", b->Ask("release Dev1")) << "not held by b";
  EXPECT_EQ("1", b->Ask("claim Dev2"));
  EXPECT_EQ("1", a->Ask("claim Dev3"));
  WithTable([](core::TInstanceTable& t) {
    // Each id has bars of its own, so two neighbours meet in a double bar.
    EXPECT_EQ("|Dev1||Dev3|", t.Busy(0));
    EXPECT_EQ("|Dev2|", t.Busy(1));
  });
  EXPECT_EQ("0", a->Ask("release dev1")) << "own list compares exactly";
  EXPECT_EQ("1", a->Ask("release Dev1"));
  EXPECT_EQ("0", a->Ask("release Dev1"));
  // Possible only now that a has let go of Dev1; a keeps Dev3.
  EXPECT_EQ("1", b->Ask("claim Dev1"));
  WithTable([](core::TInstanceTable& t) { EXPECT_EQ("|Dev3|", t.Busy(0)); });
}

}  // namespace
