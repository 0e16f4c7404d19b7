// The EVR presenter presenting on the scheduler thread while the renderer's
// thread delivers frames and the user-interface thread flushes, renegotiates
// and resets the device: no sample of an old pool or a released surface is
// drawn, nothing deadlocks, and the pool is whole at the end.
#include <thread>

#include "platform/rtl/Clock.h"

#include "playback/presenters/tests/EVRPresenterTestSupport.h"

namespace playback::evr_test {
namespace {

TEST_F(PresenterFixture, PresentingWhileTheUserInterfaceFlushesRenegotiatesAndResets) {
  Start(true, 0);
  std::atomic<bool> done{false};
  std::thread feeder([&] {
    for (int i = 0; i < 300 && !done; ++i) {
      // Due about now: the scheduler thread presents it.
      Frame(clock_->Now() + 20000, 0xFF000000u | uint32_t(i));
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  for (int round = 0; round < 20; ++round) {
    presenter_->ProcessMessage(evr::MFVP_MESSAGE_FLUSH, 0);
    media::TVideoTarget t;
    t.Layout = media::TPixelLayout::RGB32;
    t.Width = t.Stride = round % 2 ? 32 : kW;
    t.Height = round % 2 ? 32 : kH;
    mixer_->SetStream(t, 25, 1);
    presenter_->ProcessMessage(evr::MFVP_MESSAGE_INVALIDATEMEDIATYPE, 0);
    if (round % 4 == 3) {
      scene_.ResetDevice();
      presenter_->ProcessMessage(evr::MFVP_MESSAGE_INVALIDATEMEDIATYPE, 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  done = true;
  feeder.join();
  EXPECT_FALSE(presenter_->Busy());
  ASSERT_EQ(presenter_->ProcessMessage(evr::MFVP_MESSAGE_FLUSH, 0), com::S_OK);
  EXPECT_EQ(presenter_->PoolCount(), 5u);
  // Frames are shown again after all of it.
  const int before = presenter_->FramesDrawn();
  ASSERT_EQ(Frame(clock_->Now() + 20000), com::S_OK);
  EXPECT_TRUE(playback::test::Eventually([&] { return presenter_->FramesDrawn() > before; }));
  EXPECT_EQ(presenter_->ProcessMessage(evr::MFVP_MESSAGE_ENDSTREAMING, 0), com::S_OK);
}

TEST_F(PresenterFixture, SamplesComingBackOnTheSchedulerThreadDoNotStallAFlush) {
  // The scheduler thread releases presented samples while the flushing
  // thread holds the presenter lock and waits for it.
  Start(true, 0);
  for (int round = 0; round < 50; ++round) {
    Frame(clock_->Now());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(presenter_->ProcessMessage(evr::MFVP_MESSAGE_FLUSH, 0), com::S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
  EXPECT_TRUE(playback::test::Eventually([&] { return presenter_->PoolCount() == 5; }));
  presenter_->ProcessMessage(evr::MFVP_MESSAGE_ENDSTREAMING, 0);
}

TEST_F(PresenterFixture, ARenegotiationOnTheSchedulerThreadDoesNotWaitForItself) {
  rtl::VirtualClock clock(46000.0, false);
  rtl::ScopedClock scoped(clock);
  auto stop = StopAtEnd();
  Start(true, 0);
  for (int i = 1; i <= 5; ++i) ASSERT_EQ(Frame(i * 400000), com::S_OK);
  ASSERT_TRUE(playback::test::Eventually([&] { return presenter_->Scheduler().QueuedSamples() == 5; }));
  const int32_t token = presenter_->TokenCounter();
  // The stream changes; the pool is empty, so the output waits for a sample.
  mixer_->ScriptProcessOutput({com::MF_E_TRANSFORM_STREAM_CHANGE});
  ASSERT_EQ(presenter_->ProcessMessage(evr::MFVP_MESSAGE_PROCESSINPUTNOTIFY, 0), com::S_OK);
  // The first is shown and comes back on the scheduler thread, whose output
  // loop meets the change there and releases the pool.
  ASSERT_TRUE(playback::test::Eventually([&] { return clock.Waiters() > 0; }));
  clock.Advance(40);
  ASSERT_TRUE(playback::test::Eventually([&] { return presenter_->TokenCounter() > token; }));
  // The thread is free: a flush from here and a new type go through, and
  // the older samples still queued are neither shown nor taken back.
  ASSERT_EQ(presenter_->ProcessMessage(evr::MFVP_MESSAGE_INVALIDATEMEDIATYPE, 0), com::S_OK);
  EXPECT_EQ(presenter_->PoolCount(), 5u);
  EXPECT_EQ(presenter_->Scheduler().QueuedSamples(), 0u);
}

}  // namespace
}  // namespace playback::evr_test
