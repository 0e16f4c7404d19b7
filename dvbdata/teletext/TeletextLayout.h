#pragma once
// The level-1 presentation of one teletext page worked out cell by cell, before
// any drawing: colours, mosaics with hold, double height/width/size, boxing,
// and the clickable page numbers and row-24 link fields. The page view draws
// from this; tests read it directly.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dvbdata/teletext/TeletextCharset.h"
#include "dvbdata/teletext/UTeleParser.h"

struct TTeletextCell {
  uint8_t X = 0, Y = 0;      // column, row
  uint8_t Fg = 7, Bg = 0;    // teletext colours 0-7
  bool Graphics = false;     // mosaic mode at this cell
  uint8_t Code = 0x20;       // the byte drawn (0x20..0x7F)
  bool DoubleHeightRow = false;
  bool DoubleHeight = false, DoubleWidth = false;
  bool Boxed = false;
  bool Draw = false;         // the cell is painted at all
  bool Mosaic() const { return Graphics && (Code & 0x20); }
};

// A clickable place, in cells.
struct TTeletextArea {
  int32_t Page = 0;
  int Col = 0, Row = 0, Cols = 0, Rows = 1;
};

// What the owner's OnAddChar hears for one cell.
struct TTeletextAddChar {
  uint8_t X, Y, Fg, Bg;
  bool Graph;
  uint8_t Ch;  // the character table's byte
};

struct TTeletextLayout {
  int Rows = 24;  // 25 with a link row
  std::vector<TTeletextCell> Cells;
  std::vector<TTeletextArea> Areas;
};

inline constexpr int MaxTeletextAreas = 50;

// Lays out a page. links: the page's six link pages, or none (no row 24).
// teletextId, when not empty, replaces the first eight header columns.
TTeletextLayout LayoutTeletextPage(const std::array<std::array<uint8_t, TeletextColumns>, TeletextRows>& chars,
                                   const std::optional<std::array<int16_t, 6>>& links, bool boxedOnly,
                                   bool transparent, const std::string& teletextId);

// The OnAddChar calls of a layout, in order.
std::vector<TTeletextAddChar> TeletextAddChars(const TTeletextLayout& layout, const TTeletextCharset& table);
