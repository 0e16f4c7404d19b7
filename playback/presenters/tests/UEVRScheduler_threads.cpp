// Two presenter threads schedule samples while the scheduler thread presents
// them and the test flushes and finally stops: every sample is presented,
// dropped or flushed at most once, and nothing races on the queue.
#include <gtest/gtest.h>

#include <set>

#include "platform/evr/Profile.h"
#include "playback/presenters/UEVRScheduler.h"
#include "playback/presenters/tests/SchedulerTestSupport.h"

namespace playback::test {
namespace {

TEST(SchedulerThreads, TwoPresentersScheduleWhileFlushingAndStopping) {
  evr9::EVR9End();
  evr::ApplyVideoProfile(evr::TVideoProfile::Windows7());
  TRecordingLog log;
  std::mutex seenLock;
  std::multiset<evr::IMFSample*> seen;
  TScheduler scheduler(&log);
  scheduler.SetCallback([&](evr::IMFSample* s, evr::LONGLONG) {
    scheduler.QueuedSamples();  // the queue lock is free here
    std::lock_guard lk(seenLock);
    seen.insert(s);
    return com::S_OK;
  });
  scheduler.SetFrameRate({1000, 1});  // 1 ms frames keep the waits short
  auto* clock = com::Make<TScriptedClock>(10'000'000).Detach();
  ASSERT_EQ(scheduler.StartScheduler(clock), com::S_OK);

  constexpr int kPerThread = 400;
  std::vector<com::ComPtr<evr::IMFSample>> samples[2];
  for (auto& list : samples)
    for (int i = 0; i < kPerThread; ++i) list.push_back(MakeSample(0));
  std::atomic<bool> go{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> presenters;
  for (int t = 0; t < 2; ++t)
    presenters.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kPerThread; ++i) {
        auto& s = samples[t][i];
        // Due around now: some early, some late, every 16th at once.
        s->SetSampleTime(clock->Now() + (i % 3 - 1) * 10'000);
        if (com::FAILED(scheduler.ScheduleSample(s.Get(), i % 16 == 0))) failures.fetch_add(1);
      }
    });
  go = true;
  for (int i = 0; i < 20; ++i) {
    scheduler.Flush();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  for (auto& p : presenters) p.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(scheduler.StopScheduler(), com::S_OK);
  EXPECT_EQ(scheduler.QueuedSamples(), 0u);

  std::lock_guard lk(seenLock);
  EXPECT_LE(seen.size(), size_t(2 * kPerThread));
  EXPECT_GT(seen.size(), 0u);
  clock->Release();
  evr9::EVR9End();
}

TEST(SchedulerThreads, StopWhileSchedulingFailsCleanly) {
  evr9::EVR9End();
  TRecordingLog log;
  TScheduler scheduler(&log);
  std::atomic<int> presented{0};
  scheduler.SetCallback([&](evr::IMFSample*, evr::LONGLONG) {
    presented.fetch_add(1);
    return com::S_OK;
  });
  auto* clock = com::Make<TScriptedClock>(10'000'000).Detach();
  ASSERT_EQ(scheduler.StartScheduler(clock), com::S_OK);
  std::atomic<bool> stop{false};
  std::thread presenter([&] {
    auto s = MakeSample(0);
    while (!stop.load()) {
      s->SetSampleTime(clock->Now());
      scheduler.ScheduleSample(s.Get(), false);
      // A presenter is bounded by its sample pool; a flood would bury the stop message.
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  Eventually([&] { return presented.load() > 50; });
  EXPECT_EQ(scheduler.StopScheduler(), com::S_OK);
  stop = true;
  presenter.join();
  EXPECT_EQ(scheduler.QueuedSamples(), 0u);  // nothing queued after the stop
  auto s = MakeSample(clock->Now());
  EXPECT_EQ(scheduler.ScheduleSample(s.Get(), false), com::E_FAIL);
  clock->Release();
  evr9::EVR9End();
}

}  // namespace
}  // namespace playback::test
