#pragma once
// MSB-first bit reader for the stream header parsers: the bounds-checked
// platform reader plus H.264 emulation-prevention skipping and the
// exponential-Golomb and LATM value codes. A read past the end, or a code too
// long for 32 bits, yields 0 and fails the reader; parsers check ok().
#include <cstdint>
#include <span>

#include "platform/rtl/ByteReader.h"

namespace streamengine {

class TBitReader {
public:
  // With skipEmulation, a byte 0x03 behind two zero bytes is passed over.
  TBitReader(std::span<const uint8_t> data, bool skipEmulation);

  uint32_t ReadBit();
  uint32_t ReadBits(unsigned n);  // n <= 32
  uint8_t ReadByte() { return uint8_t(ReadBits(8)); }
  void SkipBits(unsigned n);
  uint32_t ReadUe();  // unsigned exponential-Golomb
  int32_t ReadSe();   // signed exponential-Golomb
  // LatmGetValue: 2 bits n, then (n + 1) bytes; the value is not needed.
  void SkipLatmValue();

  bool ok() const { return bits_.ok() && !failed_; }

private:
  const uint8_t* data_;
  size_t size_;
  rtl::BitReader bits_;
  bool skipEmulation_;
  int zeros_ = 0;  // zero bytes just read, for the emulation rule
  bool failed_ = false;
};

}  // namespace streamengine
