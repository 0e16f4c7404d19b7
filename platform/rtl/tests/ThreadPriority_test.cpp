/*
 * Checks thread priorities against the nice values the kernel reports, where a larger number means
 * a weaker priority. Changes are made on short-lived threads, so the test runner's own thread
 * keeps its priority.
 */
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

TEST(ThreadPriority, WindowsLevelsAsNiceValues) {
  // Levels beyond -2 and 2 are clamped, so -9 gives 10 and 7 gives -10.
  const std::pair<int, int> cases[] = {{-9, 10}, {-2, 10}, {-1, 5}, {0, 0}, {1, -5}, {2, -10}, {7, -10}};
  for (auto [level, nice] : cases) EXPECT_EQ(NiceForPriority(level), nice) << level;
}

TEST(ThreadPriority, RaiseNeverLowersAndReportsARefusal) {
  std::thread t([] {
    const id_t self = id_t(CurrentThreadId());
    ASSERT_EQ(setpriority(PRIO_PROCESS, self, 5), 0);  // lowering oneself is always permitted
    // Level -2 means nice 10. At nice 5 the thread already ranks higher, so it must be left alone.
    EXPECT_EQ(RaiseCurrentThreadPriority(-2), TRaiseResult::AlreadyThere);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), 5);
    ASSERT_EQ(setpriority(PRIO_PROCESS, self, 12), 0);
    // Raising back needs a privilege this process may or may not have.
    const TRaiseResult r = RaiseCurrentThreadPriority(-2);
    // From 12, nice 10 is a real raise: it either succeeds or leaves 12 in place.
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), r == TRaiseResult::Raised ? 10 : 12);
    EXPECT_NE(r, TRaiseResult::AlreadyThere);
  });
  t.join();
}

}  // namespace
}  // namespace rtl
