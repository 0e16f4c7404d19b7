// The DVB clock on the virtual clock: drift windows, corrections and a time
// that never runs back.
#include <gtest/gtest.h>


#include "platform/rtl/Clock.h"
#include "streamengine/source/DVBSourceIntf.h"
#include "streamengine/source/PCRRefClock.h"
#include "streamengine/demux/TimeStamps.h"

namespace streamengine {
namespace {

using dshow::MILLISECONDS;
using dshow::REFERENCE_TIME;

struct DVBClockTest : ::testing::Test {
  rtl::VirtualClock time{46000.0, false};
  rtl::ScopedClock scoped{time};
};

// Feeds a PCR every periodMs while the tick moves by the same amount; shift
// (100 ns) is how far the PCR runs ahead of the steady relation.
struct TPcrFeed {
  void Feed(int samples, int periodMs, int64_t shift) {
    for (int i = 0; i < samples; ++i) {
      time.Advance(uint64_t(periodMs));
      pcr += int64_t(periodMs) * 27000;
      clock.AddPCR(pcr + shift * 27 / 10);
    }
  }
  rtl::VirtualClock& time;
  TPCRRefClock& clock;
  int64_t pcr = 27000000;
};

// Without an advise thread: the tests fire nothing.
com::ComPtr<TPCRRefClock> Make(dshow::TBCAMSchedule* schedule) {
  com::HRESULT hr = com::E_FAIL;
  auto clock = TPCRRefClock::Create("DVB Clock", schedule, &hr);
  EXPECT_EQ(com::S_OK, hr);
  return clock;
}

TEST(DVBClockRounding, HalvesGoToEven) {
  struct TCase {
    int64_t n, d, q;
  } cases[] = {{5, 2, 2},           {7, 2, 4},          {-5, 2, -2},        {-7, 2, -4},
               {6000, 10000, 1},    {4000, 10000, 0},   {-16000, 10000, -2}, {15000, 10000, 2},
               {25000, 10000, 2},   {-25000, 10000, -2}, {-15000, 10000, -2}, {10, 3, 3}};
  for (const TCase& c : cases) EXPECT_EQ(c.q, RoundHalfEven(c.n, c.d)) << c.n << "/" << c.d;
}

TEST_F(DVBClockTest, WindowClosesAfterItsLengthAndAtLeastAHundredSamples) {
  struct TCase {
    int periodMs, samplesPerWindow;
  } cases[] = {{40, 251}, {200, 100}};
  for (const TCase& c : cases) {
    dshow::TBCAMSchedule schedule(nullptr);
    auto clock = Make(&schedule);
    clock->SetWindowLength(10 * dshow::UNITS);
    TPcrFeed feed{time, *clock.Get()};
    feed.Feed(c.samplesPerWindow, c.periodMs, 0);  // first window: the reference
    feed.Feed(c.samplesPerWindow - 1, c.periodMs, 6000);
    EXPECT_EQ(0, clock->Correction()) << c.periodMs;
    const REFERENCE_TIME before = clock->GetPrivateTime();
    feed.Feed(1, c.periodMs, 6000);
    EXPECT_EQ(1, clock->Correction()) << c.periodMs;
    EXPECT_EQ(before + c.periodMs * MILLISECONDS + MILLISECONDS, clock->GetPrivateTime());
  }
}

TEST_F(DVBClockTest, CorrectsWholeMillisecondsAgainstTheFirstWindow) {
  struct TCase {
    int64_t shift;  // 100 ns the PCR gains in the second window
    int32_t ms;
  } cases[] = {{6000, 1}, {4000, 0}, {-4000, 0}, {-16000, -2}, {25000, 2}, {35000, 4}};
  for (const TCase& c : cases) {
    dshow::TBCAMSchedule schedule(nullptr);
    auto clock = Make(&schedule);
    clock->SetWindowLength(2 * dshow::UNITS);
    TPcrFeed feed{time, *clock.Get()};
    // With a 2 s window and a PCR every 40 ms, each window takes 100 samples.
    feed.Feed(100, 40, 0);
    feed.Feed(100, 40, c.shift);
    EXPECT_EQ(c.ms, clock->Correction()) << c.shift;
    // The clock moved by the measured amount: the next window finds no drift left.
    feed.Feed(100, 40, c.shift);
    EXPECT_EQ(c.ms, clock->Correction()) << c.shift;
  }
}

TEST_F(DVBClockTest, ResetForgetsTheReferenceAndNoWindowMeansNoSteering) {
  dshow::TBCAMSchedule schedule(nullptr);
  auto clock = Make(&schedule);
  EXPECT_EQ(kNoClockCorrection, clock->Correction());
  TPcrFeed feed{time, *clock.Get()};
  feed.Feed(300, 40, 0);  // PCRDelta 0: nothing measured
  EXPECT_EQ(kNoClockCorrection, clock->Correction());

  clock->SetWindowLength(2 * dshow::UNITS);
  feed.Feed(100, 40, 0);
  feed.Feed(100, 40, 20000);
  EXPECT_EQ(2, clock->Correction());
  clock->AddPCR(kNoTime);
  EXPECT_EQ(0, clock->Correction());
  // A new reference, taken 2 ms further on: measured against the old one
  // the next window would correct by 2 ms more.
  feed.Feed(100, 40, 40000);
  feed.Feed(100, 40, 40000);
  EXPECT_EQ(0, clock->Correction());
}

TEST_F(DVBClockTest, TimeNeverRunsBackAfterACorrection) {
  dshow::TBCAMSchedule schedule(nullptr);
  auto clock = Make(&schedule);
  REFERENCE_TIME t1 = 0, t = 0;
  EXPECT_EQ(com::S_OK, clock->GetTime(&t1));
  clock->AdjustTime(-2 * MILLISECONDS);
  EXPECT_EQ(com::S_FALSE, clock->GetTime(&t));
  EXPECT_EQ(t1, t);
  time.Advance(1);
  EXPECT_EQ(com::S_FALSE, clock->GetTime(&t));
  EXPECT_EQ(t1, t);
  time.Advance(2);
  EXPECT_EQ(com::S_OK, clock->GetTime(&t));
  EXPECT_EQ(t1 + MILLISECONDS, t);
}

TEST_F(DVBClockTest, TickWrapOfTheMillisecondTimerIsCarriedOver) {
  time.Advance((uint64_t(1) << 32) - 1000 - 5);
  dshow::TBCAMSchedule schedule(nullptr);
  auto clock = Make(&schedule);
  const REFERENCE_TIME before = clock->GetPrivateTime();
  time.Advance(10);
  EXPECT_EQ(before + 10 * MILLISECONDS, clock->GetPrivateTime());
}

}  // namespace
}  // namespace streamengine
