// The chunked reader: seek limits, pausing, and delivery of every byte of a
// file including the last partial chunk.
#include "streamengine/recording/UAsyncFileReader.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/rtl/Files.h"
#include "streamengine/tests/StreamFiles.h"
#include "testing/TempDir.h"

namespace streamengine::test {
namespace {

using testing_support::TempDir;
using Bytes = std::vector<uint8_t>;

// Collects what the reader delivers.
struct TChunkSink {
  // The reader delivers while the test thread polls Size(), so bytes and sizes are changed under
  // the mutex.
  void Chunk(const uint8_t* data, int32_t length) {
    std::lock_guard g(m);
    bytes.insert(bytes.end(), data, data + length);
    sizes.push_back(length);
  }
  hardware::TTSBufferCallback Callback() { return hardware::BufferMethod<&TChunkSink::Chunk>(this); }
  size_t Size() {
    std::lock_guard g(m);
    return bytes.size();
  }
  std::mutex m;
  Bytes bytes;
  std::vector<int32_t> sizes;
};

void MakeFile(const std::string& path, int64_t size) {
  rtl::TFileStream f;
  ASSERT_TRUE(f.Open(path, rtl::TFileStream::fmCreate));
  ASSERT_TRUE(f.SetSize(size));
}

// The limit is the file size less 1 MiB, and the position is then rounded down to a whole packet:
// 10485760 - 1048576 = 9437184, and 50197 * 188 = 9437036. An offset below the limit is only
// rounded, 1000 to 5 * 188 = 940, and a negative one becomes 0.
TEST(AsyncFileReader, SeekStaysAMegabyteBeforeTheEndOnThePacketGrid) {
  TempDir dir;
  const struct {
    int64_t fileSize, offset, position;
  } cases[] = {
      {10485760, 10485760, 9437036},  // 9,437,184 cut down to a multiple of 188
      {10485760, 1000, 940},
      {10485760, -5, 0},
      {500000, 400000, 0},  // smaller than 1 MiB: always the start
  };
  for (const auto& c : cases) {
    MakeFile(dir.file("seek.ts"), c.fileSize);
    TAsyncFileReader reader(dir.file("seek.ts"), 24064);
    EXPECT_EQ(reader.GetFileSize(), c.fileSize);
    reader.Seek(c.offset);
    EXPECT_EQ(reader.Position(), c.position) << c.fileSize << " " << c.offset;
  }
}

// A reader without a file still answers each call: the size reads 1 rather than 0, and a seek
// leaves the position at 0.
TEST(AsyncFileReader, AMissingFileDeliversNothingAndReportsSizeOne) {
  TempDir dir;
  TChunkSink sink;
  TAsyncFileReader reader(dir.file("none.ts"), 6016);
  reader.SetCallback(sink.Callback());
  reader.Seek(1000);
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(reader.GetFileSize(), 1);
  EXPECT_EQ(reader.Position(), 0);
}

TEST(AsyncFileReader, WithoutACallbackNothingIsRead) {
  TempDir dir;
  MakeFile(dir.file("idle.ts"), 100000);
  TAsyncFileReader reader(dir.file("idle.ts"), 6016);
  // Three poll periods give the reader several chances to start by mistake before the position is
  // checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * TAsyncFileReader::kPollMs));
  EXPECT_EQ(reader.Position(), 0);
}

// 1000 packets less 50 bytes are 187950 bytes. In chunks of 12032 that makes 15 full ones and a
// last one of 7470, which must be delivered although it is neither a full chunk nor a whole number
// of packets.
TEST(AsyncFileReader, DeliversEveryByteInOrderIncludingTheLastPartialChunk) {
  TempDir dir;
  Bytes content = testing_support::Concat(NumberedPackets(1000));
  content.resize(content.size() - 50);  // a file cut short in its last packet
  dir.write("file.ts", content);
  TChunkSink sink;
  TAsyncFileReader reader(dir.file("file.ts"), 12032);
  reader.SetCallback(sink.Callback());
  ASSERT_TRUE(Eventually([&] { return sink.Size() >= content.size(); }));
  // The vectors are read below without the lock, so delivery is switched off first.
  reader.SetCallback({});
  EXPECT_EQ(sink.bytes, content);
  EXPECT_EQ(sink.sizes.front(), 12032);
  EXPECT_EQ(sink.sizes.back(), int32_t(content.size() % 12032));
  EXPECT_EQ(reader.Position(), int64_t(content.size()));
}

// The offset 18817 lies 17 bytes into packet 100 and is rounded down to 18800, where that packet
// starts. The file has to be well over 1 MiB, because in a smaller one a seek goes back to the
// start and packet 0 would arrive.
TEST(AsyncFileReader, DeliveryResumesFromTheSeekPosition) {
  TempDir dir;
  const auto packets = NumberedPackets(12000);  // 2.26 MB
  dir.write("seek.ts", testing_support::Concat(packets));
  TChunkSink sink;
  TAsyncFileReader reader(dir.file("seek.ts"), 24064);
  reader.Seek(188 * 100 + 17);
  reader.SetCallback(sink.Callback());
  ASSERT_TRUE(Eventually([&] { return sink.Size() >= 24064; }));
  reader.SetCallback({});
  const auto got = SplitPackets(sink.bytes);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(PacketNumber(got[0]), 100u);
}

// Clearing the callback from inside its own call must neither deadlock nor let another chunk
// through. The file holds 188000 bytes, so there is plenty left that a reader still running would
// deliver.
TEST(AsyncFileReader, TheCallbackMayPauseTheReaderItself) {
  TempDir dir;
  dir.write("pause.ts", testing_support::Concat(NumberedPackets(1000)));
  struct TPausing {
    TAsyncFileReader* reader;
    std::atomic<int> calls{0};
    void Chunk(const uint8_t*, int32_t) {
      ++calls;
      reader->SetCallback({});
    }
  };
  TAsyncFileReader reader(dir.file("pause.ts"), 6016);
  TPausing pausing{&reader};
  reader.SetCallback(hardware::BufferMethod<&TPausing::Chunk>(&pausing));
  ASSERT_TRUE(Eventually([&] { return pausing.calls > 0; }));
  // The counter rises before the callback is cleared, so the wait above may end in between. Two
  // more poll periods let the call finish and would show a second delivery; the position must stay
  // at the one chunk of 6016 bytes.
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * TAsyncFileReader::kPollMs));
  EXPECT_EQ(pausing.calls, 1);
  EXPECT_EQ(reader.Position(), 6016);
}

}  // namespace
}  // namespace streamengine::test
