/*
 * Pages built from control-code strings are rendered by TTeletext, and the tests check single
 * pixels of the image, the callbacks and the clickable areas. The fixture's view is 400 x 240, and
 * its X and Y helpers turn a cell into a pixel. Y holds for pages without row 24; a page that uses
 * that row is laid out in 25 rows of 9 pixels instead. Some tests also save the image as a PNG for
 * a person to inspect.
 */
#include "dvbdata/teletext/UTeletext.h"

#include <gtest/gtest.h>

#include "testing/TeletextBuilder.h"

#include <cstdlib>
#include <filesystem>

#include "platform/gdi/Picture.h"
#include "platform/rtl/Files.h"
#include "testing/TempDir.h"

namespace {

// Pictures for people to look at: into ORVANTA_TEST_OUTPUT when set, else a
// temporary folder that goes with the test.
void SavePicture(const TTeletext& view, const std::string& name) {
  // Static, so one folder serves every call and the object lives until the program exits, not just
  // until the calling test ends.
  static testing_support::TempDir temp;
  const char* out = std::getenv("ORVANTA_TEST_OUTPUT");
  const std::filesystem::path dir = out && *out ? std::filesystem::path(out) : temp.path();
  const auto png = gdi::EncodePng(view.RenderImage());
  // ASSERT leaves this helper, not the test that called it, so the pixel checks after the call
  // still run.
  ASSERT_FALSE(png.empty());
  EXPECT_TRUE(rtl::WriteFileBytes((dir / (name + ".png")).string(),
                                  std::string_view(reinterpret_cast<const char*>(png.data()), png.size())));
}

class TeletextViewTest : public ::testing::Test {
protected:
  // Runs before each test body, so the font is already set when the first page is rendered.
  TeletextViewTest() { view.Font.Name = gdi::TestFontName; }
  // Cells are 10 x 10 pixels at 400 x 240 with 24 rows; the page starts half a cell left.
  static int X(int col) { return -5 + 10 * col; }
  static int Y(int row) { return 10 * row; }
  gdi::TColor At(int x, int y) const { return view.RenderImage().GetColor(x, y); }
  TTeletext view;
};

}  // namespace

TEST_F(TeletextViewTest, CreatedAt400x240WithTheEnglishTable) {
  EXPECT_EQ(view.Width, 400);
  EXPECT_EQ(view.Height, 240);
  EXPECT_EQ(view.RenderImage().Width(), 400);
  EXPECT_EQ(view.Language(), TLanguage::ENG);
  EXPECT_EQ(view.Font.Charset, 1);
  // Choosing the language also changes the font's character set, here from 1 to 204.
  view.SetLanguage(TLanguage::RUS);
  EXPECT_EQ(view.Font.Charset, 204);
}

TEST_F(TeletextViewTest, BackgroundsMosaicsBlocksAndText) {
  // The literal "\x06" is cut before "A" because a hex escape swallows every hex digit that
  // follows it; joined, the two would be read as one number.
  view.RenderPage(testing_ttx::PageChars({{1, "\x01\x1D  red background"},
                        {2, "\x17\x7F full mosaic"},
                        {3, "\x12\x21 top left sixel"},
                        {4, "\x07\x7F solid block"},
                        {5, "\x06" "A cyan letter"}}),
                  std::nullopt, false);
  SavePicture(view, "teletext-basics");
  // Column 0 spans x = -5 to 4, so x = 2 is in the cell of the colour code, before the new
  // background starts.
  EXPECT_EQ(At(2, Y(1) + 5), gdi::clBlack);
  EXPECT_EQ(At(X(1) + 5, Y(1) + 5), TTeletext::Palette[1]);  // new background at once, on the 0x1D cell
  EXPECT_EQ(At(X(2) + 5, Y(1) + 5), TTeletext::Palette[1]);
  EXPECT_EQ(At(X(1) + 5, Y(2) + 5), gdi::clWhite);
  // 0x21 is 0x20 plus the lowest bit, which lights one sixel of the 2 x 3 grid. The probes at (1,
  // 1), (7, 1) and (1, 6) in the cell hit that sixel, its right neighbour and the one below it.
  EXPECT_EQ(At(X(1) + 1, Y(3) + 1), TTeletext::Palette[2]);
  EXPECT_EQ(At(X(1) + 7, Y(3) + 1), gdi::clBlack);
  EXPECT_EQ(At(X(1) + 1, Y(3) + 6), gdi::clBlack);
  EXPECT_EQ(At(X(1) + 3, Y(4) + 1), gdi::clBlack);  // the block leaves the top third
  EXPECT_EQ(At(X(1) + 3, Y(4) + 6), gdi::clWhite);
  // Counting pixels over the whole cell avoids depending on the exact shape of the glyph.
  int cyan = 0;
  for (int y = Y(5); y < Y(6); ++y)
    for (int x = X(1); x < X(2); ++x) cyan += At(x, y) == TTeletext::Palette[6];
  EXPECT_GT(cyan, 10);
}

TEST_F(TeletextViewTest, BoxedOnlyLeavesTheKeyColourOutsideBoxes) {
  view.ColorKey = gdi::RGB(1, 2, 3);
  // Columns 0 to 2 hold the two box starts and the new background, "b" is in column 4, the box
  // ends are in 10 and 11, and "outside" begins in 12, so column 15 is its "s".
  view.RenderPage(testing_ttx::PageChars({{20, "\x0B\x0B\x1D boxed \x0A\x0A" "outside"}}), std::nullopt, true);
  SavePicture(view, "teletext-boxed");
  EXPECT_EQ(At(5, 5), view.ColorKey);
  EXPECT_EQ(At(X(15) + 5, Y(20) + 5), view.ColorKey);  // "outside" is not drawn
  EXPECT_NE(At(X(4) + 2, Y(20) + 2), view.ColorKey);
}

TEST_F(TeletextViewTest, AddCharStreamAndRenderFinish) {
  std::vector<TTeletextAddChar> seen;
  int finished = 0;
  view.OnAddChar = [&](uint8_t x, uint8_t y, uint8_t vg, uint8_t bg, bool graph, uint8_t ch) {
    seen.push_back({x, y, vg, bg, graph, ch});
  };
  view.OnRenderFinish = [&] { ++finished; };
  const auto page = testing_ttx::PageChars({{3, "\x0D" "Double"}, {4, "hidden"}, {6, "\x13#[x"}});
  view.RenderPage(page, std::nullopt, false);
  TTeletextCharset table;
  BuildTeletextCharset(TLanguage::ENG, table);
  // The expected list is built from the same page by the layout functions themselves, so the test
  // ties the callback stream to them rather than to fixed values.
  const auto expected = TeletextAddChars(LayoutTeletextPage(page, std::nullopt, false, false, ""), table);
  // ASSERT, because the loop indexes expected by the size of seen.
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].X, expected[i].X);
    EXPECT_EQ(seen[i].Y, expected[i].Y);
    EXPECT_EQ(seen[i].Ch, expected[i].Ch);
    EXPECT_EQ(seen[i].Graph, expected[i].Graph);
  }
  EXPECT_EQ(finished, 1);
}

TEST_F(TeletextViewTest, ClickAreasFollowTheControlSize) {
  std::vector<std::string> log;
  std::vector<int> clicked;
  view.OnMouseDown = [&](vcl::TMouseButton, vcl::TShiftState, int, int) { log.push_back("owner down"); };
  view.OnMouseMove = [&](vcl::TShiftState, int, int) { log.push_back("owner move"); };
  view.OnPageClick = [&](int page) {
    log.push_back("click");
    clicked.push_back(page);
  };
  // 1500 has four digits, and 099 and 900 lie outside 100 to 899, so 150 is the one number in row
  // 7 that becomes an area.
  view.RenderPage(testing_ttx::PageChars({{7, "see 150 or 1500, not 099 or 900"},
                        {24, "\x01Red \x02Green \x03Yellow \x06" "Cyan \x01" "five \x02six \x03seven"}}),
                  std::array<int16_t, 6>{101, 202, 303, 404, 505, 606}, false);
  SavePicture(view, "teletext-links");
  ASSERT_EQ(view.Areas().size(), 7u);  // one page number, six link fields
  EXPECT_EQ(view.Areas()[0].Page, 150);
  // 25 rows: cells 10 x 9, page origin (-5, 7).
  EXPECT_EQ(view.Areas()[0].Image, gdi::Rect(35, 70, 65, 79));
  EXPECT_EQ(view.Areas()[0].Control, view.Areas()[0].Image);

  // Doubling the control doubles the Control rectangles, while the image keeps its own size.
  view.SetBounds(0, 0, 800, 480);
  EXPECT_EQ(view.Areas()[0].Control, gdi::Rect(70, 140, 130, 158));
  EXPECT_EQ(view.HitTest(70, 158), 150);  // edges count
  EXPECT_EQ(view.HitTest(69, 150), 0);

  view.MouseMove(0, 100, 150);
  EXPECT_EQ(view.Cursor, vcl::TCursor::crHandPoint);
  view.MouseMove(0, 10, 10);
  EXPECT_EQ(view.Cursor, vcl::TCursor::crDefault);
  view.MouseDown(vcl::TMouseButton::mbRight, 0, 100, 150);
  view.MouseDown(vcl::TMouseButton::mbLeft, vcl::ssLeft, 100, 150);
  // Row 24 starts at image y 7 + 216 = 223, so this y is 451 on the control; x = 21 is image x 10,
  // in column 1.
  view.MouseDown(vcl::TMouseButton::mbLeft, vcl::ssLeft, 21, 2 * (7 + 24 * 9) + 5);  // red link field
  // The right button reaches the owner's handler but follows no link. For the left button the
  // owner's handler runs first, then the page click.
  EXPECT_EQ(clicked, (std::vector<int>{150, 101}));
  EXPECT_EQ(log, (std::vector<std::string>{"owner move", "owner move", "owner down", "owner down", "click",
                                           "owner down", "click"}));

  gdi::Bitmap screen(800, 480);
  gdi::TCanvas canvas(screen);
  view.PaintTo(canvas);
  EXPECT_FALSE(view.Invalid());
  // The same point is compared at twice its coordinates, as the image is stretched from 400 x 240
  // to 800 x 480.
  EXPECT_EQ(screen.GetColor(2 * (X(1) + 5), 2 * (Y(1) + 5)), view.RenderImage().GetColor(X(1) + 5, Y(1) + 5));
}

TEST_F(TeletextViewTest, SemiTransparentDitherAndTransparentBackground) {
  view.SemiTransparent = true;
  view.ColorKey = gdi::RGB(1, 2, 3);
  view.RenderPage(testing_ttx::PageChars({{1, "\x04\x1D    "}}), std::nullopt, false);
  const int x = X(2) + 3, y = Y(1) + 2;  // even, even
  // The four probes form a checkerboard: the key colour where x + y is even, the blue background
  // where it is odd.
  EXPECT_EQ(At(x, y), view.ColorKey);
  EXPECT_EQ(At(x + 1, y), TTeletext::Palette[4]);
  EXPECT_EQ(At(x, y + 1), TTeletext::Palette[4]);
  EXPECT_EQ(At(x + 1, y + 1), view.ColorKey);

  TTeletext clear;
  clear.Font.Name = gdi::TestFontName;
  clear.Transparent = true;
  clear.BackColor = gdi::RGB(9, 9, 9);
  clear.RenderPage(testing_ttx::PageChars({{1, "\x04\x1D" "AB"}}), std::nullopt, false);
  // Column 5 is past "AB" but still in the blue band that 0x1D opened, so this shows that
  // Transparent replaces coloured backgrounds too, not just black.
  EXPECT_EQ(clear.RenderImage().GetColor(X(5) + 5, Y(1) + 5), clear.BackColor);
  EXPECT_EQ(clear.RenderImage().GetColor(X(1) + 5, Y(10) + 5), clear.BackColor);
}

// A whole page with the program's font, only to be looked at.
TEST(TeletextViewPicture, FixturePageWithTheRealFont) {
  // No fixture here, so Font.Name keeps the view's own default instead of the test font.
  TTeletext view;
  view.SetBounds(0, 0, 640, 500);
  view.TeletextID = "100";
  view.RenderPage(testing_ttx::PageChars({{0, "        ORVANTA 100 Do 17.12.  12:34:56"},
                        {1, "\x17\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F"},
                        {2, "\x0D\x03" "Nachrichten  \x07" "Seite 150"},
                        {5, "\x04\x1D\x07 Blue band with white text   \x1C"},
                        {7, "\x12\x35\x6A\x7F\x3F\x60 mosaics \x07" "and text 123 456"},
                        {9, "\x0E\x06" "Wide cyan"},
                        {11, "\x01R\x02G\x03Y\x04" "B\x05M\x06" "C\x07W #$@[\\]^_`{|}~"},
                        {24, "\x01Red   \x02Green   \x03Yellow   \x06" "Cyan"}}),
                  std::array<int16_t, 6>{101, 200, 300, 400, 0, 100}, false);
  SavePicture(view, "teletext-page");
  EXPECT_GE(view.Areas().size(), 5u);
}
