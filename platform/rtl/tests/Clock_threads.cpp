/*
 * Runs timed waits against a virtual clock installed by ScopedClock, so a minute passes at once
 * when the clock advances itself, and in explicit steps when it does not.
 */
#include "platform/rtl/Clock.h"
#include "platform/rtl/Sync.h"

#include <gtest/gtest.h>

#include <thread>

using namespace rtl;

TEST(VirtualClock, AutoAdvanceSleepMovesTime) {
  VirtualClock vc;
  ScopedClock use(vc);
  auto t0 = Clock().TickCount64();
  Clock().Sleep(60000);
  EXPECT_EQ(Clock().TickCount64() - t0, 60000u);
  EXPECT_NEAR((Clock().NowUtc() - vc.NowUtc()), 0.0, 1e-12);
}

TEST(VirtualClock, TimedEventWaitTimesOutInVirtualTime) {
  VirtualClock vc(46000.0, true);
  ScopedClock use(vc);
  TEvent e;
  auto t0 = vc.TickCount64();
  EXPECT_FALSE(e.WaitFor(3000));
  EXPECT_GE(vc.TickCount64() - t0, 3000u);
}

TEST(VirtualClock, SleeperWakesWhenAnotherThreadAdvances) {
  VirtualClock vc(46000.0, false);
  ScopedClock use(vc);
  std::atomic<bool> woke{false};
  // Time may move only once the sleeper is registered; otherwise its 500 ms could count from a
  // later start and the join would hang.
  std::thread t([&] { Clock().Sleep(500); woke = true; });
  while (vc.Sleepers() == 0) std::this_thread::yield();
  // One short of 500 ms; the real pause below lets a premature wake show.
  vc.Advance(499);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(woke);
  vc.Advance(1);
  t.join();
  EXPECT_TRUE(woke);
}

TEST(TEvent, AutoResetWakesOneWaitAndResets) {
  TEvent e(false, false);
  std::thread t([&] { e.SetEvent(); });
  EXPECT_TRUE(e.WaitFor(5000));
  t.join();
  EXPECT_FALSE(e.IsSet());
  TEvent m(true, true);
  EXPECT_TRUE(m.WaitFor(0));
  EXPECT_TRUE(m.IsSet());
}
