#pragma once
// The EIA-608 caption screen of one caption channel: the displayed and the
// non-displayed memory (14 rows of 32 characters, Windows-1252 bytes), the
// cursor and the pop-on / roll-up state. Not thread-safe: TCCDecode guards it.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace dvb {

class TCCScreen {
public:
  static constexpr int Rows = 14;
  static constexpr int Cols = 32;
  static constexpr int BottomRow = Rows - 1;

  TCCScreen() { Clear(); }

  // Cursor (0, 13), 13 rows returned, pop-on off, both memories blank.
  void Clear();
  void ClearDisplayed() { Blank(Displayed); }

  // A character pair (b1 of 0x20 or above; a b2 below 0x20 writes nothing).
  void WriteChars(uint8_t b1, uint8_t b2);
  // A control pair (b1 in 0x10-0x1F, channel bit included). The caller drops
  // the second copy of a doubled control pair.
  void Control(uint8_t b1, uint8_t b2);

  // The non-empty rows of the displayed memory counted from the bottom, at most
  // RollUpRows of them, trimmed, top to bottom, each followed by CR; UTF-8.
  std::string GetText() const;

  bool PopOn() const { return PopOn_; }
  int RollUpRows() const { return RollUpRows_; }
  int CursorCol() const { return CursorCol_; }
  int CursorRow() const { return CursorRow_; }
  // A row of either memory as its raw Windows-1252 bytes (tests).
  std::string_view DisplayedRow(int row) const { return RowView(Displayed, row); }
  std::string_view NonDisplayedRow(int row) const { return RowView(NonDisplayed, row); }

  // Windows-1252 byte of a 7-bit EIA-608 character code.
  static uint8_t MapChar(uint8_t code);

private:
  using TRow = std::array<char, Cols>;
  using TMemory = std::array<TRow, Rows>;

  TMemory& Target() { return PopOn_ ? NonDisplayed : Displayed; }
  void Put(uint8_t ch);
  void MoveCursor(int col, int row);
  void Preamble(uint8_t c, uint8_t b2);
  void Command(uint8_t b2);
  static void Blank(TMemory& m);
  static void ScrollUp(TMemory& m);
  static bool RowEmpty(const TRow& r);
  static std::string_view RowView(const TMemory& m, int row);

  TMemory Displayed;
  TMemory NonDisplayed;
  bool PopOn_ = false;
  int RollUpRows_ = Rows - 1;
  int CursorCol_ = 0;
  int CursorRow_ = BottomRow;
};

}  // namespace dvb
