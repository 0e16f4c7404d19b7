/*
 * Checks regions, which are sets of pixels kept as lists of rectangles. The first two tests pin
 * down the exact rectangles after combining and after building from a colour key. The last one
 * compares union and difference with a plain membership test on the source rectangles, so it does
 * not depend on how a region is split.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/gdi/Region.h"

using namespace gdi;

TEST(Region, CombinesIntoTheSameBandsWhateverTheOrder) {
  const Region a(Rect(0, 0, 10, 10)), b(Rect(5, 5, 15, 15));
  struct Case {
    TCombineMode mode;
    std::vector<TRect> expected;
  };
  // The expected rectangles run from top to bottom and, within a band of rows, from left to right.
  // For the union, rows 5 to 10 merge into one piece from 0 to 15. RGN_COPY takes the first
  // operand and ignores the second.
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
  // The right edge is exclusive: after the move the region spans x from -3 to 6.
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
  // The hole splits rows 3 and 4 into two pieces, while the rows above and below it stay whole.
  EXPECT_EQ(r.Rects(), (std::vector<TRect>{Rect(1, 1, 7, 3), Rect(1, 3, 3, 5), Rect(5, 3, 7, 5), Rect(1, 5, 7, 7)}));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(r.Contains(x, y), bmp.GetColor(x, y) != key) << x << "," << y;
  EXPECT_TRUE(Region::FromColorKey(Bitmap(), key).Empty());
}

// Union and difference of shapes made of several rectangles, pixel by pixel
// against the same sets of rectangles painted into masks.
TEST(Region, UnionAndDifferenceMatchAPixelMask) {
  struct Case {
    std::vector<TRect> a, b;
  };
  const Case cases[] = {
      {{Rect(0, 0, 4, 4)}, {Rect(2, 2, 6, 6)}},
      {{Rect(0, 0, 8, 2), Rect(0, 2, 2, 8)}, {Rect(1, 1, 9, 3), Rect(5, 0, 6, 10)}},
      {{Rect(1, 1, 9, 9)}, {Rect(3, 3, 5, 5), Rect(6, 6, 7, 7)}},  // holes
      {{Rect(0, 0, 3, 3), Rect(6, 6, 9, 9)}, {Rect(3, 3, 6, 6)}},  // touching at corners only
      {{Rect(2, 0, 3, 10)}, {}},
      {{}, {Rect(0, 4, 10, 5)}},
  };
  // This is the independent reference: a pixel belongs to the set if at least one source rectangle
  // contains it, so overlaps need no special care.
  auto inside = [](const std::vector<TRect>& rects, int x, int y) {
    return std::any_of(rects.begin(), rects.end(), [&](const TRect& r) { return r.Contains(x, y); });
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const auto& c = cases[i];
    const Region a = Region::FromRects(c.a), b = Region::FromRects(c.b);
    // The operators change their left side in place, so they work on copies and leave a intact for
    // both results.
    Region both = a, onlyA = a;
    both |= b;
    onlyA -= b;
    // The rectangles lie within 0 to 10, so running from -1 to 10 also covers pixels just outside,
    // where a wrongly inclusive edge would show.
    for (int y = -1; y < 11; ++y)
      for (int x = -1; x < 11; ++x) {
        const bool inA = inside(c.a, x, y), inB = inside(c.b, x, y);
        EXPECT_EQ(both.Contains(x, y), inA || inB) << x << "," << y;
        EXPECT_EQ(onlyA.Contains(x, y), inA && !inB) << x << "," << y;
      }
  }
}
