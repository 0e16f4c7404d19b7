// The lines of the tuner and the stream engine the DVB players rely on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hardware/tests/FakeDevice.h"
#include "streamengine/recording/UAsyncFileReader.h"
#include "streamengine/source/DVBSourceIntf.h"
#include "streamengine/source/PushSource.h"

namespace playback::players {
namespace {

// Counts packets. Two sinks give two distinct callbacks to the same method, which lets a test tell
// their registrations apart.
struct TPacketSink {
  void Take(const uint8_t* packet) { ++packets; }
  int packets = 0;
};

// Registrations aren't merged: two AddPid calls make two nodes, and one RemovePid takes away one
// of them. A player that adds a PID twice, say as video and as PCR, must remove it twice.
TEST(TunerSeam, ASecondRegistrationOfTheSameCallbackIsCountedAndNeedsASecondRemoval) {
  hardware::test::TFakeDevice tuner;
  TPacketSink sink;
  const auto callback = hardware::PidMethod<&TPacketSink::Take>(&sink);
  ASSERT_EQ(tuner.AddPid(0x100, 0, callback), com::S_OK);
  ASSERT_EQ(tuner.AddPid(0x100, 0, callback), com::S_OK);
  EXPECT_EQ(tuner.PidNodeCount(0x100, callback), 2);
  tuner.RemovePid(0x100, callback);
  EXPECT_TRUE(tuner.HasPid(0x100));
  tuner.RemovePid(0x100, callback);
  EXPECT_FALSE(tuner.HasPid(0x100));
}

// 8191 (0x1FFF) is the null-packet PID and works only as a wildcard for removal; AddPid refuses
// it, and also an empty callback. The wildcard clears both nodes on 0x101 at once but leaves the
// other sink's node there.
TEST(TunerSeam, RemovingACallbackFromPid8191TakesItOffEveryPid) {
  hardware::test::TFakeDevice tuner;
  TPacketSink mine, other;
  const auto cb = hardware::PidMethod<&TPacketSink::Take>(&mine);
  const auto otherCb = hardware::PidMethod<&TPacketSink::Take>(&other);
  // 0x1FFE is 8190, the highest PID below the wildcard, and must be accepted as an ordinary one.
  for (uint32_t pid : {0x100u, 0x101u, 0x101u, 0x1FFEu}) ASSERT_EQ(tuner.AddPid(pid, 0, cb), com::S_OK);
  ASSERT_EQ(tuner.AddPid(0x101, 0, otherCb), com::S_OK);
  EXPECT_EQ(tuner.AddPid(8191, 0, cb), com::E_INVALIDARG);
  EXPECT_EQ(tuner.AddPid(0x102, 0, {}), com::E_INVALIDARG);
  tuner.RemovePidCallback(8191, cb);
  EXPECT_FALSE(tuner.HasPid(0x100));
  EXPECT_FALSE(tuner.HasPid(0x1FFE));
  EXPECT_EQ(tuner.PidNodeCount(0x101, cb), 0);
  EXPECT_EQ(tuner.PidNodeCount(0x101, otherCb), 1);
}

TEST(StreamEngineSeam, ReaderSeekStaysOneMegabyteBeforeTheEndOnAPacketBoundary) {
  const std::string name = ::testing::TempDir() + "seam_reader.ts";
  {
    std::ofstream f(name, std::ios::binary);
    const std::vector<char> bytes(3 * 1048576, 'G');
    f.write(bytes.data(), std::streamsize(bytes.size()));
  }
  streamengine::TAsyncFileReader reader(name, 188 * 64);
  ASSERT_TRUE(reader.IsOpen());
  EXPECT_EQ(reader.GetFileSize(), 3 * 1048576);
  // The file is 3 MiB, so the limit is 2097152 bytes. Rounded down to whole 188-byte packets that
  // is 11155 * 188 = 2097140.
  const int64_t last = (2 * 1048576) / 188 * 188;
  struct Case {
    int64_t seek, expected;
  };
  // Positions round down to a packet: 1000 becomes 5 * 188 = 940. Negative ones become 0, anything
  // past the limit becomes last, and last - 1 drops a whole packet to last - 188.
  for (const Case c : {Case{0, 0}, {1000, 940}, {-5, 0}, {int64_t(1) << 40, last}, {2 * 1048576, last}, {last - 1, last - 188}}) {
    reader.Seek(c.seek);
    EXPECT_EQ(reader.Position(), c.expected) << c.seek;
    EXPECT_EQ(reader.Position() % 188, 0);
  }
  std::filesystem::remove(name);
}

// A reader that couldn't open its file still gives a size of 1, so callers must ask IsOpen to
// learn of the failure.
TEST(StreamEngineSeam, ReaderWithoutFileReportsSizeOne) {
  streamengine::TAsyncFileReader reader(::testing::TempDir() + "no_such_folder/Timeshift.ts", 188 * 64);
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(reader.GetFileSize(), 1);
}

// The structure passed to SetPids is written to as well as read: on return the upper 16 bits of
// Flags hold the version, so it can't be a constant or a temporary.
TEST(StreamEngineSeam, SetPidsReturnsTheFilterVersionInTheHighWordOfFlags) {
  auto source = streamengine::TBCPushSource::Create();
  ASSERT_TRUE(source);
  auto set = com::QueryAs<streamengine::IDVBSourceSet>(static_cast<dshow::IBaseFilter*>(source.Get()),
                                                       streamengine::IID_IDVBSourceSet);
  ASSERT_TRUE(set);
  streamengine::TSourcePids pids;
  pids.VideoPid = 0x100;
  pids.AudioPid = 0x101;
  pids.PcrPid = 0x100;
  ASSERT_EQ(set->SetPids(&pids), com::S_OK);
  EXPECT_EQ(pids.Flags >> 16, streamengine::kDVBSourceVersion);
}

}  // namespace
}  // namespace playback::players
