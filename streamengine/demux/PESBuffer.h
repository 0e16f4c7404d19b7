#pragma once
// TPESBuffer: one allocation holding a small header followed directly by the
// data, so a media sample can point at the data and the header is found again
// from that pointer when the sample comes back.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace streamengine {

struct TPESBuffer;

struct TPESBufferDeleter {
  void operator()(TPESBuffer* buffer) const noexcept;
};
// Whoever holds the pointer owns the buffer; dropping it frees the memory.
using TPESBufferPtr = std::unique_ptr<TPESBuffer, TPESBufferDeleter>;

struct TPESBuffer {
  uint32_t Capacity = 0;    // data bytes, fixed at allocation
  uint32_t Length = 0;      // bytes filled
  int64_t Pts;              // 90 kHz, offset applied; kNoTime unless the buffer begins a timed PES
  int64_t ClockStamp;       // 90 kHz stream clock when the buffer was taken
  bool Discontinuity = false;
  bool Sync = false;        // begins a PES or an elementary-stream frame
  bool EndOfStream = false; // marker: the pin sends end-of-stream instead of a sample
  uint8_t Reserved = 0;

  uint8_t* Data() { return reinterpret_cast<uint8_t*>(this) + kHeaderSize; }
  const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(this) + kHeaderSize; }
  // Back to the state of a free buffer: empty, no times, no flags.
  void ResetHeader();

  // Null when the memory cannot be had.
  static TPESBufferPtr Allocate(uint32_t capacity);
  // The buffer whose Data() is data; data must come from Data() of a live buffer.
  static TPESBuffer* FromData(uint8_t* data) { return reinterpret_cast<TPESBuffer*>(data - kHeaderSize); }

  // The data starts on a 16-byte boundary behind the header.
  static constexpr size_t kHeaderSize = 32;

private:
  explicit TPESBuffer(uint32_t capacity);
};
static_assert(sizeof(TPESBuffer) <= TPESBuffer::kHeaderSize);

}  // namespace streamengine
