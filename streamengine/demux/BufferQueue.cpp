/*
 * Implements a mutex-guarded ring of buffers with events on which a reader waits for data and a
 * writer for room. Push adds a buffer's length to a running total and Pop takes it off; comparing
 * the total with the byte limit sets or resets the not-full event. Waits happen outside the mutex,
 * since the other side needs it to set the event. Pop gives out nothing until Start has been
 * called.
 */
#include "streamengine/demux/BufferQueue.h"

#include <new>

namespace streamengine {

void TBaseQueue::Clear() {
  std::lock_guard lock(lock_);
  // Each popped pointer is dropped at once, which frees its buffer.
  while (ring_.Pop()) {
  }
}

void TBaseQueue::Signal() {
  if (const std::shared_ptr<rtl::TEvent> event = Locked([&] { return event_; })) event->SetEvent();
}

int32_t TBaseQueue::Count() {
  return Locked([&] { return ring_.Count(); });
}

int32_t TBaseQueue::Capacity() {
  return Locked([&] { return ring_.Capacity(); });
}

void TBaseQueue::SwitchEvent(std::shared_ptr<rtl::TEvent>& slot, bool on) {
  std::shared_ptr<rtl::TEvent> closing;
  {
    std::lock_guard lock(lock_);
    if (on && !slot) slot = std::make_shared<rtl::TEvent>(true, true);
    // Taken out of the slot under the lock but set after it, so waiters that hold their own copy
    // wake without meeting a held mutex.
    if (!on) closing = std::move(slot);
  }
  if (closing) closing->SetEvent();
}

bool TBaseQueue::SetRingCapacity(uint32_t n) {
  std::lock_guard lock(lock_);
  try {
    // The ring counts in int32_t, so a larger n takes the same path as a failed allocation.
    if (n > uint32_t(INT32_MAX)) throw std::bad_alloc();
    ring_.SetCapacity(int32_t(n));
    return true;
  } catch (const std::exception&) {  // bad_alloc, length_error
    ring_.SetCapacity(0);
    return false;
  }
}

TBufferQueue::TBufferQueue() { event_ = std::make_shared<rtl::TEvent>(true, false); }

bool TBufferQueue::SetCapacity(uint32_t n) {
  const bool ok = SetRingCapacity(n);
  Locked([&] { byteTotal_ = 0; });
  return ok;
}

void TBufferQueue::Clear() {
  TBaseQueue::Clear();
  Locked([&] { byteTotal_ = 0; });
}

bool TBufferQueue::Push(TPESBufferPtr& buffer) {
  if (!buffer) return false;
  std::lock_guard lock(lock_);
  // Read before the move, which leaves the pointer null.
  const uint32_t length = buffer->Length;
  if (ring_.Push(std::move(buffer))) byteTotal_ += length;
  event_->SetEvent();
  // A total equal to the limit is still within it: with a limit of 1000, 1000 bytes pass and 1001
  // do not. Pop uses the same boundary.
  const bool overLimit = byteLimit_ < byteTotal_;
  if (overLimit && notFull_) notFull_->ResetEvent();
  return overLimit;
}

TPESBufferPtr TBufferQueue::Pop() {
  if (!Active()) return nullptr;
  // The result is not needed, as a timeout simply finds the ring empty and returns null.
  event_->WaitFor(kQueueWaitMs);
  std::lock_guard lock(lock_);
  TPESBufferPtr buffer = ring_.Pop();
  if (buffer) byteTotal_ -= buffer->Length;
  // Also after a spurious wake-up, so an empty queue makes its pin wait again.
  if (ring_.Count() == 0 && active_) event_->ResetEvent();
  if (notFull_ && byteLimit_ >= byteTotal_) notFull_->SetEvent();
  return buffer;
}

void TBufferQueue::Start() {
  std::lock_guard lock(lock_);
  event_->ResetEvent();
  active_ = true;
  byteLimit_ = INT32_MAX;
}

void TBufferQueue::Stop() {
  std::lock_guard lock(lock_);
  event_->SetEvent();
  active_ = false;
  if (notFull_) notFull_->SetEvent();
}

void TBufferQueue::SetBlocking(bool on) { SwitchEvent(notFull_, on); }

bool TBufferQueue::WaitNotFull(uint32_t ms) {
  // The copy keeps the event alive if SetBlocking(false) drops it during the wait.
  const std::shared_ptr<rtl::TEvent> notFull = Locked([&] { return notFull_; });
  return !notFull || notFull->WaitFor(ms);
}

bool TBufferQueue::Blocking() {
  return Locked([&] { return notFull_ != nullptr; });
}

void TBufferQueue::SetByteLimit(int64_t limit) {
  Locked([&] { byteLimit_ = limit; });
}

int64_t TBufferQueue::ByteLimit() {
  return Locked([&] { return byteLimit_; });
}

int64_t TBufferQueue::ByteTotal() {
  return Locked([&] { return byteTotal_; });
}

bool TBufferQueue::Active() {
  return Locked([&] { return active_; });
}

}  // namespace streamengine
