// The capture thread dispatches while the user-interface thread changes the PID
// table and a recording's callback adds and removes PIDs from inside the
// dispatch. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "hardware/tests/FakeDevice.h"
#include "testing/TsBuilder.h"

namespace hardware::test {
namespace {

constexpr uint16_t kSteadyPid = 0x101;
constexpr uint16_t kPmtPid = 0x100;
constexpr int kPids = 16;  // 0x100..0x10F carry packets

struct TCounter {
  void Packet(const uint8_t*) { ++count; }
  TPidCallback Callback() { return PidMethod<&TCounter::Packet>(this); }
  std::atomic<int64_t> count{0};
};

// Adds a stream PID on every PMT packet and drops the one before, as a
// recording does when a new PMT brings new streams.
struct TRecording {
  void Packet(const uint8_t* p) {
    ++seen;
    const uint16_t next = uint16_t(0x102 + seen % 14);
    if (dev->AddPid(next, 0, streams.Callback()) == S_OK) {
      if (last) dev->RemovePid(last, streams.Callback());
      last = next;
    }
  }
  TDVBHardware* dev = nullptr;
  TCounter streams;
  int64_t seen = 0;
  uint16_t last = 0;
};

TEST(PidTableThreads, DispatchWhileTheTableChanges) {
  testing_support::TsWriter ts;
  std::vector<testing_support::TsPacket> packets;
  for (int i = 0; i < 128 * 4; ++i) {
    testing_support::TsPacketSpec spec;
    spec.pid = uint16_t(0x100 + i % kPids);
    spec.payload.assign(184, uint8_t(i));
    packets.push_back(ts.Packet(spec));
  }
  const std::vector<uint8_t> stream = testing_support::Concat(packets);
  const int64_t steadyPerPass = int64_t(packets.size()) / kPids;

  TFakeDevice dev;
  TCounter steady, churn;
  TRecording recording;
  recording.dev = &dev;
  ASSERT_EQ(dev.AddPid(kSteadyPid, 0, steady.Callback()), S_OK);
  ASSERT_EQ(dev.AddPid(kPmtPid, 1, PidMethod<&TRecording::Packet>(&recording)), S_OK);

  constexpr int kPasses = 3000;
  std::atomic<bool> done{false};
  std::thread capture([&] {
    for (int pass = 0; pass < kPasses; ++pass)
      for (size_t at = 0; at < stream.size(); at += 24064)
        dev.ProcessBuffer(stream.data() + at, int32_t(std::min<size_t>(24064, stream.size() - at)));
    done = true;
  });

  // The user-interface thread: plugins and players come and go.
  int rounds = 0;
  while (!done || rounds < 50) {
    ++rounds;
    dev.BeginPidUpdate();
    for (int i = 0; i < kPids; ++i) dev.AddPid(uint16_t(0x100 + i), uint8_t(i % 3), churn.Callback());
    dev.AddPid(0x1FF0, 0, churn.Callback());
    dev.EndPidUpdate();
    for (int i = 0; i < kPids; ++i) dev.RemovePid(uint16_t(0x100 + i), churn.Callback());
    dev.RemovePidCallback(8191, churn.Callback());
    EXPECT_FALSE(dev.HasPid(0x1FF0));
    std::this_thread::yield();
  }
  capture.join();

  EXPECT_EQ(steady.count, steadyPerPass * kPasses) << "a steady receiver misses nothing while others change";
  EXPECT_EQ(recording.seen, steadyPerPass * kPasses);
  EXPECT_GT(recording.streams.count, 0);
  EXPECT_TRUE(dev.HasPid(kSteadyPid));
  EXPECT_TRUE(dev.HasPid(recording.last));
  EXPECT_EQ(dev.FilterCount(), 3);
}

}  // namespace
}  // namespace hardware::test
