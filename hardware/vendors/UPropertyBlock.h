#pragma once
// A driver's parameter block: zero-filled, its fields written little-endian
// at their offsets. Offsets are the layouts' own constants; a field past the
// end is a layout mistake and throws.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "hardware/diseqc/UDiSEqC.h"
#include "platform/com/Guid.h"

namespace hardware {

class TPropertyBlock {
public:
  explicit TPropertyBlock(size_t size) : bytes_(size, 0) {}
  explicit TPropertyBlock(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  void Put8(size_t at, uint8_t v) { bytes_.at(at) = v; }
  void Put32(size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) bytes_.at(at + i) = uint8_t(v >> (8 * i));
  }
  void PutBytes(size_t at, std::span<const uint8_t> b) {
    for (size_t i = 0; i < b.size(); ++i) bytes_.at(at + i) = b[i];
  }
  void PutGUID(size_t at, const com::GUID& g) {
    rtl::ByteWriter w;
    com::WriteGUID(w, g);
    PutBytes(at, w.data());
  }

  uint8_t* Data() { return bytes_.data(); }
  uint32_t Size() const { return uint32_t(bytes_.size()); }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
  std::vector<uint8_t> bytes_;
};

// The message bytes of a step (never more than its payload holds).
inline std::span<const uint8_t> StepMessage(const TDiSEqCStep& step) {
  return std::span<const uint8_t>(step.Payload).first(std::min<size_t>(step.Length, step.Payload.size()));
}

}  // namespace hardware
