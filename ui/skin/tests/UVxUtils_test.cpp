/*
 * Checks the skin drawing helpers on small in-memory bitmaps: font and caption texts, centred
 * text, regions cut by a colour key, mask copying and alpha blending. Expected pixels are worked
 * out in the tests themselves, and the inputs are chosen so that a swapped channel, a missed clip
 * or an unwritten result shows up. The tests are independent of each other except for the global
 * menu texts, which the caption test resets before and after use.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/uLangConst.h"
#include "ui/skin/UVxUtils.h"

namespace vxutils_test {
namespace {

using gdi::Bitmap;
using gdi::Rect;

// The text holds name, colour, size, character set and style letters, split by "|". Parsing is all
// or nothing: one bad field gives the complete fallback font, never a mix of parsed and default
// values.
TEST(VxUtils, ParseFontSpec) {
  struct Case {
    const char* spec;
    bool ok;
    const char* name;
    gdi::TColor color;
    int size;
    int charset;
    gdi::TFontStyles style;
  };
  // Colours may be hexadecimal or decimal, so $0000FF and 255 are both red. Style letters count in
  // either case, and characters with no meaning are passed over.
  const Case cases[] = {
      {"Tahoma|$0000FF|9|0|bu", true, "Tahoma", gdi::clRed, 9, 0, gdi::fsBold | gdi::fsUnderline},
      {"MS Sans Serif|$FFFFFF|8|238|", true, "MS Sans Serif", gdi::clWhite, 8, 238, 0},
      {"Arial|255|12|1|x I |y", true, "Arial", gdi::clRed, 12, 1, gdi::fsItalic},
      {"Verdana|$00FF00|300|0|", true, "Verdana", gdi::clLime, 300 - 256, 0, 0},  // the size wraps in a byte
      {"Tahoma|$0000FF|nine|0|", false, "Arial Black", gdi::clWhite, 18, 255, 0},
      {"Tahoma|$0000FF|9|0", false, "Arial Black", gdi::clWhite, 18, 255, 0},  // the fourth "|" missing
      {"Tahoma|red|9|0|b", false, "Arial Black", gdi::clWhite, 18, 255, 0},
      {"", false, "Arial Black", gdi::clWhite, 18, 255, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    gdi::TFont font;
    // Starts with a style that no case expects, so a parse that leaves the field alone is noticed,
    // also when it fails.
    font.Style = gdi::fsStrikeOut;
    EXPECT_EQ(ui::ParseFontSpec(c.spec, font), c.ok);
    EXPECT_EQ(font.Name, c.name);
    EXPECT_EQ(font.Color, c.color);
    // A font keeps its size as a height, so the expected size is converted by a second font before
    // comparing.
    gdi::TFont sized;
    sized.SetSize(c.size);
    EXPECT_EQ(font.Height, sized.Height);
    EXPECT_EQ(font.Charset, c.charset);
    EXPECT_EQ(font.Style, c.style);
  }
}

TEST(VxUtils, GroupCaptions) {
  core::ResetBuiltInTexts();
  // A percent sign and a valid index stand for a menu text. An index out of range, such as 10 or
  // -1, or something that is no number leaves the caption as it was.
  const std::pair<const char*, const char*> cases[] = {
      {"%2", "View"}, {"%0", "Files"}, {"%9", "Scanner"}, {"%10", "%10"}, {"%x", "%x"},
      {"%", "%"},     {"%-1", "%-1"},  {"Play", "Play"},  {"", ""},
  };
  for (const auto& [caption, text] : cases) EXPECT_EQ(ui::ExpandGroupCaption(caption), text) << caption;
  // The table is read at each call, so a changed text shows at once.
  core::MenuTexts()[2] = "Ansicht";
  EXPECT_EQ(ui::ExpandGroupCaption("%2"), "Ansicht");
  // The table is global and would otherwise carry "Ansicht" into other tests.
  core::ResetBuiltInTexts();
}

// The box test font makes every character a solid em square, so the text's
// cell is known to the pixel.
TEST(VxUtils, CentredTextAndTextTooWideToShow) {
  Bitmap bmp(40, 20);
  gdi::TCanvas canvas(bmp);
  canvas.Font = {gdi::TestFontName, 8, 0, gdi::DEFAULT_CHARSET, gdi::clWhite};
  canvas.Brush.Style = gdi::TBrushStyle::bsClear;
  const gdi::TSize extent = canvas.TextExtent("AB");
  ui::DrawCenteredText(canvas, "AB");
  const int x0 = (40 - extent.cx) / 2, y0 = (20 - extent.cy) / 2;
  // The start values lie outside the 40 by 20 picture, so the first drawn pixel replaces them all.
  // If nothing is drawn maxX stays -1, which the assertion below catches.
  int minX = 99, maxX = -1, minY = 99, maxY = -1;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x)
      if (bmp.GetColor(x, y) != gdi::clBlack) {
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
  ASSERT_GE(maxX, 0);
  EXPECT_GE(minX, x0);
  EXPECT_LT(maxX, x0 + extent.cx);
  EXPECT_GE(minY, y0);
  EXPECT_LT(maxY, y0 + extent.cy);

  // Wider or taller than the picture: the unsigned centring puts it outside.
  for (const char* text : {"WWWWWWWWWWWW", "W"}) {
    // The long text gets a 40 by 20 picture that is too narrow, the single letter a 20 by 4 one
    // that is too low.
    Bitmap small(text[1] ? 40 : 20, text[1] ? 20 : 4);
    gdi::TCanvas c(small);
    c.Font = canvas.Font;
    // With a solid red background even a misplaced text cell would leave a mark, so an untouched
    // picture proves that nothing was drawn inside it.
    c.Brush.Style = gdi::TBrushStyle::bsSolid;
    c.Brush.Color = gdi::clRed;
    ui::DrawCenteredText(c, text);
    EXPECT_EQ(small, Bitmap(small.Width(), small.Height())) << text;
  }
}

TEST(VxUtils, RegionsFromAColourKey) {
  const gdi::TColor key = gdi::RGB(255, 0, 255);
  Bitmap line(3, 1);
  line.SetColor(0, 0, key);
  line.SetColor(1, 0, gdi::RGB(1, 2, 3));
  line.SetColor(2, 0, key);
  line.PixelFormat = gdi::TPixelFormat::pf24bit;
  // The last argument chooses the side: false collects the pixels that differ from the key, true
  // those that match it. This function leaves the pixel format as it found it, while
  // BitmapToRegion below turns the bitmap into 32-bit.
  const auto shape = ui::RegionFromColorKey(line, key, false);
  EXPECT_EQ(line.PixelFormat, gdi::TPixelFormat::pf24bit);
  ASSERT_TRUE(shape);
  // Right and bottom are exclusive, so this is the single pixel at column 1.
  EXPECT_EQ(shape->Rects(), std::vector<gdi::TRect>{Rect(1, 0, 2, 1)});
  const auto keyed = ui::BitmapToRegion(line, key, true);
  EXPECT_EQ(line.PixelFormat, gdi::TPixelFormat::pf32bit);
  ASSERT_TRUE(keyed);
  EXPECT_EQ(keyed->Rects(), (std::vector<gdi::TRect>{Rect(0, 0, 1, 1), Rect(2, 0, 3, 1)}));
  EXPECT_EQ(*ui::BitmapToRegion(line, key, false), *shape);

  Bitmap none;
  EXPECT_FALSE(ui::BitmapToRegion(none, key, false));
  EXPECT_FALSE(ui::BitmapToRegion(none, key, true));
  Bitmap allKey(2, 2);
  allKey.Fill(key);
  EXPECT_FALSE(ui::RegionFromColorKey(allKey, key, false));  // no run, no region
  // Equal runs in neighbouring rows are joined into one rectangle.
  EXPECT_EQ(ui::RegionFromColorKey(allKey, key, true)->Rects(), std::vector<gdi::TRect>{Rect(0, 0, 2, 2)});
}

TEST(VxUtils, FillsMasksAndBits) {
  ui::FillBitmap(nullptr, gdi::clRed);
  // Each bitmap is larger than the other in one direction, so only the shared 2 by 2 part can be
  // copied.
  Bitmap target(3, 2), mask(2, 3);
  ui::FillBitmap(&target, gdi::clLime);
  EXPECT_EQ(target.GetPixel(2, 1), gdi::PixelOf(gdi::clLime));

  mask.PixelFormat = target.PixelFormat = gdi::TPixelFormat::pf24bit;
  // Alpha comes from the lowest byte. Green holds a different value, so reading the wrong channel
  // would show: pixel (1, 1) has 111 in the low byte and 11 in green.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x)
      mask.SetPixel(x, y, gdi::Pixel(0xFF000000u | uint32_t(10 * x + y) << 8 | (10 * x + y + 100)));
  ui::CopyMaskToAlpha(mask, target);
  EXPECT_EQ(mask.PixelFormat, gdi::TPixelFormat::pf32bit);
  EXPECT_EQ(target.PixelFormat, gdi::TPixelFormat::pf32bit);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const uint8_t alpha = x < 2 ? uint8_t(10 * x + y + 100) : 255;  // column 2 lies outside the mask
      EXPECT_EQ(target.GetPixel(x, y), gdi::PixelOf(gdi::clLime, alpha)) << x << "," << y;
    }

  // Set to -1 so that sizes left unwritten are noticed.
  int w = -1, h = -1;
  EXPECT_EQ(ui::GetDibSectionBits(&target, w, h), target.Bits());
  EXPECT_EQ(std::pair(w, h), std::pair(3, 2));
  Bitmap empty;
  EXPECT_EQ(ui::GetDibSectionBits(&empty, w, h), nullptr);
  EXPECT_EQ(std::pair(w, h), std::pair(0, 0));
  EXPECT_EQ(ui::GetDibSectionBits(nullptr, w, h), nullptr);
}

// Every (s, d) pair in every byte of the pixel, against the formula worked
// out here in floating point.
TEST(VxUtils, BlendIsExactForEveryByteAndAlpha) {
  // Column is the source value and row the target value, so one blend covers all 65536 pairs.
  Bitmap source(256, 256), target(256, 256);
  // Odd bytes run backwards in the source, and byte 2 does in the target, so mixed-up channels
  // give wrong results.
  auto sourceByte = [](int s, int i) { return uint8_t(i % 2 ? 255 - s : s); };
  auto targetByte = [](int d, int i) { return uint8_t(i == 2 ? 255 - d : d); };
  for (int alpha : {1, 128, 200, 255}) {
    // Both bitmaps are filled again for each alpha, because blending overwrites the target.
    for (int d = 0; d < 256; ++d)
      for (int s = 0; s < 256; ++s)
        for (int i = 0; i < 4; ++i) {
          reinterpret_cast<uint8_t*>(source.ScanLine(d) + s)[i] = sourceByte(s, i);
          reinterpret_cast<uint8_t*>(target.ScanLine(d) + s)[i] = targetByte(d, i);
        }
    ui::BlendDC(&source, &target, source.ClipRect(), 0, uint8_t(alpha), 0, 0, 0);
    int wrong = 0;
    for (int d = 0; d < 256; ++d)
      for (int s = 0; s < 256; ++s)
        for (int i = 0; i < 4; ++i) {
          const double sv = sourceByte(s, i), dv = targetByte(d, i);
          // The division is by 256, not 255, so full alpha does not quite reach the source: 255
          // over 0 gives 65025 / 256, rounded down to 254.
          const int want = int(std::floor((dv * 256 + (sv - dv) * alpha) / 256));
          const int got = reinterpret_cast<const uint8_t*>(target.ScanLine(d) + s)[i];
          // Reports five mismatches per alpha at most, as a broken formula could fail for
          // thousands of bytes.
          if (got != want && wrong++ < 5)
            ADD_FAILURE() << "alpha " << alpha << " s " << sv << " d " << dv << ": " << got << " not " << want;
        }
  }
  // White onto black: 127 at alpha 128, 254 at 255.
  Bitmap white(1, 1), black(1, 1);
  white.Fill(gdi::clWhite);
  for (auto [alpha, want] : {std::pair(128, 127), std::pair(255, 254)}) {
    black.SetPixel(0, 0, 0);
    ui::BlendDC(&white, &black, white.ClipRect(), 0, uint8_t(alpha), 0, 0, 0);
    // The multiplication repeats the value in all four bytes, as alpha is blended like the
    // colours.
    EXPECT_EQ(black.GetPixel(0, 0), gdi::Pixel(want * 0x01010101u));
  }
}

TEST(VxUtils, BlendPlacesClipsAndRefuses) {
  Bitmap source(4, 4), target(6, 6);
  source.Fill(gdi::clWhite);
  target.Fill(gdi::clBlack);
  const Bitmap before = target;
  // Not 32-bit, an empty rectangle, another mode: nothing happens.
  source.PixelFormat = gdi::TPixelFormat::pf24bit;
  ui::BlendDC(&source, &target, source.ClipRect(), 0, 255, 0, 0, 0);
  source.PixelFormat = gdi::TPixelFormat::pf32bit;
  ui::BlendDC(&source, &target, Rect(2, 2, 2, 4), 0, 255, 0, 0, 0);
  ui::BlendDC(&source, &target, source.ClipRect(), 0, 255, 1, 0, 0);
  ui::BlendDC(nullptr, &target, source.ClipRect(), 0, 255, 0, 0, 0);
  EXPECT_EQ(target, before);

  // Source columns 0..3 would land on target columns 7..10, past the edge.
  ui::BlendDC(&source, &target, Rect(-3, 1, 9, 3), 40, 128, 0, 4, 5);
  // Cutting the rectangle's left from -3 to 0 moves the destination along by 3, so source column 0
  // lands on 4 + 3 = 7, beyond the six columns of the target.
  EXPECT_EQ(target, before);
  // From column 0 at (3, 5): columns 3..5 of row 5 only; brightness adds 40
  // and clamps the alpha byte at 255.
  ui::BlendDC(&source, &target, Rect(0, 1, 9, 3), 40, 128, 0, 3, 5);
  // White over black at 128 gives 127, and adding 40 gives 167, which is A7. Of source rows 1 and
  // 2 only the first fits, as the second would land on row 6.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(target.GetPixel(x, y), y == 5 && x >= 3 ? 0xFFA7A7A7u : before.GetPixel(x, y)) << x << "," << y;
}

}  // namespace
}  // namespace vxutils_test
