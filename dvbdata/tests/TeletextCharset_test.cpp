/*
 * Checks the path from a teletext character code to text. A charset group and option select a
 * language, the language selects a table of 96 bytes for the codes 0x20 to 0x7F, and each byte is
 * a character in that language's Windows code page. Table, font charset and UTF-8 conversion
 * therefore have to be used with the same language. Table indexes are written as the code minus
 * 0x20.
 */
#include "dvbdata/teletext/TeletextCharset.h"

#include <gtest/gtest.h>

TEST(TeletextCharset, DesignationTable) {
  struct Case { uint8_t group, option; TLanguage lang; } cases[] = {
      {0, 0, TLanguage::ENG}, {0, 1, TLanguage::DEU}, {0, 2, TLanguage::SWE}, {0, 6, TLanguage::CZE},
      {1, 0, TLanguage::POL}, {1, 5, TLanguage::ENG}, {2, 6, TLanguage::TUR}, {3, 5, TLanguage::CRO},
      {3, 7, TLanguage::ROM}, {4, 0, TLanguage::CRO}, {4, 2, TLanguage::EST}, {4, 3, TLanguage::EST},
      {4, 4, TLanguage::RUS}, {4, 5, TLanguage::RUS}, {6, 7, TLanguage::GRE}, {8, 4, TLanguage::FRA},
      {8, 7, TLanguage::ARA}, {10, 5, TLanguage::HEB}, {10, 7, TLanguage::ARA}, {11, 1, TLanguage::ENG},
      {15, 4, TLanguage::ENG},
  };
  // The numbers are cast for the message because a uint8_t would print as a character.
  for (const auto& c : cases)
    EXPECT_EQ(TeletextLanguageOf(c.group, c.option), c.lang) << int(c.group) << "/" << int(c.option);
}

TEST(TeletextCharset, LatinTablesReplaceOnlyTheNationalPositions) {
  TTeletextCharset eng, deu;
  BuildTeletextCharset(TLanguage::ENG, eng);
  BuildTeletextCharset(TLanguage::DEU, deu);
  EXPECT_EQ(eng[0x23 - 0x20], 0xA3);  // pound
  EXPECT_EQ(eng[0x41 - 0x20], 'A');
  EXPECT_EQ(eng[0x7F - 0x20], 0x23);
  EXPECT_EQ(deu[0x5B - 0x20], 0xC4);
  EXPECT_EQ(deu[0x7E - 0x20], 0xDF);
  int differing = 0;
  for (int i = 0; i < 96; ++i) differing += eng[i] != deu[i];
  // The 13 national positions are 0x23, 0x24, 0x40, 0x5B to 0x60 and 0x7B to 0x7E. Fewer differ
  // where two languages share a character.
  EXPECT_LE(differing, 13);
}

TEST(TeletextCharset, EstonianUsesBalticPositionsForCaronLetters) {
  // The Estonian table is drawn with the Baltic charset (code page 1257), where
  // S/Z with caron are D0/DE and F0/FE, not the Windows-1252 8A/8E/9A/9E.
  TTeletextCharset est;
  BuildTeletextCharset(TLanguage::EST, est);
  // 186 is the Windows number of the Baltic charset; a font with another charset would draw other
  // letters for the bytes below.
  EXPECT_EQ(TeletextFontCharset(TLanguage::EST), 186);
  EXPECT_EQ(est[0x40 - 0x20], 0xD0);  // S caron
  EXPECT_EQ(est[0x5D - 0x20], 0xDE);  // Z caron
  EXPECT_EQ(est[0x60 - 0x20], 0xF0);  // s caron
  EXPECT_EQ(est[0x7D - 0x20], 0xFE);  // z caron
  EXPECT_EQ(est[0x24 - 0x20], 0xF5);  // o tilde
  EXPECT_EQ(TeletextToUtf8(std::string{char(est[0x40 - 0x20]), char(est[0x5D - 0x20]), char(est[0x60 - 0x20]),
                                       char(est[0x7D - 0x20])},
                           TLanguage::EST),
            "\u0160\u017D\u0161\u017E");
}

TEST(TeletextCharset, WholeTablesOfNonLatinSets) {
  TTeletextCharset rus, heb, gre;
  BuildTeletextCharset(TLanguage::RUS, rus);
  BuildTeletextCharset(TLanguage::HEB, heb);
  BuildTeletextCharset(TLanguage::GRE, gre);
  EXPECT_EQ(rus[0x40 - 0x20], 0xDE);
  EXPECT_EQ(rus[0x7E - 0x20], 0xF7);
  // 0x60 and 0x7A are the first and last of 27 Hebrew letters, alef at E0 and tav at FA in
  // Windows-1255.
  EXPECT_EQ(heb[0x60 - 0x20], 0xE0);
  EXPECT_EQ(heb[0x7A - 0x20], 0xFA);
  EXPECT_EQ(gre[0x52 - 0x20], 0x60);
  // Index 95 is code 0x7F, which is zero in these sets but 0x23 in the English one.
  for (const auto* t : {&rus, &heb, &gre}) EXPECT_EQ((*t)[95], 0x00);
  EXPECT_EQ(TeletextToUtf8("\xC0\xC1", TLanguage::RUS), "\u0410\u0411");
}

TEST(TeletextCharset, FontCharsets) {
  struct Case { TLanguage lang; int charset; } cases[] = {
      {TLanguage::ENG, 1}, {TLanguage::SWE, 1}, {TLanguage::CRO, 238}, {TLanguage::POL, 238},
      {TLanguage::TUR, 162}, {TLanguage::RUS, 204}, {TLanguage::HEB, 177}, {TLanguage::GRE, 161},
      {TLanguage::ARA, 178},
  };
  // The charset has to fit the code page of the table's bytes, such as 204 for Russian with
  // Windows-1251.
  for (const auto& c : cases) EXPECT_EQ(TeletextFontCharset(c.lang), c.charset);
}

// Codes whose byte would draw a different character of the code page.
TEST(TeletextCharset, CharactersThatMustNotTurnIntoOthers) {
  // A byte is right just within its own code page: F7 is the division sign in Windows-1252 but qof
  // in Windows-1255.
  struct Case { TLanguage lang; uint8_t code; const char* utf8; } cases[] = {
      {TLanguage::GRE, 0x74, "\u03C4"},  // tau
      {TLanguage::GRE, 0x75, "\u03C5"},
      {TLanguage::GRE, 0x7D, "\u03CD"},
      {TLanguage::GRE, 0x7E, "\u03CE"},
      {TLanguage::HEB, 0x7E, "\u00F7"},  // division sign, not qof
      {TLanguage::HEB, 0x7B, "\u20AA"},  // shekel sign
      {TLanguage::SWE, 0x24, "\u00A4"},  // currency sign, not o slash
      {TLanguage::EST, 0x40, "\u0160"},
  };
  for (const auto& c : cases) {
    TTeletextCharset t;
    BuildTeletextCharset(c.lang, t);
    // Runs from the code through the table byte to UTF-8, so a wrong table entry and a wrong
    // conversion both show up here.
    EXPECT_EQ(TeletextToUtf8(std::string(1, char(t[c.code - 0x20])), c.lang), c.utf8)
        << int(c.lang) << " code " << std::hex << int(c.code);
  }
}
