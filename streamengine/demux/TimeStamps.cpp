/*
 * Reassembles the clock values that MPEG headers scatter between marker bits: 33-bit counts at 90
 * kHz, which the two reference-clock decoders extend to 27 MHz.
 */
#include "streamengine/demux/TimeStamps.h"

namespace streamengine {

// The bytes 21 00 05 BF 21 (hex) pass the marker tests and give 65536 + 24448 + 16 = 90000, one
// second.
int64_t DecodePts(std::span<const uint8_t> f) {
  if (f.size() < 5) return kNoTime;
  if ((f[0] & 0xC0) != 0 || (f[0] & 1) == 0 || (f[2] & 1) == 0 || (f[4] & 1) == 0) return kNoTime;
  return int64_t(f[0] >> 1 & 0x07) << 30 | int64_t(f[1]) << 22 | int64_t(f[2] >> 1) << 15 | int64_t(f[3]) << 7 |
         int64_t(f[4] >> 1);
}

int64_t DecodePcr(std::span<const uint8_t> f) {
  if (f.size() < 6) return kNoTime;
  const int64_t base = int64_t(f[0]) << 25 | int64_t(f[1]) << 17 | int64_t(f[2]) << 9 | int64_t(f[3]) << 1 | f[4] >> 7;
  const int64_t extension = int64_t(f[4] & 1) << 8 | f[5];
  return base * 300 + extension;
}

int64_t DecodeScr(std::span<const uint8_t> f) {
  if (f.size() < 6) return kNoTime;
  const int64_t base = int64_t(f[0] >> 3 & 0x07) << 30 | int64_t(f[0] & 0x03) << 28 | int64_t(f[1]) << 20 |
                       int64_t(f[2] >> 3) << 15 | int64_t(f[2] & 0x03) << 13 | int64_t(f[3]) << 5 | f[4] >> 3;
  const int64_t extension = int64_t(f[4] & 0x03) << 7 | f[5] >> 1;
  return base * 300 + extension;
}

}  // namespace streamengine
