#pragma once
// Bounds-checked reader over outside bytes. A read past the end yields zero and
// sets the error flag instead of touching memory, so a parser can read a whole
// structure and check ok() once at the end.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace rtl {

class ByteReader {
public:
  ByteReader() = default;
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit ByteReader(std::span<const uint8_t> s) : data_(s.data()), size_(s.size()) {}

  size_t size() const { return size_; }
  size_t pos() const { return pos_; }
  size_t remaining() const { return pos_ <= size_ ? size_ - pos_ : 0; }
  bool ok() const { return !error_; }
  bool failed() const { return error_; }
  bool atEnd() const { return pos_ >= size_; }
  const uint8_t* data() const { return data_; }
  const uint8_t* current() const { return data_ + pos_; }
  void fail() { error_ = true; }

  // True when n more bytes are present; otherwise sets the error flag.
  bool need(size_t n) {
    if (n > remaining()) { error_ = true; return false; }
    return true;
  }
  void seek(size_t p) { if (p > size_) { error_ = true; pos_ = size_; } else pos_ = p; }
  void skip(size_t n) { if (need(n)) pos_ += n; else pos_ = size_; }

  uint8_t u8() { return need(1) ? data_[pos_++] : 0; }
  uint16_t u16be() { if (!need(2)) return 0; uint16_t v = uint16_t(data_[pos_] << 8 | data_[pos_ + 1]); pos_ += 2; return v; }
  uint16_t u16le() { if (!need(2)) return 0; uint16_t v = uint16_t(data_[pos_] | data_[pos_ + 1] << 8); pos_ += 2; return v; }
  uint32_t u24be() { if (!need(3)) return 0; uint32_t v = uint32_t(data_[pos_]) << 16 | uint32_t(data_[pos_ + 1]) << 8 | data_[pos_ + 2]; pos_ += 3; return v; }
  uint32_t u32be() { if (!need(4)) return 0; uint32_t v = uint32_t(data_[pos_]) << 24 | uint32_t(data_[pos_ + 1]) << 16 | uint32_t(data_[pos_ + 2]) << 8 | data_[pos_ + 3]; pos_ += 4; return v; }
  uint32_t u32le() { if (!need(4)) return 0; uint32_t v = uint32_t(data_[pos_]) | uint32_t(data_[pos_ + 1]) << 8 | uint32_t(data_[pos_ + 2]) << 16 | uint32_t(data_[pos_ + 3]) << 24; pos_ += 4; return v; }
  uint64_t u64le() { uint64_t lo = u32le(); uint64_t hi = u32le(); return error_ ? 0 : (hi << 32 | lo); }
  uint64_t u64be() { uint64_t hi = u32be(); uint64_t lo = u32be(); return error_ ? 0 : (hi << 32 | lo); }
  int16_t i16le() { return int16_t(u16le()); }
  int32_t i32le() { return int32_t(u32le()); }
  int64_t i64le() { return int64_t(u64le()); }
  double f64le() { uint64_t b = u64le(); double d; static_assert(sizeof d == 8); __builtin_memcpy(&d, &b, 8); return d; }

  // A view of the next n bytes (empty and error flag set when they are not all there).
  std::span<const uint8_t> bytes(size_t n) {
    if (!need(n)) { pos_ = size_; return {}; }
    auto s = std::span<const uint8_t>(data_ + pos_, n);
    pos_ += n;
    return s;
  }
  // A sub-reader over the next n bytes; when fewer are present it covers what is
  // there and this reader's error flag is set.
  ByteReader sub(size_t n) {
    size_t take = n <= remaining() ? n : remaining();
    if (take < n) error_ = true;
    ByteReader r(data_ + pos_, take);
    pos_ += take;
    return r;
  }
  std::string str(size_t n) { auto b = bytes(n); return std::string(b.begin(), b.end()); }

private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool error_ = false;
};

// MSB-first bit reader over a byte span, with the same error rule.
class BitReader {
public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint32_t bits(unsigned n) {  // n <= 32
    uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) {
      if (bit_ >= size_ * 8) { error_ = true; return 0; }
      v = v << 1 | ((data_[bit_ >> 3] >> (7 - (bit_ & 7))) & 1u);
      ++bit_;
    }
    return v;
  }
  bool flag() { return bits(1) != 0; }
  void skipBits(size_t n) { if (n > size_ * 8 - bit_) { error_ = true; bit_ = size_ * 8; } else bit_ += n; }
  void alignByte() { bit_ = (bit_ + 7) & ~size_t(7); if (bit_ > size_ * 8) bit_ = size_ * 8; }
  size_t bitPos() const { return bit_; }
  size_t bytePos() const { return bit_ >> 3; }
  bool atEnd() const { return bit_ >= size_ * 8; }
  bool ok() const { return !error_; }

private:
  const uint8_t* data_;
  size_t size_;
  size_t bit_ = 0;
  bool error_ = false;
};

}  // namespace rtl
