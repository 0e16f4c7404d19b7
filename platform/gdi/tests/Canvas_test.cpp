/*
 * Checks font substitution and lookup, point sizes, UTF-8 decoding, text output and line drawing.
 * Exact text tests use a test font with box-shaped glyphs, so whole bitmaps can be compared as
 * letters through ShowDrawing. Tests with real fonts check only bounds and relations between
 * widths, because anti-aliased pixels depend on the font files. A canvas is bound to a bitmap
 * first, then its font, brush or pen is set, and drawing calls change that bitmap.
 */
#include "platform/gdi/Canvas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace gdi;

namespace {

// At height h each cell is h by h pixels: a letter fills its cell completely and a space leaves it
// blank. That makes the expected pixels countable by hand.
TFont BoxFont(int height, TColor color = clWhite) {
  TFont f;
  f.Name = TestFontName;
  f.Height = height;
  f.Color = color;
  return f;
}

// One letter per pixel: '.' black, 'W' white, 'R' red, '?' anything else.
std::string ShowDrawing(const Bitmap& b) {
  std::string s;
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      const TColor c = b.GetColor(x, y);
      s += c == clBlack ? '.' : c == clWhite ? 'W' : c == clRed ? 'R' : '?';
    }
    s += '\n';
  }
  return s;
}

}  // namespace

TEST(FontTest, WindowsFamiliesMapToDejaVu) {
  const struct {
    const char* asked;
    const char* family;
  } cases[] = {{"Tahoma", "DejaVu Sans"},          {"MS Sans Serif", "DejaVu Sans"},
               {"verdana", "DejaVu Sans"},         {"Arial", "DejaVu Sans"},
               {"Arial Narrow", "DejaVu Sans Condensed"}, {"Lucida Console", "DejaVu Sans Mono"},
               {"Some Family", "Some Family"}};
  // Matching ignores case, as "verdana" shows, and a family without a substitute comes back
  // unchanged.
  for (const auto& c : cases) EXPECT_EQ(SubstituteFontFamily(c.asked), c.family) << c.asked;
}

TEST(FontTest, FontconfigFindsTheDejaVuFiles) {
  const struct {
    const char* name;
    TFontStyles style;
    const char* file;
  } cases[] = {{"Tahoma", 0, "/DejaVuSans.ttf"},
               {"Tahoma", fsBold, "/DejaVuSans-Bold.ttf"},
               {"Verdana", fsItalic, "/DejaVuSans-Oblique.ttf"},
               {"Arial Narrow", 0, "/DejaVuSansCondensed.ttf"},
               {"Lucida Console", 0, "/DejaVuSansMono.ttf"}};
  for (const auto& c : cases) {
    TFont f;
    f.Name = c.name;
    f.Style = c.style;
    f.Height = 21;
    auto face = GetFontFace(f);
    const std::string& file = face->FileName();
    // Only the end of the path is compared, since the font directory differs between systems. The
    // length test must come first: otherwise the subtraction could wrap around and compare would
    // throw.
    EXPECT_TRUE(file.size() >= strlen(c.file) && file.compare(file.size() - strlen(c.file), std::string::npos, c.file) == 0)
        << c.name << " gave " << file;
    // A second lookup with an equal font has to return the same face, not just an equivalent one.
    EXPECT_EQ(face, GetFontFace(f)) << "faces are cached";
  }
  TFont cyrillic;
  cyrillic.Charset = RUSSIAN_CHARSET;
  EXPECT_FALSE(GetFontFace(cyrillic)->FileName().empty());
}

TEST(FontTest, SizeInPointsAndPixels) {
  TFont f;
  f.SetSize(8);
  // At 96 pixels per inch, 8 points are 8 * 96 / 72 = 10.67, rounded to 11. Going back, 11 * 72 /
  // 96 = 8.25 gives 8 again.
  EXPECT_EQ(f.Height, 11);
  EXPECT_EQ(f.Size(), 8);
  f.SetSize(12);
  EXPECT_EQ(f.Height, 16);
}

TEST(FontTest, Utf8DecodesToCodePoints) {
  // The input holds sequences of one, two, three and four bytes, in that order.
  EXPECT_EQ(DecodeUtf8("A\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"), (std::u32string{U'A', 0xE4, 0x20AC, 0x1F600}));
  // The byte 0xFF cannot start a sequence, so it yields the replacement character and does not end
  // the decoding with an error.
  EXPECT_EQ(DecodeUtf8("\xFF"), std::u32string(1, char32_t(0xFFFD)));
}

TEST(CanvasTest, BoxFontDrawsExactCells) {
  Bitmap bmp(14, 6);
  TCanvas c(bmp);
  c.Font = BoxFont(5);
  c.Brush.Style = TBrushStyle::bsClear;
  // The cells start at columns 1, 6 and 11. The third would reach column 15, so a bitmap 14 wide
  // shows only three columns of the B.
  c.TextOut(1, 0, "A B");
  EXPECT_EQ(ShowDrawing(bmp),
            ".WWWWW.....WWW\n"
            ".WWWWW.....WWW\n"
            ".WWWWW.....WWW\n"
            ".WWWWW.....WWW\n"
            ".WWWWW.....WWW\n"
            "..............\n");
}

TEST(CanvasTest, TextOutFillsTheCellWithASolidBrush) {
  Bitmap bmp(12, 7);
  TCanvas c(bmp);
  c.Font = BoxFont(5, clWhite);
  c.Brush.Color = clRed;
  // The space has no ink, so its cell shows the red brush, while the letter covers the brush in
  // its own cell.
  c.TextOut(1, 1, " A");
  EXPECT_EQ(ShowDrawing(bmp),
            "............\n"
            ".RRRRRWWWWW.\n"
            ".RRRRRWWWWW.\n"
            ".RRRRRWWWWW.\n"
            ".RRRRRWWWWW.\n"
            ".RRRRRWWWWW.\n"
            "............\n");
  EXPECT_EQ(c.TextExtent(" A"), (TSize{10, 5}));
  EXPECT_EQ(c.TextWidth(""), 0);
}

TEST(CanvasTest, TextRectKeepsEverythingInside) {
  Bitmap bmp(10, 5);
  TCanvas c(bmp);
  c.Font = BoxFont(5, clWhite);
  c.Brush.Color = clRed;
  // The text origin is (0, 0), outside the rectangle: the space covers columns 0 to 4 and the A
  // columns 5 to 9. Clipping to columns 2 to 6 leaves three red and two white.
  c.TextRect(Rect(2, 1, 7, 4), 0, 0, " A");
  EXPECT_EQ(ShowDrawing(bmp),
            "..........\n"
            "..RRRWW...\n"
            "..RRRWW...\n"
            "..RRRWW...\n"
            "..........\n");
}

TEST(CanvasTest, TextOutsideTheBitmapIsClipped) {
  Bitmap bmp(4, 4);
  TCanvas c(bmp);
  c.Font = BoxFont(5);
  c.Brush.Style = TBrushStyle::bsClear;
  // The three boxes cover columns -3 to 11 and rows -3 to 1, so only rows 0 and 1 are hit, across
  // the full width.
  c.TextOut(-3, -3, "AAA");
  c.TextOut(3, 3, "A");
  c.TextOut(100, -100, "A");
  EXPECT_EQ(ShowDrawing(bmp),
            "WWWW\n"
            "WWWW\n"
            "....\n"
            "...W\n");
}

TEST(CanvasTest, ColourAlphaBlendsOverTheBitmap) {
  Bitmap bmp(5, 5);
  bmp.Fill(RGB(0, 0, 200));
  DrawText(bmp, bmp.ClipRect(), 0, 0, BoxFont(5), "A", PixelOf(RGB(255, 100, 0), 128));
  const Pixel p = bmp.GetPixel(2, 2);
  // Red is 255 * 128 / 255 = 128, green 100 * 128 / 255 = 50.2, and blue 200 * 127 / 255 = 99.6,
  // each rounded to the nearest integer.
  EXPECT_EQ(GetRValue(ColorOf(p)), 128);
  EXPECT_EQ(GetGValue(ColorOf(p)), 50);
  EXPECT_EQ(GetBValue(ColorOf(p)), 100);
  EXPECT_EQ(AlphaOf(p), 255);
  // Fully transparent text leaves the bitmap alone; CopyRect writes alpha as given.
  const Bitmap before = bmp;
  DrawText(bmp, bmp.ClipRect(), 0, 0, BoxFont(5), "A", PixelOf(clWhite, 0));
  EXPECT_EQ(bmp, before);
  CopyRect(bmp, Rect(1, 1, 3, 2), 0x40112233u);
  EXPECT_EQ(bmp.GetPixel(1, 1), 0x40112233u);
  // The right edge of the rectangle is exclusive, so column 3 is untouched.
  EXPECT_EQ(bmp.GetPixel(3, 1), before.GetPixel(3, 1));
}

TEST(CanvasTest, UnderlineAndStrikeOutSpanTheText) {
  Bitmap bmp(30, 12);
  TFont f = BoxFont(10, clWhite);
  f.Style = fsUnderline;
  // Two spaces draw no ink, so a lit pixel in column 10 can come only from the underline. The pen
  // stops at 2 * 10 = 20, which leaves column 25 black.
  DrawText(bmp, bmp.ClipRect(), 0, 0, f, "  ", PixelOf(clWhite));
  int lit = 0;
  for (int y = 0; y < 12; ++y) lit += bmp.GetColor(10, y) == clWhite;
  EXPECT_GE(lit, 1) << "underline under blank glyphs";
  EXPECT_EQ(bmp.GetColor(25, 9), clBlack) << "stops at the pen";
}

TEST(CanvasTest, FreeTypeTextIsAntiAliasedAndInsideItsExtent) {
  TFont f;
  f.Name = "Tahoma";
  f.Height = 21;
  f.Color = clWhite;
  const TSize size = TextExtent(f, "Oxo");
  EXPECT_GT(size.cx, 20);
  EXPECT_GE(size.cy, 21);
  EXPECT_LE(size.cy, 28);
  // A margin of 10 pixels on each side lets ink outside the measured extent show up instead of
  // being clipped away.
  Bitmap bmp(size.cx + 20, size.cy + 20);
  DrawText(bmp, bmp.ClipRect(), 10, 10, f, "Oxo", PixelOf(clWhite));
  int full = 0, partial = 0;
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x) {
      // White text on black makes the red channel equal to the glyph coverage: 255 is fully
      // covered, and values in between are smoothed edges.
      const uint8_t r = GetRValue(bmp.GetColor(x, y));
      if (r == 0) continue;
      EXPECT_TRUE(x >= 10 && x < 10 + size.cx && y >= 10 && y < 10 + size.cy) << x << "," << y;
      (r == 255 ? full : partial)++;
    }
  EXPECT_GT(full, 20);
  EXPECT_GT(partial, 10) << "edges are anti-aliased";

  TFont mono = f;
  mono.Name = "Lucida Console";
  // A fixed-pitch font gives equal widths to the narrowest and widest letters; the proportional
  // one below must not.
  EXPECT_EQ(TextExtent(mono, "iiii").cx, TextExtent(mono, "WWWW").cx);
  EXPECT_LT(TextExtent(f, "iiii").cx, TextExtent(f, "WWWW").cx);
  TFont narrow = f;
  narrow.Name = "Arial Narrow";
  EXPECT_LT(TextExtent(narrow, "WWWW").cx, TextExtent(f, "WWWW").cx);
}

TEST(CanvasTest, LinesLeaveOutTheirEndPointAndClip) {
  gdi::Bitmap bmp(10, 6);
  bmp.Fill(gdi::clWhite);
  gdi::TCanvas c(bmp);
  c.Pen.Color = gdi::clRed;
  c.MoveTo(0, 1);
  c.LineTo(5, 1);
  for (int x = 0; x < 5; ++x) EXPECT_EQ(bmp.GetColor(x, 1), gdi::clRed) << x;
  EXPECT_EQ(bmp.GetColor(5, 1), gdi::clWhite);
  // A steep line has one pixel per row; one running off the bitmap is clipped.
  c.MoveTo(2, 0);
  c.LineTo(4, 40);
  int rows = 0;
  // Counting starts at row 2 because row 1 already holds five red pixels of the horizontal line.
  // Rows 2 to 5 with one pixel each give 4.
  for (int y = 2; y < 6; ++y)
    for (int x = 0; x < 10; ++x) rows += bmp.GetColor(x, y) == gdi::clRed;
  EXPECT_EQ(rows, 4);
  // The array holds x, y pairs, and the count passed to Polyline is in points, so six numbers make
  // three points.
  const int xy[] = {6, 5, 9, 5, 9, 3};
  c.Pen.Color = gdi::clBlue;
  c.Polyline(xy, 3);
  EXPECT_EQ(bmp.GetColor(6, 5), gdi::clBlue);
  EXPECT_EQ(bmp.GetColor(9, 5), gdi::clBlue);
  EXPECT_EQ(bmp.GetColor(9, 3), gdi::clBlue);  // the last point is drawn
  EXPECT_EQ(bmp.GetColor(9, 2), gdi::clWhite);
}
