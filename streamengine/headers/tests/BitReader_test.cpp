#include "streamengine/headers/BitReader.h"

#include <gtest/gtest.h>

#include <vector>

using namespace streamengine;

namespace {

// "1 010 011" -> bytes, padded with zero bits.
std::vector<uint8_t> Bits(const char* text) {
  std::vector<uint8_t> out;
  int n = 0;
  for (const char* c = text; *c; ++c) {
    if (*c == ' ') continue;
    if (n % 8 == 0) out.push_back(0);
    if (*c == '1') out.back() |= uint8_t(0x80 >> (n % 8));
    ++n;
  }
  return out;
}

}  // namespace

TEST(BitReader, ExpGolombCodes) {
  const std::vector<uint8_t> b = Bits("1 010 011 00100 00111 0001000");
  TBitReader r(b, false);
  for (uint32_t expected : {0u, 1u, 2u, 3u, 6u, 7u}) EXPECT_EQ(r.ReadUe(), expected);
  EXPECT_TRUE(r.ok());
  // se: k = 1, 2, 3, 4 -> 1, -1, 2, -2
  const std::vector<uint8_t> s = Bits("010 011 00100 00101");
  TBitReader rs(s, false);
  for (int32_t expected : {1, -1, 2, -2}) EXPECT_EQ(rs.ReadSe(), expected);
  EXPECT_TRUE(rs.ok());
}

TEST(BitReader, ExpGolombWidthLimit) {
  // 31 leading zeros: the largest code that fits 32 bits, 2^32 - 2.
  std::vector<uint8_t> widest = {0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFE};
  TBitReader ok(widest, false);
  EXPECT_EQ(ok.ReadUe(), 0xFFFFFFFEu);
  EXPECT_TRUE(ok.ok());
  // 32 leading zeros fail the read rather than shifting past the value's width.
  const std::vector<uint8_t> tooLong = {0, 0, 0, 0, 0x80, 0, 0, 0, 0};
  TBitReader bad(tooLong, false);
  EXPECT_EQ(bad.ReadUe(), 0u);
  EXPECT_FALSE(bad.ok());
  // A code cut off by the end of the data fails too.
  const std::vector<uint8_t> cut = {0x00, 0x01};
  TBitReader end(cut, false);
  end.ReadUe();
  EXPECT_FALSE(end.ok());
}

TEST(BitReader, EmulationPreventionBytes) {
  const std::vector<uint8_t> b = {0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x03, 0x03, 0x7F};
  TBitReader skip(b, true);
  for (uint8_t expected : {0x00, 0x00, 0x01, 0x00, 0x00, 0x03, 0x7F}) EXPECT_EQ(skip.ReadByte(), expected);
  EXPECT_TRUE(skip.ok());
  skip.ReadBit();
  EXPECT_FALSE(skip.ok());

  TBitReader raw(b, false);
  for (uint8_t expected : b) EXPECT_EQ(raw.ReadByte(), expected);
  EXPECT_TRUE(raw.ok());

  // Unaligned reads cross the skipped byte too.
  const std::vector<uint8_t> u = {0x80, 0x00, 0x00, 0x03, 0xFF};
  TBitReader r(u, true);
  EXPECT_EQ(r.ReadBits(1), 1u);
  EXPECT_EQ(r.ReadBits(23), 0u);
  EXPECT_EQ(r.ReadBits(8), 0xFFu);
  EXPECT_TRUE(r.ok());
}

TEST(BitReader, LatmValueAndBitsPastTheEnd) {
  const std::vector<uint8_t> b = {0x40, 0x00, 0x3F, 0xC0};  // n = 1: skip two bytes, then 0xFF
  TBitReader r(b, false);
  r.SkipLatmValue();
  EXPECT_EQ(r.ReadBits(8), 0xFFu);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.ReadBits(7), 0u);
  EXPECT_FALSE(r.ok());
}
