// The streaming thread: PCR pacing on the virtual clock, and receivers
// attached and detached while it delivers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/rtl/Clock.h"
#include "sim/tuner/Frontend.h"
#include "sim/tuner/tests/SimStreams.h"

using namespace sim;

namespace {

std::shared_ptr<World> CableWorld(std::vector<uint8_t> ts, Pacing pacing) {
  auto w = std::make_shared<World>();
  w->Cable({346000, 6900, 64}).TsData(std::move(ts)).Pace(pacing).LockDelay(0);
  return w;
}

std::unique_ptr<Frontend> TunedFrontend(std::shared_ptr<World> w, uint32_t sampleSize) {
  TunerSpec t;
  t.deliveries = {Delivery::Cable};
  t.samples.sizes = {sampleSize};
  auto fe = std::make_unique<Frontend>(w, t);
  fe->Write([](TuningRegisters& r) { r.frequencyKHz = 346000; });
  fe->Commit();
  return fe;
}

TEST(FrontendThreads, PcrPacingFollowsTheVirtualClock) {
  rtl::VirtualClock clock(46000.0, false);
  rtl::ScopedClock use(clock);
  auto fe = TunedFrontend(CableWorld(sim_test::CyclingStream({0x100}, 100, 0x100, 10), Pacing::Pcr), 188);
  std::atomic<int> packets{0};
  fe->Attach([&](const uint8_t*, size_t n) { packets += int(n / 188); });
  fe->Start();
  // One step at a time, each once the thread waits for its next packet: a
  // wait counts from the clock's time when it starts, so a step taken before
  // would pass unseen (a busy machine can delay the thread that long).
  for (int i = 1; i <= 10; ++i) {
    ASSERT_TRUE(sim_test::WaitReal([&] { return packets == i && clock.Waiters() > 0; })) << packets;
    clock.Advance(10);
  }
  ASSERT_TRUE(sim_test::WaitReal([&] { return packets == 11; })) << packets;
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(packets, 11) << "nothing runs ahead of its PCR";
  fe->Stop();
}

TEST(FrontendThreads, StopsCleanlyWhileReceiversComeAndGo) {
  rtl::VirtualClock clock(46000.0, true);
  rtl::ScopedClock use(clock);
  auto fe = TunedFrontend(CableWorld(sim_test::CyclingStream({0x100, 0x101}, 64), Pacing::Fast), 188 * 4);
  std::atomic<int> current{-1};
  std::atomic<int> late{0}, calls{0};
  fe->Start();
  for (int gen = 0; gen < 200; ++gen) {
    current = gen;
    fe->Attach([&, gen](const uint8_t* d, size_t n) {
      ++calls;
      if (current != gen) ++late;
      EXPECT_EQ(n, 188u * 4);
      EXPECT_EQ(d[0], 0x47);
    });
    if (gen % 20 == 0) sim_test::WaitReal([&] { return calls > gen / 20; });
    fe->Detach();
    current = -1;
  }
  sim_test::WaitReal([&] { return fe->Counters().samplesDetached > 0; });
  fe->Stop();
  EXPECT_FALSE(fe->Streaming());
  EXPECT_EQ(late, 0) << "no delivery after Detach returned";
  EXPECT_GT(calls, 0);
  const DeliveryCounters c = fe->Counters();
  EXPECT_GT(c.samplesDetached, 0u);
  EXPECT_EQ(c.bytes, c.samples * 188 * 4);
  // Stopping twice, and restarting, are fine.
  fe->Stop();
  fe->Start();
  fe->Stop();
}

}  // namespace
