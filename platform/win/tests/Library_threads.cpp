#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/win/Library.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"

namespace {

// Threads load, use and free the same library and its copy; whoever holds a
// reference always finds its entries.
TEST(LibraryThreads, ConcurrentLoadUseAndFree) {
  testing_support::TempDir dir;
  testing_support::ScopedEnv env("ORVANTA_PROGRAM_DIR", dir.str());
  std::filesystem::copy_file(WINTEST_LIB_PATH, dir.path() / "libShared.so");
  std::filesystem::copy_file(WINTEST_LIB_PATH, dir.path() / "libOther.so");

  std::atomic<int> missing{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        win::TLibrary lib((t + i) % 2 ? "Shared.dll" : "Other.dll");
        if (!lib.Loaded() || !lib.Proc("WinTestBump") || !lib.Proc("?Decorated@@YAHXZ")) ++missing;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(0, missing.load());
}

}  // namespace
