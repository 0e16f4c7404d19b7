/*
 * Drives the caption screen directly with byte pairs, without a decoder or transport packets, and
 * checks the text it returns, its cursor and its displayed and non-displayed rows. Feed sends
 * commands and row addresses, Text sends plain strings, and both act on the same screen, so the
 * order of the calls is the caption being tested. State builds up within a test, while each test
 * starts with a screen of its own.
 */
#include "dvbdata/captions/CCScreen.h"

#include <gtest/gtest.h>

#include "dvbdata/tests/CCTestStream.h"

#include <string>
#include <vector>

using dvb::TCCScreen;
using namespace cctest;

namespace {

// Splits pairs by their first byte: below 0x20 is a control code, the rest are characters.
// Repeated controls are not filtered here, so {CR, CR} reaches the screen as two carriage returns.
void Feed(TCCScreen& s, const std::vector<Pair>& pairs) {
  for (Pair p : pairs) {
    if (p.b1 >= 0x20)
      s.WriteChars(p.b1, p.b2);
    else
      s.Control(p.b1, p.b2);
  }
}

// Sends the string two characters at a time and fills an odd end with 0: "one" goes out as 'o','n'
// and 'e',0. The tests rely on that 0 adding no character.
void Text(TCCScreen& s, const std::string& t) {
  for (size_t i = 0; i < t.size(); i += 2)
    s.WriteChars(uint8_t(t[i]), i + 1 < t.size() ? uint8_t(t[i + 1]) : 0);
}

}  // namespace

TEST(CCScreen, PopOnShowsBothLinesOnlyAfterEndOfCaption) {
  TCCScreen s;
  Feed(s, {RCL, Pac(14)});
  Text(s, "first line");
  Feed(s, {Pac(15)});
  Text(s, "second");
  EXPECT_EQ(s.GetText(), "");
  Feed(s, {EOC});
  EXPECT_EQ(s.GetText(), "first line\rsecond\r");
  // The next caption is loaded behind the shown one.
  Feed(s, {ENM, Pac(15)});
  Text(s, "next");
  EXPECT_EQ(s.GetText(), "first line\rsecond\r");
  Feed(s, {EOC});
  EXPECT_EQ(s.GetText(), "next\r");
}

TEST(CCScreen, RowsFourteenAndFifteenAddressTheBottomRow) {
  for (int row : {14, 15}) {
    TCCScreen s;
    // Row 1 is addressed first, so that ending on BottomRow proves the second address moved the
    // cursor.
    Feed(s, {Pac(1), Pac(row)});
    EXPECT_EQ(s.CursorRow(), TCCScreen::BottomRow) << row;
  }
  TCCScreen s;
  Feed(s, {Pac(11, 8)});
  // Addresses count rows from 1 and CursorRow from 0, so row 11 reads back as 10.
  EXPECT_EQ(s.CursorRow(), 10);
  EXPECT_EQ(s.CursorCol(), 8);
  Feed(s, {{0x10, 0x60}});  // no row-12 form with this first byte: ignored
  EXPECT_EQ(s.CursorRow(), 10);
}

TEST(CCScreen, AddressKeepsTheLineWrittenBeforeIt) {
  // Top-of-screen captions: row 1 then row 2 (the old behaviour scrolled
  // row 1 out of the memory on the second address).
  TCCScreen s;
  Feed(s, {RCL, ENM, Pac(1)});
  Text(s, "top");
  Feed(s, {Pac(2, 4)});
  Text(s, "below");
  Feed(s, {EOC});
  EXPECT_EQ(s.GetText(), "top\rbelow\r");
  EXPECT_EQ(s.DisplayedRow(0).substr(0, 3), "top");
  EXPECT_EQ(s.DisplayedRow(1).substr(4, 5), "below");
}

TEST(CCScreen, RollUpReturnsTheLowestRowsAndScrollsOnCarriageReturn) {
  TCCScreen s;
  Feed(s, {RU2, Pac(15)});
  Text(s, "one");
  Feed(s, {CR});
  Text(s, "two");
  Feed(s, {CR});
  Text(s, "three");
  EXPECT_EQ(s.GetText(), "two\rthree\r");
  // The row that rolled out of the two-row window is still in memory; only GetText leaves it out.
  EXPECT_EQ(s.DisplayedRow(TCCScreen::BottomRow - 2).substr(0, 3), "one");

  TCCScreen t;
  Feed(t, {RU3, Pac(15)});
  for (const char* line : {"a1", "b2", "c3", "d4"}) {
    Text(t, line);
    // The return after "d4" leaves the bottom row blank, yet three lines come back, because blank
    // rows do not count towards the three.
    Feed(t, {CR});
  }
  EXPECT_EQ(t.CursorRow(), TCCScreen::BottomRow);
  EXPECT_EQ(t.CursorCol(), 0);
  EXPECT_EQ(t.GetText(), "b2\rc3\rd4\r");
}

TEST(CCScreen, CarriageReturnOutsideRollUpOnlyMovesDown) {
  TCCScreen s;
  Feed(s, {Pac(12)});
  Text(s, "x");
  Feed(s, {CR});
  // Row 12 is index 11; one return moves the cursor to 12 and leaves "x" where it was.
  EXPECT_EQ(s.CursorRow(), 12);
  Feed(s, {CR, CR});
  EXPECT_EQ(s.CursorRow(), TCCScreen::BottomRow);
  EXPECT_EQ(s.DisplayedRow(11).substr(0, 1), "x");
}

TEST(CCScreen, MidRowCodesAndSpecialCharactersTakeOneBlankCell) {
  for (uint8_t b2 = 0x20; b2 <= 0x3F; ++b2) {
    TCCScreen s;
    Text(s, "ab");
    s.Control(0x11, b2);
    Text(s, "cd");
    EXPECT_EQ(s.GetText(), "ab cd\r") << int(b2);
    EXPECT_EQ(s.DisplayedRow(TCCScreen::BottomRow).find('\0'), std::string_view::npos);
  }
  TCCScreen s;  // channel 2 form
  Text(s, "ab");
  s.Control(0x19, 0x2E);
  Text(s, "c");
  EXPECT_EQ(s.GetText(), "ab c\r");
}

TEST(CCScreen, CharacterMapGivesTheAccentedLettersAsUtf8) {
  TCCScreen s;
  Text(s, "*\\^_`{|}~\x7F");
  EXPECT_EQ(s.GetText(), "\xC3\xA1\xC3\xA9\xC3\xAD\xC3\xB3\xC3\xBA\xC3\xA7\xC3\xB7\xC3\x91\xC3\xB1\xC2\xA4\r");
  EXPECT_EQ(TCCScreen::MapChar('A'), 'A');
  // 0xAA without its top bit is 0x2A, the '*' that maps to 0xE1; GetText turns that code into the
  // UTF-8 bytes C3 A1.
  EXPECT_EQ(TCCScreen::MapChar(0xAA), 0xE1);  // parity bit ignored
}

TEST(CCScreen, CursorClampsAndWraps) {
  TCCScreen s;
  Feed(s, {Pac(13, 28)});
  Text(s, "wxyz");  // columns 28-31
  EXPECT_EQ(s.CursorRow(), 13);
  EXPECT_EQ(s.CursorCol(), 0);
  Text(s, "ab");  // wrapped to the next row
  Feed(s, {Pac(15, 28)});
  // "1234" fills columns 28-31 and "ZZ" lands in columns 0-1 of the same row, with no scrolling.
  Text(s, "1234ZZ");  // past the end of the bottom row: stays on it
  EXPECT_EQ(s.CursorRow(), TCCScreen::BottomRow);
  EXPECT_EQ(s.DisplayedRow(TCCScreen::BottomRow).substr(0, 2), "ZZ");
  EXPECT_EQ(s.DisplayedRow(TCCScreen::BottomRow).substr(28), "1234");

  TCCScreen t;
  Feed(t, {Pac(15, 4), {0x17, 0x23}});  // tab offset 3
  EXPECT_EQ(t.CursorCol(), 7);
  Feed(t, {{0x1F, 0x21}, {0x17, 0x24}});  // channel 2 form; 0x24 is no tab offset
  EXPECT_EQ(t.CursorCol(), 8);
}

TEST(CCScreen, EraseCommandsAndModes) {
  TCCScreen s;
  Text(s, "shown");
  Feed(s, {RCL});
  EXPECT_TRUE(s.PopOn());
  Text(s, "hidden");
  Feed(s, {EDM});
  EXPECT_EQ(s.GetText(), "");
  // "shown" left the cursor at column 5 and RCL did not move it, so "hidden" starts there in the
  // other memory, which EDM leaves alone.
  EXPECT_EQ(s.NonDisplayedRow(TCCScreen::BottomRow).substr(5, 6), "hidden");
  Feed(s, {ENM});
  EXPECT_EQ(s.NonDisplayedRow(TCCScreen::BottomRow), std::string(32, ' '));
  Feed(s, {RU3});
  EXPECT_FALSE(s.PopOn());
  EXPECT_EQ(s.RollUpRows(), 3);
  // Field-2 (channel 3) form of a command.
  s.Control(0x15, 0x20);
  EXPECT_TRUE(s.PopOn());
  // Other commands do nothing.
  for (uint8_t b2 : {0x21, 0x24, 0x28, 0x29, 0x2A, 0x2B}) s.Control(0x14, b2);
  EXPECT_TRUE(s.PopOn());
  s.Clear();
  EXPECT_FALSE(s.PopOn());
  // Clear also drops the three-row window set by RU3.
  EXPECT_EQ(s.RollUpRows(), 13);
  EXPECT_EQ(s.CursorRow(), 13);
}

TEST(CCScreen, GetTextTrimsRowsAndSkipsEmptyOnes) {
  TCCScreen s;
  Feed(s, {Pac(3, 8)});
  Text(s, "  up ");
  Feed(s, {Pac(9, 4)});
  Text(s, "mid");
  Feed(s, {Pac(15)});
  Text(s, "low  ");
  // No roll-up command was sent, so rows far apart all come back, without empty lines for the gaps
  // between them.
  EXPECT_EQ(s.GetText(), "up\rmid\rlow\r");
}
