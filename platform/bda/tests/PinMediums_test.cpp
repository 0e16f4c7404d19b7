/*
 * Checks the medium-list writer against fixed bytes and both readers against good and bad headers.
 */
#include "platform/bda/PinMediums.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/com/TaskMem.h"

namespace {

TEST(PinMediumsTest, MediumListBytesAndRoundTrip) {
  const std::vector<bda::REGPINMEDIUM> mediums = {
      {{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}}, 7, 0},
      {{}, 0x11223344, 1},
  };
  bda::KSMULTIPLE_ITEM* block = bda::MakeMediumList(mediums);
  const auto* bytes = reinterpret_cast<const uint8_t*>(block);
  const std::vector<uint8_t> head(bytes, bytes + 20);
  // These 20 bytes cover the header and 12 bytes of the first GUID, enough to show the byte order
  // of its integer fields.
  EXPECT_EQ((std::vector<uint8_t>{56, 0, 0, 0, 2, 0, 0, 0, 4, 3, 2, 1, 6, 5, 8, 7, 9, 10, 11, 12}), head);
  EXPECT_EQ(7, bytes[24]);  // dw1 of the first record, after the header and its GUID
  EXPECT_EQ(mediums, bda::ReadMediumList(block));
  com::CoTaskMemFree(block);
}

TEST(PinMediumsTest, HeaderThatDoesNotHoldItsRecordsGivesNone) {
  // Size 32 cannot hold the two records Count names.
  alignas(4) const uint8_t block[56] = {32, 0, 0, 0, 2, 0, 0, 0};
  EXPECT_TRUE(bda::ReadMediumList(reinterpret_cast<const bda::KSMULTIPLE_ITEM*>(block)).empty());
  alignas(4) const uint8_t tiny[8] = {4, 0, 0, 0, 0, 0, 0, 0};
  // The pointer form widens its span to 8 bytes, and the span form then refuses Size 4.
  EXPECT_TRUE(bda::ReadMediumList(reinterpret_cast<const bda::KSMULTIPLE_ITEM*>(tiny)).empty());
  EXPECT_TRUE(bda::ReadMediumList(nullptr).empty());
  // A header naming more bytes than there are.
  const uint8_t shortBlock[32] = {56, 0, 0, 0, 1, 0, 0, 0};
  // Size 56 would hold two records, so Count 1 passes that test; the span's 32 bytes are what
  // refuses it.
  EXPECT_TRUE(bda::ReadMediumList(std::span<const uint8_t>(shortBlock)).empty());
  const uint8_t exact[32] = {32, 0, 0, 0, 1, 0, 0, 0};
  // The tightest fit: (32 - 8) / 24 = 1 matches Count, and Size equals the span.
  EXPECT_EQ(1u, bda::ReadMediumList(std::span<const uint8_t>(exact)).size());
}

}  // namespace
