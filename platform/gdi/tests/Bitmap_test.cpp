/*
 * Checks the memory layout, size limits, clipping, colour key, stretching and alpha blending of
 * bitmaps. FromText builds small sources from rows of letters and Show turns results back into
 * letters, so most expectations are pictures in text form. The alpha test compares pixel values
 * directly, since blended colours have no letter.
 */
#include "platform/gdi/Bitmap.h"

#include <gtest/gtest.h>

#include <string>

using namespace gdi;

namespace {

// Draws a bitmap as text, one letter per pixel, for readable expectations.
std::string Show(const Bitmap& b) {
  std::string s;
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      switch (b.GetColor(x, y)) {
        case clBlack: s += '.'; break;
        case clRed: s += 'R'; break;
        case clLime: s += 'G'; break;
        case clBlue: s += 'B'; break;
        case clWhite: s += 'W'; break;
        default: s += '?';
      }
    }
    s += '\n';
  }
  return s;
}

// The first row sets the width, so there must be at least one row and no later row may be shorter.
// A letter other than R, G, B or W becomes black.
Bitmap FromText(const std::vector<std::string>& rows) {
  Bitmap b(int(rows[0].size()), int(rows.size()));
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const char c = rows[size_t(y)][size_t(x)];
      b.SetColor(x, y, c == 'R' ? clRed : c == 'G' ? clLime : c == 'B' ? clBlue : c == 'W' ? clWhite : clBlack);
    }
  return b;
}

}  // namespace

TEST(Bitmap, LayoutAndPixelAccess) {
  Bitmap b(3, 2);
  EXPECT_EQ(b.Stride(), 12u);
  b.SetColor(2, 1, RGB(0x11, 0x22, 0x33));
  // Pixel (2, 1) starts at byte 1 * 12 + 2 * 4 = 20.
  const uint8_t* last = b.Bits() + 1 * b.Stride() + 2 * 4;
  EXPECT_EQ(last[0], 0x33);  // B, G, R, A in memory
  EXPECT_EQ(last[1], 0x22);
  EXPECT_EQ(last[2], 0x11);
  EXPECT_EQ(last[3], 0xFF);
  EXPECT_EQ(b.ScanLine(1)[2], 0xFF112233u);
  EXPECT_EQ(b.GetColor(2, 1), RGB(0x11, 0x22, 0x33));
  EXPECT_EQ(b.GetPixel(3, 0), 0u);  // outside
  b.SetPixel(-1, 0, 0xFFFFFFFF);    // ignored
  // The pixel set above matches none of the named colours, so it shows as '?'.
  EXPECT_EQ(Show(b), "...\n..?\n");
}

TEST(Bitmap, RefusesAbsurdSizes) {
  Bitmap b;
  EXPECT_FALSE(b.SetSize(-1, 5));
  EXPECT_FALSE(b.SetSize(Bitmap::MaxSide + 1, 1));
  // Neither side exceeds MaxSide here, so the refusal has to come from the two sides together.
  EXPECT_FALSE(b.SetSize(Bitmap::MaxSide, Bitmap::MaxSide));
  EXPECT_TRUE(b.Empty());
  EXPECT_TRUE(b.SetSize(0, 7));
  EXPECT_TRUE(b.Empty());
}

TEST(Bitmap, FillRectIsClipped) {
  Bitmap b(4, 3);
  // Clipping to 4x3 leaves columns 0 to 1 and rows 1 to 2.
  b.FillRect(Rect(-2, 1, 2, 9), clRed);
  b.FillRect(Rect(3, 0, 2, 2), clBlue);  // inverted: nothing
  EXPECT_EQ(Show(b), "....\nRR..\nRR..\n");
}

TEST(Bitmap, DrawClipsAndHonoursColourKey) {
  Bitmap src = FromText({"RGW", "GGW"});
  struct Case { int x, y; bool transparent; std::optional<TColor> key; const char* want; } cases[] = {
      {0, 0, false, {}, "RGW.\nGGW.\n....\n"},
      {2, 2, false, {}, "....\n....\n..RG\n"},
      {-1, -1, false, {}, "GW..\n....\n....\n"},
      {0, 0, true, {}, "R.W.\n..W.\n....\n"},        // bottom-left (G) is the key
      {1, 0, true, clWhite, ".RG.\n.GG.\n....\n"},
  };
  // In the last case the white key leaves out source column 2, so column 3 of the target keeps its
  // black.
  for (auto& c : cases) {
    Bitmap dst(4, 3);
    src.Transparent = c.transparent;
    src.TransparentColor = c.key;
    dst.Draw(c.x, c.y, src);
    EXPECT_EQ(Show(dst), c.want) << c.x << "," << c.y;
  }
}

TEST(Bitmap, StretchDrawNearestPixel) {
  Bitmap src = FromText({"RG", "BW"});
  struct Case { TRect dest; int w, h; const char* want; } cases[] = {
      {Rect(0, 0, 4, 4), 4, 4, "RRGG\nRRGG\nBBWW\nBBWW\n"},
      {Rect(0, 0, 3, 1), 3, 1, "RRG\n"},
      {Rect(1, 1, 5, 3), 4, 3, "....\n.RRG\n.BBW\n"},  // clipped at the right
      {Rect(0, 0, 1, 1), 2, 2, "R.\n..\n"},            // 2x2 shrunk to its top-left pixel
      {Rect(2, 2, 2, 4), 2, 2, "..\n..\n"},            // empty rectangle
  };
  // For a width of 3 from 2 columns, x * 2 / 3 rounded down picks columns 0, 0, 1, hence "RRG".
  for (auto& c : cases) {
    Bitmap dst(c.w, c.h);
    dst.StretchDraw(c.dest, src);
    EXPECT_EQ(Show(dst), c.want);
  }
  Bitmap big = FromText({"RRRRGGGG", "BBBBWWWW"});
  Bitmap small(2, 1);
  // Shrinking 8x2 to 2x1 picks columns 0 and 4 of row 0. Sampling at cell centres would land in
  // the lower row and give B and W.
  small.StretchDraw(small.ClipRect(), big);
  EXPECT_EQ(Show(small), "RG\n") ;
}

TEST(Bitmap, AlphaBlendsWhenDefined) {
  Bitmap dst(1, 1);
  dst.Fill(RGB(0, 0, 200));
  Bitmap src(1, 1);
  src.SetPixel(0, 0, PixelOf(RGB(255, 0, 0), 128));
  src.AlphaFormat = TAlphaFormat::afDefined;
  dst.Draw(0, 0, src);
  // With alpha 128, red is 255 * 128 / 255 = 128 and blue is 200 * 127 / 255 = 99.6, rounded to
  // 100.
  EXPECT_EQ(dst.GetColor(0, 0), RGB(128, 0, 100));
  EXPECT_EQ(AlphaOf(dst.GetPixel(0, 0)), 255);
  // The same source pixel now replaces the target outright: its alpha of 128 neither blends nor
  // gets stored.
  src.AlphaFormat = TAlphaFormat::afIgnored;
  dst.Draw(0, 0, src);
  EXPECT_EQ(dst.GetPixel(0, 0), PixelOf(RGB(255, 0, 0)));
}
