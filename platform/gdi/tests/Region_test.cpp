#include <gtest/gtest.h>

#include "platform/gdi/Region.h"

using namespace gdi;

TEST(Region, CombinesIntoTheSameBandsWhateverTheOrder) {
  const Region a(Rect(0, 0, 10, 10)), b(Rect(5, 5, 15, 15));
  struct Case {
    TCombineMode mode;
    std::vector<TRect> expected;
  };
  const Case cases[] = {
      {TCombineMode::RGN_AND, {Rect(5, 5, 10, 10)}},
      {TCombineMode::RGN_OR, {Rect(0, 0, 10, 5), Rect(0, 5, 15, 10), Rect(5, 10, 15, 15)}},
      {TCombineMode::RGN_DIFF, {Rect(0, 0, 10, 5), Rect(0, 5, 5, 10)}},
      {TCombineMode::RGN_XOR, {Rect(0, 0, 10, 5), Rect(0, 5, 5, 10), Rect(10, 5, 15, 10), Rect(5, 10, 15, 15)}},
      {TCombineMode::RGN_COPY, {Rect(0, 0, 10, 10)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.mode));
    EXPECT_EQ(Region::Combine(a, b, c.mode).Rects(), c.expected);
  }
  // Two halves make the whole; an empty rectangle adds nothing.
  Region halves = Region::FromRects({Rect(0, 0, 10, 5), Rect(0, 5, 10, 10), Rect(3, 3, 3, 9)});
  EXPECT_EQ(halves, a);
  EXPECT_TRUE(Region::Combine(a, Region(Rect(20, 20, 30, 30)), TCombineMode::RGN_AND).Empty());
  Region moved = a;
  moved.Offset(-3, 4);
  EXPECT_EQ(moved.Bounds(), Rect(-3, 4, 7, 14));
  EXPECT_TRUE(moved.Contains(-3, 4));
  EXPECT_FALSE(moved.Contains(7, 4));
}

TEST(Region, ColourKeyLeavesOutTheKeyedPixels) {
  // A ring: a 6x6 square with a 2x2 hole, on a keyed background.
  Bitmap bmp(8, 8);
  const TColor key = RGB(255, 0, 255);
  bmp.Fill(key);
  bmp.FillRect(Rect(1, 1, 7, 7), RGB(10, 20, 30));
  bmp.FillRect(Rect(3, 3, 5, 5), key);
  const Region r = Region::FromColorKey(bmp, key);
  EXPECT_EQ(r.Rects(), (std::vector<TRect>{Rect(1, 1, 7, 3), Rect(1, 3, 3, 5), Rect(5, 3, 7, 5), Rect(1, 5, 7, 7)}));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(r.Contains(x, y), bmp.GetColor(x, y) != key) << x << "," << y;
  EXPECT_TRUE(Region::FromColorKey(Bitmap(), key).Empty());
}
