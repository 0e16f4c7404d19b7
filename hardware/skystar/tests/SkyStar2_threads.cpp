// The reader thread against a driver ring written from the test thread.
#include <gtest/gtest.h>

#include <numeric>

#include "hardware/skystar/tests/SkyFixture.h"
#include "platform/rtl/Clock.h"

namespace {

using hardware::TSkyStar2;
using skystar_test::Adapter;
using skystar_test::Entry;
using skystar_test::Packet;

using Packets = std::vector<std::array<uint8_t, 188>>;

class SkyReaderTest : public skystar_test::SkyFixture {
protected:
  // Stores bytes in adapter 0's ring, waiting while the ring is full (the
  // filtered stream takes a packet whole or not at all).
  void Feed(const uint8_t* data, size_t n) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (n > 0 && std::chrono::steady_clock::now() < until) {
      const size_t stored = Driver().Receive(0, data, n);
      data += stored;
      n -= stored;
      if (n > 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_EQ(0u, n) << "the reader stopped taking data";
  }
  void Feed(const Packets& packets) {
    for (const auto& p : packets) Feed(p.data(), p.size());
  }

  rtl::VirtualClock clock_;
  rtl::ScopedClock useClock_{clock_};
};

Packets Numbered(uint32_t first, uint32_t count, uint16_t pid = 0) {
  Packets out;
  for (uint32_t i = 0; i < count; ++i) out.push_back(Packet(pid, first + i));
  return out;
}

std::vector<uint32_t> Range(uint32_t first, uint32_t count) {
  std::vector<uint32_t> v(count);
  std::iota(v.begin(), v.end(), first);
  return v;
}

// A ring smaller than six packets and no multiple of one: every packet is
// delivered exactly once and in order across its wraps.
TEST_F(SkyReaderTest, SmallRingDeliversEveryPacketOnceInOrder) {
  Driver().SetAdapters({Adapter(7, 0, u"Card")});
  Driver().SetRingSize(5 * 188 + 50);
  TSkyStar2 device(Entry(7, 0, core::ttSatellite));
  device.StartDataWait(0);
  device.SetUsage(hardware::huScan);  // scanning takes single packets
  ASSERT_TRUE(device.Open());
  skystar_test::PacketLog log;
  device.AddPid(0, 0, log.Callback());
  ASSERT_TRUE(device.TuneDevice(core::TTuningRec{.TunerType = core::ttSatellite, .Frequency = 11836}, false));
  EXPECT_EQ(1, device.Reader()->ChunkPackets());

  Feed(Numbered(1, 300));
  ASSERT_TRUE(log.WaitFor(300));
  EXPECT_EQ(Range(1, 300), log.Markers());
}

// A retune drops the old transponder's partial packet with its data: no
// packet after it is pieced together from old and new bytes.
TEST_F(SkyReaderTest, RetuneForgetsThePartialPacketOfTheOldStream) {
  Driver().SetAdapters({Adapter(7, 3, u"Air2PC")});
  TSkyStar2 device(Entry(7, 0, core::ttATSC, true));
  device.StartDataWait(0);
  ASSERT_TRUE(device.Open());
  skystar_test::PacketLog log;
  device.AddPid(0, 0, log.Callback());
  const core::TTuningRec first{.TunerType = core::ttATSC, .Frequency = 57000};
  ASSERT_TRUE(device.TuneDevice(first, false));

  // One 128-packet chunk that starts and ends in the middle of a packet.
  std::vector<uint8_t> chunk(94, 0x00);
  for (const auto& p : Numbered(1, 128)) chunk.insert(chunk.end(), p.begin(), p.end());
  chunk.resize(128 * 188);
  Feed(chunk.data(), chunk.size());
  ASSERT_TRUE(log.WaitFor(127));

  core::TTuningRec second = first;
  second.Frequency = 63000;
  ASSERT_TRUE(device.TuneDevice(second, false));
  Feed(Numbered(1000, 128));
  ASSERT_TRUE(log.WaitFor(127 + 128));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // nothing more may come
  std::vector<uint32_t> expected = Range(1, 127);
  const auto after = Range(1000, 128);
  expected.insert(expected.end(), after.begin(), after.end());
  EXPECT_EQ(expected, log.Markers());
}

// Retunes while the ring is being filled and read: the reader and the
// retunes' discards share the reader's lock.
TEST_F(SkyReaderTest, RetunesWhileStreaming) {
  Driver().SetAdapters({Adapter(7, 0, u"Card")});
  TSkyStar2 device(Entry(7, 0, core::ttSatellite));
  device.StartDataWait(0);
  ASSERT_TRUE(device.Open());
  skystar_test::PacketLog log;
  device.AddPid(0, 0, log.Callback());
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    const Packets packets = Numbered(0, 64);
    while (!stop)
      for (const auto& p : packets) Driver().Receive(0, p.data(), p.size());
  });
  core::TTuningRec rec{.TunerType = core::ttSatellite, .Frequency = 11000};
  for (int i = 0; i < 20; ++i) {
    rec.Frequency = 11000 + uint32_t(i);
    EXPECT_TRUE(device.TuneDevice(rec, false));
  }
  EXPECT_TRUE(log.WaitFor(16));
  stop = true;
  writer.join();
  device.Close();
}

}  // namespace
