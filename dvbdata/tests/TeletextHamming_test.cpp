/*
 * Checks the teletext error-correcting decoders against code words from the testing_ttx encoders.
 * The two Hamming tests encode a value, flip one bit and expect the value back, then flip a second
 * bit and expect -1. The last test covers the reversed bit order and the parity bit of display
 * bytes.
 */
#include "dvbdata/teletext/TeletextHamming.h"

#include <gtest/gtest.h>

#include "testing/TeletextBuilder.h"

using namespace teletext;

TEST(TeletextHamming, Hamming84DecodesCorrectsOneErrorRejectsTwo) {
  for (int v = 0; v < 16; ++v) {
    const uint8_t code = testing_ttx::Ham84(v);
    EXPECT_EQ(Hamming84(code), v);
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(Hamming84(uint8_t(code ^ (1 << i))), v) << "one error, bit " << i;
      // Starting at i + 1 visits each of the 28 bit pairs once and avoids j == i, which would undo
      // the first flip.
      for (int j = i + 1; j < 8; ++j)
        EXPECT_EQ(Hamming84(uint8_t(code ^ (1 << i) ^ (1 << j))), -1) << "two errors " << i << "," << j;
    }
  }
  // The data bits sit at bits 6, 4, 2 and 0 of the byte as it arrives.
  EXPECT_EQ(Hamming84(0xA8), 0);  // 0x15 in transmission order
}

TEST(TeletextHamming, Hamming2418DecodesCorrectsOneErrorRejectsTwo) {
  const uint32_t values[] = {0, 1, 0x3FFFF, 0x12345, 0x2AAAA, 0x15555, 3 << 10};
  for (uint32_t v : values) {
    uint8_t t[3];
    testing_ttx::Ham2418(v, t);
    EXPECT_EQ(Hamming2418(t), int32_t(v));
    for (int i = 0; i < 24; ++i) {
      uint8_t e[3] = {t[0], t[1], t[2]};
      e[i / 8] ^= uint8_t(1 << (i % 8));
      EXPECT_EQ(Hamming2418(e), int32_t(v)) << "one error, bit " << i;
      // Samples the pairs: i = 0 takes j = 1, 6, 11, 16 and 21.
      for (int j = i + 1; j < 24; j += 5) {
        uint8_t f[3] = {e[0], e[1], e[2]};
        f[j / 8] ^= uint8_t(1 << (j % 8));
        EXPECT_EQ(Hamming2418(f), -1) << "two errors " << i << "," << j;
      }
    }
  }
}

TEST(TeletextHamming, DisplayByteReversesAndDropsParity) {
  EXPECT_EQ(DisplayByte(testing_ttx::Parity('A')), 'A');
  EXPECT_EQ(DisplayByte(testing_ttx::Parity(0x7F)), 0x7F);
  EXPECT_EQ(DisplayByte(0x01), 0x00);  // bit 0 is the parity bit once reversed
  EXPECT_EQ(ReverseBits(0x01), 0x80);
  EXPECT_EQ(ReverseBits(0xC4), 0x23);
}
