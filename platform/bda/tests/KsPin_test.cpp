/*
 * Checks the medium-list block byte by byte, reads it back, and feeds headers that must yield no
 * records.
 */
#include "platform/bda/KsPin.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/com/TaskMem.h"

namespace {

TEST(KsPinTest, MediumListBytesAndRoundTrip) {
  const std::vector<bda::REGPINMEDIUM> mediums = {
      {{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}}, 7, 0},
      {{}, 0x11223344, 1},
  };
  void* block = bda::MakeMediumList(mediums);
  const auto* bytes = static_cast<const uint8_t*>(block);
  const std::vector<uint8_t> head(bytes, bytes + 20);
  // Size is 8 + 2 * 24 = 56. The GUID's three leading fields come out little-endian, its last
  // eight bytes in order.
  EXPECT_EQ((std::vector<uint8_t>{56, 0, 0, 0, 2, 0, 0, 0, 4, 3, 2, 1, 6, 5, 8, 7, 9, 10, 11, 12}), head);
  EXPECT_EQ(7, bytes[24]);  // Id of the first record, after the header and its GUID
  EXPECT_EQ(mediums, bda::ReadMediumList(block));
  com::CoTaskMemFree(block);
}

TEST(KsPinTest, HeaderThatDoesNotHoldItsRecordsGivesNone) {
  // Size 32 cannot hold the two records Count names.
  const uint8_t block[56] = {32, 0, 0, 0, 2, 0, 0, 0};
  // (32 - 8) / 24 leaves room for one record.
  EXPECT_TRUE(bda::ReadMediumList(block).empty());
  const uint8_t tiny[8] = {4, 0, 0, 0, 0, 0, 0, 0};
  // Size 4 is smaller than the 8-byte header itself.
  EXPECT_TRUE(bda::ReadMediumList(tiny).empty());
  EXPECT_TRUE(bda::ReadMediumList(nullptr).empty());
}

}  // namespace
