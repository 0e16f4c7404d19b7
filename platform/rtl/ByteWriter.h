/*
 * Builds a byte sequence by appending to one vector. The wider integer writes split their value by
 * shifts until single bytes reach u8, so the layout does not depend on the byte order of the host.
 * A length field is written as a placeholder first, its offset taken from size(), and patched once
 * the length is known.
 */
#pragma once
// Growing byte buffer with explicit-endian writes, for files and protocol blocks.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace rtl {

class ByteWriter {
public:
  void u8(uint8_t v) { buf_.push_back(v); }
  void u16be(uint16_t v) { u8(uint8_t(v >> 8)); u8(uint8_t(v)); }
  void u16le(uint16_t v) { u8(uint8_t(v)); u8(uint8_t(v >> 8)); }
  // The top byte of v is dropped: 0x01020304 is written as 02 03 04.
  void u24be(uint32_t v) { u8(uint8_t(v >> 16)); u8(uint8_t(v >> 8)); u8(uint8_t(v)); }
  void u32be(uint32_t v) { u16be(uint16_t(v >> 16)); u16be(uint16_t(v)); }
  void u32le(uint32_t v) { u16le(uint16_t(v)); u16le(uint16_t(v >> 16)); }
  void u64le(uint64_t v) { u32le(uint32_t(v)); u32le(uint32_t(v >> 32)); }
  void u64be(uint64_t v) { u32be(uint32_t(v >> 32)); u32be(uint32_t(v)); }
  void i32le(int32_t v) { u32le(uint32_t(v)); }
  // Copies the bit pattern; a cast would convert the number.
  void f64le(double d) { uint64_t b; __builtin_memcpy(&b, &d, 8); u64le(b); }
  void bytes(std::span<const uint8_t> s) { buf_.insert(buf_.end(), s.begin(), s.end()); }
  void bytes(std::string_view s) { buf_.insert(buf_.end(), s.begin(), s.end()); }
  void fill(size_t n, uint8_t v = 0) { buf_.insert(buf_.end(), n, v); }
  // Overwrite previously written bytes (lengths known only at the end).
  void patch16be(size_t at, uint16_t v) { buf_.at(at) = uint8_t(v >> 8); buf_.at(at + 1) = uint8_t(v); }
  // at() throws for a position not yet written, so a patch cannot grow the buffer.
  void patch32le(size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) buf_.at(at + i) = uint8_t(v >> (8 * i)); }

  void reserve(size_t n) { buf_.reserve(n); }
  size_t size() const { return buf_.size(); }
  const std::vector<uint8_t>& data() const { return buf_; }
  // Leaves the writer empty.
  std::vector<uint8_t> take() { return std::move(buf_); }

private:
  std::vector<uint8_t> buf_;
};

}  // namespace rtl
