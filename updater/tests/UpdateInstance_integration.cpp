// The tool's entry in the instance table shared with the main program.
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "core/UConfigDir.h"
#include "core/UInstanceTable.h"
#include "platform/win/SharedMemory.h"
#include "testing/PeerProcess.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"
#include "updater/UUpdateInstance.h"

using namespace core::instance_layout;

TEST(UpdateInstance, WaitsForTheMainProgramOfItsFolderOnly) {
  testing_support::TempDir dir;
  std::filesystem::create_directories(dir.file("objects"));
  std::filesystem::create_directories(dir.file("cfg"));
  testing_support::ScopedEnv objects("ORV_NAMED_OBJECTS_DIR", dir.file("objects"));
  testing_support::ScopedEnv common("ORVANTA_COMMON_APPDATA", dir.file("cfg"));
  dir.write("prog/.keep", "");
  core::InitConfigDir(dir.file("prog"));  // no UserMode.ini: the common folder, as the peer's

  auto main = std::make_unique<testing_support::TPeerProcess>(
      ORV_INSTANCE_PEER, std::vector<std::string>{},
      std::vector<std::pair<std::string, std::string>>{{"ORVANTA_COMMON_APPDATA", dir.file("cfg")},
                                                        {"ORVANTA_USER_APPDATA", dir.file("cfg")}});
  ASSERT_EQ(main->Ask("register"), "1");
  EXPECT_FALSE(updater::RegisterInstance()) << "the main program runs for the same folder";

  // A main program that has ended holds nothing, though its entry is still there.
  main->Kill();
  ASSERT_TRUE(updater::RegisterInstance());

  win::TSharedMemory view;
  ASSERT_TRUE(view.Open("Global\\8789854C059D4E0B86A76907CA2E3086", kBlockSize, win::TSharedMemory::TMode::OpenExisting));
  core::TInstanceTable t(static_cast<uint8_t*>(view.Data()));
  ASSERT_EQ(t.Count(), 2);
  EXPECT_EQ(t.Window(1), 0u);
  EXPECT_EQ(t.Tag(1), core::kInstanceVersionTag);
  EXPECT_EQ(t.Folder(1), t.Folder(0));
  EXPECT_EQ(t.Busy(1), "");
  EXPECT_EQ(t.Path(1), core::ProgramPath());
  EXPECT_TRUE(t.IsAlive(1));
  // Its own entry now keeps a second registration (and the main program) out.
  EXPECT_FALSE(updater::RegisterInstance());
  core::CloseInstanceTable();
}
