// The cell-by-cell presentation of level-1 pages (colours, mosaics with hold,
// double height and width, characters) against libzvbi's formatted page.
#include <gtest/gtest.h>

#include "dvbdata/teletext/TeletextLayout.h"
#include "platform/gdi/Font.h"
#include "testing/ZvbiTeletext.h"

// A namespace of its own: the cross-checks of a folder share unity units.
namespace teletext_layout_crosscheck {

using namespace testing_zvbi;

// Both decoders read the same transport stream, and their cells are compared one by one for the
// text rows 1 to 11.
TEST(TeletextLayoutCrosscheck, CellsAgreeWithLibzvbi) {
  // A literal is split where the next letter is a hex digit, since "\x04Blue" would take the B
  // into the escape.
  const std::vector<std::string> rows = {
      "\x01Red \x02Green \x03Yellow \x04" "Blue \x05Magenta \x06" "Cyan",
      "\x04\x1D\x07White on blue\x1C Black again",
      "\x11\x7F\x7F\x35\x6A \x12\x23\x24 mixed \x07text",
      "\x13\x7F\x1E\x14\x15\x1F\x16\x2C\x7C",
      "\x0D\x03" "Double height text",
      "",  // below the double-height row
      "\x0E" "Wide\x0C normal again",
      "\x0F" "Big\x0C small",
      "",
      "Page 150 and 300; #{}~ (arrows are in the charset check)",
      "\x17\x1D\x10\x12\x60\x70 background from graphics",
  };
  std::vector<ZLine> lines = {Header(100, 0, 0, "LAYOUT")};
  for (size_t i = 0; i < rows.size(); ++i) lines.push_back(Row(1, int(i) + 1, rows[i]));
  // A teletext page ends when the next header arrives, so page 101 is sent to close page 100.
  lines.push_back(Header(101, 0, 0, "END"));
  auto ts = MuxTs(lines, 0x123);
  TTeleParser ours;
  for (size_t i = 0; i + 188 <= ts.size(); i += 188) ours.ProcessPacket({ts.data() + i, 188});
  Zvbi z;
  z.Feed(ts);

  std::optional<TPageClass> pg;
  ASSERT_TRUE(ours.GetPage(100, 0, pg));
  std::vector<vbi_char> cells;
  int columns = 0;
  ASSERT_TRUE(z.FetchCells(100, 0, cells, columns));
  const auto layout = LayoutTeletextPage(pg->Chars, std::nullopt, false, false, "");
  TTeletextCharset table;
  BuildTeletextCharset(pg->Language(), table);

  int compared = 0;
  for (const auto& c : layout.Cells) {
    if (c.Y < 1 || c.Y > int(rows.size())) continue;
    // libzvbi returns a flat array, row after row, while our cells carry their own X and Y.
    const vbi_char& v = cells[size_t(c.Y * columns + c.X)];
    const std::string where = "row " + std::to_string(c.Y) + " col " + std::to_string(c.X);
    if (v.size >= VBI_OVER_TOP) continue;  // the right half of a wide cell
    EXPECT_EQ(c.Bg, v.background) << where;
    const bool dh = v.size == VBI_DOUBLE_HEIGHT || v.size == VBI_DOUBLE_SIZE;
    const bool dw = v.size == VBI_DOUBLE_WIDTH || v.size == VBI_DOUBLE_SIZE;
    // A space shows no foreground, so for it the background alone is compared.
    if (c.Code != 0x20) {
      EXPECT_EQ(c.Fg, v.foreground) << where;
      EXPECT_EQ(c.DoubleHeight, dh) << where;
      EXPECT_EQ(c.DoubleWidth, dw) << where;
      EXPECT_EQ(c.Mosaic(), bool(vbi_is_gfx(v.unicode))) << where;
      // A mosaic is compared by the low seven bits of its code point, a character by its decoded
      // Unicode value.
      if (c.Mosaic())
        EXPECT_EQ(c.Code, v.unicode & 0x7F) << where;
      else
        EXPECT_EQ(gdi::DecodeUtf8(TeletextToUtf8(std::string(1, char(table[c.Code - 0x20])), pg->Language())),
                  std::u32string(1, char32_t(v.unicode)))
            << where;
      ++compared;
    }
  }
  // Without this lower bound the test would also pass on a layout with no cells at all.
  EXPECT_GT(compared, 150) << compared;
}

}  // namespace teletext_layout_crosscheck
