// A BDA tuner's capture thread: packets of the simulated stream reach the
// tuner's PID callbacks through the sample sink, and the sink's callback can
// be replaced while a delivery runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "hardware/bda/UBDADevice.h"
#include "hardware/tests/BDAWorld.h"
#include "hardware/bda/tests/DumpSample.h"
#include "platform/rtl/Clock.h"
#include "sim/tuner/tests/SimGraph.h"

namespace hardware::test {
namespace {

template <class Pred>
bool WaitReal(Pred pred) {
  for (int i = 0; i < 5000 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return pred();
}

struct TPidCounter {
  void Packet(const uint8_t* p) {
    std::lock_guard g(m);
    pids.push_back(sim_test::PidAt(p));
  }
  size_t Count() {
    std::lock_guard g(m);
    return pids.size();
  }
  std::mutex m;
  std::vector<uint16_t> pids;
};

TEST(BDADeviceThreads, PacketsOfTheSimulatedStreamReachThePidCallbacks) {
  rtl::VirtualClock clock(46000.0, true);
  rtl::ScopedClock use(clock);
  dshow::RegisterClasses();
  auto w = SatWorld();
  w->Bda(SatTuner());
  sim::TSimInstallation install(w);
  TLogLines log;
  TBDADevice device(SimEntry(install));
  device.Log = &log;
  ASSERT_TRUE(device.Open());

  TPidCounter counter;
  ASSERT_EQ(device.AddPid(0x100, 0, PidMethod<&TPidCounter::Packet>(&counter)), com::S_OK);
  // What a tune does at its end: the sink feeds the tuner.
  ASSERT_EQ(device.Dumper->SetCallback(device.BufferCallback()), com::S_OK);
  ASSERT_EQ(sim_test::TuneSat(device.NetworkProvider.Get(), 11836000, bda::BDA_POLARISATION_LINEAR_H, 27500), com::S_OK);
  ASSERT_TRUE(WaitReal([&] { return counter.Count() >= 300; }));
  device.Close();
  for (uint16_t pid : counter.pids) ASSERT_EQ(pid, 0x100);
  EXPECT_FALSE(install.Device(0).Tuner().Streaming());
}

TEST(BDADeviceThreads, CallbackReplacedWhileASlowDeliveryRuns) {
  auto dump = com::Make<TBDADumper>();
  TDumpSample sample;
  sample.Fill({0x47, 0, 0});
  auto input = com::QueryAs<dshow::IMemInputPin>(dump->GetPin(0), dshow::IID_IMemInputPin);
  ASSERT_TRUE(com::SUCCEEDED(dump->Pause()));

  struct TSlow {
    void Data(const uint8_t*, int32_t) {
      running = true;
      if (detached) ++late;  // a delivery to a callback that was already replaced
      ++calls;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      running = false;
    }
    std::atomic<bool> running{false}, detached{false};
    std::atomic<int> calls{0}, late{0};
  };
  TSlow first, second;
  dump->SetCallback(BufferMethod<&TSlow::Data>(&first));
  std::atomic<bool> stop{false};
  std::thread capture([&] {
    while (!stop) input->Receive(sample.Get());
  });
  ASSERT_TRUE(WaitReal([&] { return first.calls > 5; }));
  dump->SetCallback(BufferMethod<&TSlow::Data>(&second));
  // The replacement waited for the running delivery.
  EXPECT_FALSE(first.running);
  first.detached = true;
  ASSERT_TRUE(WaitReal([&] { return second.calls > 5; }));
  dump->SetCallback({});
  EXPECT_FALSE(second.running);
  stop = true;
  capture.join();
  dump->Stop();
  EXPECT_EQ(first.late, 0);
}

}  // namespace
}  // namespace hardware::test
