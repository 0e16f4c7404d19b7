/*
 * Lays out small hand-made pages and checks the resulting cells and clickable areas. PageChars
 * turns row texts into page characters, LayoutTeletextPage runs the control codes over them, and
 * the helpers below pick cells out of the result by column and row. A control code fills a cell of
 * its own, so the expected columns are found by counting the codes along with the letters.
 */
#include "dvbdata/teletext/TeletextLayout.h"

#include <gtest/gtest.h>

#include "testing/TeletextBuilder.h"

namespace {

// The result refers into l, so the layout must outlive it. A missing cell records a failure but
// does not stop the test; the caller then goes on with a default cell.
const TTeletextCell& At(const TTeletextLayout& l, int x, int y) {
  for (const auto& c : l.Cells)
    if (c.X == x && c.Y == y) return c;
  static TTeletextCell none;
  ADD_FAILURE() << "no cell " << x << "," << y;
  return none;
}

bool HasRow(const TTeletextLayout& l, int y) {
  return std::any_of(l.Cells.begin(), l.Cells.end(), [&](const TTeletextCell& c) { return c.Y == y; });
}

}  // namespace

TEST(TeletextLayout, ColoursAndBackgrounds) {
  // Columns: red code 0, "red" 1 to 3, new background 4, yellow code 5, "yellow on red" 6 to 18,
  // black background 19, "black" from 20.
  auto l = LayoutTeletextPage(testing_ttx::PageChars({{1, "\x01red\x1D\x03yellow on red\x1C" "black"}}), std::nullopt, false, false, "");
  EXPECT_EQ(l.Rows, 24);
  EXPECT_EQ(At(l, 0, 1).Fg, 7);  // set-after: the code's own cell keeps white
  EXPECT_EQ(At(l, 1, 1).Fg, 1);
  EXPECT_EQ(At(l, 4, 1).Bg, 1);  // new background takes effect at once
  EXPECT_EQ(At(l, 6, 1).Fg, 3);
  EXPECT_EQ(At(l, 6, 1).Bg, 1);
  EXPECT_EQ(At(l, 19, 1).Bg, 0);
  EXPECT_TRUE(At(l, 4, 1).Draw);   // a space on red is painted
  EXPECT_FALSE(At(l, 30, 1).Draw);  // a space on black is not
  auto t = LayoutTeletextPage(testing_ttx::PageChars({{1, "\x01red\x1D\x03yellow on red"}}), std::nullopt, false, true, "");
  EXPECT_FALSE(At(t, 4, 1).Draw);  // transparent: only non-spaces
  EXPECT_TRUE(At(t, 6, 1).Draw);
}

TEST(TeletextLayout, DoubleHeightRowHidesTheRowBelow) {
  auto l = LayoutTeletextPage(testing_ttx::PageChars({{3, "\x0D" "BIG"}, {4, "hidden"}}), std::nullopt, false, false, "");
  EXPECT_TRUE(At(l, 1, 3).DoubleHeight);
  // The row flag is set on column 0 too, although that cell holds the code itself and keeps normal
  // height.
  EXPECT_TRUE(At(l, 0, 3).DoubleHeightRow);
  EXPECT_FALSE(At(l, 0, 3).DoubleHeight);
  EXPECT_FALSE(HasRow(l, 4));
  TTeletextCharset table;
  BuildTeletextCharset(TLanguage::ENG, table);
  int row4 = 0;
  for (const auto& a : TeletextAddChars(l, table))
    if (a.Y == 4) {
      ++row4;
      EXPECT_EQ(a.Ch, ' ');
      EXPECT_FALSE(a.Graph);
    }
  // The layout has no cells for row 4, yet the character output must still blank its 40 columns.
  EXPECT_EQ(row4, 40);
  // 0x0D outside a double-height row (row 24) changes nothing.
  auto r24 = LayoutTeletextPage(testing_ttx::PageChars({{24, "\x0D" "x"}}), std::array<int16_t, 6>{}, false, false, "");
  EXPECT_FALSE(At(r24, 1, 24).DoubleHeight);
}

TEST(TeletextLayout, DoubleWidthSkipsTheNextCellButNotInColumn39) {
  std::string row(38, ' ');
  // The width code lands in column 38 and the W in column 39, where no cell is left for a right
  // half.
  row += "\x0EW";
  auto l = LayoutTeletextPage(testing_ttx::PageChars({{1, "\x0E" "ABC"}, {2, row}}), std::nullopt, false, false, "");
  EXPECT_TRUE(At(l, 1, 1).DoubleWidth);
  EXPECT_TRUE(At(l, 1, 1).Draw);
  EXPECT_FALSE(At(l, 2, 1).Draw);  // covered by the wide A
  EXPECT_TRUE(At(l, 3, 1).Draw);
  EXPECT_FALSE(At(l, 39, 2).DoubleWidth);
  EXPECT_TRUE(At(l, 39, 2).Draw);
}

TEST(TeletextLayout, BoxedOnlyDrawsBetweenStartAndEndBox) {
  auto l = LayoutTeletextPage(testing_ttx::PageChars({{20, "out\x0B\x0Bin box\x0A\x0Aout"}}), std::nullopt, true, false, "");
  for (const auto& c : l.Cells) {
    // The start codes are in columns 3 and 4, the end codes in 11 and 12. The box opens with the
    // second start code and still includes the first end code, hence 4 to 11.
    const bool inside = c.Y == 20 && c.X >= 4 && c.X <= 11;
    EXPECT_EQ(c.Draw, inside) << int(c.X) << "," << int(c.Y);
  }
}

TEST(TeletextLayout, HeldMosaicRepeatsOverControlCodes) {
  // Graphics red, a mosaic 0x7F, hold, then two control codes.
  auto l = LayoutTeletextPage(testing_ttx::PageChars({{5, "\x11\x7F\x1E\x12\x13\x1F\x14"}}), std::nullopt, false, false, "");
  EXPECT_EQ(At(l, 0, 5).Code, 0x20);
  EXPECT_EQ(At(l, 1, 5).Code, 0x7F);
  EXPECT_TRUE(At(l, 1, 5).Mosaic());
  EXPECT_EQ(At(l, 2, 5).Code, 0x7F);  // hold set at once
  EXPECT_EQ(At(l, 3, 5).Code, 0x7F);
  EXPECT_EQ(At(l, 4, 5).Code, 0x7F);
  EXPECT_EQ(At(l, 5, 5).Code, 0x7F);  // release takes effect after the cell
  EXPECT_EQ(At(l, 6, 5).Code, 0x20);
}

TEST(TeletextLayout, PageNumberAreas) {
  // A page number is a run of exactly three digits from 100 to 899, so 1500 yields neither 150 nor
  // 500. The 37 spaces put "123" in columns 37 to 39, where the row ends right after the last
  // digit.
  struct Case { std::string text; std::vector<int> pages; } cases[] = {
      {"see 150 or 1500", {150}},
      {"099 and 900 are no pages", {}},
      {"100 200 300 899", {100, 200, 300, 899}},
      {std::string(37, ' ') + "123", {123}},
      {"\x12" "150" "\x07" "250", {250}},  // digits in graphics do not count
  };
  for (const auto& c : cases) {
    auto l = LayoutTeletextPage(testing_ttx::PageChars({{7, c.text}}), std::nullopt, false, false, "");
    std::vector<int> pages;
    for (const auto& a : l.Areas) pages.push_back(a.Page);
    EXPECT_EQ(pages, c.pages) << c.text;
  }
  // The number in row 0 must give no area, which leaves the one in row 7.
  auto l = LayoutTeletextPage(testing_ttx::PageChars({{7, "see 150 or"}, {0, "123 in the header"}}), std::nullopt, false, false, "");
  ASSERT_EQ(l.Areas.size(), 1u);
  EXPECT_EQ(l.Areas[0].Col, 4);
  EXPECT_EQ(l.Areas[0].Cols, 3);
  EXPECT_EQ(l.Areas[0].Row, 7);
  auto edge = LayoutTeletextPage(testing_ttx::PageChars({{7, std::string(37, ' ') + "123"}}), std::nullopt, false, false, "");
  EXPECT_EQ(edge.Areas[0].Col, 37);
}

TEST(TeletextLayout, LinkRowFields) {
  const std::array<int16_t, 6> links{101, 202, 303, 404, 505, 606};
  auto l = LayoutTeletextPage(testing_ttx::PageChars({{24, "\x01one \x02two \x03three \x06four \x01" "five \x02six \x03seven"}}), links,
                              false, false, "");
  EXPECT_EQ(l.Rows, 25);
  // The row has seven coloured fields but there are six links, so the last field gets no area. The
  // first field takes in its colour code and the space after "one": columns 0 to 4, five cells.
  ASSERT_EQ(l.Areas.size(), 6u);
  EXPECT_EQ(l.Areas[0].Page, 101);
  EXPECT_EQ(l.Areas[0].Col, 0);
  EXPECT_EQ(l.Areas[0].Cols, 5);
  EXPECT_EQ(l.Areas[5].Page, 606);
  // Without links the row is not laid out at all.
  auto none = LayoutTeletextPage(testing_ttx::PageChars({{24, "\x01one"}}), std::nullopt, false, false, "");
  EXPECT_TRUE(none.Areas.empty());
  EXPECT_FALSE(HasRow(none, 24));
}

TEST(TeletextLayout, TeletextIdReplacesTheHeaderStart) {
  // The id is written from column 1 in yellow, "1" and "2" followed by a space; the header text
  // from column 8 on stays.
  auto l = LayoutTeletextPage(testing_ttx::PageChars({{0, "        ORVANTA"}}), std::nullopt, false, false, "12");
  EXPECT_EQ(At(l, 1, 0).Code, '1');
  EXPECT_EQ(At(l, 1, 0).Fg, 3);
  EXPECT_EQ(At(l, 3, 0).Code, ' ');
  EXPECT_EQ(At(l, 8, 0).Code, 'O');
}
