#include "dvbdata/captions/CCScreen.h"

#include <algorithm>

#include "platform/rtl/CodePage.h"

namespace dvb {

namespace {

// EIA-608 row (1-15) of a preamble address code: by the first byte (channel
// bit cleared) and bit 5 of the second; 0 where the pair is no PAC.
int PreambleRow(uint8_t c, uint8_t b2) {
  const bool lower = (b2 & 0x20) != 0;
  switch (c) {
    case 0x11: return lower ? 2 : 1;
    case 0x12: return lower ? 4 : 3;
    case 0x15: return lower ? 6 : 5;
    case 0x16: return lower ? 8 : 7;
    case 0x17: return lower ? 10 : 9;
    case 0x10: return lower ? 0 : 11;
    case 0x13: return lower ? 13 : 12;
    case 0x14: return lower ? 15 : 14;
    default: return 0;
  }
}

}  // namespace

uint8_t TCCScreen::MapChar(uint8_t code) {
  // The EIA-608 letters that differ from ASCII, as Windows-1252 bytes.
  switch (code & 0x7F) {
    case 0x2A: return 0xE1;
    case 0x5C: return 0xE9;
    case 0x5E: return 0xED;
    case 0x5F: return 0xF3;
    case 0x60: return 0xFA;
    case 0x7B: return 0xE7;
    case 0x7C: return 0xF7;
    case 0x7D: return 0xD1;
    case 0x7E: return 0xF1;
    case 0x7F: return 0xA4;
    default: return code & 0x7F;
  }
}

void TCCScreen::Blank(TMemory& m) {
  for (auto& row : m) row.fill(' ');
}

void TCCScreen::ScrollUp(TMemory& m) {
  std::move(m.begin() + 1, m.end(), m.begin());
  m.back().fill(' ');
}

bool TCCScreen::RowEmpty(const TRow& r) {
  return std::all_of(r.begin(), r.end(), [](char c) { return c == ' '; });
}

std::string_view TCCScreen::RowView(const TMemory& m, int row) {
  if (row < 0 || row >= Rows) return {};
  return std::string_view(m[size_t(row)].data(), Cols);
}

void TCCScreen::Clear() {
  Blank(Displayed);
  Blank(NonDisplayed);
  PopOn_ = false;
  RollUpRows_ = Rows - 1;
  CursorCol_ = 0;
  CursorRow_ = BottomRow;
}

void TCCScreen::MoveCursor(int col, int row) {
  if (col < 0) col = 0;
  if (row < 0) row = 0;
  if (col >= Cols) {
    col = 0;
    ++row;
  }
  if (row > BottomRow) row = BottomRow;
  CursorCol_ = col;
  CursorRow_ = row;
}

void TCCScreen::Put(uint8_t ch) {
  Target()[size_t(CursorRow_)][size_t(CursorCol_)] = char(ch);
  MoveCursor(CursorCol_ + 1, CursorRow_);
}

void TCCScreen::WriteChars(uint8_t b1, uint8_t b2) {
  Put(MapChar(b1));
  if ((b2 & 0x7F) >= 0x20) Put(MapChar(b2));
}

void TCCScreen::Preamble(uint8_t c, uint8_t b2) {
  const int row = PreambleRow(c, b2);
  if (row == 0) return;
  const int col = (b2 & 0x10) ? 4 * ((b2 >> 1) & 7) : 0;
  // Rows 14 and 15 share the bottom row of the 14-row memory. Moving the
  // bottom row up for a row-15 address keeps a row-14 line above it; any
  // other address only moves the cursor, so the line just written stays.
  TMemory& m = Target();
  if (row - 1 > BottomRow && !RowEmpty(m[BottomRow])) ScrollUp(m);
  MoveCursor(col, row - 1);
}

void TCCScreen::Command(uint8_t b2) {
  switch (b2) {
    case 0x20:  // resume caption loading
      PopOn_ = true;
      break;
    case 0x25:  // roll-up, 2 to 4 rows
    case 0x26:
    case 0x27:
      RollUpRows_ = b2 - 0x23;
      PopOn_ = false;
      break;
    case 0x2C:  // erase displayed memory
      Blank(Displayed);
      break;
    case 0x2D:  // carriage return; in roll-up mode the bottom row rolls up
      if (!PopOn_ && RollUpRows_ < BottomRow && CursorRow_ == BottomRow) {
        ScrollUp(Displayed);
        MoveCursor(0, BottomRow);
      } else {
        MoveCursor(0, CursorRow_ + 1);
      }
      break;
    case 0x2E:  // erase non-displayed memory
      Blank(NonDisplayed);
      break;
    case 0x2F:  // end of caption: flip the memories
      std::swap(Displayed, NonDisplayed);
      break;
    default:  // backspace, flash, direct captioning, text modes: ignored
      break;
  }
}

void TCCScreen::Control(uint8_t b1, uint8_t b2) {
  const uint8_t c = (b1 & 0x7F) & ~0x08;
  b2 &= 0x7F;
  if (b2 >= 0x40) {
    if (c == 0x10 && b2 > 0x5F) return;
    Preamble(c, b2);
    return;
  }
  switch (c) {
    case 0x11:
      // Special characters and mid-row codes each take one cell; the
      // attribute change itself is not kept, so both show as a space.
      if (b2 >= 0x20) Put(' ');
      break;
    case 0x14:
    case 0x15:  // the field-2 (CC3/CC4) form of the same commands
      if (b2 >= 0x20 && b2 <= 0x2F) Command(b2);
      break;
    case 0x17:
      if (b2 >= 0x21 && b2 <= 0x23) MoveCursor(CursorCol_ + (b2 & 3), CursorRow_);
      break;
    default:
      break;
  }
}

std::string TCCScreen::GetText() const {
  std::array<std::string_view, Rows> picked;
  int n = 0;
  for (int row = BottomRow; row >= 0 && n < RollUpRows_; --row) {
    std::string_view s = RowView(Displayed, row);
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) continue;
    s = s.substr(first, s.find_last_not_of(' ') - first + 1);
    picked[size_t(n++)] = s;
  }
  std::string bytes;
  for (int i = n - 1; i >= 0; --i) {
    bytes.append(picked[size_t(i)]);
    bytes.push_back('\r');
  }
  return rtl::CodePageToUtf8(bytes, 1252);
}

}  // namespace dvb
