#pragma once
// Buffers a driver tunnel passes by 32-bit address. A 64-bit process cannot
// put its pointers in those fields, so a buffer lent to one call gets a
// token instead, and the driver side resolves the token while the loan lasts.
// The table is process-wide, like the address space it stands in for.
#include <cstdint>
#include <span>

namespace bda {

class TTunnelBuffer {
public:
  // An empty buffer gets token 0 (none).
  explicit TTunnelBuffer(std::span<uint8_t> buffer);
  ~TTunnelBuffer();
  TTunnelBuffer(const TTunnelBuffer&) = delete;
  TTunnelBuffer& operator=(const TTunnelBuffer&) = delete;

  uint32_t Token() const { return token_; }

private:
  uint32_t token_ = 0;
};

// The buffer lent under that token; empty when none is (token 0, ended or unknown).
std::span<uint8_t> ResolveTunnelBuffer(uint32_t token);

}  // namespace bda
