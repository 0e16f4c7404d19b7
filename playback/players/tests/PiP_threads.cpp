// Picture in picture started and stopped over and over while its tuner's
// capture thread keeps delivering packets: the capture thread never feeds a
// source set that is not yet set up or already released.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "playback/players/UPiP.h"
#include "playback/players/tests/PiPTestSupport.h"

namespace playback::players {
namespace {

class PiPThreads : public pip_testing::PiPFixture {};

TEST_F(PiPThreads, StartAndStopWhileTheTunerDelivers) {
  AddTuners(1);
  hardware::TDVBHardware* tuner = hardware::DVBDevices().AllocateHardware(0, hardware::huView);
  ASSERT_NE(tuner, nullptr);
  std::atomic<bool> feeding{true};
  std::atomic<int> buffers{0};
  std::thread feeder([&, bytes = pip_testing::PiPFixtureBytes()] {
    constexpr size_t chunk = 188 * 16;
    while (feeding)
      for (size_t at = 0; feeding && at + chunk <= bytes.size(); at += chunk) {
        tuner->ProcessBuffer(reinterpret_cast<const uint8_t*>(bytes.data()) + at, int32_t(chunk));
        ++buffers;
      }
  });
  TPiP& pip = GetPiP();
  const auto channel = Channel(pip_testing::PiPChannelRec(), "Video");
  for (int round = 0; round < 6; ++round) {
    const int before = buffers.load();
    pip.Start(*channel);
    EXPECT_EQ(pip.Tuner(), tuner);
    // Let packets flow into this round's graph before it goes.
    while (buffers.load() < before + 8) std::this_thread::yield();
    if (round % 2) pip.Start(*channel);  // started again while running
    pip.Stop();
    EXPECT_EQ(pip.ChannelIdNumber(), 0u);
    EXPECT_EQ(tuner->PidNodeCount(0x100, pip.PacketCallback()), 0);
  }
  feeding = false;
  feeder.join();
  hardware::DVBDevices().ReleaseHardware(tuner, hardware::huView);
}

}  // namespace
}  // namespace playback::players
