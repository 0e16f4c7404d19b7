#include "dvbdata/text/Freesat.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/Resources.h"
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

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// An encoder of its own over a published table file: the code of (previous,
// next) is the first line that names the pair.
class Encoder {
public:
  explicit Encoder(const std::string& file) {
    std::istringstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      ++lines;
      const size_t a = line.find(':'), b = line.find(':', a + 1), c = line.find(':', b + 1);
      codes.emplace(std::pair{Symbol(line.substr(0, a)), Symbol(line.substr(b + 1, c - b - 1))},
                    line.substr(a + 1, b - a - 1));
    }
  }

  // Characters at the positions in `escaped` go out as literal bytes even when
  // they have a code; bytes of 0x80 and above always do.
  std::vector<uint8_t> Encode(uint8_t table, const std::string& text, const std::set<size_t>& escaped = {}) const {
    std::string bits;
    int state = 0;
    size_t i = 0;
    while (i < text.size()) {
      const uint8_t c = uint8_t(text[i]);
      if (auto it = codes.find({state, c}); c < 0x80 && !escaped.count(i) && it != codes.end()) {
        bits += it->second;
        state = c;
        ++i;
        continue;
      }
      bits += codes.at({state, 1});
      while (i < text.size() && uint8_t(text[i]) >= 0x80) bits += Byte(uint8_t(text[i++]));
      if (i == text.size()) return Field(table, bits + Byte(0));  // a literal zero ends the text
      state = uint8_t(text[i++]);
      bits += Byte(uint8_t(state));
    }
    // A context without a STOP code ends with a literal zero.
    const auto stop = codes.find({state, 0});
    return Field(table, bits + (stop != codes.end() ? stop->second : codes.at({state, 1}) + Byte(0)));
  }

  size_t lines = 0;

private:
  static int Symbol(const std::string& s) {
    if (s == "START" || s == "STOP") return 0;
    if (s == "ESCAPE") return 1;
    if (s.size() == 4 && s.compare(0, 2, "0x") == 0) return std::stoi(s.substr(2), nullptr, 16);
    return uint8_t(s.at(0));
  }
  std::map<std::pair<int, int>, std::string> codes;
};

}  // namespace

TEST(FreesatPublishedTables, BuiltInAndParsedLineForLine) {
  for (const char* name : {"freesat.t1", "freesat.t2"}) {
    SCOPED_TRACE(name);
    const std::string file = ReadFile(std::string(FREESAT_TABLES) + "/" + name);
    ASSERT_FALSE(file.empty());
    const auto builtIn = core::FindProgramResource(name);
    EXPECT_EQ(std::string(builtIn.begin(), builtIn.end()), file);
    // Every line is a code: none skipped, lines starting with "#:" or a space included.
    const TFreesatTable t = ParseFreesatTable(file);
    size_t entries = 0;
    for (const auto& list : t) entries += list.size();
    EXPECT_EQ(entries, Encoder(file).lines);
    EXPECT_FALSE(t['#'].empty());
    EXPECT_FALSE(t[' '].empty());
  }
}

TEST(FreesatPublishedTables, DecodesIndependentlyEncodedTexts) {
  testing_support::TempDir empty;
  TFreesat builtIn(empty.str(), core::FindProgramResource);
  struct Case {
    const char* text;
    std::set<size_t> escaped;
  };
  const Case cases[] = {
      {"BBC News at Ten: the headlines", {}},
      {"Film #1: \"The Big Sleep\" (1946)", {}},
      {" Weather;  then 5 Live @ 10pm!", {}},
      {"Caf\xC3\xA9 \xE2\x82\xAC" "5 and na\xC3\xAFve", {}},  // literal runs of UTF-8 bytes
      {"Sport: Q&A, x-ray, zz9~{|}", {0, 1, 7, 12}},            // codes passed over for literals
      {"ends in a literal \xC3\xA9", {}},
  };
  for (uint8_t table : {1, 2}) {
    const Encoder enc(ReadFile(std::string(FREESAT_TABLES) + (table == 1 ? "/freesat.t1" : "/freesat.t2")));
    for (const Case& c : cases) {
      const auto field = enc.Encode(table, c.text, c.escaped);
      EXPECT_EQ(builtIn.Decode(field.data(), field.size()), c.text) << int(table) << ": " << c.text;
    }
    const auto field = enc.Encode(table, "Out of the box");
    EXPECT_EQ(GetFreesat().Decode(field.data(), field.size()), "Out of the box");
  }
}

TEST(Freesat, ProcessWideInstance) {
  EXPECT_EQ(&GetFreesat(), &GetFreesat());
  EXPECT_TRUE(GetFreesat().Enabled);
}
