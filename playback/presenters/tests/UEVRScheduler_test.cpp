// The scheduler on the virtual clock with a presentation clock that follows
// it: present at once without a clock, the three-quarter-frame wait, drops,
// flush, the frame interval from a sample's duration, rate scaling and stop.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/evr/Profile.h"
#include "playback/presenters/UEVRScheduler.h"
#include "playback/presenters/tests/SchedulerTestSupport.h"

namespace playback::test {
namespace {

// Times are in 100 ns units, so the clock starts at 1 s. A start above zero leaves room for
// samples that lie before the clock without negative times.
constexpr evr::LONGLONG kStart = 10'000'000;  // the presentation clock at the test's start

class SchedulerTest : public ::testing::Test {
protected:
  SchedulerTest() : vclock(46000.0, false), scoped(vclock) {
    evr9::EVR9End();
    evr::ApplyVideoProfile(evr::TVideoProfile::Windows7());
    evr::ClearRecordedCalls();
    scheduler.SetCallback([this](evr::IMFSample* s, evr::LONGLONG t) {
      // The queue lock is free while a sample is presented.
      queuedWhilePresenting = scheduler.QueuedSamples();
      return recorder.Present(s, t);
    });
  }
  // The stop comes first because the callback writes queuedWhilePresenting, which is declared
  // after the scheduler and so destroyed before it. Tests that stopped the scheduler themselves
  // reach this as a second stop.
  ~SchedulerTest() override {
    scheduler.StopScheduler();
    if (clock) clock->Release();
    evr9::EVR9End();
  }
  // Detach leaves the fixture one reference, which the destructor releases. A failed ASSERT here
  // returns only from this helper, and the test body goes on.
  void StartWithClock() {
    clock = com::Make<TScriptedClock>(kStart).Detach();
    ASSERT_EQ(scheduler.StartScheduler(clock), com::S_OK);
  }
  // The wait is worked out on the scheduler's thread, so it is polled. Tests wait for it before
  // they advance the virtual clock, or the advance could come before the thread has begun to wait.
  bool WaitsFor(int64_t ms) {
    return Eventually([&] { return scheduler.WaitingFor() == ms; });
  }

  rtl::VirtualClock vclock;
  rtl::ScopedClock scoped;
  TRecordingLog log;
  TPresentRecorder recorder;
  TScheduler scheduler{&log};
  TScriptedClock* clock = nullptr;
  // Atomic because the callback may write it on the scheduler's thread while the test reads it.
  std::atomic<size_t> queuedWhilePresenting{0};
};

// Scheduling needs both a running thread and a callback, so each is taken away in turn. A second
// start is refused while the first still runs, and Flush succeeds even with no callback set.
TEST_F(SchedulerTest, WithoutThreadOrCallbackSchedulingFails) {
  auto s = MakeSample(kStart);
  EXPECT_EQ(scheduler.ScheduleSample(s.Get(), false), com::E_FAIL);
  EXPECT_TRUE(log.Has("FhSchedulerThread = 0"));
  ASSERT_EQ(scheduler.StartScheduler(nullptr), com::S_OK);
  EXPECT_EQ(scheduler.StartScheduler(nullptr), com::E_UNEXPECTED);
  scheduler.SetCallback(nullptr);
  EXPECT_EQ(scheduler.ScheduleSample(s.Get(), false), com::E_FAIL);
  EXPECT_EQ(scheduler.Flush(), com::S_OK);
}

// Sample times ahead of, at zero and behind the clock's usual start all behave alike, since there
// is no clock to compare them with. The callback runs inside ScheduleSample, so the results can be
// read without waiting.
TEST_F(SchedulerTest, WithoutClockEverySampleIsPresentedOnTheCallersThread) {
  ASSERT_EQ(scheduler.StartScheduler(nullptr), com::S_OK);
  EXPECT_TRUE(log.Has("Start thread"));
  for (evr::LONGLONG t : {kStart + 5'000'000, evr::LONGLONG(0), kStart - 5'000'000}) {
    auto s = MakeSample(t);
    EXPECT_EQ(scheduler.ScheduleSample(s.Get(), false), com::S_OK);
  }
  const auto presented = recorder.Presented();
  ASSERT_EQ(presented.size(), 3u);
  for (const auto& p : presented) EXPECT_EQ(p.Thread, std::this_thread::get_id());
  EXPECT_EQ(scheduler.QueuedSamples(), 0u);
  EXPECT_TRUE(log.Has("FpCB(pSample, 0);"));
}

TEST_F(SchedulerTest, PresentNowBypassesTheQueue) {
  StartWithClock();
  // Five seconds ahead, so only the present-now flag can explain a presentation before the call
  // returns.
  auto s = MakeSample(kStart + 50'000'000);
  EXPECT_EQ(scheduler.ScheduleSample(s.Get(), true), com::S_OK);
  ASSERT_EQ(recorder.Presented().size(), 1u);
  EXPECT_EQ(recorder.Presented()[0].Thread, std::this_thread::get_id());
}

// At 25 frames a second the interval is 10,000,000 / 25 = 400,000, or 40 ms. Three quarters of it
// is 30 ms, so a sample 50 ms early waits 50 - 30 = 20 ms. Advancing by 19 and then by 1 pins the
// wake-up to the exact millisecond.
TEST_F(SchedulerTest, EarlySampleWaitsUntilThreeQuartersOfAFrameBefore) {
  scheduler.SetFrameRate({25, 1});
  EXPECT_EQ(scheduler.FrameInterval(), 400000);
  StartWithClock();
  auto s = MakeSample(kStart + 500'000);  // 50 ms early
  ASSERT_EQ(scheduler.ScheduleSample(s.Get(), false), com::S_OK);
  ASSERT_TRUE(WaitsFor(20));
  vclock.Advance(19);
  EXPECT_TRUE(recorder.Presented().empty());
  vclock.Advance(1);
  ASSERT_TRUE(recorder.WaitFor(1));
  const auto presented = recorder.Presented();
  EXPECT_EQ(presented[0].Sample, s.Get());
  EXPECT_NE(presented[0].Thread, std::this_thread::get_id());
  EXPECT_EQ(queuedWhilePresenting.load(), 1u);  // still at the head, lock free
  // The count of 1 seen in the callback shows that the sample leaves the queue only after the
  // callback returns. The queue is therefore checked once the thread is idle, not as soon as the
  // presentation is seen.
  ASSERT_TRUE(WaitsFor(TScheduler::kNoWait));
  EXPECT_EQ(scheduler.QueuedSamples(), 0u);
}

// The rate divides what is left after the three quarters of a frame: (50 - 30) / 2 = 10 ms at
// double speed and 20 / 0.5 = 40 ms at half. A negative rate swaps early and late, so a sample 50
// ms behind the clock waits 20 ms and one 50 ms ahead is already late.
TEST_F(SchedulerTest, RateScalesAndReversesTheWait) {
  struct TCase {
    float Rate;
    evr::LONGLONG Offset;  // sample time - clock time
    int64_t Wait;          // -1: presented at once
  } cases[] = {{1.0f, 500'000, 20}, {2.0f, 500'000, 10}, {0.5f, 500'000, 40},
               {-1.0f, -500'000, 20}, {-1.0f, 500'000, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Rate);
    TRecordingLog caseLog;
    TPresentRecorder caseRecorder;
    TScheduler s(&caseLog);
    s.SetCallback([&](evr::IMFSample* x, evr::LONGLONG t) { return caseRecorder.Present(x, t); });
    s.SetFrameRate({25, 1});
    s.SetClockRate(c.Rate);
    auto* cl = com::Make<TScriptedClock>(kStart).Detach();
    ASSERT_EQ(s.StartScheduler(cl), com::S_OK);
    auto sample = MakeSample(kStart + c.Offset);
    ASSERT_EQ(s.ScheduleSample(sample.Get(), false), com::S_OK);
    if (c.Wait < 0) {
      EXPECT_TRUE(caseRecorder.WaitFor(1));
    } else {
      // Nothing advances the virtual clock here, so the wait stays in place and the empty recorder
      // below is no matter of timing.
      EXPECT_TRUE(Eventually([&] { return s.WaitingFor() == c.Wait; }));
      EXPECT_TRUE(caseRecorder.Presented().empty());
    }
    s.StopScheduler();
    cl->Release();
  }
}

TEST_F(SchedulerTest, SampleWhoseSuccessorIsLateIsDroppedWithoutCallback) {
  scheduler.SetFrameRate({25, 1});
  StartWithClock();
  auto first = MakeSample(kStart + 500'000);  // waits 20 ms
  ASSERT_EQ(scheduler.ScheduleSample(first.Get(), false), com::S_OK);
  ASSERT_TRUE(WaitsFor(20));
  // This sample is 10 ms late while the first is still waiting. Its arrival ends that wait: the
  // first is counted as dropped and never reaches the callback, and the late one is presented
  // without any advance of the clock.
  auto late = MakeSample(kStart - 100'000);
  ASSERT_EQ(scheduler.ScheduleSample(late.Get(), false), com::S_OK);
  ASSERT_TRUE(recorder.WaitFor(1));
  const auto presented = recorder.Presented();
  ASSERT_EQ(presented.size(), 1u);
  EXPECT_EQ(presented[0].Sample, late.Get());
  EXPECT_EQ(scheduler.DroppedFrames(), 1);
  EXPECT_TRUE(Eventually([&] { return log.Has("Dropped Frame"); }));
}

TEST_F(SchedulerTest, FlushEmptiesTheQueueAndClearsTheCount) {
  scheduler.SetFrameRate({25, 1});
  StartWithClock();
  auto first = MakeSample(kStart + 500'000);
  ASSERT_EQ(scheduler.ScheduleSample(first.Get(), false), com::S_OK);
  ASSERT_TRUE(WaitsFor(20));
  auto late = MakeSample(kStart - 100'000);
  ASSERT_EQ(scheduler.ScheduleSample(late.Get(), false), com::S_OK);
  ASSERT_TRUE(recorder.WaitFor(1));
  ASSERT_EQ(scheduler.DroppedFrames(), 1);
  auto early = MakeSample(kStart + 5'000'000);
  ASSERT_EQ(scheduler.ScheduleSample(early.Get(), false), com::S_OK);
  // The sample is 500 ms early, so its wait is 500 - 30 = 470 ms. The test for more than 20 rules
  // out the first sample's wait, and kNoWait is excluded so that an idle thread does not pass.
  ASSERT_TRUE(Eventually([&] { return scheduler.WaitingFor() > 20 && scheduler.WaitingFor() != TScheduler::kNoWait; }));
  EXPECT_EQ(scheduler.QueuedSamples(), 1u);

  EXPECT_EQ(scheduler.Flush(), com::S_OK);
  EXPECT_EQ(scheduler.QueuedSamples(), 0u);
  EXPECT_EQ(scheduler.DroppedFrames(), 0);
  // After a flush the thread waits 2 ms, which on the virtual clock ends only when the test
  // advances it. The one presentation counted at the end is the late sample's; the early one went
  // with the flush.
  EXPECT_TRUE(WaitsFor(2));
  vclock.Advance(2);
  EXPECT_TRUE(WaitsFor(TScheduler::kNoWait));
  EXPECT_EQ(recorder.Presented().size(), 1u);
}

TEST_F(SchedulerTest, FlushWhileIdleDoesNotPresentTheNextSampleTwice) {
  scheduler.SetFrameRate({25, 1});
  StartWithClock();
  ASSERT_TRUE(WaitsFor(TScheduler::kNoWait));
  ASSERT_EQ(scheduler.Flush(), com::S_OK);
  ASSERT_TRUE(WaitsFor(2));
  vclock.Advance(2);
  ASSERT_TRUE(WaitsFor(TScheduler::kNoWait));
  // The clock has moved 2 ms to kStart + 20,000, so this sample is a single unit late and is due
  // at once with no further advance.
  auto due = MakeSample(kStart + 2 * 10'000 - 1);
  ASSERT_EQ(scheduler.ScheduleSample(due.Get(), false), com::S_OK);
  ASSERT_TRUE(recorder.WaitFor(1));
  ASSERT_TRUE(WaitsFor(TScheduler::kNoWait));
  EXPECT_EQ(recorder.Presented().size(), 1u);
  EXPECT_EQ(scheduler.QueuedSamples(), 0u);
}

TEST_F(SchedulerTest, DurationSetsTheFrameInterval) {
  scheduler.SetFrameRate({25, 1});
  StartWithClock();
  // The sample's own duration replaces the 400,000 set from the frame rate, which would have given
  // a wait of 100 - 30 = 70 ms. Here 1,000,000 - 250,248 = 749,752, cut to whole milliseconds.
  auto s = MakeSample(kStart + 1'000'000, 333'667);
  ASSERT_EQ(scheduler.ScheduleSample(s.Get(), false), com::S_OK);
  // 100 ms early, three quarters of 333,667 (4 x 83,416) before: 74 ms.
  ASSERT_TRUE(WaitsFor(74));
  EXPECT_EQ(scheduler.FrameInterval(), 333'667);
  EXPECT_TRUE(log.Has("New PerFrameInterval: 333667"));
}

TEST_F(SchedulerTest, SampleWithoutTimeIsPresentedAtOnceOnTheThread) {
  scheduler.SetFrameRate({25, 1});
  StartWithClock();
  auto s = MakeSample(0);
  ASSERT_EQ(scheduler.ScheduleSample(s.Get(), false), com::S_OK);
  ASSERT_TRUE(recorder.WaitFor(1));
  // Unlike a present-now call or a scheduler without a clock, this path goes through the queue, so
  // the callback runs on another thread than the test's.
  EXPECT_NE(recorder.Presented()[0].Thread, std::this_thread::get_id());
}

// The valid rate goes first so that zero is seen to replace 400,000. A zero on either side of the
// fraction gives an interval of 0.
TEST_F(SchedulerTest, ZeroFrameRateLeavesNoInterval) {
  scheduler.SetFrameRate({25, 1});
  scheduler.SetFrameRate({0, 1});
  EXPECT_EQ(scheduler.FrameInterval(), 0);
  scheduler.SetFrameRate({25, 0});
  EXPECT_EQ(scheduler.FrameInterval(), 0);
}

TEST_F(SchedulerTest, StopWaitsForTheThreadAndRestoresTheSystem) {
  scheduler.SetFrameRate({25, 1});
  StartWithClock();
  // Due in 500 ms, so it is still queued when the stop arrives. The stop has to end the thread's
  // wait and empty the queue without the virtual clock moving.
  auto s = MakeSample(kStart + 5'000'000);
  ASSERT_EQ(scheduler.ScheduleSample(s.Get(), false), com::S_OK);
  ASSERT_TRUE(Eventually([&] { return scheduler.QueuedSamples() == 1 && scheduler.WaitingFor() > 0; }));
  EXPECT_EQ(evr::ActiveTimerPeriods().size(), 1u);
  EXPECT_EQ(scheduler.StopScheduler(), com::S_OK);
  EXPECT_EQ(scheduler.QueuedSamples(), 0u);
  EXPECT_EQ(scheduler.ExitCode(), 0);
  EXPECT_TRUE(evr::ActiveTimerPeriods().empty());
  const auto lines = log.Lines();
  // Gives a line's position, or the number of lines if it is missing. The chain of comparisons
  // ends below that number, so it proves that all four lines are there as well as their order.
  auto at = [&](const std::string& t) {
    return std::find(lines.begin(), lines.end(), "-1 EVR Scheduler: " + t) - lines.begin();
  };
  EXPECT_LT(at("start closethread"), at("eTerminate"));
  EXPECT_LT(at("eTerminate"), at("Exit Thread"));
  EXPECT_LT(at("Exit Thread"), at("closethread"));
  EXPECT_LT(at("closethread"), std::ptrdiff_t(lines.size()));
  const auto calls = evr::RecordedCalls();
  for (const char* c : {"AvSetMmThreadCharacteristicsW Playback", "AvSetMmThreadPriority 2", "AvRevertMmThreadCharacteristics"})
    EXPECT_NE(std::find(calls.begin(), calls.end(), c), calls.end()) << c;
  EXPECT_EQ(scheduler.ScheduleSample(s.Get(), false), com::E_FAIL);
  // A second start after stop runs again.
  ASSERT_EQ(scheduler.StartScheduler(nullptr), com::S_OK);
}

TEST_F(SchedulerTest, PresentFailureEndsTheThreadWithExitCodeOne) {
  StartWithClock();
  recorder.result_ = com::E_FAIL;
  // One unit late, so the thread presents it without an advance. ScheduleSample still answers S_OK
  // because the callback's failure comes later, on the scheduler's thread, and shows only in the
  // exit code.
  auto s = MakeSample(kStart - 1);
  ASSERT_EQ(scheduler.ScheduleSample(s.Get(), false), com::S_OK);
  ASSERT_TRUE(recorder.WaitFor(1));
  ASSERT_TRUE(WaitsFor(TScheduler::kNoWait));
  scheduler.StopScheduler();
  EXPECT_EQ(scheduler.ExitCode(), 1);
}

TEST_F(SchedulerTest, BeforeVistaTheThreadRunsWithoutRegistration) {
  auto p = evr::TVideoProfile::WindowsXP();
  // With Avrt on, the absence of the AvSetMm calls must come from the rest of the XP profile and
  // not from this field.
  p.Avrt = true;
  evr::ApplyVideoProfile(p);
  evr::ClearRecordedCalls();
  ASSERT_EQ(scheduler.StartScheduler(nullptr), com::S_OK);
  scheduler.StopScheduler();
  const auto calls = evr::RecordedCalls();
  for (const auto& c : calls) EXPECT_EQ(c.find("AvSetMm"), std::string::npos) << c;
}

}  // namespace
}  // namespace playback::test
