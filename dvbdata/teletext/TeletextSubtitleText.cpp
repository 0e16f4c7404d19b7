// The subtitle band's text from a teletext subtitle page.
#include <algorithm>

#include "dvbdata/teletext/UTeleParser.h"

namespace {

// Visible bytes of one row in the page's code page; colour changes go to text
// as markers (colour + 1) and take the place of their column.
std::string RowLine(const std::array<uint8_t, TeletextColumns>& row, const TTeletextCharset& table,
                    int& lastColour, std::string& text) {
  bool graphics = false, hold = false;
  uint8_t held = 0x20;
  int colour = 7;
  std::string line;
  for (uint8_t c : row) {
    if (c < 0x20) {
      if (c <= 0x07) {
        colour = c;
        graphics = false;
      } else if (c >= 0x10 && c <= 0x17) {
        graphics = true;
        colour = c - 0x10;
      } else if (c == 0x1E) {
        hold = true;
      } else if (c == 0x1F) {
        hold = false;
      }
      c = hold ? held : 0x20;
    }
    c &= 0x7F;
    if (graphics && (c & 0x20)) held = c;
    // lastColour outlives the row, so a marker appears only on a change. It starts at 0, so a
    // first row starting in white gives marker 8 (7 + 1). Markers go straight to text and so
    // precede the row's characters, which the caller appends later.
    if (colour != lastColour) {
      text += char(colour + 1);
      lastColour = colour;
    } else if (graphics || hold || colour == 0) {
      line += ' ';
    } else {
      line += char(table[c - 0x20]);
    }
  }
  auto blank = [](char ch) { return uint8_t(ch) <= 0x20; };
  auto first = std::find_if_not(line.begin(), line.end(), blank);
  auto last = std::find_if_not(line.rbegin(), line.rend(), blank).base();
  return first < last ? std::string(first, last) : std::string();
}

}  // namespace

std::string TTeleParser::SubtitlePageText(int32_t page) {
  std::string text;
  std::optional<TPageClass> p;
  if (!GetPage(page, 0, p)) {
    // When subpage 0 is absent, p holds the next stored page. Its subpage number is tried under
    // the wanted page, which fails if p belongs to another page.
    if (!p || !GetPage(page, p->SubPage, p)) return text;
  }
  const TLanguage lang = p->Language();
  TTeletextCharset table;
  BuildTeletextCharset(lang, table);
  int lastColour = 0;
  int taken = 0;
  for (int r = 2; r < TeletextRows; ++r) {
    if (taken > 4) break;
    // Blank rows are skipped only until the first counted row: text first found at row 18 means
    // rows 18 to 22 are read. Row 20 starts the count even when blank.
    if (taken == 0) {
      const auto& row = p->Chars[r];
      if (r != 20 && std::none_of(row.begin(), row.end(), [](uint8_t c) { return c > 0x20; })) continue;
    }
    ++taken;
    std::string line = RowLine(p->Chars[r], table, lastColour, text);
    if (r < 24 && !line.empty()) text += TeletextToUtf8(line, lang) + "|";
  }
  return text;
}

std::string GetSubtitlePageText() { return TeleParser.SubtitlePageText(SubtitlePage.load()); }
