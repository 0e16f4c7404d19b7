/*
 * Moves stream bytes from Write to Read through blocks that pass between free_ and used_. Write
 * fills the block at write_, taking a free one when that is full; Read copies out, waits for bytes
 * that are not there yet and hands back a block well behind it. CheckSeek asks the owner to move
 * the source when a position lies outside the window, and FlushTo then empties the window and
 * raises restarts_, which refuses writes begun before. listLock_ guards the lists and positions,
 * while the read and write locks serialise the callers of each side.
 */
#include "playback/net/UDataCache.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/rtl/DebugOutput.h"

namespace playback {

namespace {
constexpr int32_t kAwaitPiece = 8192;
constexpr uint32_t kFreeBlockPollMs = 20;
constexpr uint32_t kDataPollMs = 10;
}  // namespace

// pool_ owns the blocks; free_ and used_ only point to them. A count or size below 1 becomes 1.
TDataCache::TDataCache(TSeekEvent onSeek, int32_t blockCount, int32_t blockSize)
    : OnSeek(std::move(onSeek)), blockSize_(std::max(blockSize, 1)), free_(size_t(std::max(blockCount, 1))) {
  blockCount = std::max(blockCount, 1);
  pool_.reserve(size_t(blockCount));
  used_.reserve(size_t(blockCount));
  for (int32_t i = 0; i < blockCount; ++i) {
    auto block = std::make_unique<TDataBlock>();
    block->Buffer = std::make_unique<uint8_t[]>(size_t(blockSize_));
    block->Size = blockSize_;
    free_.Push(block.get());
    pool_.push_back(std::move(block));
  }
  freeAvailable_.SetEvent();
}

TDataCache::~TDataCache() { Flush(); }

int64_t TDataCache::StartPosition() {
  std::lock_guard l(listLock_);
  return start_;
}

int64_t TDataCache::WritePosition() {
  std::lock_guard l(listLock_);
  return write_;
}

size_t TDataCache::FreeBlockCount() {
  std::lock_guard l(listLock_);
  return free_.Count();
}

// Both ends count, so a block filled exactly up to position matches too. With blocks 0-4 and 4-8,
// position 4 finds the newer one, since it comes first in used_.
TDataBlock* TDataCache::FindBlock(int64_t position) {
  if (position < start_) return nullptr;
  // Newest first: the block being filled is found at the write position.
  for (TDataBlock* b : used_)
    if (b->Start <= position && position <= b->End) return b;
  return nullptr;
}

TDataBlock* TDataCache::GetFreeBlock() {
  for (;;) {
    {
      std::lock_guard l(listLock_);
      if (TDataBlock* b = free_.Pop()) {
        if (free_.Empty()) freeAvailable_.ResetEvent();
        return b;
      }
      // Cleared under the lock a release sets it under: no wake-up is lost.
      freeAvailable_.ResetEvent();
    }
    // The wait is cut into short polls because setting abort_ or seeking_ does not signal
    // freeAvailable_.
    freeAvailable_.WaitFor(kFreeBlockPollMs);
    if (abort_.IsSet() || seeking_.IsSet()) return nullptr;
  }
}

void TDataCache::ReleaseBlock(TDataBlock* block) {
  block->Fill = 0;
  block->Start = block->End = 0;
  free_.Push(block);
  freeAvailable_.SetEvent();
}

uint64_t TDataCache::Restarts() {
  std::lock_guard l(listLock_);
  return restarts_;
}

int32_t TDataCache::Write(const uint8_t* data, int32_t length) { return Write(data, length, Restarts()); }

int32_t TDataCache::Write(const uint8_t* data, int32_t length, uint64_t restarts) {
  if (length < 0 || (length > 0 && data == nullptr)) return -1;
  std::lock_guard w(writeLock_);
  if (abort_.IsSet() || seeking_.IsSet()) return -1;
  int32_t done = 0;
  while (done < length) {
    TDataBlock* fresh = nullptr;
    for (;;) {
      std::unique_lock l(listLock_);
      // Checked each time the lock is taken again: after a restart write_ belongs to another place
      // in the stream, and these bytes must not land there.
      if (restarts != restarts_ || abort_.IsSet() || seeking_.IsSet()) {
        if (fresh) ReleaseBlock(fresh);
        return -1;
      }
      TDataBlock* block = FindBlock(write_);
      // A full block still matches at its End but has no room, so the next bytes need a new one.
      if (block && block->Fill == block->Size) block = nullptr;
      if (!block && fresh) {
        fresh->Start = fresh->End = write_;
        used_.insert(used_.begin(), fresh);
        block = std::exchange(fresh, nullptr);
      }
      if (block) {
        if (fresh) ReleaseBlock(fresh);
        const int32_t n = std::min(length - done, block->Size - block->Fill);
        uint8_t* to = block->Buffer.get() + block->Fill;
        writerBlock_ = block;
        l.unlock();
        if (BeforeCopy) BeforeCopy();
        std::memcpy(to, data + done, size_t(n));
        l.lock();
        // Fill, End and write_ move only after the copy, so a reader never sees bytes that are not
        // there yet.
        block->Fill += n;
        block->End += n;
        write_ += n;
        writerBlock_ = nullptr;
        done += n;
        l.unlock();
        copyDone_.notify_all();
        dataWritten_.SetEvent();
        break;
      }
      l.unlock();
      fresh = GetFreeBlock();
      if (!fresh) return -1;
    }
  }
  return done;
}

int32_t TDataCache::Read(uint8_t* buffer, int32_t length, int64_t position) {
  if (length < 0 || position < 0 || position > INT64_MAX - length || (length > 0 && buffer == nullptr)) return -1;
  std::unique_lock r(readLock_);
  int32_t result = length;
  int32_t done = 0;
  int64_t pos = position;
  while (done < length) {
    if (abort_.IsSet() || CheckSeek(pos) != com::S_OK) {
      result = -1;
      break;
    }
    bool wait = false;
    {
      std::lock_guard l(listLock_);
      if (write_ > pos) {
        TDataBlock* b = FindBlock(pos);
        if (b == nullptr || b->End == pos) {
          // Inside the window with no block holding it: nothing will ever fill it.
          result = -1;
          break;
        }
        const int32_t n = int32_t(std::min<int64_t>(length - done, b->End - pos));
        std::memcpy(buffer + done, b->Buffer.get() + (pos - b->Start), size_t(n));
        done += n;
        pos += n;
      } else {
        dataWritten_.ResetEvent();
        // A starved writer gets the newest block back, unless it is copying into it.
        if (free_.Empty() && !used_.empty() && used_.front() != writerBlock_) {
          TDataBlock* newest = used_.front();
          used_.erase(used_.begin());
          // Positions before that block's End are no longer served. End must be read before
          // ReleaseBlock clears it.
          start_ = std::max(start_, newest->End);
          ReleaseBlock(newest);
        }
        wait = true;
      }
    }
    if (wait) {
      r.unlock();
      dataWritten_.WaitFor(kDataPollMs);  // abort is seen at the top within one poll
      r.lock();
    }
  }
  RecycleBehind(pos);
  return result;
}

void TDataCache::RecycleBehind(int64_t position) {
  std::lock_guard l(listLock_);
  // Oldest first, so the window keeps no hole and its start only moves on.
  for (auto it = used_.rbegin(); it != used_.rend(); ++it) {
    TDataBlock* b = *it;
    // A block goes only once the position is a full block length past its End: with 524288-byte
    // blocks, 0-524288 goes at 1048576. That leaves room for short steps back.
    if (b == writerBlock_ || position < b->End + b->Size) continue;
    // A reverse iterator's base lies one element further on, so next(it).base() is the forward
    // iterator to the same block.
    used_.erase(std::next(it).base());
    start_ = std::max(start_, b->End);
    char trace[80];
    std::snprintf(trace, sizeof trace, "3. pos: %lld, Start: %lld", static_cast<long long>(position),
                  static_cast<long long>(start_));
    rtl::OutputDebugStringA(trace);
    ReleaseBlock(b);
    return;
  }
}

void TDataCache::FlushTo(int64_t position) {
  std::unique_lock l(listLock_);
  // A copy in progress ends before its block goes back to the pool.
  copyDone_.wait(l, [this] { return writerBlock_ == nullptr; });
  for (TDataBlock* b : used_) ReleaseBlock(b);
  used_.clear();
  start_ = write_ = position;
  ++restarts_;
  dataWritten_.ResetEvent();
  freeAvailable_.SetEvent();
}

void TDataCache::Flush() { FlushTo(0); }

com::HRESULT TDataCache::CheckSeek(int64_t position) {
  {
    std::lock_guard l(listLock_);
    // Up to one block past write_ counts as inside and is waited for: with write_ at 1000000 and
    // 524288-byte blocks, 1524287 waits and 1524288 seeks.
    if (start_ <= position && position < write_ + blockSize_) return com::S_OK;
  }
  // Set before the owner is asked, so a writer waiting for a block gives up, and after a good seek
  // cleared only once FlushTo is done, so no old bytes slip into the new window.
  seeking_.SetEvent();
  const com::HRESULT hr = OnSeek ? OnSeek(position) : com::E_FAIL;
  if (hr < 0) {
    seeking_.ResetEvent();
    return com::E_FAIL;
  }
  FlushTo(position);
  seeking_.ResetEvent();
  return com::S_OK;
}

void TDataCache::AwaitData(int64_t target) {
  int64_t from;
  {
    std::lock_guard l(listLock_);
    if (target < start_ || target >= write_ + 3 * int64_t(blockSize_)) return;
    from = write_;
  }
  uint8_t scratch[kAwaitPiece];
  // Starts at the write position, so each piece waits for new bytes; a target already written
  // returns at once.
  while (from < target) {
    const int32_t n = int32_t(std::min<int64_t>(kAwaitPiece, target - from));
    if (Read(scratch, n, from) < 0) return;
    from += n;
  }
}

int32_t TDataCache::ReadAt(uint8_t* buffer, int32_t length, int64_t position) {
  if (length < 0 || position < 0 || position > INT64_MAX - length) return -1;
  AwaitData(position + length);
  return Read(buffer, length, position);
}

void TDataCache::SetAbort(bool on) {
  if (on) abort_.SetEvent();
  else abort_.ResetEvent();
}

}  // namespace playback
