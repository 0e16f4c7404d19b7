/*
 * Lets six threads write to one log at once and checks that each line in both files is complete
 * and unmixed.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/ULog.h"
#include "platform/rtl/DebugOutput.h"
#include "platform/rtl/Strings.h"
#include "testing/TempDir.h"

// Lines from many threads arrive whole, in every file.
TEST(LogThreads, ConcurrentLinesStayWhole) {
  testing_support::TempDir dir;
  rtl::ScopedDebugOutputSink quiet([](std::string_view) {});
  core::TLog log(dir.str() + "/");
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&log, t] {
      // Even i go to osd.log and odd i to debug.log, 150 lines per thread in each file.
      for (int i = 0; i < 300; ++i) log.LogText(i % 2 ? -1 : 50, "T" + std::to_string(t), std::string(100, char('a' + t)));
    });
  for (auto& th : threads) th.join();
  for (const char* f : {"debug.log", "osd.log"}) {
    rtl::TStringList lines;
    lines.SetText(dir.read(f));
    ASSERT_EQ(lines.Count(), 6 * 150) << f;
    for (const auto& l : lines) {
      ASSERT_EQ(l.size(), 21u + 1 + 16 + 1 + 100) << l;
      const char c = l.back();
      // Each thread writes a letter of its own, so a torn line would mix letters.
      EXPECT_EQ(l.substr(l.size() - 100), std::string(100, c));
    }
  }
}
