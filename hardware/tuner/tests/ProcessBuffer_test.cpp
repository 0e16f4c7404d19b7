// Raw transport-stream input: packet boundaries in any run length, resync after
// garbage, the transport-error indicator, and what is kept between runs.
#include <gtest/gtest.h>

#include <random>

#include "hardware/tests/FakeDevice.h"
#include "testing/TsBuilder.h"

namespace hardware::test {
namespace {

using testing_support::TsPacket;
using testing_support::TsPacketSpec;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kPids[] = {0x0000, 0x0012, 0x0100, 0x0101, 0x1FFE};

// A stream of packets on kPids plus null packets, each with a distinct payload
// (which may well hold 0x47 bytes).
std::vector<TsPacket> MakeStream(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  testing_support::TsWriter ts;
  std::vector<TsPacket> out;
  for (size_t i = 0; i < count; ++i) {
    TsPacketSpec spec;
    spec.pid = (rng() % 6 == 0) ? 0x1FFF : kPids[rng() % std::size(kPids)];
    spec.payload.resize(184);
    for (auto& b : spec.payload) b = uint8_t(rng());
    out.push_back(ts.Packet(spec));
  }
  return out;
}

// A device with one sink on every PID of kPids, collecting in arrival order.
struct Rig {
  Rig() {
    for (uint16_t pid : kPids) dev.AddPid(pid, 0, sink.Callback());
  }
  void Feed(const Bytes& bytes, size_t chunk) {
    for (size_t at = 0; at < bytes.size(); at += chunk)
      dev.ProcessBuffer(bytes.data() + at, int32_t(std::min(chunk, bytes.size() - at)));
  }
  TFakeDevice dev;
  TPacketSink sink;
};

std::vector<Bytes> Expected(const std::vector<TsPacket>& packets) {
  std::vector<Bytes> out;
  for (const auto& p : packets)
    if (testing_support::PacketPid(p) != 0x1FFF && !(p[1] & 0x80)) out.emplace_back(p.begin(), p.end());
  return out;
}

TEST(ProcessBuffer, RandomRunLengthsDeliverExactlyThePacketsInOrder) {
  const auto packets = MakeStream(1500, 7);
  const Bytes stream = testing_support::Concat(packets);
  const auto expected = Expected(packets);
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(seed);
    Rig rig;
    std::mt19937 rng(seed);
    // Small runs split packets everywhere; large ones cross the 48,128-byte buffer.
    const size_t maxRun = seed % 3 == 0 ? 120000 : seed % 3 == 1 ? 400 : 3;
    for (size_t at = 0; at < stream.size();) {
      const size_t run = std::min<size_t>(1 + rng() % maxRun, stream.size() - at);
      rig.dev.ProcessBuffer(stream.data() + at, int32_t(run));
      at += run;
    }
    EXPECT_EQ(rig.sink.packets, expected);
  }
}

TEST(ProcessBuffer, OneRunLargerThanTheBuffer) {
  const auto packets = MakeStream(700, 3);  // 131,600 bytes in one call
  Rig rig;
  rig.Feed(testing_support::Concat(packets), SIZE_MAX / 2);
  EXPECT_EQ(rig.sink.packets, Expected(packets));
}

Bytes Packet(uint16_t pid, uint8_t fill, bool error = false) {
  TsPacketSpec spec;
  spec.pid = pid;
  spec.transportError = error;
  spec.payload.assign(184, fill);
  const TsPacket p = testing_support::BuildTsPacket(spec);
  return Bytes(p.begin(), p.end());
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Junk(size_t n, std::initializer_list<size_t> syncAt = {}) {
  Bytes j(n, 0xA5);
  for (size_t i : syncAt) j[i] = 0x47;
  return j;
}

struct DamageCase {
  const char* name;
  Bytes stream;
  std::vector<uint8_t> fills;  // payload bytes of the packets that must arrive, in order
};

std::vector<DamageCase> DamageCases() {
  const Bytes p1 = Packet(0x100, 1), p2 = Packet(0x100, 2), p3 = Packet(0x101, 3), p4 = Packet(0x12, 4), p5 = Packet(0x100, 5);
  Bytes cut = p4;
  cut.erase(cut.begin(), cut.begin() + 88);  // the stream starts inside a packet
  return {
      {"garbage before the first sync byte", Cat({Junk(100), p1, p2, p3}), {1, 2, 3}},
      {"a lone sync byte in the garbage is not trusted", Cat({Junk(100, {5, 60}), p1, p2, p3}), {1, 2, 3}},
      {"sync bytes right after a false one are not trusted either", Cat({p1, Junk(60, {1, 2, 3, 30}), p2, p3}),
       {1, 2, 3}},
      {"garbage between packets", Cat({p1, Junk(37), p2, p3}), {1, 2, 3}},
      {"a stream that starts inside a packet", Cat({cut, p1, p2, p3}), {1, 2, 3}},
      {"transport-error packets reach nobody", Cat({p1, Packet(0x100, 9, true), p2, Packet(0x101, 9, true), p3}),
       {1, 2, 3}},
      {"no sync byte at all", Junk(5000), {}},
      {"no sync for long, then a stream", Cat({Junk(60000), p1, p2, p3, p4}), {1, 2, 3, 4}},
      // The short packet is taken on its own sync byte (with the next one's
      // head); the packet it ran into is lost, then sync comes back.
      {"a packet cut short", Cat({p1, Bytes(p2.begin(), p2.begin() + 100), p3, p4, p5}), {1, 2, 4, 5}},
  };
}

TEST(ProcessBuffer, DamagedStreams) {
  for (const DamageCase& c : DamageCases()) {
    for (size_t chunk : {size_t(1), size_t(188), size_t(1000), c.stream.size()}) {
      SCOPED_TRACE(std::string(c.name) + ", runs of " + std::to_string(chunk));
      Rig rig;
      rig.Feed(c.stream, chunk);
      std::vector<uint8_t> fills;
      for (const auto& p : rig.sink.packets) fills.push_back(p[4]);
      EXPECT_EQ(fills, c.fills);
    }
  }
}

TEST(ProcessBuffer, StoppingTheStreamDropsAKeptPartialPacket) {
  Rig rig;
  ASSERT_TRUE(rig.dev.Open());
  const Bytes p1 = Packet(0x100, 1), p2 = Packet(0x100, 2);
  rig.dev.ProcessBuffer(p1.data(), 100);
  rig.dev.StopStream();
  ASSERT_TRUE(rig.dev.StartStream());
  rig.dev.ProcessBuffer(p2.data(), 188);
  ASSERT_EQ(rig.sink.packets.size(), 1u);
  EXPECT_EQ(rig.sink.packets[0][4], 2);
}

TEST(ProcessBuffer, ADispatchedPacketClearsDataWait) {
  Rig rig;
  rig.dev.StartDataWait(2000);
  const Bytes null = Packet(0x1FFF, 0);
  rig.dev.ProcessBuffer(null.data(), 188);
  EXPECT_EQ(rig.dev.DataWait(), 0) << "any packet counts as data, wanted or not";
  rig.dev.StartDataWait(2000);
  const Bytes bad = Packet(0x100, 0, true);
  rig.dev.ProcessBuffer(bad.data(), 188);
  EXPECT_EQ(rig.dev.DataWait(), 2000) << "a packet with the error bit is not data";
}

}  // namespace
}  // namespace hardware::test
