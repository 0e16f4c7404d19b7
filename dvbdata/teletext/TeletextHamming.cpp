#include "dvbdata/teletext/TeletextHamming.h"

#include <array>

namespace teletext {
namespace {

constexpr uint8_t Reverse(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1u << i)) r |= uint8_t(0x80u >> i);
  return r;
}

constexpr std::array<uint8_t, 256> kReverse = [] {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = Reverse(uint8_t(i));
  return t;
}();

// Display bytes: reversed, seven bits; a byte whose odd parity fails is a space.
constexpr std::array<uint8_t, 256> kDisplay = [] {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = __builtin_popcount(unsigned(i)) % 2 ? Reverse(uint8_t(i)) & 0x7F : 0x20;
  return t;
}();

// Codeword of a nibble in the received (MSB = first bit) order: P1 D1 P2 D2 P3 D3 P4 D4
// from bit 7 down to bit 0, every parity odd.
constexpr uint8_t Encode84(int d) {
  int d1 = d & 1, d2 = d >> 1 & 1, d3 = d >> 2 & 1, d4 = d >> 3 & 1;
  int p1 = 1 ^ d1 ^ d3 ^ d4;
  int p2 = 1 ^ d1 ^ d2 ^ d4;
  int p3 = 1 ^ d1 ^ d2 ^ d3;
  int p4 = 1 ^ p1 ^ d1 ^ p2 ^ d2 ^ p3 ^ d3 ^ d4;
  return uint8_t(p1 << 7 | d1 << 6 | p2 << 5 | d2 << 4 | p3 << 3 | d3 << 2 | p4 << 1 | d4);
}

// The code has distance 4: a byte one bit away from a codeword is corrected,
// anything further is rejected.
constexpr std::array<int8_t, 256> kHam84 = [] {
  std::array<int8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    t[b] = -1;
    for (int d = 0; d < 16; ++d)
      if (__builtin_popcount(unsigned(b ^ Encode84(d))) <= 1) t[b] = int8_t(d);
  }
  return t;
}();

}  // namespace

uint8_t ReverseBits(uint8_t b) { return kReverse[b]; }

uint8_t DisplayByte(uint8_t raw) { return kReverse[raw] & 0x7F; }

uint8_t CheckedDisplayByte(uint8_t raw) { return kDisplay[raw]; }

void CheckedDisplayBytes(const uint8_t* raw, uint8_t* out, int count) {
  for (int i = 0; i < count; ++i) out[i] = kDisplay[raw[i]];
}

int Hamming84(uint8_t raw) { return kHam84[raw]; }

int32_t Hamming2418(const uint8_t* raw3) {
  // Transmission bits b1..b24 (b1 = bit 0 of the first reversed byte); P1..P5 sit
  // at positions 1, 2, 4, 8, 16, P6 (b24) makes the whole triplet odd.
  uint32_t w = uint32_t(kReverse[raw3[0]]) | uint32_t(kReverse[raw3[1]]) << 8 |
               uint32_t(kReverse[raw3[2]]) << 16;
  unsigned syndrome = 0;
  for (int k = 0; k < 5; ++k) {
    unsigned parity = 0;
    for (unsigned pos = 1; pos <= 23; ++pos)
      if (pos >> k & 1) parity ^= w >> (pos - 1) & 1;
    if (!parity) syndrome |= 1u << k;
  }
  bool overallOdd = __builtin_parity(w);
  if (overallOdd) {
    if (syndrome) return -1;  // two errors
  } else if (syndrome) {
    if (syndrome > 23) return -1;
    w ^= 1u << (syndrome - 1);  // one error, at b[syndrome]
  }  // else: the error hit P6 only
  return int32_t((w >> 2 & 1) | (w >> 4 & 0x7) << 1 | (w >> 8 & 0x7F) << 4 | (w >> 16 & 0x7F) << 11);
}

}  // namespace teletext
