/*
 * Runs the PTS, PCR and SCR decoders over byte fields with known contents. PTS cases are written
 * out as literal bytes, while Pcr and Scr pack a base and an extension so that decoding must give
 * back base * 300 + extension. Fields that are too short must decode to kNoTime, as must a PTS
 * with a wrong marker.
 */
#include "streamengine/demux/TimeStamps.h"

#include <gtest/gtest.h>

#include <vector>

using namespace streamengine;

namespace {

// Puts bit 0 of the base and bit 8 of the extension in byte 4, around six set bits: base 1 with
// ext 0x155 ends in 0xFF, 0x55.
std::vector<uint8_t> Pcr(int64_t base, int ext) {
  return {uint8_t(base >> 25), uint8_t(base >> 17), uint8_t(base >> 9), uint8_t(base >> 1),
          uint8_t((base & 1) << 7 | 0x7E | ext >> 8), uint8_t(ext)};
}

std::vector<uint8_t> Scr(int64_t base, int ext) {
  return {uint8_t(0x44 | (base >> 30 & 7) << 3 | (base >> 28 & 3)), uint8_t(base >> 20),
          uint8_t((base >> 15 & 0x1F) << 3 | 4 | (base >> 13 & 3)), uint8_t(base >> 5),
          uint8_t((base & 0x1F) << 3 | 4 | (ext >> 7 & 3)), uint8_t((ext & 0x7F) << 1 | 1)};
}

}  // namespace

TEST(TimeStamps, PtsMarkersAndPrefix) {
  struct Case { std::vector<uint8_t> bytes; int64_t expected; };
  const Case cases[] = {
      {{0x31, 0x00, 0x01, 0x00, 0x01}, 0},
      {{0x3F, 0xFF, 0xFF, 0xFF, 0xFF}, (int64_t(1) << 33) - 1},
      {{0x21, 0x00, 0x03, 0x00, 0x05}, int64_t(1) << 15 | 2},
      {{0x1B, 0x12, 0x35, 0x56, 0x79}, int64_t(5) << 30 | 0x12 << 22 | 0x1A << 15 | 0x56 << 7 | 0x3C},
      {{0x30, 0x00, 0x01, 0x00, 0x01}, kNoTime},  // first marker 0
      {{0x71, 0x00, 0x01, 0x00, 0x01}, kNoTime},  // a top bit set
      {{0x31, 0x00, 0x00, 0x00, 0x01}, kNoTime},  // second marker 0
      {{0x31, 0x00, 0x01, 0x00, 0x00}, kNoTime},  // third marker 0
      {{0x31, 0x00, 0x01, 0x00}, kNoTime},        // short field
  };
  for (const Case& c : cases) EXPECT_EQ(DecodePts(c.bytes), c.expected) << int(c.bytes[0]);
}

TEST(TimeStamps, PcrAndScrAreBaseTimes300PlusExtension) {
  const int64_t bases[] = {0, 1, 0x155555555, (int64_t(1) << 33) - 1, 0x100000000};
  // 0x1FF and 0x155 lie above 299, so the decoders must add the nine extension bits as they stand.
  const int exts[] = {0, 299, 0x1FF, 0x155};
  for (int64_t base : bases) {
    for (int ext : exts) {
      EXPECT_EQ(DecodePcr(Pcr(base, ext)), base * 300 + ext) << base << " " << ext;
      EXPECT_EQ(DecodeScr(Scr(base, ext)), base * 300 + ext) << base << " " << ext;
    }
  }
  // A pack header whose markers are all 0 still decodes.
  std::vector<uint8_t> scr = Scr(12345, 6);
  // Clears the marker bits that Scr sets in bytes 0, 2, 4 and 5.
  scr[0] &= ~4, scr[2] &= ~4, scr[4] &= ~4, scr[5] &= ~1;
  EXPECT_EQ(DecodeScr(scr), 12345 * 300 + 6);
  EXPECT_EQ(DecodePcr(std::vector<uint8_t>(5)), kNoTime);
  EXPECT_EQ(DecodeScr(std::vector<uint8_t>(5)), kNoTime);
}
