/*
 * Exercises the shared-memory style queue from creation through writing, reading, time-outs and
 * use by a second process. The tests create a server queue, push byte patterns through it and
 * compare both the returned data and the header counters, so block accounting is checked along
 * with the contents. Most of them use 128-byte blocks, which hold 104 message bytes each, and
 * choose message sizes around that limit. Reads follow a measure-then-fetch protocol, while the
 * time-out test replaces real time with a virtual clock.
 */
#include "camlib/CXQueue.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <numeric>
#include <string>
#include <vector>

#include "platform/rtl/Clock.h"

namespace {

// The process id keeps test runs going on at the same time from meeting in one queue. Code that
// forks has to build the name before the fork, or the child gets a different one.
std::string UniqueName(const std::string& what) { return "test/" + what + "-" + std::to_string(getpid()); }

// Neighbouring bytes differ by 7 modulo 256 and bytes 104 apart by 216, so a swapped or repeated
// 104-byte block fails the comparison.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 1) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
  return v;
}

TEST(CXQueue, CreateChecksEntriesAndRoundsBlockSizes) {
  struct Case {
    uint32_t entries, blockSize;
    int rc;
    uint32_t wantEntries, wantBlock;
  } cases[] = {
      {0, 1024, XQ_OK, 1024, 1024}, {63, 1024, XQ_BAD_ARG, 0, 0}, {65537, 128, XQ_BAD_ARG, 0, 0},
      {64, 100, XQ_OK, 64, 128},    {64, 129, XQ_OK, 64, 256},    {65536, 128, XQ_OK, 65536, 128},
  };
  for (const Case& c : cases) {
    CXQueue q;
    int rc = q.Create(UniqueName("create"), c.entries, c.blockSize);
    EXPECT_EQ(c.rc, rc) << c.entries << "/" << c.blockSize;
    if (rc != XQ_OK) continue;
    EXPECT_EQ(c.wantEntries, q.Header(CXQueue::kHdrEntries));
    EXPECT_EQ(c.wantEntries, q.Header(CXQueue::kHdrFree));
    // One block more than the usable entries is counted in the total. Every block gives up 24
    // bytes, so a requested size of 100 becomes 128 and leaves 104 for data.
    EXPECT_EQ(c.wantEntries + 1, q.Header(CXQueue::kHdrTotalBlocks));
    EXPECT_EQ(c.wantBlock, q.Header(CXQueue::kHdrBlockSize));
    EXPECT_EQ(c.wantBlock - 24, q.Header(CXQueue::kHdrPayload));
    EXPECT_EQ(1u, q.Header(CXQueue::kHdrNextId));
    // An empty used list has 0xFFFFFFFF as its head, while the free list ends at the last usable
    // index, 63 for 64 entries.
    EXPECT_EQ(0xFFFFFFFFu, q.Header(CXQueue::kHdrUsedHead));
    EXPECT_EQ(c.wantEntries - 1, q.Header(CXQueue::kHdrFreeTail));
    EXPECT_EQ(1u, q.Header(CXQueue::kHdrServers));
  }
  CXQueue q;
  EXPECT_EQ(XQ_BAD_ARG, q.Create(""));
  // An object that already holds a queue refuses a second Create even under a fresh name, and
  // refuses Open with a different code.
  ASSERT_EQ(XQ_OK, q.Create(UniqueName("twice"), 64, 128));
  EXPECT_EQ(XQ_CREATE_FAILED, q.Create(UniqueName("twice2"), 64, 128));
  EXPECT_EQ(XQ_ALREADY_OPEN, q.Open(UniqueName("twice")));
}

TEST(CXQueue, MessagesSpanBlocksAndComeOutWhole) {
  CXQueue q;
  ASSERT_EQ(XQ_OK, q.Create(UniqueName("span"), 64, 128));  // payload 104
  // These sizes need 1, 2 and 6 blocks: 104 fills one exactly, 105 spills one byte, and 523 is
  // five full blocks plus 3 bytes. Together they use 9 of 64.
  auto one = Pattern(104), two = Pattern(105, 9), big = Pattern(104 * 5 + 3, 50);
  ASSERT_EQ(XQ_OK, q.Write(one.data(), uint32_t(one.size()), 100));
  EXPECT_EQ(104u, q.BlockWord(0, 4));  // exactly one payload: bit 31 clear
  ASSERT_EQ(XQ_OK, q.Write(two.data(), uint32_t(two.size()), 100));
  // Bit 31 marks a block whose message continues in another one; the low bits count the bytes in
  // this block.
  EXPECT_EQ(0x80000000u | 104, q.BlockWord(1, 4));
  EXPECT_EQ(1u, q.BlockWord(2, 4));
  ASSERT_EQ(XQ_OK, q.Write(big.data(), uint32_t(big.size()), 100));
  EXPECT_EQ(64u - 9, q.Header(CXQueue::kHdrFree));
  EXPECT_EQ(9u, q.Header(CXQueue::kHdrUsed));
  EXPECT_EQ(3u, q.Header(CXQueue::kHdrWritten));
  EXPECT_EQ(big.size(), q.Header(CXQueue::kHdrLargest));

  uint32_t id = 0, tid = 0;
  for (auto* want : {&one, &two, &big}) {
    uint32_t n = 0;
    ASSERT_EQ(XQ_OK, q.Read(nullptr, &n, &id, &tid, 100));  // measure only
    EXPECT_EQ(want->size(), n);
    // Eight spare bytes show how far Read writes: four zeros follow the message, and the fifth
    // byte must still be 0xEE.
    std::vector<uint8_t> buf(n + 8, 0xEE);
    n = uint32_t(buf.size());
    ASSERT_EQ(XQ_OK, q.Read(buf.data(), &n, &id, &tid, 100));
    ASSERT_EQ(want->size(), n);
    EXPECT_EQ(*want, std::vector<uint8_t>(buf.begin(), buf.begin() + n));
    EXPECT_EQ(std::vector<uint8_t>(4, 0), std::vector<uint8_t>(buf.begin() + n, buf.begin() + n + 4));
    EXPECT_EQ(0xEE, buf[n + 4]);
  }
  EXPECT_EQ(3u, id);
  EXPECT_EQ(64u, q.Header(CXQueue::kHdrFree));
  EXPECT_EQ(0u, q.Header(CXQueue::kHdrUsed));
  EXPECT_EQ(3u, q.Header(CXQueue::kHdrRead));
  // On an empty queue both outputs are reset to 0, so the stale 10 and the last id must not
  // survive.
  uint32_t n = 10;
  EXPECT_EQ(XQ_EMPTY, q.Read(nullptr, &n, &id, nullptr, 100));
  EXPECT_EQ(0u, n);
  EXPECT_EQ(0u, id);
}

TEST(CXQueue, ShortBufferKeepsTheMessageAndBadArgumentsAreRefused) {
  CXQueue q;
  ASSERT_EQ(XQ_OK, q.Create(UniqueName("short"), 64, 128));
  auto msg = Pattern(300);
  ASSERT_EQ(XQ_OK, q.Write(msg.data(), 300, 100));
  std::vector<uint8_t> buf(300);
  uint32_t n = 299, id = 0;
  EXPECT_EQ(XQ_BUFFER_SMALL, q.Read(buf.data(), &n, &id, nullptr, 100));
  // The refused read reports the needed size in n, which the next call then passes as its
  // capacity.
  EXPECT_EQ(300u, n);
  EXPECT_EQ(1u, q.Header(CXQueue::kHdrUsed) > 0);
  ASSERT_EQ(XQ_OK, q.Read(buf.data(), &n, &id, nullptr, 100));
  EXPECT_EQ(msg, buf);

  EXPECT_EQ(XQ_BAD_ARG, q.Read(buf.data(), nullptr, &id, nullptr, 100));
  EXPECT_EQ(XQ_BAD_ARG, q.Read(buf.data(), &n, nullptr, nullptr, 100));
  EXPECT_EQ(XQ_BAD_ARG, q.Write(nullptr, 5, 100));
  EXPECT_EQ(XQ_BAD_ARG, q.Write(buf.data(), 0, 100));
  // 8064 bytes would take 78 blocks. Since 64 can never hold them, the result is a bad argument
  // and not a time-out.
  std::vector<uint8_t> huge(63 * 128);
  EXPECT_EQ(XQ_BAD_ARG, q.Write(huge.data(), uint32_t(huge.size()), 100));

  CXQueue detached;
  EXPECT_EQ(XQ_NOT_ATTACHED, detached.Write(buf.data(), 1, 100));
  EXPECT_EQ(XQ_NOT_ATTACHED, detached.Read(nullptr, &n, &id, nullptr, 100));
  EXPECT_EQ(XQ_NOT_ATTACHED, detached.WaitForData(0));
}

TEST(CXQueue, FullQueueTimesOutAfterPollingAndLeavesItAsItWas) {
  rtl::VirtualClock clock;
  rtl::ScopedClock scoped(clock);
  CXQueue q;
  ASSERT_EQ(XQ_OK, q.Create(UniqueName("full"), 64, 128));
  auto msg = Pattern(104 * 40);
  // 40 of 64 blocks are taken, so a second message of the same size lacks 16 and must wait.
  ASSERT_EQ(XQ_OK, q.Write(msg.data(), uint32_t(msg.size()), 100));
  uint64_t before = clock.TickCount64();
  EXPECT_EQ(XQ_TIMEOUT, q.Write(msg.data(), uint32_t(msg.size()), 25));
  EXPECT_EQ(25u, clock.TickCount64() - before);  // one 1 ms poll per time-out ms
  EXPECT_EQ(24u, q.Header(CXQueue::kHdrFree));
  EXPECT_EQ(1u, q.Header(CXQueue::kHdrWritten));
  EXPECT_EQ(XQ_OK, q.WaitForData(0));   // the first write's notification
  // WaitForData consumes a notification and does not look at the contents: the first message is
  // still queued, yet the second wait times out. The failed write added no notification.
  EXPECT_EQ(XQ_TIMEOUT, q.WaitForData(0));
  auto small = Pattern(10);
  EXPECT_EQ(XQ_OK, q.Write(small.data(), 10, 0));  // the writer's turn was handed back
}

TEST(CXQueue, ClientInAnotherProcessWritesAndServerCloseIsSeen) {
  const std::string name = UniqueName("fork");
  CXQueue server;
  ASSERT_EQ(XQ_OK, server.Create(name, 64, 256));
  pid_t pid = fork();
  if (pid == 0) {
    CXQueue client;
    if (client.Open(name) != XQ_OK) _exit(1);
    for (uint8_t i = 1; i <= 3; ++i) {
      auto m = Pattern(200 * i, i);
      if (client.Write(m.data(), uint32_t(m.size()), 100) != XQ_OK) _exit(2);
    }
    client.Close();
    // _exit skips the destructors and exit handlers the child inherited, including those for its
    // copy of the server object.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_EQ(0, WEXITSTATUS(status));
  // With 232 payload bytes per block, the 200, 400 and 600 byte messages take 1, 2 and 3 blocks.
  // The child has ended by now, so the data outlives its writer.
  for (uint8_t i = 1; i <= 3; ++i) {
    std::vector<uint8_t> buf(1000);
    uint32_t n = 1000, id = 0, tid = 0;
    ASSERT_EQ(XQ_OK, server.Read(buf.data(), &n, &id, &tid, 100));
    buf.resize(n);
    EXPECT_EQ(Pattern(200 * i, i), buf);
    EXPECT_EQ(i, id);
  }

  CXQueue client;
  ASSERT_EQ(XQ_OK, client.Open(name));
  // A count of 1 shows that the child's Close took its own client off again.
  EXPECT_EQ(1u, client.Header(CXQueue::kHdrClients));
  EXPECT_EQ(256u, client.BlockSize());
  server.Close();
  uint8_t b = 1;
  EXPECT_EQ(XQ_NO_SERVER, client.Write(&b, 1, 100));
}

}  // namespace
