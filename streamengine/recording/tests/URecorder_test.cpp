// The recorder: which packets it keeps, split sizes and requests, stopping,
// and the write errors it reports. Recorded files are compared packet by
// packet with what was offered.
#include "streamengine/recording/URecorder.h"

#include <gtest/gtest.h>

#include "streamengine/tests/StreamFiles.h"
#include "testing/FaultyFileSystem.h"
#include "testing/TempDir.h"

namespace streamengine::test {
namespace {

using testing_support::FaultyFileSystem;
using testing_support::TempDir;

// kLate is missing from kPids so that a test can add it during a recording; kOther is never
// listed.
constexpr uint16_t kVideo = 0x100, kAudio = 0x101, kOther = 0x200, kLate = 0x102;
const TPidInfo kPids = {{0x0000, pkPAT}, {0x0020, pkPMT}, {kVideo, pkMPEG2Video}, {kAudio, pkMPEGAudio}};

// Offers packets to the recorder; returns those it kept.
std::vector<TsPacket> Offer(TRecorder& r, const std::vector<TsPacket>& packets, const std::vector<uint16_t>& kept) {
  std::vector<TsPacket> out;
  for (const auto& p : packets) {
    // True means that the recorder is running, not that it kept the packet: unlisted PIDs give
    // true as well. The kept packets are therefore worked out here from the PID list.
    EXPECT_TRUE(r.WritePacket(p.data()));
    if (std::find(kept.begin(), kept.end(), testing_support::PacketPid(p)) != kept.end()) out.push_back(p);
  }
  return out;
}

std::vector<TsPacket> ReadParts(const TempDir& dir, const std::vector<std::string>& names) {
  std::vector<TsPacket> all;
  for (const auto& name : names) {
    const auto bytes = dir.readBytes(name);
    // Each part is checked on its own, since a fragment at the end of one could be hidden once the
    // parts are joined.
    EXPECT_EQ(bytes.size() % 188, 0u) << name;
    for (const auto& p : SplitPackets(bytes)) all.push_back(p);
  }
  return all;
}

// Zero and negative sizes mean no limit. One MiB stays exact, while larger sizes lose 2048 bytes:
// 2 * 1048576 - 2048 = 2095104. A huge value is held to the largest whole number of MiB that fits
// in 64 bits, so the multiplication cannot overflow.
TEST(Recorder, SplitSizeGivesPartLimits) {
  const struct {
    int64_t mib, limit;
  } cases[] = {{0, 0}, {-3, 0}, {1, 1048576}, {2, 2095104}, {650, 681572352}, {INT64_MAX, INT64_MAX / 1048576 * 1048576 - 2048}};
  TRecorder r;
  for (const auto& c : cases) {
    r.SetSplitSize(c.mib);
    EXPECT_EQ(r.SplitLimit(), c.limit) << c.mib;
  }
}

TEST(Recorder, IdleRecorderRefusesPacketsAndStopDoesNothing) {
  TRecorder r;
  const auto p = NumberedPacket(kVideo, 1);
  EXPECT_FALSE(r.WritePacket(p.data()));
  r.Stop();
  EXPECT_FALSE(r.Active());
  EXPECT_FALSE(r.HasWriteError());
}

TEST(Recorder, KeepsListedPidsInOrderAndAddsPidsDuringTheRecording) {
  TempDir dir;
  TRecorder r;
  r.Start(kPids, dir.file("rec.ts"));
  const auto first = NumberedPackets(300, {0x0000, kVideo, kOther, kAudio, kLate, 0x0020});
  auto kept = Offer(r, first, {0x0000, 0x0020, kVideo, kAudio});
  // Adding the same PID twice must not store its packets twice. The kLate packets of the first
  // batch came before it was listed and stay out of the file.
  r.AddPid(kLate, pkAC3Audio);
  r.AddPid(kLate, pkAC3Audio);
  const auto second = NumberedPackets(300, {kLate, kVideo, kOther});
  const auto more = Offer(r, second, {kLate, kVideo});
  kept.insert(kept.end(), more.begin(), more.end());
  r.Stop();
  EXPECT_FALSE(r.WritePacket(second[0].data()));
  EXPECT_EQ(ReadParts(dir, {"rec.ts"}), kept);
  EXPECT_FALSE(std::filesystem::exists(dir.file("rec-01.ts")));
}

// 5577 packets are 1048476 bytes, and one more would make 1048664, over the limit of 1048576. The
// split comes before the packet that would not fit, so no part goes beyond the limit.
TEST(Recorder, SplitSizeOneStartsAPartEvery5577Packets) {
  TempDir dir;
  TRecorder r;
  r.SetSplitSize(1);
  r.Start(kPids, dir.file("rec.ts"));
  const auto packets = NumberedPackets(5577 * 2 + 10, {kVideo});
  Offer(r, packets, {kVideo});
  r.Stop();
  EXPECT_EQ(dir.readBytes("rec.ts").size(), 5577u * 188);
  EXPECT_EQ(dir.readBytes("rec-01.ts").size(), 5577u * 188);
  EXPECT_EQ(dir.readBytes("rec-02.ts").size(), 10u * 188);
  EXPECT_EQ(ReadParts(dir, {"rec.ts", "rec-01.ts", "rec-02.ts"}), packets) << "no packet lost or doubled at a split";
}

TEST(Recorder, SplitRequestsStartTheNextPartWithTheNextListedPacket) {
  TempDir dir;
  TRecorder r;
  r.Start(kPids, dir.file("rec.ts"));
  const auto packets = NumberedPackets(30, {kVideo});
  Offer(r, {packets.begin(), packets.begin() + 10}, {kVideo});
  // No split size is set, so requests alone start new parts. One request is good for one split:
  // the ten packets after it all land in the same part.
  r.SplitRequested = true;
  const auto unlisted = NumberedPacket(kOther, 99);
  r.WritePacket(unlisted.data());  // an unlisted packet does not take the request
  Offer(r, {packets.begin() + 10, packets.begin() + 20}, {kVideo});
  r.SplitRequested = true;
  Offer(r, {packets.begin() + 20, packets.end()}, {kVideo});
  r.Stop();
  EXPECT_EQ(ReadParts(dir, {"rec.ts"}), std::vector<TsPacket>(packets.begin(), packets.begin() + 10));
  EXPECT_EQ(ReadParts(dir, {"rec-01.ts"}), std::vector<TsPacket>(packets.begin() + 10, packets.begin() + 20));
  EXPECT_EQ(ReadParts(dir, {"rec-02.ts"}), std::vector<TsPacket>(packets.begin() + 20, packets.end()));
}

TEST(Recorder, ARestartAfterStopBeginsAFreshRecording) {
  TempDir dir;
  TRecorder r;
  r.SetSplitSize(1);
  r.Start(kPids, dir.file("a.ts"));
  // 6000 packets run over into a second part, so the part number is no longer 0 at the stop. The
  // next recording must still begin with b.ts, not b-01.ts.
  Offer(r, NumberedPackets(6000, {kVideo}), {kVideo});
  r.Stop();
  const auto packets = NumberedPackets(20, {kAudio});
  r.Start({{kAudio, pkMPEGAudio}}, dir.file("b.ts"));
  Offer(r, packets, {kAudio});
  r.Start({{kAudio, pkMPEGAudio}}, dir.file("c.ts"));  // a start while running ends the run before
  r.Stop();
  EXPECT_EQ(ReadParts(dir, {"b.ts"}), packets);
  EXPECT_TRUE(std::filesystem::exists(dir.file("c.ts")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("b-01.ts")));
}

// The first part is made without trouble and only the split asks for the refused file, so the
// error must be absent before the request and present after it. What the first part holds is not
// touched.
TEST(Recorder, APartThatCannotBeCreatedIsAWriteError) {
  TempDir dir;
  FaultyFileSystem fs;
  fs.FailCreate("rec-01.ts");
  TLogLines log;
  TRecorder r(fs, &log);
  r.Start(kPids, dir.file("rec.ts"));
  const auto packets = NumberedPackets(20, {kVideo});
  Offer(r, {packets.begin(), packets.begin() + 10}, {kVideo});
  EXPECT_FALSE(r.HasWriteError());
  r.SplitRequested = true;
  // Offer expects true for each packet, so the recorder must go on accepting them even though
  // their part has no file.
  Offer(r, {packets.begin() + 10, packets.end()}, {kVideo});
  EXPECT_TRUE(Eventually([&] { return r.HasWriteError(); }));
  r.Stop();
  EXPECT_EQ(ReadParts(dir, {"rec.ts"}), std::vector<TsPacket>(packets.begin(), packets.begin() + 10));
  EXPECT_EQ(log.Lines().size(), 1u);
}

TEST(Recorder, AFullDiskIsAWriteErrorAndKeepsWhatWasWritten) {
  TempDir dir;
  FaultyFileSystem fs;
  TLogLines log;
  TRecorder r(fs, &log);
  r.Start({{kAudio, pkMPEGAudio}}, dir.file("rec.ts"));  // 24 KiB buffers: 130 packets each
  // The first buffer of 130 packets fits whole. The 1000 bytes beyond it take five more packets,
  // 940 bytes, and 60 bytes of a sixth that must be cut off: 135 packets in the file.
  fs.SetCapacity(130 * 188 + 1000);
  const auto packets = NumberedPackets(400, {kAudio});
  Offer(r, packets, {kAudio});
  // The write happens behind the caller's back, so the error may turn up only after the last
  // packet has been offered.
  EXPECT_TRUE(Eventually([&] { return r.HasWriteError(); }));
  r.Stop();
  // The first buffer, and of the second the packets that fitted whole.
  EXPECT_EQ(ReadParts(dir, {"rec.ts"}), std::vector<TsPacket>(packets.begin(), packets.begin() + 135));
  EXPECT_EQ(dir.readBytes("rec.ts").size(), 135u * 188);
}

}  // namespace
}  // namespace streamengine::test
