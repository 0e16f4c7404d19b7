// Teletext built with libzvbi's coders and DVB multiplexer is decoded by our
// store and by libzvbi's own decoder; page text, national characters (through
// the code page to Unicode) and Fastext links must agree.
#include <gtest/gtest.h>
#include <libzvbi.h>

#include <map>
#include <set>

#include "dvbdata/teletext/UTeleParser.h"
#include "platform/gdi/Font.h"
#include "testing/ZvbiTeletext.h"

using namespace testing_zvbi;

namespace {

// Our page text in Unicode: printable codes through the page's table and code
// page, control codes as spaces.
std::vector<std::u32string> OurRows(const TPageClass& pg) {
  TTeletextCharset table;
  BuildTeletextCharset(pg.Language(), table);
  std::vector<std::u32string> rows;
  for (const auto& row : pg.Chars) {
    std::u32string out;
    for (uint8_t c : row) {
      out += c < 0x20 ? std::u32string(U" ")
                      : gdi::DecodeUtf8(TeletextToUtf8(std::string(1, char(table[c - 0x20])), pg.Language()));
    }
    rows.push_back(out);
  }
  return rows;
}

std::string Hex(char32_t c) {
  char buf[16];
  snprintf(buf, sizeof buf, "U+%04X", unsigned(c));
  return buf;
}

}  // namespace

void Decode(const std::vector<uint8_t>& ts, TTeleParser& ours, Zvbi& z) {
  for (size_t i = 0; i + 188 <= ts.size(); i += 188) ours.ProcessPacket({ts.data() + i, 188});
  z.Feed(ts);
}

// Where our tables draw a near glyph of the code page (or, for a few letters, the
// letter the language itself uses) instead of the exact teletext character.
struct Accepted { const char* lang; int code; char32_t ours, zvbi; };
constexpr Accepted kAccepted[] = {
    {"ENG", 0x5B, 0x00AB, 0x2190}, {"ENG", 0x5D, 0x00BB, 0x2192}, {"ENG", 0x5E, 0x005E, 0x2191},
    {"ENG", 0x60, 0x002D, 0x2014}, {"ENG", 0x7C, 0x007C, 0x2016}, {"ITA", 0x5D, 0x00BB, 0x2192},
    {"ITA", 0x5E, 0x005E, 0x2191}, {"SPA", 0x40, 0x0069, 0x00A1}, {"POL", 0x5B, 0x017B, 0x01B5},
    {"TUR", 0x23, 0x0054, 0xE800},  // the lira sign is private use in libzvbi
    {"CRO", 0x5D, 0x0110, 0x00D0}, {"CRO", 0x7D, 0x0111, 0x00F0},  // D with stroke, as Croatian writes it
    {"ROM", 0x5D, 0x0102, 0x01CD}, {"ROM", 0x7D, 0x0103, 0x01CE},  // a with breve, as Romanian writes it
    {"ROM", 0x5E, 0x00CE, 0x00CD}, {"ROM", 0x5F, 0x0069, 0x0131},
    {"RUS", 0x4A, 0x0419, 0x040D}, {"RUS", 0x6A, 0x0439, 0x045D}, {"RUS", 0x4B, 0x004B, 0x041A},
    {"GRE", 0x3C, 0x003C, 0x00AB}, {"GRE", 0x3E, 0x003E, 0x00BB}, {"GRE", 0x52, 0x0060, 0x0374},
    {"HEB", 0x23, 0x00A3, 0x0023}, {"HEB", 0x5B, 0x00AB, 0x2190}, {"HEB", 0x5D, 0x00BB, 0x2192},
    {"HEB", 0x5E, 0x005E, 0x2191}, {"HEB", 0x7C, 0x007C, 0x2016},
};

struct CharsetPage { const char* name; int group, national, page; };

// Pages carrying every printable code in the given sets, designated by X/28 of
// the page or by M/29 of its magazine; both decoders must draw the same
// characters except where kAccepted says.
void CompareCharsets(const std::vector<CharsetPage>& sets, int packet, vbi_wst_level level,
                     std::set<std::pair<std::string, int>>& used) {
  std::string all;
  for (int c = 0x20; c < 0x7F; ++c) all += char(c);  // 0x7F: the view draws a block
  std::vector<ZLine> lines;
  for (const auto& s : sets) {
    const int magazine = s.page / 100;
    if (packet == 29) lines.push_back(Designation(magazine, 29, s.group, s.national));
    lines.push_back(Header(s.page, 0, s.national, "CHARSET"));
    if (packet == 28) lines.push_back(Designation(magazine, 28, s.group, s.national));
    for (int r = 0; r < 3; ++r) lines.push_back(Row(magazine, 1 + r, all.substr(size_t(r) * 32, 32)));
    lines.push_back(Header(magazine * 100 + 99, 0, 0, "END"));
  }
  TTeleParser ours;
  Zvbi z;
  Decode(MuxTs(lines, 0x123), ours, z);
  for (const auto& s : sets) {
    std::optional<TPageClass> pg;
    ASSERT_TRUE(ours.GetPage(s.page, 0, pg)) << s.name;
    EXPECT_EQ(pg->Language(), TeletextLanguageOf(uint8_t(s.group), uint8_t(s.national)));
    std::vector<std::u32string> theirs;
    std::array<int, 6> links;
    ASSERT_TRUE(z.Fetch(s.page, 0, theirs, links, level)) << s.name;
    auto mine = OurRows(*pg);
    for (int code = 0x20; code < 0x7F; ++code) {
      const int r = 1 + (code - 0x20) / 32, c = (code - 0x20) % 32;
      if (mine[r][c] == theirs[r][c]) continue;
      bool accepted = false;
      for (const auto& a : kAccepted)
        if (s.name == std::string(a.lang) && a.code == code && a.ours == mine[r][c] && a.zvbi == theirs[r][c]) {
          accepted = true;
          used.emplace(a.lang, a.code);
        }
      EXPECT_TRUE(accepted) << s.name << " (X/" << packet << ") code " << std::hex << code << ": ours "
                            << Hex(mine[r][c]) << ", libzvbi " << Hex(theirs[r][c]);
    }
  }
}

TEST(TeleParserCrosscheck, NationalCharactersAgreeExceptAcceptedApproximations) {
  std::set<std::pair<std::string, int>> used;
  // Every set on pages of magazine 1, each page designated by its own X/28.
  CompareCharsets({{"ENG", 0, 0, 101}, {"DEU", 0, 1, 102}, {"SWE", 0, 2, 103}, {"ITA", 0, 3, 104},
                   {"FRA", 0, 4, 105}, {"SPA", 0, 5, 106}, {"CZE", 0, 6, 107}, {"POL", 1, 0, 108},
                   {"TUR", 2, 6, 109}, {"CRO", 3, 5, 110}, {"ROM", 3, 7, 111}, {"EST", 4, 2, 112},
                   {"RUS", 4, 4, 113}, {"GRE", 6, 7, 114}, {"HEB", 10, 5, 115}},
                  28, VBI_WST_LEVEL_1p5, used);
  EXPECT_EQ(used.size(), std::size(kAccepted)) << "an accepted difference no longer occurs";
  // M/29 of the magazine (libzvbi reads it from level 2.5 on).
  CompareCharsets({{"POL", 1, 0, 201}, {"TUR", 2, 6, 301}, {"RUS", 4, 4, 401}, {"GRE", 6, 7, 501},
                   {"HEB", 10, 5, 601}, {"EST", 4, 2, 701}, {"ROM", 3, 7, 801}},
                  29, VBI_WST_LEVEL_2p5, used);
}

TEST(TeleParserCrosscheck, PagesRowsAndLinksAgree) {
  std::vector<ZLine> lines = {
      Header(100, 0, 1, "ORVANTA  100 Mo 17.12. 12:00:00"),
      Links(1, {101, 102, 103, 104, 199, 100}),
      Header(234, 0, 0, "ORVANTA  234 Mo 17.12. 12:00:01"),
      Row(1, 1, "\x01Rot \x02Gr\x7Bn \x07Wei\x7E \x03Gelb"),
      Row(2, 3, "Magazine two, row three"),
      Row(1, 2, "\x0D" "Doppelt hoch"),
      Row(1, 22, "Seite 150 und 234 \x7D"),
      Row(2, 4, "\x06" "Cyan text"),
      Row(1, 24, "\x01Rot  \x02Gruen  \x03Gelb  \x06Blau"),
      Header(150, 1, 1, "ORVANTA  150 Mo 17.12. 12:00:02"),
      Row(1, 5, "Unterseite eins"),
      Header(235, 0, 0, "ORVANTA  235 Mo 17.12. 12:00:03"),
      Header(160, 0, 1, "ORVANTA  160 Mo 17.12. 12:00:03"),  // libzvbi joins back-to-back subpages
      Row(1, 6, "Seite 160"),
      Header(150, 2, 1, "ORVANTA  150 Mo 17.12. 12:00:04"),
      Row(1, 5, "Unterseite zwei"),
      Links(1, {151, 152, 153, 154, 0, 100}),
      Header(234, 0, 0, "ORVANTA  234 Mo 17.12. 12:00:05"),
      Header(101, 0, 1, "ORVANTA  101 Mo 17.12. 12:00:06"),
  };
  TTeleParser ours;
  Zvbi z;
  Decode(MuxTs(lines, 0x123), ours, z);

  std::vector<std::pair<int, int>> stored;
  int32_t page = 0, sub = 0;
  while (ours.NextPage(page, sub)) stored.emplace_back(page, sub);
  EXPECT_EQ(stored, (std::vector<std::pair<int, int>>{{100, 0}, {150, 1}, {150, 2}, {160, 0}, {234, 0}, {235, 0}}));
  for (auto [p, s] : stored) {
    std::optional<TPageClass> pg;
    ASSERT_TRUE(ours.GetPage(p, s, pg));
    std::vector<std::u32string> theirs;
    std::array<int, 6> links{};
    ASSERT_TRUE(z.Fetch(p, s, theirs, links)) << p << "/" << s;
    auto mine = OurRows(*pg);
    EXPECT_EQ(mine[0].substr(8, 24), theirs[0].substr(8, 24)) << p << "/" << s << " header";
    for (int r = 1; r < 25; ++r) {
      // The row under a double-height row, and a row 24 libzvbi makes up from the links, differ by design.
      if (std::count(pg->Chars[r - 1].begin(), pg->Chars[r - 1].end(), 0x0D)) continue;
      if (r == 24 && mine[r] == std::u32string(40, U' ')) continue;
      EXPECT_TRUE(mine[r] == theirs[r]) << p << "/" << s << " row " << r;
    }
    if (pg->Flags & TPageFlag::HasLinks) {
      int compared = 0;
      for (int i = 0; i < 6; ++i) {
        if (links[i] < 0) continue;  // libzvbi shows only the links row 24 has colour fields for
        EXPECT_EQ(pg->Links[i], links[i]) << p << "/" << s << " link " << i;
        ++compared;
      }
      EXPECT_GE(compared, 3) << p << "/" << s;
    }
  }
}

#include "dvbdata/teletext/TeletextHamming.h"

// A namespace of its own: the cross-checks of a folder share unity units.
namespace u_tele_parser_crosscheck {

// libzvbi works in transmission order; DVB bytes arrive bit-reversed.
TEST(TeleParserCrosscheck, HammingDecodersAgree) {
  for (unsigned b = 0; b < 256; ++b) EXPECT_EQ(teletext::Hamming84(uint8_t(vbi_rev8(b))), vbi_unham8(b)) << b;
  for (uint32_t w = 0; w < (1u << 24); w += 7) {
    const uint8_t t[3] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16)};
    const uint8_t raw[3] = {uint8_t(vbi_rev8(t[0])), uint8_t(vbi_rev8(t[1])), uint8_t(vbi_rev8(t[2]))};
    const int theirs = vbi_unham24p(t);
    ASSERT_EQ(teletext::Hamming2418(raw), theirs < 0 ? -1 : theirs) << std::hex << w;
  }
}

}  // namespace u_tele_parser_crosscheck
