/*
 * Captures debug output through a scoped sink and checks the line reported from inside a catch
 * block. The exception's text is appended when there is one.
 */
#include "platform/rtl/Swallowed.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/rtl/DebugOutput.h"

namespace rtl {
namespace {

TEST(Swallowed, OneLineWithUnitStepAndText) {
  std::vector<std::string> lines;
  ScopedDebugOutputSink sink([&](std::string_view text) { lines.emplace_back(text); });
  try {
    throw std::runtime_error("disk full");
  } catch (...) {
    ReportSwallowed("UEPGParser", "delivering an event");
  }
  try {
    // An int carries no message, so the line must end after "failed" without a colon.
    throw 42;
  } catch (...) {
    ReportSwallowed("UFilterList", "a PID callback");
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"UEPGParser: delivering an event failed: disk full",
                                             "UFilterList: a PID callback failed"}));
}

}  // namespace
}  // namespace rtl
