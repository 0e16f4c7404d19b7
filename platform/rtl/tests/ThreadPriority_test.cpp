#include "platform/rtl/ThreadPriority.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <thread>

namespace rtl {
namespace {

TEST(ThreadPriority, AThreadLowersItselfOneStepBelowItsCreator) {
  const int creator = getpriority(PRIO_PROCESS, 0);
  int lowered = 0;
  bool changed = false;
  std::thread t([&] {
    changed = SetThreadPriority(CurrentThreadId(), tpLower);
    lowered = getpriority(PRIO_PROCESS, 0);
  });
  t.join();
  ASSERT_TRUE(changed);
  EXPECT_EQ(lowered, creator + 1);
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), creator) << "only that thread moved";
}

}  // namespace
}  // namespace rtl
