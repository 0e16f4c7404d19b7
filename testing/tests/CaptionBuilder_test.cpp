/*
 * Checks the caption builder's output against hand-worked bytes: the pop-on command sequence with
 * its parity, and where caption user data lands in a picture.
 */
#include "testing/CaptionBuilder.h"

#include <gtest/gtest.h>

using namespace testing_cc;

TEST(CaptionBuilder, PopOnSendsControlsTwiceAndTextWithOddParity) {
  const auto pairs = PopOn("Hi!", 15);
  ASSERT_EQ(pairs.size(), 8u);  // RCL x2, PAC x2, "Hi", "!", EOC x2
  EXPECT_EQ(pairs[0], Pair(0x94, 0x20));
  EXPECT_EQ(pairs[0], pairs[1]);
  EXPECT_EQ(pairs[2], Pair(0x94, 0xE0)) << "row 15";
  // "H" is 0x48 and "i" is 0x69, both with an even number of ones, so the top bit is set to make
  // it odd.
  EXPECT_EQ(pairs[4], Pair(0xC8, 0xE9));
  EXPECT_EQ(pairs[5], Pair(0xA1, 0x80)) << "an odd character is followed by a null";
  EXPECT_EQ(pairs[7], Pair(0x94, 0x2F));
  for (const Pair& p : pairs) {
    EXPECT_EQ(__builtin_popcount(p.first) % 2, 1);
    EXPECT_EQ(__builtin_popcount(p.second) % 2, 1);
  }
}

TEST(CaptionBuilder, UserDataGoesBeforeTheFirstSliceOfThePicture) {
  const std::vector<uint8_t> picture = {0, 0, 1, 0xB3, 9, 0, 0, 1, 0x00, 8, 0, 0, 1, 0xB5, 7, 0, 0, 1, 0x01, 6};
  const auto ud = Ga94UserData({0x94, 0x20});
  const auto out = InsertBeforeFirstSlice(picture, ud);
  ASSERT_EQ(out.size(), picture.size() + ud.size());
  // The first slice start code, 0 0 1 0x01, begins at offset 15, after the 0xB5 unit.
  EXPECT_TRUE(std::equal(ud.begin(), ud.end(), out.begin() + 15));
  const std::vector<uint8_t> noSlice = {0, 0, 1, 0x00, 8};
  EXPECT_EQ(InsertBeforeFirstSlice(noSlice, ud), noSlice);
}
