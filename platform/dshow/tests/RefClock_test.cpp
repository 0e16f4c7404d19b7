/*
 * Drives the reference clock at three levels: a clock whose time is set by hand, the bare advise
 * schedule, and the system clock on virtual time. Advise requests go into a schedule that signals
 * an event or releases a semaphore once time reaches them. The schedule test calls Advise itself,
 * so its results don't depend on threads or real time.
 */
#include "platform/dshow/RefClock.h"

#include <gtest/gtest.h>

#include "platform/rtl/Clock.h"

namespace {

using namespace dshow;
using com::ComPtr;

TEST(RefClock, GetTimeNeverGoesBack) {
  auto clock = com::Make<TManualClock>(5000);
  REFERENCE_TIME t = 0;
  EXPECT_EQ(com::S_OK, clock->GetTime(&t));
  EXPECT_EQ(5000, t);
  EXPECT_EQ(com::S_FALSE, clock->GetTime(&t));  // unchanged
  clock->SetTime(4000);
  // The clock was set back to 4000, but it keeps reporting 5000, the latest time already given
  // out.
  EXPECT_EQ(com::S_FALSE, clock->GetTime(&t));
  EXPECT_EQ(5000, t);
  clock->SetTime(6000);
  EXPECT_EQ(com::S_OK, clock->GetTime(&t));
  EXPECT_EQ(6000, t);
  EXPECT_EQ(com::E_POINTER, clock->GetTime(nullptr));
}

TEST(RefClock, AdviseArgumentsAreChecked) {
  auto clock = com::Make<TManualClock>();
  rtl::TEvent event;
  rtl::TSemaphore semaphore;
  uintptr_t cookie = 99;
  EXPECT_EQ(com::E_POINTER, clock->AdviseTime(0, 1, &event, nullptr));
  // Base plus stream must lie above zero and below MAX_TIME: -5 + 2 gives -3, and MAX_TIME + 5
  // must be refused rather than overflow.
  struct TCase {
    REFERENCE_TIME base, stream;
  } bad[] = {{0, 0}, {-5, 2}, {MAX_TIME, 0}, {MAX_TIME, 5}};
  for (const TCase& c : bad) {
    EXPECT_EQ(com::E_INVALIDARG, clock->AdviseTime(c.base, c.stream, &event, &cookie));
    // A refused advise clears the cookie; the 99 set above would show if it didn't.
    EXPECT_EQ(0u, cookie);
  }
  EXPECT_EQ(com::E_INVALIDARG, clock->AdvisePeriodic(0, 10, &semaphore, &cookie));
  EXPECT_EQ(com::E_INVALIDARG, clock->AdvisePeriodic(10, 0, &semaphore, &cookie));
  EXPECT_EQ(com::E_INVALIDARG, clock->AdvisePeriodic(MAX_TIME, 10, &semaphore, &cookie));
  EXPECT_EQ(com::S_FALSE, clock->Unadvise(12345));
}

TEST(RefClock, ScheduleFiresInTimeOrderAndRearmsPeriodics) {
  rtl::TEvent wake, a, b;
  rtl::TSemaphore tick;
  TBCAMSchedule schedule(&wake);
  const uintptr_t first = schedule.AddAdvisePacket(300, 0, &a, nullptr);
  EXPECT_TRUE(wake.WaitFor(0));  // the earliest so far
  schedule.AddAdvisePacket(200, 0, &b, nullptr);
  // A successful wait uses up the signal, so each check sees only the packet added just before it.
  EXPECT_TRUE(wake.WaitFor(0));
  schedule.AddAdvisePacket(250, 100, nullptr, &tick);
  EXPECT_FALSE(wake.WaitFor(0));  // not earlier than 200

  EXPECT_EQ(200, schedule.Advise(199));
  EXPECT_EQ(250, schedule.Advise(200));
  EXPECT_TRUE(b.IsSet());
  EXPECT_FALSE(a.IsSet());
  EXPECT_EQ(300, schedule.Advise(260));
  EXPECT_EQ(1, tick.Count());
  EXPECT_EQ(com::S_OK, schedule.Unadvise(first));
  EXPECT_EQ(com::S_FALSE, schedule.Unadvise(first));
  EXPECT_EQ(450, schedule.Advise(400));  // periodic at 350 fired, next 450
  EXPECT_EQ(2, tick.Count());
  EXPECT_FALSE(a.IsSet());
}

TEST(RefClock, SystemClockRunsOnThePlatformClock) {
  rtl::VirtualClock time(46000.0, true);
  rtl::ScopedClock scoped(time);
  auto clock = com::Make<TBCSystemClock>();
  REFERENCE_TIME t0 = 0, t1 = 0;
  clock->GetTime(&t0);
  time.Advance(250);
  clock->GetTime(&t1);
  EXPECT_EQ(250 * MILLISECONDS, t1 - t0);

  // An advise 3 s ahead fires without real waiting: the advise thread moves virtual time.
  rtl::TEvent event;
  uintptr_t cookie = 0;
  ASSERT_EQ(com::S_OK, clock->AdviseTime(t1, 3 * UNITS, &event, &cookie));
  EXPECT_TRUE(event.WaitFor(rtl::INFINITE_WAIT));
  REFERENCE_TIME t2 = 0;
  clock->GetTime(&t2);
  // The advise may fire up to one millisecond early.
  EXPECT_GE(t2, t1 + 3 * UNITS - MILLISECONDS);
}

}  // namespace
