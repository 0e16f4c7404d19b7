#include <gtest/gtest.h>

#include "ui/skin/USkinScroller.h"
#include "ui/skin/UVxBitmapFont.h"
#include "ui/skin/tests/SkinControlFixture.h"

namespace bitmapfont_test {
namespace {

using ui::TBitmapFont;
using ui::TBitmapGlyph;

// "A" 3 x 5 red, "B" 4 x 6 blue, "C" reaching past the font bitmap.
TBitmapFont SampleFont() {
  gdi::Bitmap bmp(10, 6);
  bmp.Fill(gdi::clBlack);
  bmp.FillRect(gdi::Rect(0, 0, 3, 5), gdi::clRed);
  bmp.FillRect(gdi::Rect(3, 0, 7, 6), gdi::clBlue);
  bmp.FillRect(gdi::Rect(7, 0, 10, 6), gdi::clLime);
  TBitmapFont font;
  font.SetGlyphs({{u'A', gdi::Rect(0, 0, 3, 5)},
                  {u'B', gdi::Rect(3, 0, 7, 6)},
                  {u'A', gdi::Rect(3, 0, 9, 6)},  // a second "A": the first counts
                  {u'C', gdi::Rect(7, 0, 14, 9)}},
                 bmp);
  return font;
}

TEST(BitmapFont, ExtentAndDrawing) {
  TBitmapFont font = SampleFont();
  ASSERT_TRUE(font.IsLoaded());
  struct Case {
    const char* text;
    int cx, cy;
  };
  for (const Case& c : {Case{"AB", 7, 11}, Case{"A?B", 7, 11}, Case{"", 0, 0}, Case{"zz", 0, 0}, Case{"C", 7, 9}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(font.TextExtent(c.text), (gdi::TSize{c.cx, c.cy}));
  }
  gdi::Bitmap target(20, 10);
  target.Fill(gdi::clWhite);
  gdi::TCanvas canvas(target);
  font.TextOut(canvas, 2, "A?BC", 1);
  EXPECT_EQ(target.GetColor(2, 1), gdi::clRed);
  EXPECT_EQ(target.GetColor(4, 5), gdi::clRed);
  EXPECT_EQ(target.GetColor(4, 6), gdi::clWhite);  // "A" is 5 high
  EXPECT_EQ(target.GetColor(5, 1), gdi::clBlue);    // "?" has no glyph: nothing, no advance
  EXPECT_EQ(target.GetColor(8, 6), gdi::clBlue);
  EXPECT_EQ(target.GetColor(9, 1), gdi::clLime);    // "C" copies what its rectangle has
  EXPECT_EQ(target.GetColor(12, 1), gdi::clWhite);
  font.TextOut(canvas, 18, "BBBB", 8);  // past the target's edge: clipped

  TBitmapFont empty;
  EXPECT_FALSE(empty.IsLoaded());
  EXPECT_EQ(empty.TextExtent("AB"), (gdi::TSize{0, 0}));
  empty.TextOut(canvas, 0, "AB", 0);
  TBitmapFont copy;
  copy.Assign(font);
  font.Clear();
  EXPECT_TRUE(copy.IsLoaded());
  EXPECT_EQ(copy.TextExtent("AB"), (gdi::TSize{7, 11}));
  copy.Assign(empty);
  EXPECT_FALSE(copy.IsLoaded());
}

class BitmapFontLabel : public SkinControlForms {};

TEST_F(BitmapFontLabel, ALabelDrawsWithALoadedBitmapFont) {
  auto* l = Place<ui::TVxScrollingText>(0, 0);
  l->SetBounds(0, 0, 40, 10);
  l->SetBackColor(gdi::clBlack);
  l->SetText("AB");
  l->SetUseBitmapFont(true);  // nothing loaded yet: the GDI font
  EXPECT_EQ(l->TextWidth(), gdi::TextExtent(l->Font, "AB").cx);
  l->BitmapFont().Assign(SampleFont());
  EXPECT_EQ(l->TextWidth(), 7);
  l->SetOffsetY(2);
  ShowForm(40, 10);
  // 7 wide in 40, centred: x = 20 - 3.
  EXPECT_EQ(At(17, 2), gdi::clRed);
  EXPECT_EQ(At(20, 2), gdi::clBlue);
  EXPECT_EQ(At(16, 2), gdi::clBlack);
}

}  // namespace
}  // namespace bitmapfont_test
