// The write-behind writer: part names, both modes, the buffer pool under a
// disk that is slower than the producer, and disks that fill up or fail.
#include "streamengine/recording/UAsyncFileStream.h"

#include <gtest/gtest.h>

#include <thread>

#include "streamengine/tests/StreamFiles.h"
#include "testing/FaultyFileSystem.h"
#include "testing/FileSizeLimit.h"
#include "testing/TempDir.h"

namespace streamengine::test {
namespace {

using testing_support::FaultyFileSystem;
using testing_support::TempDir;
using Bytes = std::vector<uint8_t>;

// The memory is exactly four buffers of kVideoBuffer, the number the pool starts with, so a writer
// made with this pair has no room to grow.
constexpr int32_t kVideoMemory = 2097152;
constexpr int32_t kVideoBuffer = 524288;

// One Write per packet: in direct mode each packet is then a disk write of its own, which the
// tests of failing writes count on.
void WritePackets(TAsyncFileStream& w, const std::vector<TsPacket>& packets) {
  for (const auto& p : packets) w.Write(p.data(), 188);
}

Bytes Concat(const std::vector<TsPacket>& packets) { return testing_support::Concat(packets); }

// Part 0 keeps the name, and later parts get at least two digits. A dot in a folder name is not an
// extension, so "/r.d/rec" becomes "/r.d/rec-01", and a backslash separates path elements just as
// a slash does.
TEST(PartFileName, NumbersBeforeTheExtensionOfTheLastPathElement) {
  const struct {
    const char* base;
    int32_t part;
    const char* name;
  } cases[] = {
      {"/r/rec.ts", 0, "/r/rec.ts"},       {"/r/rec.ts", 1, "/r/rec-01.ts"},
      {"/r/rec.ts", 2, "/r/rec-02.ts"},    {"/r/rec.ts", 100, "/r/rec-100.ts"},
      {"/r/rec", 1, "/r/rec-01"},          {"/r.d/rec", 1, "/r.d/rec-01"},
      {"/r/a.b.ts", 3, "/r/a.b-03.ts"},    {"C:\\r.d\\rec", 1, "C:\\r.d\\rec-01"},
  };
  for (const auto& c : cases) EXPECT_EQ(PartFileName(c.base, c.part), c.name) << c.base << " " << c.part;
}

// Both modes behave the same towards the files.
class WriterModes : public ::testing::TestWithParam<int32_t> {
protected:
  TempDir dir;
};

TEST_P(WriterModes, OpensMakeNumberedPartsAndACloseRestartsTheNumbering) {
  const auto packets = NumberedPackets(30);
  const auto part = [&](size_t from, size_t to) {
    return Bytes(packets[from].begin(), packets[to - 1].end());
  };
  const std::string base = dir.file("rec.ts");
  {
    // 1000 bytes hold five packets and 60 bytes more, so the buffer size does not fall on the
    // packet grid. The writer lives in a block of its own because its destructor must have written
    // everything out before the files are read.
    TAsyncFileStream w(GetParam(), 1000);
    w.OpenFile(base);
    WritePackets(w, {packets.begin(), packets.begin() + 10});
    EXPECT_EQ(w.BytesWritten(), 1880);
    // Opening the same base again without a Close moves on to rec-01.ts and counts the bytes from
    // 0 again.
    w.OpenFile(base);
    EXPECT_EQ(w.BytesWritten(), 0);
    WritePackets(w, {packets.begin() + 10, packets.begin() + 20});
    w.OpenFile(base);
    WritePackets(w, {packets.begin() + 20, packets.begin() + 25});
    w.Close();
    // After a Close the numbering begins anew, so this open takes rec.ts again and packets 0 to 9
    // give way to 25 to 29.
    w.OpenFile(base);
    WritePackets(w, {packets.begin() + 25, packets.end()});
    EXPECT_EQ(w.LastError(), 0);
    EXPECT_EQ(w.DirectMode(), GetParam() <= 0);
  }
  EXPECT_EQ(dir.readBytes("rec.ts"), part(25, 30));  // the reopened first part
  EXPECT_EQ(dir.readBytes("rec-01.ts"), part(10, 20));
  EXPECT_EQ(dir.readBytes("rec-02.ts"), part(20, 25));
}

TEST_P(WriterModes, StartFileCreatesTheFileBeforeReturning) {
  // Nothing is written and the stream is not closed, so the file can only come from StartFile
  // itself, in write-behind mode too.
  TAsyncFileStream w(GetParam(), kVideoBuffer);
  w.StartFile(dir.file("Timeshift.ts"));
  EXPECT_TRUE(std::filesystem::exists(dir.file("Timeshift.ts")));
}

TEST_P(WriterModes, AFullDiskIsReportedLoggedAndCutBackToWholePackets) {
  FaultyFileSystem fs;
  // Room for ten packets and 100 bytes of the eleventh; that fragment has to be cut off again.
  // With buffers of eight packets the second buffer is the one that fits only in part, so the cut
  // falls inside a buffer.
  fs.SetCapacity(10 * 188 + 100);
  TLogLines log;
  const auto packets = NumberedPackets(40);
  {
    TAsyncFileStream w(GetParam(), 188 * 8, fs, &log);
    w.OpenFile(dir.file("full.ts"));
    WritePackets(w, packets);
    // Only direct mode can tell at once what reached the file. In write-behind mode BytesWritten
    // counts what the writer was given, and the error shows later, hence the wait below.
    if (w.DirectMode()) {
      EXPECT_EQ(w.BytesWritten(), 10 * 188);  // what reached the file, never less
    }
    EXPECT_TRUE(Eventually([&] { return w.LastError() == ENOSPC; }));
  }
  EXPECT_EQ(dir.readBytes("full.ts"), Concat({packets.begin(), packets.begin() + 10}));
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u) << "one line per file, not per refused write";
  EXPECT_NE(lines[0].find("full.ts"), std::string::npos) << lines[0];
}

TEST_P(WriterModes, AFailedWriteIsReportedAndLaterPacketsStillFollowOnTheGrid) {
  FaultyFileSystem fs;
  fs.FailWrites(1);
  TLogLines log;
  // Twelve packets fill three buffers of four exactly, so no partly filled buffer is left over
  // while the writer stays open.
  const auto packets = NumberedPackets(12);
  TAsyncFileStream w(GetParam(), 188 * 4, fs, &log);
  w.OpenFile(dir.file("eio.ts"));
  WritePackets(w, packets);
  ASSERT_TRUE(Eventually([&] { return w.PendingBytes() == 0; }));
  // The refused write lost exactly its own packets: one in direct mode, a buffer of four else.
  const size_t lost = w.DirectMode() ? 1 : 4;
  // The file begins with the first packet after the loss, with no gap where the refused bytes
  // would have been.
  EXPECT_EQ(dir.readBytes("eio.ts"), Concat({packets.begin() + lost, packets.end()}));
  EXPECT_EQ(w.LastError(), EIO);
  EXPECT_EQ(w.FailedBytes(), int64_t(lost * 188));
  if (w.DirectMode()) {
    EXPECT_EQ(w.BytesWritten(), int64_t(12 - lost) * 188);
  }
  EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_P(WriterModes, AFileThatCannotBeCreatedSetsLastErrorAndIsLogged) {
  FaultyFileSystem fs;
  fs.FailCreate("-01.ts");
  TLogLines log;
  {
    TAsyncFileStream w(GetParam(), 188 * 4, fs, &log);
    // The first open makes rec.ts as usual; the second asks for rec-01.ts, which the file system
    // refuses. The packets that follow have no file to go to, yet the log must stay at one line.
    w.OpenFile(dir.file("rec.ts"));
    w.OpenFile(dir.file("rec.ts"));
    WritePackets(w, NumberedPackets(3));
    w.Close();
    ASSERT_TRUE(Eventually([&] { return w.LastError() != 0; }));
    EXPECT_EQ(w.LastError(), EACCES);
  }
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_NE(log.Lines()[0].find("cannot create"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.file("rec-01.ts")));
}

// A memory grant of 0 selects direct mode and a positive one write-behind, so each test above runs
// once in either mode.
INSTANTIATE_TEST_SUITE_P(Modes, WriterModes, ::testing::Values(0, kVideoMemory),
                         [](const auto& info) { return info.param > 0 ? "WriteBehind" : "Direct"; });

// 7000 packets are 1316000 bytes: two full buffers of 524288 and 267424 bytes in a third. There is
// no Close here, so the destructor alone has to write out the rest.
TEST(AsyncFileStream, DestroyingRightAfterABurstWritesEveryBufferedByte) {
  TempDir dir;
  const auto packets = NumberedPackets(7000);  // some full buffers and a partly filled last one
  {
    TAsyncFileStream w(kVideoMemory, kVideoBuffer);
    w.OpenFile(dir.file("burst.ts"));
    WritePackets(w, packets);
  }
  EXPECT_EQ(dir.readBytes("burst.ts"), Concat(packets));
}

TEST(AsyncFileStream, ASlowDiskOverflowsThePoolInWholePacketsAndNothingElseIsLost) {
  TempDir dir;
  FaultyFileSystem fs;
  fs.Stall();
  // 2 MiB in 512 KiB buffers: the pool never grows past its first four buffers.
  TAsyncFileStream w(kVideoMemory, kVideoBuffer, fs);
  EXPECT_EQ(w.Allocated(), kVideoMemory);
  w.OpenFile(dir.file("slow.ts"));
  // The pool's 2097152 bytes have room for at most 11155 whole packets, so the remainder must be
  // dropped while the disk stands still. A buffer of 524288 bytes is not a multiple of 188, yet
  // drops must be counted in whole packets.
  const auto packets = NumberedPackets(20000);  // 3.76 MB, far more than the pool holds
  WritePackets(w, packets);
  EXPECT_EQ(w.BytesWritten(), int64_t(packets.size()) * 188) << "dropped bytes still count";
  EXPECT_EQ(w.Allocated(), kVideoMemory);
  EXPECT_GT(w.DroppedBytes(), 0);
  EXPECT_EQ(w.DroppedBytes() % 188, 0);
  // The disk stays stalled until all packets are offered. No buffer comes free in the meantime,
  // which is why the losses all lie at the end and the file holds an unbroken beginning of the
  // input.
  fs.Release();
  const int64_t dropped = w.DroppedBytes();
  w.Close();
  ASSERT_TRUE(Eventually([&] { return w.PendingBytes() == 0; }));
  EXPECT_EQ(w.Allocated(), kVideoMemory);

  const Bytes file = dir.readBytes("slow.ts");
  ASSERT_EQ(file.size() % 188, 0u);
  EXPECT_EQ(int64_t(file.size()), int64_t(packets.size()) * 188 - dropped);
  // What is there is the input's first packets, unchanged and in order.
  const auto stored = SplitPackets(file);
  for (size_t i = 0; i < stored.size(); ++i) ASSERT_EQ(stored[i], packets[i]) << "packet " << i;
}

TEST(AsyncFileStream, ThePoolGrowsOneBufferAtATimeUpToTheMemoryGranted) {
  TempDir dir;
  FaultyFileSystem fs;
  fs.Stall();
  // Memory for ten buffers of one packet each. Four exist from the start, six more are added as
  // packets arrive, and the last two of the twelve find no room: 2 * 188 bytes dropped.
  TAsyncFileStream w(188 * 10, 188, fs);
  w.OpenFile(dir.file("grow.ts"));
  EXPECT_EQ(w.Allocated(), 4 * 188);
  WritePackets(w, NumberedPackets(12));  // takes the four, then allocates up to ten
  EXPECT_EQ(w.Allocated(), 10 * 188);
  EXPECT_EQ(w.DroppedBytes(), 2 * 188);
  // The destructor writes out what is buffered, so the disk has to move again before w goes out of
  // scope.
  fs.Release();
}

TEST(AsyncFileStream, ARealDiskLimitIsCaughtThroughTheNativeFiles) {
  TempDir dir;
  const auto packets = NumberedPackets(100);
  TLogLines log;
  int32_t error = 0;
  {
    // The limit is declared before the writer and so still holds while the writer is destroyed.
    // Three buffers of 16 packets fit; of the fourth, two packets and 30 bytes do, and the 30
    // bytes are cut off, leaving 50 packets.
    testing_support::FileSizeLimit limit(50 * 188 + 30);
    TAsyncFileStream w(kVideoMemory, 188 * 16, rtl::NativeFileSystem(), &log);
    w.OpenFile(dir.file("limit.ts"));
    WritePackets(w, packets);
    w.Close();
    ASSERT_TRUE(Eventually([&] { return w.PendingBytes() == 0; }));
    // Kept outside the block, because the writer is gone by the time the value is checked.
    error = w.LastError();
  }
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(dir.readBytes("limit.ts"), Concat({packets.begin(), packets.begin() + 50}));
}

}  // namespace
}  // namespace streamengine::test
