// The DVB clock's advise thread on the virtual clock: advises fire when the
// clock reaches them, and a step forward of the clock wakes the thread.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/rtl/Clock.h"
#include "platform/rtl/Semaphore.h"
#include "streamengine/source/PCRRefClock.h"
#include "streamengine/tests/StreamFiles.h"

namespace streamengine {
namespace {

using dshow::MILLISECONDS;
using dshow::REFERENCE_TIME;
using test::Eventually;

struct DVBClockTest : ::testing::Test {
  rtl::VirtualClock time{46000.0, false};
  rtl::ScopedClock scoped{time};
};

com::ComPtr<TPCRRefClock> Make() {
  com::HRESULT hr = com::E_FAIL;
  auto clock = TPCRRefClock::Create("DVB Clock", nullptr, &hr);
  EXPECT_EQ(com::S_OK, hr);
  return clock;
}

TEST_F(DVBClockTest, AdvisesFireAtTheirTimes) {
  rtl::TEvent event;  // outlive the clock, whose thread signals them
  rtl::TSemaphore ticks;
  auto clock = Make();
  REFERENCE_TIME t0 = 0;
  clock->GetTime(&t0);
  uintptr_t cookie = 7;
  EXPECT_EQ(com::E_INVALIDARG, clock->AdviseTime(0, 0, &event, &cookie));
  EXPECT_EQ(0u, cookie);
  EXPECT_EQ(com::E_POINTER, clock->AdviseTime(t0, 1, &event, nullptr));
  ASSERT_EQ(com::S_OK, clock->AdviseTime(t0, 100 * MILLISECONDS, &event, &cookie));

  time.Advance(50);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(event.IsSet());
  time.Advance(50);
  EXPECT_TRUE(Eventually([&] { return event.IsSet(); }));

  ASSERT_EQ(com::S_OK, clock->AdvisePeriodic(t0 + 200 * MILLISECONDS, 40 * MILLISECONDS, &ticks, &cookie));
  time.Advance(100);  // t0 + 200 ms: the first release
  EXPECT_TRUE(Eventually([&] { return ticks.Count() == 1; }));
  time.Advance(40);
  EXPECT_TRUE(Eventually([&] { return ticks.Count() == 2; }));
  EXPECT_EQ(com::S_OK, clock->Unadvise(cookie));
  EXPECT_EQ(com::S_FALSE, clock->Unadvise(cookie));
}

TEST_F(DVBClockTest, StepForwardWakesTheAdviseThread) {
  rtl::TEvent event;
  auto clock = Make();
  REFERENCE_TIME t0 = 0;
  clock->GetTime(&t0);
  uintptr_t cookie = 0;
  ASSERT_EQ(com::S_OK, clock->AdviseTime(t0, 100 * MILLISECONDS, &event, &cookie));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  clock->AdjustTime(150 * MILLISECONDS);  // the tick itself never moves here
  EXPECT_TRUE(Eventually([&] { return event.IsSet(); }));
}

}  // namespace
}  // namespace streamengine
