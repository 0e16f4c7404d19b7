/*
 * Checks big-endian output and the overflow rule: pos keeps counting (6 + 2 = 8) while result
 * drops to 0.
 */
#include "platform/rtl/SpanWriter.h"

#include <gtest/gtest.h>

#include <array>

namespace rtl {
namespace {

TEST(SpanWriter, WritesBigEndianAndStopsAtTheEnd) {
  std::array<uint8_t, 8> out{};
  out.fill(0xAA);
  // The writer gets six of eight bytes, so a stray write would show in the 0xAA tail.
  SpanWriter w(std::span<uint8_t>(out).first(6));
  w.u8(1);
  w.u16be(0x0203);
  w.u24be(0x040506);
  EXPECT_TRUE(w.ok());
  EXPECT_EQ(w.result(), 6u);
  w.u16be(0x0708);  // past the end: counted, not written
  EXPECT_TRUE(w.overflow());
  EXPECT_EQ(w.pos(), 8u);
  EXPECT_EQ(w.result(), 0u);
  EXPECT_EQ(out, (std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 0xAA, 0xAA}));

  SpanWriter failed(out);
  failed.fail();
  EXPECT_EQ(failed.result(), 0u);
}

}  // namespace
}  // namespace rtl
