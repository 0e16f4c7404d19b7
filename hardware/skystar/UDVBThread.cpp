/*
 * Moves transport-stream bytes from the driver's shared ring into a private buffer and passes them
 * to a callback on a thread of its own. The loop holds one mutex while it polls, copies and calls
 * the target, and lets go between rounds. The owner's calls take the same mutex, so they wait for
 * a running round to end. The mutex is not recursive, so the target must not call them.
 */
#include "hardware/skystar/UDVBThread.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "platform/rtl/Clock.h"
#include "platform/rtl/ThreadPriority.h"

namespace hardware {

// The header's offsets are the driver's native 32-bit words, shared live.
static_assert(std::endian::native == std::endian::little);

namespace {
constexpr size_t kReadAt = 0, kWriteAt = 8, kSizeAt = 20;
constexpr uint32_t kPollMs = 10;
}  // namespace

TRingQueue::TRingQueue(void* header) {
  if (reinterpret_cast<uintptr_t>(header) % alignof(uint32_t) == 0) header_ = static_cast<uint32_t*>(header);
}

// Offsets are in bytes, the header in 32-bit words: offset 20 is word 5.
uint32_t TRingQueue::Load(size_t at) const {
  return std::atomic_ref<uint32_t>(header_[at / 4]).load(std::memory_order_acquire);
}

// Release order makes the copied bytes count as read before the driver can see their space as
// free.
void TRingQueue::StoreRead(uint32_t value) {
  std::atomic_ref<uint32_t>(header_[kReadAt / 4]).store(value, std::memory_order_release);
}

uint32_t TRingQueue::Available() const {
  if (!header_) return 0;
  const uint32_t size = Load(kSizeAt);
  const uint32_t read = Load(kReadAt);
  const uint32_t write = Load(kWriteAt);
  if (size == 0 || size > MaxSize || read >= size || write >= size) return 0;
  // With size 1000, read 900 and write 100, 200 bytes wait. Equal offsets mean an empty ring.
  return write >= read ? write - read : write + size - read;
}

void TRingQueue::Take(uint8_t* out, uint32_t n) {
  const uint32_t size = Load(kSizeAt);
  const uint32_t read = Load(kReadAt);
  const uint8_t* data = reinterpret_cast<const uint8_t*>(header_) + HeaderSize;
  const uint32_t first = std::min(n, size - read);
  std::memcpy(out, data + read, first);
  std::memcpy(out + first, data, n - first);
  // Reaching the end exactly must wrap to 0, because Available() rejects an offset equal to the
  // size.
  StoreRead(uint32_t((uint64_t(read) + n) % size));
}

// The old read offset is not checked, so this also replaces one that is out of range.
void TRingQueue::Discard() {
  if (!header_) return;
  const uint32_t size = Load(kSizeAt);
  const uint32_t write = Load(kWriteAt);
  if (size != 0 && size <= MaxSize && write < size) StoreRead(write);
}

TDVBThread::TDVBThread(int32_t priority, TTSBufferCallback target) : target_(target) {
  // Started in the body, when the members the thread uses are already constructed.
  thread_ = std::thread(&TDVBThread::Run, this, priority);
}

TDVBThread::~TDVBThread() {
  SetQueue(nullptr);
  {
    std::lock_guard lk(m_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TDVBThread::SetQueue(void* header) {
  std::lock_guard lk(m_);
  ring_ = TRingQueue(header);
}

void TDVBThread::SetChunkPackets(int32_t n) {
  std::lock_guard lk(m_);
  chunkPackets_ = std::clamp(n, 1, MaxChunkPackets);
}

int32_t TDVBThread::ChunkPackets() {
  std::lock_guard lk(m_);
  return chunkPackets_;
}

void TDVBThread::DiscardPending(const std::function<void()>& alsoUnderLock) {
  std::lock_guard lk(m_);
  ring_.Discard();
  if (alsoUnderLock) alsoUnderLock();
}

// The fill level is read once, so data arriving meanwhile waits for the next round. With 50000
// bytes and chunks of 24064, two are delivered and 1872 bytes stay in the ring.
bool TDVBThread::Poll() {
  const uint32_t chunk = uint32_t(chunkPackets_ * PacketSize);
  uint32_t available = ring_.Available();
  bool took = false;
  while (available >= chunk && !stop_) {
    ring_.Take(copy_.data(), chunk);
    if (target_) target_(copy_.data(), int32_t(chunk));
    available -= chunk;
    took = true;
  }
  return took;
}

void TDVBThread::Run(int32_t priority) {
  if (priority < 0) rtl::SetThreadPriority(rtl::CurrentThreadId(), rtl::tpLower);
  std::unique_lock lk(m_);
  while (!stop_) {
    if (Poll()) {
      // Let a waiting owner in between chunks.
      lk.unlock();
      std::this_thread::yield();
      lk.lock();
      continue;
    }
    rtl::Clock().WaitFor(lk, cv_, kPollMs, [this] { return stop_; });
  }
}

}  // namespace hardware
