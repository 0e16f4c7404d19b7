#pragma once
// Bounded writer into a caller's fixed buffer, the counterpart of ByteReader
// for builders: a write past the end is not made, the position still advances
// and overflow() is set, so a builder writes a whole structure and checks once.
#include <cstddef>
#include <cstdint>
#include <span>

namespace rtl {

class SpanWriter {
public:
  explicit SpanWriter(std::span<uint8_t> out) : out_(out) {}

  void u8(uint8_t v) {
    if (pos_ < out_.size())
      out_[pos_] = v;
    else
      overflow_ = true;
    ++pos_;
  }
  void u16be(uint16_t v) {
    u8(uint8_t(v >> 8));
    u8(uint8_t(v));
  }
  void u24be(uint32_t v) {
    u8(uint8_t(v >> 16));
    u16be(uint16_t(v));
  }
  void u32be(uint32_t v) {
    u16be(uint16_t(v >> 16));
    u16be(uint16_t(v));
  }
  void bytes(std::span<const uint8_t> b) {
    for (uint8_t v : b) u8(v);
  }
  // Marks the result unusable without writing (a field that cannot hold its value).
  void fail() { overflow_ = true; }

  // Bytes written, or that would have been written had there been room.
  size_t pos() const { return pos_; }
  bool overflow() const { return overflow_; }
  bool ok() const { return !overflow_; }
  // Bytes written, 0 after an overflow.
  size_t result() const { return overflow_ ? 0 : pos_; }

private:
  std::span<uint8_t> out_;
  size_t pos_ = 0;
  bool overflow_ = false;
};

}  // namespace rtl
