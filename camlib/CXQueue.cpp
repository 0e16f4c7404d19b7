/*
 * Implements a message queue between processes in one shared block. Its data blocks are in one of
 * two linked lists, free or used: Write moves blocks from free to used and fills them, Read copies
 * a message out and moves its blocks back. The write mutex guards both lists, clientWrite_ admits
 * one writer at a time, and serverNotify_ wakes whoever is in WaitForData. Create lays out the
 * block and Open attaches to it by reading its geometry from the header.
 */
#include "camlib/CXQueue.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

// Shared block: block 0 is the header (u32 words, see THeaderWord), blocks
// 1..entries hold data. Data block i (0-based) sits at (i + 1) * blockSize:
//   +0 own index, +4 previous, +8 next (NONE: none), +12 thread that last took
//   it, +16 bytes in it (bit 31: the message goes on in the next block),
//   +20 message id, +24 data.
// Words are read and written as relaxed atomics: they are shared with other
// processes, and the lists change only under the write mutex.

namespace {

constexpr uint32_t NONE = 0xFFFFFFFFu;
constexpr uint32_t MORE = 0x80000000u;
// Each value is a word number, so the byte offset is four times it: kBlkSize is 4 and lies at +16.
enum TBlockWord : int { kBlkIndex = 0, kBlkPrev, kBlkNext, kBlkThread, kBlkSize, kBlkMsgId };

// The kernel's thread id is used because blocks are shared between processes, where a library
// thread handle would mean nothing.
uint32_t ThreadId() { return uint32_t(syscall(SYS_gettid)); }

}  // namespace

uint32_t CXQueue::Word(const uint8_t* at) const {
  // atomic_ref needs a non-const object, hence the cast; the word is only loaded.
  return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(at)))
      .load(std::memory_order_relaxed);
}

void CXQueue::SetWord(uint8_t* at, uint32_t v) {
  std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(at)).store(v, std::memory_order_relaxed);
}

uint32_t CXQueue::Header(THeaderWord w) const { return IsAttached() ? Word(mapped_.View() + 4 * w) : 0; }

// Does no checking. The + 1 steps over the header block, so with 128-byte blocks index 2 lies at
// 384. NONE would wrap to 0 and hit the header, so test indexes from shared memory with ValidBlock
// first.
uint8_t* CXQueue::Block(uint32_t index) const { return mapped_.View() + size_t(index + 1) * blockSize_; }

uint32_t CXQueue::BlockWord(uint32_t block, int word) const { return Word(Block(block) + 4 * word); }

bool CXQueue::ValidBlock(uint32_t index) const {
  // The range test must come first to keep the read inside the mapping. The block's own index then
  // shows whether its header is still intact.
  return index < entries_ && Word(Block(index) + 4 * kBlkIndex) == index;
}

// Links a block in at the tail. The caller holds the write mutex and has already taken the block
// off its other list. With no valid tail the block becomes the head as well.
void CXQueue::Append(THeaderWord head, THeaderWord tail, THeaderWord count, uint32_t index) {
  uint8_t* b = Block(index);
  uint32_t oldTail = Header(tail);
  SetWord(b + 4 * kBlkPrev, oldTail);
  SetWord(b + 4 * kBlkNext, NONE);
  if (oldTail != NONE && ValidBlock(oldTail))
    SetWord(Block(oldTail) + 4 * kBlkNext, index);
  else
    SetHeader(head, index);
  SetHeader(tail, index);
  SetHeader(count, std::min(Header(count) + 1, entries_));
}

uint32_t CXQueue::TakeHead(THeaderWord head, THeaderWord tail, THeaderWord count) {
  uint32_t index = Header(head);
  if (index == NONE || !ValidBlock(index)) return NONE;
  uint8_t* b = Block(index);
  uint32_t next = Word(b + 4 * kBlkNext);
  if (next != NONE && ValidBlock(next)) {
    SetHeader(head, next);
    SetWord(Block(next) + 4 * kBlkPrev, NONE);
  } else {
    // No valid successor means the list is now empty, so both ends are reset together; Append
    // relies on the tail being NONE then.
    SetHeader(head, NONE);
    SetHeader(tail, NONE);
  }
  if (Header(count) > 0) SetHeader(count, Header(count) - 1);
  // In Write this stamps the sender's thread, which Read hands out as threadId before its own take
  // overwrites it.
  SetWord(b + 4 * kBlkThread, ThreadId());
  return index;
}

int CXQueue::OpenObjects() {
  // All three objects or none. clientWrite_ has to start signalled, because Write waits for it
  // before setting it.
  if (!writeMutex_.Open("XQueue_Write_" + name_) || !serverNotify_.Open("XQueue_ServerNotify_" + name_, false, false) ||
      !clientWrite_.Open("XQueue_ClientWrite_" + name_, false, true)) {
    CloseObjects();
    return XQ_SYSTEM;
  }
  return XQ_OK;
}

void CXQueue::CloseObjects() {
  writeMutex_.Close();
  serverNotify_.Close();
  clientWrite_.Close();
}

bool CXQueue::Lock(uint32_t timeoutMs) {
  auto r = writeMutex_.Acquire(timeoutMs);
  // An abandoned mutex is owned by the caller too: its last holder ended without releasing it.
  // Refusing it would leave the lock held.
  return r == win::TWaitResult::Signaled || r == win::TWaitResult::Abandoned;
}

int CXQueue::Create(const std::string& name, uint32_t entries, uint32_t blockSize) {
  if (IsAttached()) return XQ_CREATE_FAILED;
  if (name.empty()) return XQ_BAD_ARG;
  if (entries == 0) entries = kDefaultEntries;
  if (entries < 64 || entries > 65536) return XQ_BAD_ARG;
  blockSize = std::max<uint32_t>(blockSize, 128);
  // Rounds up to a multiple of 128: 200 becomes 256.
  blockSize = (blockSize + 127) / 128 * 128;

  name_ = "XQueue_" + name;
  entries_ = entries;
  totalBlocks_ = entries + 1;
  blockSize_ = blockSize;
  payload_ = blockSize - kBlockHeader;
  if (!mapped_.Create(name_, size_t(totalBlocks_) * blockSize_)) {
    name_.clear();
    return XQ_CREATE_FAILED;
  }
  if (int rc = OpenObjects(); rc != XQ_OK) {
    mapped_.Close();
    name_.clear();
    return rc;
  }
  client_ = false;

  std::memset(mapped_.View(), 0, blockSize_);
  SetHeader(kHdrBlockSize, blockSize_);
  SetHeader(kHdrPayload, payload_);
  SetHeader(kHdrTotalBlocks, totalBlocks_);
  SetHeader(kHdrEntries, entries_);
  SetHeader(kHdrFree, entries_);
  SetHeader(kHdrCreatorThread, ThreadId());
  SetHeader(kHdrNextId, 1);
  // Chains all blocks in index order into the free list; the used list starts empty.
  for (uint32_t i = 0; i < entries_; ++i) {
    uint8_t* b = Block(i);
    SetWord(b + 4 * kBlkIndex, i);
    SetWord(b + 4 * kBlkPrev, i == 0 ? NONE : i - 1);
    SetWord(b + 4 * kBlkNext, i + 1 == entries_ ? NONE : i + 1);
    SetWord(b + 4 * kBlkThread, 0);
    SetWord(b + 4 * kBlkSize, 0);
    SetWord(b + 4 * kBlkMsgId, 0);
  }
  SetHeader(kHdrFreeHead, 0);
  SetHeader(kHdrFreeTail, entries_ - 1);
  SetHeader(kHdrUsedHead, NONE);
  SetHeader(kHdrUsedTail, NONE);
  // Written after the lists are laid out, since Write refuses with XQ_NO_SERVER while this word is
  // 0.
  SetHeader(kHdrServers, 1);
  return XQ_OK;
}

int CXQueue::Open(const std::string& name) {
  if (IsAttached()) return XQ_ALREADY_OPEN;
  if (name.empty()) return XQ_BAD_ARG;
  const std::string qname = "XQueue_" + name;
  uint32_t blockSize, total;
  {
    // The full size is not known yet, so the smallest block size is mapped just to read the
    // header. The probe closes at the end of this scope, before the real mapping is opened.
    CMappedFile probe;
    if (!probe.Open(qname, 128)) return XQ_NOT_ATTACHED;
    std::memcpy(&blockSize, probe.View() + 4 * kHdrBlockSize, 4);
    std::memcpy(&total, probe.View() + 4 * kHdrTotalBlocks, 4);
  }
  // Matches what Create can produce: 64 to 65536 entries plus the header block.
  if (blockSize < 128 || blockSize % 128 != 0 || total < 65 || total > 65537) return XQ_SYSTEM;
  name_ = qname;
  if (!mapped_.Open(name_, size_t(total) * blockSize)) {
    name_.clear();
    return XQ_NOT_ATTACHED;
  }
  if (int rc = OpenObjects(); rc != XQ_OK) {
    mapped_.Close();
    name_.clear();
    return rc;
  }
  client_ = true;
  blockSize_ = blockSize;
  totalBlocks_ = total;
  entries_ = total - 1;
  payload_ = blockSize - kBlockHeader;
  // Clients may attach at the same moment without the write mutex, so the count is raised
  // atomically.
  std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(mapped_.View() + 4 * kHdrClients)).fetch_add(1);
  return XQ_OK;
}

int CXQueue::Close() {
  if (IsAttached()) {
    auto count = std::atomic_ref<uint32_t>(
        *reinterpret_cast<uint32_t*>(mapped_.View() + 4 * (client_ ? kHdrClients : kHdrServers)));
    uint32_t n = count.load();
    // A plain decrement at 0 would wrap to 0xFFFFFFFF; the exchange loop stops there and retries
    // when another process changed the count.
    while (n > 0 && !count.compare_exchange_weak(n, n - 1)) {
    }
  }
  mapped_.Close();
  CloseObjects();
  name_.clear();
  return XQ_OK;
}

int CXQueue::Write(const void* data, uint32_t length, uint32_t timeoutMs) {
  if (!data || length == 0) return XQ_BAD_ARG;
  if (!IsAttached()) return XQ_NOT_ATTACHED;
  if (uint64_t(length) >= uint64_t(entries_ - 1) * blockSize_) return XQ_BAD_ARG;
  if (Header(kHdrServers) == 0) return XQ_NO_SERVER;
  if (!clientWrite_.WaitFor(rtl::INFINITE_WAIT)) return XQ_TIMEOUT;

  // Rounds up: with 104 data bytes per block, 250 bytes need 3 blocks.
  const uint32_t needed = std::max<uint32_t>(1, (length + payload_ - 1) / payload_);
  // Holding clientWrite_ keeps other writers from taking the blocks being waited for, while the
  // mutex stays free so that a reader can return some. Each round sleeps 1 ms, so timeoutMs bounds
  // the rounds; 0 fails at once when space is short.
  for (uint32_t tries = 0; Header(kHdrFree) < needed; ++tries) {
    if (tries >= timeoutMs) {
      // Each way out from here must set the event again, or the next writer would wait forever.
      clientWrite_.SetEvent();
      return XQ_TIMEOUT;
    }
    rtl::Clock().Sleep(1);
  }
  if (!Lock(timeoutMs)) {
    clientWrite_.SetEvent();
    return XQ_TIMEOUT;
  }

  int rc = XQ_OK;
  const auto* src = static_cast<const uint8_t*>(data);
  const uint32_t id = Header(kHdrNextId);
  uint32_t done = 0;
  while (done < length) {
    uint32_t index = TakeHead(kHdrFreeHead, kHdrFreeTail, kHdrFree);
    if (index == NONE) {
      rc = XQ_NO_FREE_BLOCK;
      break;
    }
    Append(kHdrUsedHead, kHdrUsedTail, kHdrUsed, index);
    uint8_t* b = Block(index);
    uint32_t piece = std::min(payload_, length - done);
    std::memcpy(b + kBlockHeader, src + done, piece);
    done += piece;
    // The 250-byte message gets sizes 104 and 104 with MORE set, then 42 without it, which is how
    // Read finds the end.
    SetWord(b + 4 * kBlkSize, piece | (done < length ? MORE : 0));
    SetWord(b + 4 * kBlkMsgId, id);
  }
  if (rc == XQ_OK) {
    SetHeader(kHdrWritten, Header(kHdrWritten) + 1);
    SetHeader(kHdrLargest, std::max(Header(kHdrLargest), length));
    SetHeader(kHdrNextId, id + 1);
  }
  // Released before the notification, so that a woken reader does not run straight into the held
  // mutex.
  writeMutex_.Release();
  if (rc == XQ_OK) serverNotify_.SetEvent();
  clientWrite_.SetEvent();
  return rc;
}

int CXQueue::Read(void* buffer, uint32_t* length, uint32_t* messageId, uint32_t* threadId, uint32_t timeoutMs) {
  if (!length || !messageId) return XQ_BAD_ARG;
  if (!IsAttached()) return XQ_NOT_ATTACHED;
  *messageId = 0;
  // The whole read runs under the write mutex, so that a writer in another
  // thread or process never shows a half-linked message.
  if (!Lock(timeoutMs)) return XQ_TIMEOUT;
  // Each return after Lock goes through this, so the mutex is released on all of them.
  auto done = [&](int rc) {
    writeMutex_.Release();
    return rc;
  };

  const uint32_t head = Header(kHdrUsedHead);
  if (head == NONE || Header(kHdrFree) >= entries_) {
    *length = 0;
    return done(XQ_EMPTY);
  }
  if (!ValidBlock(head)) return done(XQ_SYSTEM);
  *messageId = BlockWord(head, kBlkMsgId);
  if (threadId) *threadId = BlockWord(head, kBlkThread);

  // Walk the message once: its full size, and a check of the chain.
  uint64_t total = 0;
  uint32_t blocks = 0;
  for (uint32_t cur = head;;) {
    // The block count stops a chain that loops back on itself, which would otherwise be walked
    // endlessly.
    if (!ValidBlock(cur) || ++blocks > entries_) return done(XQ_SYSTEM);
    uint32_t size = BlockWord(cur, kBlkSize);
    // Caps a damaged size word at the block's data area; the copy below uses the same cap, so both
    // passes agree on the total.
    total += std::min(size & ~MORE, payload_);
    if (!(size & MORE)) break;
    cur = BlockWord(cur, kBlkNext);
  }
  // A null buffer asks for the size only and leaves the message queued.
  if (!buffer) {
    *length = uint32_t(total);
    return done(XQ_OK);
  }
  if (total > *length) {
    *length = uint32_t(total);
    return done(XQ_BUFFER_SMALL);  // the message stays
  }
  auto* dst = static_cast<uint8_t*>(buffer);
  uint32_t copied = 0;
  for (uint32_t cur = head;;) {
    uint32_t size = BlockWord(cur, kBlkSize);
    uint32_t piece = std::min(size & ~MORE, payload_);
    std::memcpy(dst + copied, Block(cur) + kBlockHeader, piece);
    copied += piece;
    if (!(size & MORE)) break;
    cur = BlockWord(cur, kBlkNext);
  }
  // Up to four zero bytes follow the data as far as the caller's capacity allows: 250 bytes in a
  // buffer of 252 get two.
  std::memset(dst + copied, 0, std::min<uint32_t>(4, *length - copied));
  *length = copied;

  for (;;) {
    uint32_t index = TakeHead(kHdrUsedHead, kHdrUsedTail, kHdrUsed);
    if (index == NONE) break;
    // Read before the word is cleared, since its MORE bit decides whether another block of this
    // message follows.
    uint32_t size = BlockWord(index, kBlkSize);
    SetWord(Block(index) + 4 * kBlkSize, 0);
    Append(kHdrFreeHead, kHdrFreeTail, kHdrFree, index);
    if (!(size & MORE)) break;
  }
  SetHeader(kHdrRead, Header(kHdrRead) + 1);
  return done(XQ_OK);
}

int CXQueue::WaitForData(uint32_t timeoutMs) {
  if (!serverNotify_.IsOpen()) return XQ_NOT_ATTACHED;
  // Several writes can merge into one signal, so a reader should call Read until it returns
  // XQ_EMPTY before waiting again.
  return serverNotify_.WaitFor(timeoutMs) ? XQ_OK : XQ_TIMEOUT;
}
