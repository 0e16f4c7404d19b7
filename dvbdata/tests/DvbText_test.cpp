/*
 * Checks how DVB text fields become strings. Decode runs DecodeDvbText on raw bytes and records
 * the text, the character table, the reader position and the reader state, so the tests can see
 * both the result and how far the input was consumed. DvbTextToStr is tested separately as the
 * one-line form for names. The EpgCodePage tests cover the conversion of bytes by language, which
 * falls back on a preferred language shared across calls.
 */
#include "dvbdata/text/DvbText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace dvb;

namespace {

struct Decoded {
  std::string text;
  TCharacterTable table = 0;
  size_t end = 0;  // reader position afterwards
  bool ok = true;
};

// A length of -1 takes the field length from the first byte; zero or more is used as given, and no
// length byte is read.
Decoded Decode(const std::vector<uint8_t>& bytes, int length = -1) {
  rtl::ByteReader r(bytes.data(), bytes.size());
  Decoded d;
  DecodeDvbText(r, d.table, d.text, length);
  d.end = r.pos();
  d.ok = r.ok();
  return d;
}

std::vector<uint8_t> Field(std::vector<uint8_t> body) {
  body.insert(body.begin(), uint8_t(body.size()));
  return body;
}

}  // namespace

TEST(DvbText, SelectorsAndTables) {
  struct Case {
    const char* name;
    std::vector<uint8_t> body;
    std::string text;
    TCharacterTable table;
  };
  // Selector bytes are removed from the text and reported as the table. The three-byte form keeps
  // 0x10 in the low byte and its last byte in bits 16 to 23, so 0x10 0x00 0x02 gives 0x020010.
  // Without a selector the bytes stay unconverted, as the kept 0x80 shows.
  const Case cases[] = {
      {"no selector", {'a', 'b', 'c'}, "abc", 0},
      {"8859-9 selector", {0x05, 'a', 'b', 'c'}, "abc", 5},
      {"three-byte 0x10", {0x10, 0x00, 0x02, 'x', 0xB1}, "x\u0105", 0x020010},  // ISO 8859-2
      {"0x10 not followed by 0", {0x10, 0x01, 0x02, 'x'}, "x", 0x10},
      {"UCS-2", {0x11, 0x00, 0x41, 0x00, 0x42}, "AB", 0x11},
      {"UCS-2 odd byte dropped", {0x11, 0x00, 0x41, 0x00}, "A", 0x11},
      {"UCS-2 beyond Latin", {0x11, 0x4E, 0x2D, 0x20, 0xAC}, "\u4E2D\u20AC", 0x11},
      {"Big5 subset of 10646", {0x14, 0x4E, 0x2D, 0x00, 0x31}, "\u4E2D" "1", 0x14},
      {"KS X 1001", {0x12, 0xC7, 0xD1, 'A'}, "\uD55C" "A", 0x12},
      {"GB-2312", {0x13, 0xD6, 0xD0, 'A'}, "\u4E2D" "A", 0x13},
      {"UTF-8", {0x15, 0xE4, 0xB8, 0xAD, 'A', 'B'}, "\u4E2D" "AB", 0x15},
      {"UTF-8 kept whole", {0x15, 'C', 'a', 'f', 0xC3, 0xA9, ' ', 0xE2, 0x82, 0xAC}, "Caf\u00E9 \u20AC", 0x15},
      {"8859-9", {0x05, 'A', 0xE7, 0xFD, 'k'}, "A\u00E7\u0131k", 5},
      {"8859-5", {0x01, 0xBF, 0xE0, 0xD8}, "\u041F\u0440\u0438", 1},
      {"8859-7", {0x03, 0xC1, 0xE8, 0xDE}, "\u0391\u03B8\u03AE", 3},
      {"8859-1 by 0x10", {0x10, 0x00, 0x01, 0xE9, 0x8A, 'x'}, "\u00E9\nx", 0x010010},
      {"controls stripped", {'a', 0x86, 0x87, 'b', 0x8A, 'c', 0x80, 0x0A, 0x1B, 0x9F, 'd'}, "ab\nc\x80\nd", 0},
      {"selector only", {0x05}, "", 5},
  };
  for (const Case& c : cases) {
    Decoded d = Decode(Field(c.body));
    EXPECT_EQ(d.text, c.text) << c.name;
    EXPECT_EQ(d.table, c.table) << c.name;
    // The extra one is the length byte: the reader must stop exactly behind the field, or the next
    // field would be read from the wrong place.
    EXPECT_EQ(d.end, c.body.size() + 1) << c.name;
    EXPECT_TRUE(d.ok) << c.name;
  }
}

// Plain texts are scanned eight bytes at a time: every byte value at every
// position of a longer text must still be seen.
TEST(DvbText, EveryControlCodeIsFoundAtEveryPosition) {
  for (int c = 0; c < 256; ++c) {
    // Masking the top bit covers both control ranges, 0x00 to 0x1F and 0x80 to 0x9F.
    const bool control = (c & 0x7F) < 0x20;
    for (size_t at = 1; at < 19; ++at) {  // a first byte below 0x20 would be a selector
      // Nineteen bytes make two steps of eight and a rest of three, so block and tail handling are
      // both reached.
      std::vector<uint8_t> body(19, 'a');
      body[at] = uint8_t(c);
      std::string want(19, 'a');
      // Both line break codes become a newline, 0x80 stays, and other controls vanish: 0x86 at
      // position 5 leaves 18 letters.
      if (c == 0x0A || c == 0x8A) want[at] = '\n';
      else if (control && c != 0x80) want.erase(at, 1);
      else want[at] = char(c);
      ASSERT_EQ(Decode(Field(body)).text, want) << "byte " << c << " at " << at;
    }
  }
}

TEST(DvbText, ShortThreeByteSelectorStaysInsideItsField) {
  // A one- or two-byte field opening with 0x10 must not swallow what follows it.
  for (std::vector<uint8_t> field : {std::vector<uint8_t>{1, 0x10}, std::vector<uint8_t>{2, 0x10, 0x00}}) {
    const size_t fieldEnd = field.size();
    // These bytes belong to the next field; a selector read at its full three bytes would run into
    // them.
    field.insert(field.end(), {'N', 'E', 'X', 'T'});
    Decoded d = Decode(field);
    EXPECT_EQ(d.text, "");
    EXPECT_EQ(d.table, 0x10u);
    EXPECT_EQ(d.end, fieldEnd);
    EXPECT_TRUE(d.ok);
  }
}

TEST(DvbText, LengthsAreBoundedByTheBytesPresent) {
  Decoded d = Decode({200, 'a', 'b'});  // declares 200, has 2
  EXPECT_EQ(d.text, "ab");
  // One length byte and two text bytes are consumed, and the failed reader state tells the caller
  // that the field was short.
  EXPECT_EQ(d.end, 3u);
  EXPECT_FALSE(d.ok);

  EXPECT_EQ(Decode({}).text, "");
  EXPECT_EQ(Decode({0}).end, 1u);
  Decoded explicitLength = Decode({'a', 'b', 'c'}, 2);
  EXPECT_EQ(explicitLength.text, "ab");
  EXPECT_EQ(explicitLength.end, 2u);
  // An explicit zero consumes nothing, unlike a stored length of zero, which costs its own byte.
  EXPECT_EQ(Decode({'a'}, 0).end, 0u);
}

TEST(DvbText, FreesatFieldIsConsumedWhole) {
  Decoded d = Decode({4, 0x1F, 0x01, 0xAA, 0xBB, 'N'});
  // The reader stops before 'N', one length byte plus four field bytes in.
  EXPECT_EQ(d.end, 5u);
  EXPECT_EQ(d.table, FreesatTextTable);
}

TEST(DvbText, WhichTablesGiveUtf8) {
  for (TCharacterTable t : {0x01u, 0x05u, 0x0Bu, 0x11u, 0x12u, 0x13u, 0x14u, 0x15u, 0x020010u, FreesatTextTable})
    EXPECT_TRUE(DvbTextIsUtf8(t)) << t;
  // 0x10 alone names no table, and 0x0C0010 asks for ISO 8859 part 12, which does not exist.
  for (TCharacterTable t : {0x00u, 0x0Cu, 0x10u, 0x0C0010u, 0x16u}) EXPECT_FALSE(DvbTextIsUtf8(t)) << t;
}

// Names: every table decoded to one line of UTF-8; the default table as Windows-1252.
TEST(DvbText, DvbTextToStr) {
  using B = std::string;
  // Inputs containing a zero byte pass their length explicitly, since the string would otherwise
  // end at that byte. Literals are split where a letter such as A or B would be read as part of
  // the hex escape.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {B("\x05" "AB"), "AB"},
      {B("\x10\x00\x02" "A", 4), "A"},
      {B("A\x8A" "B"), "A B"},
      {B("A\x86" "B\x87"), "AB"},
      {B("\x10", 1), ""},  // selector cut short: nothing read past the end
      {B("\x10\x00", 2), ""},
      {B("\x10\x00\x02", 3), ""},
      {B(""), ""},
      {B("Caf\xE9 \x80"), "Caf\u00E9 \u20AC"},  // default table: Windows-1252
      {B("A\nB\x01"), "A B"},
      {B("\x15" "Caf\xC3\xA9 \xE2\x82\xAC"), "Caf\u00E9 \u20AC"},  // UTF-8 not cut apart
      {B("\x15" "A\xC2\x8A" "B"), "A B"},                          // its CR/LF code
      {B("\x01\xBA\xD8\xDD\xDE"), "\u041A\u0438\u043D\u043E"},    // 8859-5
      {B("\x03\xC1\xE8\xDE\x8A" "1"), "\u0391\u03B8\u03AE 1"},      // 8859-7
      {B("\x11\x00\x41\x00\x8A\x4E\x2D", 7), "A \u4E2D"},          // UCS-2
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(DvbTextToStr(in), out) << in;
}

TEST(EpgCodePage, CentralEuropeanPrefixes) {
  // An accent byte before a letter merges with it into one Windows-1250 byte, so 0xC2 and 'a'
  // become 0xE1. Where no such letter exists, or the accent ends the text, the bytes stay as they
  // are.
  EXPECT_EQ(ConvertEpgCodePage("\xC2" "a", "pol"), "\xE1");
  EXPECT_EQ(ConvertEpgCodePage("\xC2" "b", "pol"), "\xC2" "b");
  EXPECT_EQ(ConvertEpgCodePage("x\xCF" "s\xC8" "u\xC9" "a\xC2", "cze"), "x\x9A\xFC\xC9" "a\xC2");
  EXPECT_EQ(ConvertEpgCodePage("\xCF" "Z\xCB" "c", "hun"), "\x8E\xE7");
  // Zero means that the pair has no combined letter.
  EXPECT_EQ(ComposeDiacritic(0xC0, 'a'), 0);
  EXPECT_EQ(ComposeDiacritic(0xCC, 'a'), 0);
  EXPECT_EQ(ComposeDiacritic(0xCE, 'u'), 0xF8);
}

TEST(EpgCodePage, CyrillicAndUnchangedLanguages) {
  // Cyrillic letters from 0xB0 to 0xEF move up by 0x10, so 0xB0 becomes 0xC0 and 0xEF becomes
  // 0xFF; 0xA1 and 0xF7 have places of their own.
  EXPECT_EQ(ConvertEpgCodePage("\xB0\xEF\xA1\xF7\xF0 z", "rus"), "\xC0\xFF\xA8\xBF\xF0 z");
  EXPECT_EQ(ConvertEpgCodePage("\xB0\xC2" "a", "bul"), "\xC0\xD2" "a");
  EXPECT_EQ(ConvertEpgCodePage("\xB0\xC2" "a", "eng"), "\xB0\xC2" "a");
  EXPECT_EQ(ConvertEpgCodePage("", "rus"), "");
}

TEST(EpgCodePage, EmptyLanguageMeansThePreferredOne) {
  SetPreferredEpgLanguage("rus");
  EXPECT_EQ(PreferredEpgLanguage(), "rus");
  EXPECT_EQ(ConvertEpgCodePage("\xB0", ""), "\xC0");
  // The setting outlives the call, so it is cleared here; with no preferred language either, bytes
  // pass through unchanged.
  SetPreferredEpgLanguage("");
  EXPECT_EQ(ConvertEpgCodePage("\xB0", ""), "\xB0");
}
