#pragma once
// A growable byte buffer read and written like a file: a position that may
// lie past the end (reads there give nothing, a write there fills the gap
// with zeros). Header only.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace rtl {

class TMemoryStream {
public:
  enum Origin { soBeginning, soCurrent, soEnd };

  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  void Clear() {
    bytes_.clear();
    pos_ = 0;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::span<const uint8_t> Span() const { return bytes_; }
  const uint8_t* Memory() const { return bytes_.data(); }
  int64_t Size() const { return int64_t(bytes_.size()); }
  int64_t Position() const { return pos_; }

  size_t Read(void* buffer, size_t count) {
    if (pos_ >= Size() || count == 0) return 0;
    const size_t n = std::min(count, size_t(Size() - pos_));
    std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += int64_t(n);
    return n;
  }
  size_t Write(const void* buffer, size_t count) {
    if (count == 0) return 0;
    const size_t end = size_t(pos_) + count;
    if (end > bytes_.size()) bytes_.resize(end);
    std::memcpy(bytes_.data() + pos_, buffer, count);
    pos_ = int64_t(end);
    return count;
  }
  // New position, or -1 (position unchanged) when it would be negative.
  int64_t Seek(int64_t offset, Origin origin) {
    const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? pos_ : Size();
    if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset)) return -1;
    pos_ = base + offset;
    return pos_;
  }

private:
  std::vector<uint8_t> bytes_;
  int64_t pos_ = 0;
};

}  // namespace rtl
