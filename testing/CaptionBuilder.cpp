/*
 * Turns caption text into parity-coded byte pairs, wraps one pair as a user data block and splices
 * such a block into a picture. The pairs PopOn returns already carry parity, so Ga94UserData
 * copies them unchanged. No state is shared between the functions.
 */
#include "testing/CaptionBuilder.h"

#include <cstddef>

namespace testing_cc {

// Bit 7 is dropped, then set when the other seven hold an even number of ones: 0x14 has two and
// becomes 0x94, 0x20 has one and stays, 0 becomes 0x80.
uint8_t OddParity(uint8_t b) {
  b &= 0x7F;
  return uint8_t(__builtin_popcount(b) % 2 ? b : b | 0x80);
}

std::vector<Pair> PopOn(std::string_view text, int row) {
  // Preamble address codes of channel 1, white, indent 0, by row.
  static constexpr Pair kPac[16] = {{0, 0},       {0x11, 0x40}, {0x11, 0x60}, {0x12, 0x40}, {0x12, 0x60}, {0x15, 0x40},
                                    {0x15, 0x60}, {0x16, 0x40}, {0x16, 0x60}, {0x17, 0x40}, {0x17, 0x60}, {0x10, 0x40},
                                    {0x13, 0x40}, {0x13, 0x60}, {0x14, 0x40}, {0x14, 0x60}};
  std::vector<Pair> out;
  auto twice = [&](Pair p) {
    const Pair coded{OddParity(p.first), OddParity(p.second)};
    out.push_back(coded);
    out.push_back(coded);
  };
  twice({0x14, 0x20});  // resume caption loading
  // A row outside 1-15 falls back to row 15, so the empty entry 0 is never sent.
  twice(kPac[row < 1 || row > 15 ? 15 : row]);
  // Text pairs go out once. With an odd length the last character is paired with 0, sent as 0x80.
  for (size_t i = 0; i < text.size(); i += 2)
    out.push_back({OddParity(uint8_t(text[i])), OddParity(i + 1 < text.size() ? uint8_t(text[i + 1]) : 0)});
  twice({0x14, 0x2F});  // end of caption: show it
  return out;
}

std::vector<uint8_t> Ga94UserData(Pair pair) {
  return {0x00, 0x00, 0x01, 0xB2, 'G', 'A', '9', '4',
          0x03,        // cc_data
          0x40 | 1,    // process_cc_data, one construct
          0xFF,        // em_data
          0xFC,        // marker bits, cc_valid, field 1
          pair.first, pair.second,
          0xFF};       // marker_bits
}

std::vector<uint8_t> InsertBeforeFirstSlice(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& userData) {
  bool pictureSeen = false;
  // Codes 0x01 to 0xAF count as a slice only after a picture start code. The data goes in ahead of
  // the slice's own 00 00 01 prefix, keeping that start code whole.
  for (size_t i = 0; i + 3 < picture.size(); ++i) {
    if (picture[i] != 0 || picture[i + 1] != 0 || picture[i + 2] != 1) continue;
    const uint8_t code = picture[i + 3];
    if (code == 0x00) pictureSeen = true;
    if (pictureSeen && code >= 0x01 && code <= 0xAF) {
      std::vector<uint8_t> out(picture.begin(), picture.begin() + std::ptrdiff_t(i));
      out.insert(out.end(), userData.begin(), userData.end());
      out.insert(out.end(), picture.begin() + std::ptrdiff_t(i), picture.end());
      return out;
    }
  }
  return picture;
}

}  // namespace testing_cc
