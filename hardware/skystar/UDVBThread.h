#pragma once
// The SkyStar2 reader thread: pulls transport-stream data out of the driver's
// ring queue in chunks of whole packets and hands each chunk to its target
// (the tuner's ProcessBuffer), every 10 ms while less than a chunk waits.
//
// The target runs under the reader's lock; everything that changes the ring,
// the chunk size or the read position takes that lock too, so the owner can
// also reset what the target keeps between chunks without racing it.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "hardware/tuner/PidCallbacks.h"

namespace hardware {

// The driver's ring queue: a 4096-byte header (read offset u32 at +0, written
// by the reader; write offset at +8; ring size at +20) followed by the data.
// The driver updates it concurrently; offsets are taken atomically and every
// value is checked before use.
class TRingQueue {
public:
  static constexpr uint32_t HeaderSize = 4096;
  static constexpr uint32_t MaxSize = 256u << 20;

  TRingQueue() = default;
  // A misaligned address counts as none.
  explicit TRingQueue(void* header);
  bool Assigned() const { return header_ != nullptr; }
  // Bytes waiting; 0 while the header holds values out of range.
  uint32_t Available() const;
  // Copies n (at most Available()) bytes out, in two pieces across the end, and advances the read offset.
  void Take(uint8_t* out, uint32_t n);
  // Read offset := write offset.
  void Discard();

private:
  uint32_t Load(size_t at) const;
  void StoreRead(uint32_t value);
  uint32_t* header_ = nullptr;
};

class TDVBThread {
public:
  static constexpr int32_t MaxChunkPackets = 128;
  static constexpr int32_t PacketSize = 188;

  // Starts reading at once (nothing until SetQueue). Priority is the
  // device's -2..2; below 0 the thread runs at a lower priority.
  TDVBThread(int32_t priority, TTSBufferCallback target);
  // Stops reading and waits for the thread.
  ~TDVBThread();
  TDVBThread(const TDVBThread&) = delete;
  TDVBThread& operator=(const TDVBThread&) = delete;

  // The ring header, or nullptr to stop reading.
  void SetQueue(void* header);
  // Values above 128 become 128, below 1 become 1.
  void SetChunkPackets(int32_t n);
  int32_t ChunkPackets();
  // Drops what waits in the ring; alsoUnderLock runs before the lock is let go.
  void DiscardPending(const std::function<void()>& alsoUnderLock = {});

private:
  bool Poll();  // lock held; true when a chunk was delivered
  void Run(int32_t priority);

  std::mutex m_;
  std::condition_variable cv_;
  bool stop_ = false;
  TRingQueue ring_;
  int32_t chunkPackets_ = MaxChunkPackets;
  std::array<uint8_t, MaxChunkPackets * PacketSize> copy_{};  // 24,064 bytes
  TTSBufferCallback target_;
  std::thread thread_;
};

}  // namespace hardware
