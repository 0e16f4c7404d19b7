/*
 * Reads header bits, taking whole groups from the platform reader unless emulation bytes must be
 * skipped. In that mode ReadBits goes bit by bit through ReadBit, which keeps the count of zero
 * bytes.
 */
#include "streamengine/headers/BitReader.h"

namespace streamengine {

TBitReader::TBitReader(std::span<const uint8_t> data, bool skipEmulation)
    : data_(data.data()), size_(data.size()), bits_(data.data(), data.size()), skipEmulation_(skipEmulation) {}

uint32_t TBitReader::ReadBit() {
  if (!skipEmulation_) return bits_.bits(1);
  if ((bits_.bitPos() & 7) == 0) {
    const size_t pos = bits_.bytePos();
    // Applies only at a byte boundary: 00 00 03 01 is read as 00 00 01. The count restarts after
    // the skipped byte.
    if (zeros_ >= 2 && pos < size_ && data_[pos] == 0x03) {
      bits_.skipBits(8);
      zeros_ = 0;
    }
  }
  const uint32_t bit = bits_.bits(1);
  if (bits_.ok() && (bits_.bitPos() & 7) == 0) zeros_ = data_[bits_.bytePos() - 1] == 0 ? zeros_ + 1 : 0;
  return bit;
}

uint32_t TBitReader::ReadBits(unsigned n) {
  if (!skipEmulation_) return bits_.bits(n);
  uint32_t v = 0;
  for (unsigned i = 0; i < n && ok(); ++i) v = v << 1 | ReadBit();
  return ok() ? v : 0;
}

void TBitReader::SkipBits(unsigned n) {
  while (n > 0 && ok()) {
    const unsigned step = n < 32 ? n : 32;
    ReadBits(step);
    n -= step;
  }
}

uint32_t TBitReader::ReadUe() {
  unsigned zeros = 0;
  while (ReadBit() == 0) {
    // A prefix of 32 or more zeros cannot be held in 32 bits (and past the end
    // the reader already failed).
    if (!ok() || ++zeros > 31) {
      failed_ = true;
      return 0;
    }
  }
  // Bits 00101 have two leading zeros and suffix 1, giving 3 + 1 = 4.
  const uint32_t suffix = ReadBits(zeros);
  return ok() ? ((uint32_t(1) << zeros) - 1) + suffix : 0;
}

int32_t TBitReader::ReadSe() {
  const int64_t k = ReadUe();
  // Codes 1, 2, 3, 4 become 1, -1, 2, -2; 64 bits keep k + 1 from overflowing.
  return int32_t(k & 1 ? (k + 1) / 2 : -(k / 2));
}

void TBitReader::SkipLatmValue() {
  const unsigned bytes = ReadBits(2) + 1;
  SkipBits(bytes * 8);
}

}  // namespace streamengine
