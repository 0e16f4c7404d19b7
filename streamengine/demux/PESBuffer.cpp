/*
 * Creates, resets and frees buffers whose header and data share one aligned allocation.
 */
#include "streamengine/demux/PESBuffer.h"

#include <new>

#include "streamengine/demux/TimeStamps.h"

namespace streamengine {

// The object was built in raw memory, so it is destroyed by hand and freed with the alignment used
// in Allocate.
void TPESBufferDeleter::operator()(TPESBuffer* buffer) const noexcept {
  buffer->~TPESBuffer();
  ::operator delete(buffer, std::align_val_t(16));
}

TPESBuffer::TPESBuffer(uint32_t capacity) : Capacity(capacity), Pts(kNoTime), ClockStamp(kNoTime) {}

// Capacity and the data bytes stay untouched.
void TPESBuffer::ResetHeader() {
  Length = 0;
  Pts = kNoTime;
  ClockStamp = kNoTime;
  Discontinuity = false;
  Sync = false;
  EndOfStream = false;
}

TPESBufferPtr TPESBuffer::Allocate(uint32_t capacity) {
  void* memory = ::operator new(kHeaderSize + size_t(capacity), std::align_val_t(16), std::nothrow);
  if (!memory) return nullptr;
  return TPESBufferPtr(new (memory) TPESBuffer(capacity));
}

}  // namespace streamengine
