/*
 * Fixes the conversion contract between code pages, UTF-8 and UTF-16: what maps both ways, what
 * broken input turns into, and how text files of mixed encoding are decoded. Towards Unicode a bad
 * byte becomes U+FFFD; towards a code page an unmappable character becomes a question mark.
 */
#include "platform/rtl/CodePage.h"

#include <gtest/gtest.h>

using namespace rtl;

// One known character per code page: its bytes there and its UTF-8 form.
TEST(CodePage, ConversionTable) {
  struct Case { int cp; const char* bytes; const char* utf8; };
  const Case cases[] = {
      {1252, "\x80\xE9\x9F", "\u20AC\u00E9\u0178"},
      {1250, "\x8A\xE8", "\u0160\u010D"},
      {1251, "\xC0\xFF", "\u0410\u044F"},
      {1253, "\xC1\xF9", "\u0391\u03C9"},
      {1254, "\xD0\xFD", "\u011E\u0131"},
      {1255, "\xE0", "\u05D0"},
      {1256, "\xC7", "\u0627"},
      {1257, "\xC0", "\u0104"},
      {1258, "\xD0", "\u0110"},
      {874, "\xA1\x80", "\u0E01\u20AC"},
      {437, "\x82\xDB", "\u00E9\u2588"},
      {28591, "\xE9", "\u00E9"},
      {28595, "\xB0", "\u0410"},
      {932, "\x82\xA0", "\u3042"},
      {936, "\xC4\xE3", "\u4F60"},
      {949, "\xB0\xA1", "\uAC00"},
      {950, "\xA4\x40", "\u4E00"},
      {65001, "\xC3\xA9", "\u00E9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cp);
    EXPECT_EQ(CodePageToUtf8(c.bytes, c.cp), c.utf8);
    EXPECT_EQ(Utf8ToCodePage(c.utf8, c.cp), c.bytes);
    // Letters on both sides show that a multi-byte character does not swallow the byte after it.
    EXPECT_EQ(CodePageToUtf8(std::string("ab") + c.bytes + "z", c.cp), std::string("ab") + c.utf8 + "z");
  }
}

TEST(CodePage, InvalidBytesBecomeReplacementCharacter) {
  EXPECT_EQ(CodePageToUtf8("a\x81" "b", 1252), "a\uFFFD" "b");         // unassigned in 1252
  EXPECT_EQ(CodePageToUtf8("a\x82", 932), "a\uFFFD");                  // lead byte cut off at the end
  EXPECT_EQ(CodePageToUtf8("\xFF\xFF" "x", 949), "\uFFFD\uFFFD" "x");  // never a lead byte
  EXPECT_EQ(CodePageToUtf8("", 1252), "");
  // Each of the four bad bytes is replaced on its own, while the properly encoded U+FFFD at the
  // end passes through as one character.
  EXPECT_EQ(CodePageToUtf8("\xF7\x99\x99\x99" "a\xEF\xBF\xBD", 65001), "\uFFFD\uFFFD\uFFFD\uFFFD" "a\uFFFD");  // past U+10FFFF
  EXPECT_EQ(Utf8ToCodePage("\xF7\x99\x99\x99" "a", 65001), "????a");
}

TEST(CodePage, UnmappableCharactersBecomeQuestionMarks) {
  EXPECT_EQ(Utf8ToCodePage("a\u4E00" "b", 1252), "a?b");
  EXPECT_EQ(Utf8ToCodePage("\u0410\u00E9", 1251), "\xC0?");
  EXPECT_EQ(Utf8ToCodePage("x\xC3", 1252), "x?");  // cut UTF-8 sequence
  EXPECT_EQ(Utf8ToCodePage("\xFF" "a", 1252), "?a");
}

TEST(CodePage, UnknownCodePageReadsAsWindows1252) {
  EXPECT_FALSE(IsCodePageSupported(12345));
  // 0x80 tells the fallback apart: it is the euro sign in 1252 but a control character in ISO
  // 8859-1.
  EXPECT_EQ(CodePageToUtf8("\x80", 12345), "\u20AC");
}

TEST(CodePage, LongInputGrowsTheOutput) {
  // 100,000 bytes become 200,000 in UTF-8, so an output buffer of the input's size is not enough.
  const std::string bytes(100000, '\xE9');
  std::string expected;
  for (int i = 0; i < 100000; ++i) expected += "\u00E9";
  EXPECT_EQ(CodePageToUtf8(bytes, 1252), expected);
  EXPECT_EQ(Utf8ToCodePage(expected, 1252), bytes);
}

TEST(CodePage, CharsetTable) {
  const std::pair<int, int> table[] = {{0, 1252},   {1, 1252},   {238, 1250}, {204, 1251}, {161, 1253},
                                       {162, 1254}, {177, 1255}, {178, 1256}, {186, 1257}, {136, 950},
                                       {128, 932},  {134, 936},  {129, 949},  {222, 874},  {255, 437},
                                       {2, 1252}};
  for (auto [charset, cp] : table) EXPECT_EQ(CharsetToCodePage(charset), cp) << charset;
}

TEST(CodePage, Utf16RoundTripAndInvalidInput) {
  const std::string s = "A\u00E9\u20AC\U0001F600";
  const std::u16string w = Utf8ToUtf16(s);
  // U+1F600 lies above U+FFFF and takes a surrogate pair: 0x1F600 - 0x10000 = 0xF600, whose top
  // ten bits 0x3D are added to 0xD800 and low ten bits 0x200 to 0xDC00.
  EXPECT_EQ(w, (std::u16string{u'A', 0x00E9, 0x20AC, 0xD83D, 0xDE00}));
  EXPECT_EQ(Utf16ToUtf8(w), s);
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD800, u'x'}), "\uFFFDx");   // lone high surrogate
  EXPECT_EQ(Utf8ToUtf16("\xC0\x80"), (std::u16string{0xFFFD, 0xFFFD}));  // overlong NUL
  EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), (std::u16string(3, 0xFFFD)));  // encoded surrogate
  EXPECT_EQ(Utf8ToUtf16("\xF4\x90\x80\x80").front(), 0xFFFD);          // beyond U+10FFFF
}

TEST(CodePage, TextFileDecoding) {
  EXPECT_EQ(TextFileToUtf8("\xEF\xBB\xBFx\u00E9"), "x\u00E9");
  EXPECT_EQ(TextFileToUtf8("x\u00E9"), "x\u00E9");
  EXPECT_EQ(TextFileToUtf8("x\xE9"), "x\u00E9");           // Windows-1252 file
  EXPECT_EQ(TextFileToUtf8("\xC0\xFF", 1251), "\u0410\u044F");
}

TEST(CodePage, TextFileDecodingIsPerLine) {
  // The first and last lines are valid UTF-8 and stay; only the middle one, with a lone E9, is
  // read as Windows-1252.
  EXPECT_EQ(TextFileToUtf8("a\u00E9\r\nb\xE9\r\nc\u20AC"), "a\u00E9\r\nb\u00E9\r\nc\u20AC");
  // The byte-order mark is dropped and does not force UTF-8 on a line that is not valid in it.
  EXPECT_EQ(TextFileToUtf8("\xEF\xBB\xBFx\xE9\ny\u00E9"), "x\u00E9\ny\u00E9");
}
