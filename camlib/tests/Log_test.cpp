/*
 * Checks through a capturing sink how log lines are framed, filtered and cut.
 */
#include "camlib/Log.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/rtl/Clock.h"

namespace {

TEST(Log, PrintFramesTheLineAndTraceIsSilent) {
  rtl::VirtualClock clock;
  rtl::ScopedClock scoped(clock);
  std::vector<std::string> lines;
  LOG_SetSink([&](const std::string& l) { lines.push_back(l); });
  LOG_Trace("not shown");
  LOG_Print("value %d, %s", 5, "100% sure");
  LOG_Debug("ca_pmt uLength(>1024 0r == 0) error");
  LOG_SetSink({});
  ASSERT_EQ(2u, lines.size());
  // LOG_Print adds the time prefix and the newline, while LOG_Debug passes its text on unchanged.
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\[\d\d/\d\d/\d\d \d\d:\d\d:\d\d :     1000\] value 5, 100% sure\n)")))
      << lines[0];
  EXPECT_EQ("ca_pmt uLength(>1024 0r == 0) error", lines[1]);
}

TEST(Log, LongLinesStopAt2048Characters) {
  std::string got;
  LOG_SetSink([&](const std::string& l) { got = l; });
  LOG_Print("%s", std::string(5000, 'x').c_str());
  LOG_SetSink({});
  // The limit covers the prefix too, so fewer than 2048 of the x characters get through.
  EXPECT_EQ(2048u, got.size());
}

}  // namespace
