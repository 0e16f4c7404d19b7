// The threads around the file units: a capture thread writing while the
// user-interface thread splits and stops the recording, and a reader following
// a file that a writer is still extending (timeshift).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "streamengine/recording/UAsyncFileReader.h"
#include "streamengine/recording/UAsyncFileStream.h"
#include "streamengine/recording/URecorder.h"
#include "streamengine/tests/StreamFiles.h"
#include "testing/TempDir.h"

namespace streamengine::test {
namespace {

using testing_support::TempDir;

TEST(RecorderThreads, StopWhileTheCaptureThreadWritesKeepsExactlyTheAcceptedPackets) {
  TempDir dir;
  TRecorder recorder;
  recorder.SetSplitSize(1);
  recorder.Start({{0x100, pkMPEG2Video}}, dir.file("rec.ts"));
  const auto packets = NumberedPackets(60000, {0x100, 0x100, 0x300});
  std::atomic<size_t> accepted{0};  // listed packets the recorder took

  std::thread capture([&] {
    size_t kept = 0;
    for (const auto& p : packets) {
      if (!recorder.WritePacket(p.data())) break;
      if (testing_support::PacketPid(p) == 0x100) accepted = ++kept;
    }
  });
  ASSERT_TRUE(Eventually([&] { return accepted.load() > 2000; }));
  recorder.SplitRequested = true;
  ASSERT_TRUE(Eventually([&] { return accepted.load() > 6000; }));
  recorder.Stop();
  capture.join();

  std::vector<TsPacket> recorded;
  for (int part = 0;; ++part) {
    const std::string name = PartFileName(dir.file("rec.ts"), part);
    if (!std::filesystem::exists(name)) break;
    const auto bytes = dir.readBytes(std::filesystem::path(name).filename().string());
    ASSERT_EQ(bytes.size() % 188, 0u);
    for (const auto& p : SplitPackets(bytes)) recorded.push_back(p);
  }
  std::vector<TsPacket> expected;
  for (const auto& p : packets)
    if (testing_support::PacketPid(p) == 0x100 && expected.size() < accepted) expected.push_back(p);
  ASSERT_EQ(recorded.size(), expected.size());
  EXPECT_TRUE(recorded == expected);
}

// Timeshift: the writer of the live stream and a reader on the same file.
class Timeshift : public ::testing::TestWithParam<std::pair<int32_t, int32_t>> {};

TEST_P(Timeshift, AReaderFollowsTheFileWhileItIsWritten) {
  const auto [maxMemory, chunk] = GetParam();
  TempDir dir;
  const auto packets = NumberedPackets(20000);
  const auto bytes = testing_support::Concat(packets);
  std::mutex m;
  std::vector<uint8_t> got;
  auto writer = std::make_unique<TAsyncFileStream>(maxMemory, 524288);
  writer->StartFile(dir.file("Timeshift.ts"));
  TAsyncFileReader reader(dir.file("Timeshift.ts"), chunk);
  auto deliver = [&](const uint8_t* data, int32_t length) {
    std::lock_guard g(m);
    got.insert(got.end(), data, data + length);
  };
  struct TSink {
    decltype(deliver)* f;
    void Chunk(const uint8_t* d, int32_t n) { (*f)(d, n); }
  } sink{&deliver};
  reader.SetCallback(hardware::BufferMethod<&TSink::Chunk>(&sink));

  for (size_t i = 0; i < packets.size(); ++i) {
    writer->Write(packets[i].data(), 188);
    if (i % 2000 == 1999) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  writer.reset();  // the live stream ends; the last partial chunk must still arrive
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard g(m);
    return got.size() >= bytes.size();
  }));
  reader.SetCallback({});
  EXPECT_TRUE(got == bytes);
}

INSTANTIATE_TEST_SUITE_P(Modes, Timeshift,
                         ::testing::Values(std::make_pair(2097152, 24064), std::make_pair(0, 6016)),
                         [](const auto& info) { return info.param.first > 0 ? "Video" : "Radio"; });

}  // namespace
}  // namespace streamengine::test
