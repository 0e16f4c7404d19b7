#include "streamengine/demux/PESPool.h"

namespace streamengine {

TAllocator::TAllocator() = default;

TPESBufferPtr TAllocator::TryGet(bool allocate) {
  std::lock_guard lock(lock_);
  if (TPESBufferPtr buffer = ring_.Pop()) return buffer;
  if (allocate && allocated_ < ring_.Capacity()) {
    if (TPESBufferPtr buffer = TPESBuffer::Allocate(bufferSize_)) {
      ++allocated_;
      return buffer;
    }
  }
  // Reset under the lock: a Put after this point sets the event again.
  if (event_) event_->ResetEvent();
  return nullptr;
}

TPESBufferPtr TAllocator::Get() {
  if (TPESBufferPtr buffer = TryGet(true)) return buffer;
  const std::shared_ptr<rtl::TEvent> event = Locked([&] { return event_; });
  if (!event) return nullptr;
  event->WaitFor(kQueueWaitMs);
  return TryGet(false);
}

bool TAllocator::Put(TPESBufferPtr buffer) {
  if (!buffer) return false;
  buffer->ResetHeader();
  std::lock_guard lock(lock_);
  const bool kept = buffer->Capacity == bufferSize_ && ring_.Push(std::move(buffer));
  // Set under the lock, so a signal never outlasts the buffer it announced.
  if (event_) event_->SetEvent();
  return kept;  // a buffer not kept was released with its pointer
}

bool TAllocator::Resize(uint32_t count, uint32_t size) {
  {
    std::lock_guard lock(lock_);
    if (count == uint32_t(ring_.Capacity()) && size == bufferSize_) return true;
    bufferSize_ = size;
    allocated_ = 0;
  }
  return SetRingCapacity(count);
}

void TAllocator::Clear() {
  TBaseQueue::Clear();
  Locked([&] { allocated_ = 0; });
}

void TAllocator::SetBlocking(bool on) { SwitchEvent(event_, on); }

bool TAllocator::Blocking() {
  return Locked([&] { return event_ != nullptr; });
}

int32_t TAllocator::Allocated() {
  return Locked([&] { return allocated_; });
}

uint32_t TAllocator::BufferSize() {
  return Locked([&] { return bufferSize_; });
}

}  // namespace streamengine
