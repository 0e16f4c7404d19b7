#include "dvbdata/text/Freesat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/TempDir.h"

using namespace dvb;

namespace {

// A small made-up table in the file format (the real tables are not shipped):
// START -> T | ESCAPE | a;  T -> h | STOP | ESCAPE;  h -> e | STOP;
// e -> ':' | STOP | ESCAPE;  ':' -> a | STOP;  a -> T.
const char* const SyntheticTable =
    "START:00:T:\n"
    "START:01:ESCAPE:\n"
    "START:1:a:\r\n"          // Windows line end
    "T:1:h:\n"
    "T:01:STOP:\n"
    "T:001:ESCAPE:\n"
    "h:1:e:\n"
    "h:0:STOP:\n"
    "e:11:0x3a:\n"
    "e:0:STOP:\n"
    "e:10:ESCAPE:\n"
    "0x3a:1:a:\n"
    "0x3a:0:STOP\n"           // last field without its colon
    "a:1:T:\n"
    "\n"
    "broken line\n"
    "x::y:\n"                 // no bits: skipped
    "x:000000000000000000000000000000001:y:\n";  // 33 bits: skipped

// Packs a string of '0'/'1' behind the header 0x1F, table.
std::vector<uint8_t> Field(uint8_t table, const std::string& bits) {
  std::vector<uint8_t> f = {0x1F, table};
  for (size_t i = 0; i < bits.size(); ++i) {
    if (i % 8 == 0) f.push_back(0);
    if (bits[i] == '1') f.back() |= uint8_t(0x80 >> (i % 8));
  }
  return f;
}

std::string Byte(uint8_t b) {
  std::string s;
  for (int i = 7; i >= 0; --i) s += ((b >> i) & 1) ? '1' : '0';
  return s;
}

class FreesatTest : public ::testing::Test {
protected:
  void SetUp() override { dir.write("FREESAT.T1", std::string(SyntheticTable)); }
  std::string Decode(const std::vector<uint8_t>& f) { return freesat.Decode(f.data(), f.size()); }
  testing_support::TempDir dir;
  TFreesat freesat{dir.str()};
};

}  // namespace

TEST(FreesatTable, Symbols) {
  struct Case { const char* text; int code; };
  const Case cases[] = {
      {"ESCAPE", 1}, {"START", 0}, {"STOP", 0}, {"0x3a", 0x3A}, {"0x03", 3}, {"0x7f", 0x7F},
      {" 0x1f ", 0x1F}, {"a", 'a'}, {"Tx", 'T'}, {"", -1}, {"0x", -1}, {"0x1ff", -1}, {"0xzz", -1},
  };
  for (const Case& c : cases) {
    auto s = ParseFreesatSymbol(c.text);
    EXPECT_EQ(s ? int(*s) : -1, c.code) << '"' << c.text << '"';
  }
  EXPECT_EQ(BitsToCode("1"), 0x80000000u);
  EXPECT_EQ(BitsToCode("0101"), 0x50000000u);
  EXPECT_EQ(BitsToCode(std::string(32, '1')), 0xFFFFFFFFu);
}

TEST(FreesatTable, ParseKeepsFileOrderAndSkipsBadLines) {
  TFreesatTable t = ParseFreesatTable(SyntheticTable);
  ASSERT_EQ(t[0].size(), 3u);
  EXPECT_EQ(t[0][0].Code, 0u);
  EXPECT_EQ(t[0][0].CodeLength, 2);
  EXPECT_EQ(t[0][0].Next, 'T');
  EXPECT_EQ(t[0][1].Next, 1);
  EXPECT_EQ(t[0][2].Next, 'a');
  EXPECT_EQ(t[':'].size(), 2u);
  EXPECT_EQ(t['e'][0].Next, ':');
  EXPECT_TRUE(t['x'].empty());
  EXPECT_TRUE(t['b'].empty());
}

TEST_F(FreesatTest, DecodesAndStopsWhenTheWindowRunsEmpty) {
  // 00 T, 1 h, 1 e, 11 ':' then only zero padding: decoding ends there.
  EXPECT_EQ(Decode(Field(1, "00" "1" "1" "11")), "The:");
  // An explicit STOP ends it even when more bits follow.
  EXPECT_EQ(Decode(Field(1, "1" "1" "01" "11111111")), "aT");
  // Fewer than four bytes after the header fill the window's top bits.
  EXPECT_EQ(Decode(Field(1, "1")), "a");
}

TEST_F(FreesatTest, EscapeReadsRawBytesUntilOneBelow0x80) {
  // The e -> ESCAPE, raw 0xE9 and 0xA0 (stay escaped), raw 'a' (back to Huffman), a -> T, T -> STOP.
  const std::string bits = "00" "1" "1" "10" + Byte(0xE9) + Byte(0xA0) + Byte('a') + "1" "01";
  EXPECT_EQ(Decode(Field(1, bits)), "The\xE9\xA0" "aT");
  // Escape straight from the start state.
  EXPECT_EQ(Decode(Field(1, "01" + Byte('T') + "1" "0")), "Th");
}

TEST_F(FreesatTest, UnknownPatternEndsTheTextKeepingWhatWasDecoded) {
  EXPECT_EQ(Decode(Field(1, "00" "000" "1")), "T");  // T has no code 000...
}

TEST_F(FreesatTest, RejectsOtherSelectorsTablesAndMissingFiles) {
  EXPECT_EQ(Decode(Field(3, "00" "1")), "");  // table number 3
  EXPECT_EQ(Decode(Field(0, "00" "1")), "");
  EXPECT_EQ(Decode(Field(2, "00" "1")), "");  // table 2 file is absent
  std::vector<uint8_t> wrongSelector = Field(1, "00" "1");
  wrongSelector[0] = 0x15;
  EXPECT_EQ(Decode(wrongSelector), "");
  EXPECT_EQ(freesat.Decode(wrongSelector.data(), 1), "");
  EXPECT_EQ(freesat.Decode(nullptr, 0), "");
}

TEST_F(FreesatTest, TableIsLoadedOnceAndKept) {
  EXPECT_EQ(Decode(Field(1, "1")), "a");
  dir.write("FREESAT.T1", std::string("START:1:z:\n"));
  EXPECT_EQ(Decode(Field(1, "1")), "a");
}

TEST_F(FreesatTest, OutputIsCappedAt4096Characters) {
  // All ones cycle a -> T -> h -> e -> ':' -> a ... without ever stopping.
  std::vector<uint8_t> f = {0x1F, 0x01};
  f.resize(2 + 2000, 0xFF);
  EXPECT_EQ(Decode(f).size(), TFreesat::MaxTextLength);
}

TEST(Freesat, ProcessWideInstance) {
  EXPECT_EQ(&GetFreesat(), &GetFreesat());
  EXPECT_TRUE(GetFreesat().Enabled);
}
