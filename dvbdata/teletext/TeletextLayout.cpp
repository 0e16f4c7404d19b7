/*
 * Turns the characters of a page into drawable cells and clickable areas, row by row from left to
 * right. A control code acts in two halves around its own cell: set-at codes change the row state
 * before the cell is emitted, set-after codes only from the next cell on. The state starts afresh
 * on each row, and the row under a double-height one is skipped. The cells can then be flattened
 * into a list of character calls, which relies on every Code being 0x20 or higher.
 */
#include "dvbdata/teletext/TeletextLayout.h"

#include <algorithm>

namespace {

struct RowState {
  uint8_t fg = 7, bg = 0;
  bool graphics = false, hold = false;
  uint8_t held = 0x20;
  bool boxed = false, dh = false, dw = false, skipNext = false;
  std::string digits;
};

bool IsColourCode(uint8_t b) { return b <= 6; }

}  // namespace

TTeletextLayout LayoutTeletextPage(const std::array<std::array<uint8_t, TeletextColumns>, TeletextRows>& chars,
                                   const std::optional<std::array<int16_t, 6>>& links, bool boxedOnly,
                                   bool transparent, const std::string& teletextId) {
  auto page = chars;
  if (!teletextId.empty()) {
    // The leading 0x03 colours the ID yellow and takes column 0, so at most seven characters of it
    // are kept; a shorter one is padded.
    std::string id = "\x03" + teletextId;
    id.resize(8, ' ');
    std::copy(id.begin(), id.end(), page[0].begin());
  }
  TTeletextLayout out;
  out.Rows = links ? 25 : 24;
  int linkAreas = 0;

  for (int r = 0; r < out.Rows; ++r) {
    const auto& row = page[size_t(r)];
    RowState s;
    const bool dhRow = r < 24 && std::any_of(row.begin(), row.end(), [](uint8_t b) {
      b &= 0x7F;
      return b == 0x0D || b == 0x0F;
    });
    // Three digits closed at column 13 started at 13 - 3 = 10. Runs of other lengths, such as
    // 1234, and numbers outside 100-899 make no area.
    auto closeDigits = [&](int closeCol) {
      if (s.digits.size() == 3 && s.digits[0] >= '1' && s.digits[0] <= '8' && int(out.Areas.size()) < MaxTeletextAreas)
        out.Areas.push_back({std::stoi(s.digits), closeCol - 3, r, 3, s.dh ? 2 : 1});
      s.digits.clear();
    };
    for (int c = 0; c < TeletextColumns; ++c) {
      const uint8_t b = row[size_t(c)] & 0x7F;
      if (c == 39) s.dw = false;
      // Set-at codes.
      if (b == 0x0C) {
        if (s.dh || s.dw) s.held = 0x20;
        s.dh = s.dw = false;
      } else if (b == 0x1C) {
        s.bg = 0;
      } else if (b == 0x1D) {
        s.bg = s.fg;
      } else if (b == 0x1E) {
        s.hold = true;
      }
      // Under hold, a control code's cell repeats the last mosaic instead of showing a gap.
      const uint8_t d = b < 0x20 ? (s.graphics && s.hold ? s.held : uint8_t(0x20)) : b;
      if (s.graphics && (b & 0x20)) s.held = b;

      if (r >= 1 && r <= 23 && !s.graphics) {
        if (d >= '0' && d <= '9') {
          s.digits += char(d);
          if (c == 39) closeDigits(40);
        } else if (!s.digits.empty()) {
          closeDigits(c);
        }
      }
      if (r == 24 && links && IsColourCode(b) && int(out.Areas.size()) < MaxTeletextAreas && linkAreas < 6) {
        int end = c + 1;
        while (end < TeletextColumns && !IsColourCode(row[size_t(end)] & 0x7F)) ++end;
        // The link index advances even for an empty target, so later fields keep their own links.
        const int16_t target = (*links)[size_t(linkAreas++)];
        if (target > 0) out.Areas.push_back({target, c, r, end - c, 1});  // 0 would end the owner's list
      }

      TTeletextCell cell;
      cell.X = uint8_t(c);
      cell.Y = uint8_t(r);
      cell.Fg = s.fg;
      cell.Bg = s.bg;
      cell.Graphics = s.graphics;
      cell.Code = d;
      cell.DoubleHeightRow = dhRow;
      cell.DoubleHeight = s.dh;
      cell.DoubleWidth = s.dw;
      cell.Boxed = s.boxed;
      // The cell right of a double-width one is still emitted, but its Draw stays false because
      // the wide character covers it.
      if (s.skipNext) {
        s.skipNext = false;
      } else {
        cell.Draw = boxedOnly ? s.boxed : transparent ? d != 0x20 : (d != 0x20 || s.bg != 0);
        s.skipNext = s.dw;
      }
      out.Cells.push_back(cell);

      // Set-after codes.
      if (b <= 0x07) {
        if (s.graphics) s.held = 0x20;
        s.fg = b;
        s.graphics = false;
      } else if (b == 0x0A) {
        s.boxed = false;
      } else if (b == 0x0B) {
        s.boxed = true;
      } else if (b == 0x0D) {
        // Acts only when the size really changes, as a repeated code must keep the held mosaic.
        if (dhRow && !(s.dh && !s.dw)) {
          s.dh = true;
          s.dw = false;
          s.held = 0x20;
        }
      } else if (b == 0x0E) {
        if (!(s.dw && !s.dh)) {
          s.dw = true;
          s.dh = false;
          s.held = 0x20;
        }
      } else if (b == 0x0F) {
        if (dhRow && !(s.dh && s.dw)) {
          s.dh = s.dw = true;
          s.held = 0x20;
        }
      } else if (b >= 0x10 && b <= 0x17) {
        if (!s.graphics) s.held = 0x20;
        s.fg = b - 0x10;
        s.graphics = true;
      } else if (b == 0x1F) {
        s.hold = false;
      }
    }
    if (dhRow) ++r;  // the row below belongs to the double-height one
  }
  return out;
}

std::vector<TTeletextAddChar> TeletextAddChars(const TTeletextLayout& layout, const TTeletextCharset& table) {
  std::vector<TTeletextAddChar> calls;
  calls.reserve(layout.Cells.size() * 2);
  for (const auto& c : layout.Cells) {
    calls.push_back({c.X, c.Y, c.Fg, c.Bg, c.Graphics, table[size_t(c.Code - 0x20)]});
    // The row below has no cells of its own, so it is reported as blanks here.
    if (c.DoubleHeightRow) calls.push_back({c.X, uint8_t(c.Y + 1), c.Fg, c.Bg, false, table[0]});
  }
  return calls;
}
