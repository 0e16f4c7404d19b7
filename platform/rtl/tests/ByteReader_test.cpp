/*
 * Checks that reading past the end turns ok() false in both readers, and that what the writer puts
 * out reads back unchanged.
 */
#include "platform/rtl/ByteReader.h"
#include "platform/rtl/ByteWriter.h"

#include <gtest/gtest.h>

using namespace rtl;

TEST(ByteReader, ReadsBothEndiansAndStopsAtTheEnd) {
  const uint8_t b[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  ByteReader r(b, sizeof b);
  EXPECT_EQ(r.u16be(), 0x1234);
  EXPECT_EQ(r.u16le(), 0x7856);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.u32be(), 0u);  // only one byte left
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.pos(), 4u);    // a failed read consumes nothing
}

TEST(ByteReader, SubReaderIsClampedToWhatIsThere) {
  const uint8_t b[] = {1, 2, 3};
  ByteReader r(b, sizeof b);
  r.u8();
  // The parent fails, while the shortened sub-reader stays usable for the 2 bytes left.
  auto s = r.sub(10);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(s.size(), 2u);
  EXPECT_EQ(s.u8(), 2);
  EXPECT_TRUE(s.ok());
}

TEST(ByteReader, BitReader) {
  const uint8_t b[] = {0b10110010, 0xFF};
  BitReader br(b, sizeof b);
  EXPECT_EQ(br.bits(1), 1u);
  EXPECT_EQ(br.bits(3), 0b011u);
  // Highest bit first: after 1 and 011, the first byte's 0010 joins the eight ones of 0xFF.
  EXPECT_EQ(br.bits(12), 0b0010'1111'1111u);
  EXPECT_TRUE(br.ok());
  br.bits(1);
  EXPECT_FALSE(br.ok());
}

TEST(ByteWriter, RoundTrip) {
  ByteWriter w;
  w.u16be(0xBEEF);
  w.u32le(0x01020304);
  w.f64le(1.5);
  ByteReader r(w.data().data(), w.size());
  EXPECT_EQ(r.u16be(), 0xBEEF);
  EXPECT_EQ(r.u32le(), 0x01020304u);
  EXPECT_EQ(r.f64le(), 1.5);
  EXPECT_EQ(w.data()[2], 0x04);
}
