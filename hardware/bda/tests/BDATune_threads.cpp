// A recording that adds a PID from its callback on the capture thread: the
// hardware PID filter is updated from there while the simulated streaming
// thread keeps delivering.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "hardware/bda/UBDADevice.h"
#include "hardware/tests/BDAWorld.h"

namespace hardware::test {
namespace {

struct TRecorder {
  TBDADevice* device = nullptr;
  std::atomic<int> pid0{0}, pid100{0};
  void Packet(const uint8_t* p) {
    const uint16_t pid = sim_test::PidAt(p);
    if (pid == 0x100) {
      ++pid100;
      return;
    }
    // The first PAT packet makes the recording ask for its stream.
    if (pid0++ == 0) device->AddPid(0x100, 0, PidMethod<&TRecorder::Packet>(this));
  }
};

TEST(BDATuneThreads, APidAddedOnTheCaptureThreadReachesTheHardwareFilter) {
  dshow::RegisterClasses();
  auto w = std::make_shared<sim::World>();
  w->Sat(192)
      .Tp({11836, 'H', 27500})
      .TsData(sim_test::CyclingStream({0x000, 0x100, 0x200}, 300))
      .Pace(sim::Pacing::Fast)
      .LockDelay(0);
  w->Tuner(SatTuner({{.name = "Sim Capture"}}, 8));
  sim::TSimInstallation install(w);
  TBDADevice d(SimEntry(install));
  d.SetParserFactory(nullptr);  // only the recording's PIDs
  ASSERT_TRUE(d.Open());
  ASSERT_TRUE(d.PidMap);
  TRecorder rec{&d};
  ASSERT_EQ(d.AddPid(0, 0, PidMethod<&TRecorder::Packet>(&rec)), com::S_OK);

  ASSERT_TRUE(d.SetTuner(Sat11836()));

  for (int i = 0; i < 5000 && rec.pid100 < 50; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GE(rec.pid100.load(), 50);
  auto mapped = install.Device(0).Tuner().MappedPids();
  std::sort(mapped.begin(), mapped.end());
  EXPECT_EQ(mapped, (std::vector<uint16_t>{0x000, 0x100}));
  d.Close();
}

}  // namespace
}  // namespace hardware::test
