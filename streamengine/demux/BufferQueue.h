#pragma once
// The locked queues between the feeder thread and the pin threads: TBaseQueue
// (a ring of PES buffers under its own lock, with one optional event) and
// TBufferQueue, the queue of one pin, which counts the bytes it holds and can
// hold a feeder back while it is above its byte limit.
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/rtl/Sync.h"
#include "streamengine/demux/PESBuffer.h"
#include "streamengine/demux/UQueue.h"

namespace streamengine {

// How long a pin thread waits for data, and a feeder for a free buffer.
constexpr uint32_t kQueueWaitMs = 1000;

class TBaseQueue {
public:
  TBaseQueue() = default;
  TBaseQueue(const TBaseQueue&) = delete;
  TBaseQueue& operator=(const TBaseQueue&) = delete;
  virtual ~TBaseQueue() = default;

  // Releases every entry.
  void Clear();
  // Sets the event when there is one.
  void Signal();
  int32_t Count();
  int32_t Capacity();

protected:
  // Empties and sizes the ring; false (ring left empty) when out of memory.
  bool SetRingCapacity(uint32_t n);
  // On: gives slot a manual-reset event, created signalled, unless it has
  // one; off: closes it, signalled first so that a waiter goes on.
  void SwitchEvent(std::shared_ptr<rtl::TEvent>& slot, bool on);
  // get() under the lock.
  template <class F>
  auto Locked(F get) {
    std::lock_guard lock(lock_);
    return get();
  }

  std::mutex lock_;
  TQueue<TPESBufferPtr> ring_;
  // Shared so a waiter keeps it alive while the owner closes it.
  std::shared_ptr<rtl::TEvent> event_;
};

class TBufferQueue : public TBaseQueue {
public:
  TBufferQueue();

  // Empties and sizes the queue; false when out of memory.
  bool SetCapacity(uint32_t n);
  void Clear();
  // Queues the buffer (the caller's pointer is cleared) and tells whether the
  // queue now holds more bytes than its limit. A buffer the full ring cannot
  // take is released and not counted.
  bool Push(TPESBufferPtr& buffer);
  // The oldest buffer; none at once when stopped, else after up to kQueueWaitMs.
  TPESBufferPtr Pop();
  void Start();  // active, byte limit open
  void Stop();   // inactive; wakes pin threads and a feeder waiting for room
  // On: the queue gets a not-full event (signalled); off: it loses it.
  void SetBlocking(bool on);
  // True at once without a not-full event, else when it is signalled within ms.
  bool WaitNotFull(uint32_t ms);
  bool Blocking();
  void SetByteLimit(int64_t limit);
  int64_t ByteLimit();
  int64_t ByteTotal();
  bool Active();

private:
  std::shared_ptr<rtl::TEvent> notFull_;
  bool active_ = false;
  int64_t byteTotal_ = 0;
  int64_t byteLimit_ = INT32_MAX;
};

// The audio queue's byte limit for a stream of byteRate bytes per second
// holding ms milliseconds; 64-bit so high rates and long spans do not wrap.
inline int64_t AudioQueueByteLimit(int32_t byteRate, int32_t ms) { return int64_t(byteRate) * ms / 1000; }

}  // namespace streamengine
