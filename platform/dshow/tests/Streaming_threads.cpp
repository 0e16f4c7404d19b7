// Streaming threads, the clock's advise thread and graph state changes
// meeting each other; run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/com/ClassFactory.h"
#include "platform/dshow/BaseAllocator.h"
#include "platform/dshow/Classes.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/PinUtil.h"
#include "platform/dshow/RefClock.h"
#include "platform/dshow/tests/TestFilters.h"
#include "platform/rtl/Clock.h"

namespace {

using namespace dshow;
using namespace dshow::testing;
using com::ComPtr;

// Makes a committed pool of count buffers of 16 bytes each; GetBuffer needs the commit to succeed.
ComPtr<TBCMemAllocator> Pool(int32_t count) {
  auto a = com::Make<TBCMemAllocator>();
  ALLOCATOR_PROPERTIES want{count, 16, 1, 0}, got{};
  a->SetProperties(&want, &got);
  a->Commit();
  return a;
}

TEST(AllocatorThreads, GetBufferWaitsForAReturnedSample) {
  // With a single buffer, holding one sample leaves the pool empty, so the second GetBuffer can't
  // finish before the release.
  auto pool = Pool(1);
  IMediaSample* held = nullptr;
  ASSERT_EQ(com::S_OK, pool->GetBuffer(&held, nullptr, nullptr, 0));
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    IMediaSample* s = nullptr;
    EXPECT_EQ(com::S_OK, pool->GetBuffer(&s, nullptr, nullptr, 0));
    got = true;
    s->Release();
  });
  held->Release();  // wakes the waiter, whenever it got there
  waiter.join();
  EXPECT_TRUE(got);
  // The waiter released its sample too, so none may still be counted as out.
  EXPECT_EQ(0, pool->SamplesOut());
}

TEST(AllocatorThreads, DecommitReleasesEveryWaiter) {
  auto pool = Pool(1);
  IMediaSample* held = nullptr;
  ASSERT_EQ(com::S_OK, pool->GetBuffer(&held, nullptr, nullptr, 0));
  std::vector<std::thread> waiters;
  std::atomic<int> refused{0};
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      IMediaSample* s = nullptr;
      // The held sample goes back only after the joins, so each waiter must be refused, whether it
      // was already blocked or arrives after the decommit.
      if (pool->GetBuffer(&s, nullptr, nullptr, 0) == com::VFW_E_NOT_COMMITTED) ++refused;
      else if (s) s->Release();  // only before the decommit: the one sample came back
    });
  pool->Decommit();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(3, refused);
  held->Release();
}

TEST(ClockThreads, PeriodicAdvisesTickWhileOthersComeAndGo) {
  auto clock = com::Make<TManualClock>(0);
  rtl::TSemaphore ticks;
  uintptr_t periodic = 0;
  // First tick at 10 ms and then every 10 ms, so moving the clock to 500 ms makes 50 ticks due.
  ASSERT_EQ(com::S_OK, clock->AdvisePeriodic(10 * MILLISECONDS, 10 * MILLISECONDS, &ticks, &periodic));
  std::thread mover([&] {
    for (int i = 1; i <= 50; ++i) clock->SetTime(i * 10 * MILLISECONDS);
  });
  std::thread other([&] {
    rtl::TEvent e;
    for (int i = 0; i < 50; ++i) {
      uintptr_t c = 0;
      // These one-shot advises fall between 1 and 50 ms and may have fired before Unadvise, so the
      // results aren't checked. They only disturb the schedule while the periodic advise runs.
      clock->AdviseTime(0, (i + 1) * MILLISECONDS, &e, &c);
      clock->Unadvise(c);
    }
  });
  mover.join();
  other.join();
  // Every period up to 500 ms is released once the thread catches up.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(ticks.WaitFor(rtl::INFINITE_WAIT)) << i;
  clock->Unadvise(periodic);
}

// Source -> counter (in place) -> doubler (new samples) -> renderer, run and
// stopped over and over while samples flow.
TEST(GraphThreads, StartAndStopWhileSamplesFlow) {
  rtl::VirtualClock time(46000.0, true);
  rtl::ScopedClock scoped(time);
  RegisterClasses();
  auto graph = com::CreateInstance<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
  auto control = com::QueryAs<IMediaControl>(graph.Get(), IID_IMediaControl);
  auto events = com::QueryAs<IMediaEventEx>(graph.Get(), IID_IMediaEventEx);
  // A million samples one millisecond apart are 1000 seconds of stream, so the source doesn't run
  // dry during the test. The null logs turn state logging off.
  auto source = com::Make<TPushSource>(nullptr, 1000000, MILLISECONDS);
  auto counter = com::Make<TCounter>(nullptr, "c");
  auto doubler = com::Make<TDoubler>();
  // The recorder takes kTypeB because it sits behind the doubler, which changes the type.
  auto recorder = com::Make<TRecorder>(nullptr, "r", kTypeB);
  graph->AddFilter(source.Get(), u"Source");
  graph->AddFilter(counter.Get(), u"Counter");
  graph->AddFilter(doubler.Get(), u"Doubler");
  graph->AddFilter(recorder.Get(), u"Renderer");
  const auto link = [&](IBaseFilter* from, IBaseFilter* to) {
    return graph->Connect(PinsOf(from, PINDIR_OUTPUT)[0].Get(), PinsOf(to, PINDIR_INPUT)[0].Get());
  };
  ASSERT_EQ(com::S_OK, link(source.Get(), counter.Get()));
  ASSERT_EQ(com::S_OK, link(counter.Get(), doubler.Get()));
  ASSERT_EQ(com::S_OK, link(doubler.Get(), recorder.Get()));

  // A reader of the event queue and the graph's position alongside.
  std::atomic<bool> done{false};
  std::thread reader([&] {
    auto seeking = com::QueryAs<IMediaSeeking>(graph.Get(), IID_IMediaSeeking);
    while (!done) {
      int32_t code;
      intptr_t p1, p2;
      // The short timeout lets the loop look at done again even when no event comes.
      events->GetEvent(&code, &p1, &p2, 1);
      int64_t pos;
      seeking->GetCurrentPosition(&pos);
    }
  });
  size_t presented = 0;
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(com::S_OK, control->Run());
    // Let a few samples through, then stop in the middle of the flow.
    while (recorder->Presented().size() < presented + 3) time.Sleep(1);
    presented = recorder->Presented().size();
    // Rounds 0, 3, 6 and so on go through Pause before Stop; the others stop straight from
    // running. GetState with -1 waits for the pause to complete.
    if (round % 3 == 0) {
      control->Pause();
      OAFilterState s;
      control->GetState(-1, &s);
    }
    ASSERT_EQ(com::S_OK, control->Stop());
    // More samples may have been presented between the last count and the stop, so the base for
    // the next round is read again.
    presented = recorder->Presented().size();
  }
  done = true;
  reader.join();
  // Each of the 20 rounds waits for at least 3 new presentations, and each presented sample passed
  // the counter first: 20 x 3 = 60. Samples dropped by a stop after being counted can only raise
  // the number.
  EXPECT_GE(counter->Count(), 60);
  graph.Reset();
}

}  // namespace
