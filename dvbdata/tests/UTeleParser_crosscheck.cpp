// Teletext built with libzvbi's coders and DVB multiplexer is decoded by our
// store and by libzvbi's own decoder; page text, national characters (through
// the code page to Unicode) and Fastext links must agree.
#include <gtest/gtest.h>
#include <libzvbi.h>

#include <map>
#include <set>

#include "dvbdata/UTeleParser.h"

namespace {

using ZLine = std::array<uint8_t, 42>;  // teletext transmission order, as libzvbi slices it

ZLine Address(int magazine, int row) {
  ZLine l{};
  l[0] = uint8_t(vbi_ham8(unsigned((magazine & 7) | (row & 1) << 3)));
  l[1] = uint8_t(vbi_ham8(unsigned(row >> 1)));
  return l;
}

void Text(ZLine& l, size_t from, std::string_view text) {
  for (size_t i = from; i < 42; ++i) {
    size_t k = i - from;
    l[i] = uint8_t(vbi_par8(k < text.size() ? uint8_t(text[k]) : ' '));
  }
}

ZLine Header(int page, int sub, int national, std::string_view text, bool subtitle = false) {
  const int magazine = page / 100;
  ZLine l = Address(magazine, 0);
  int c11to14 = (national >> 2 & 1) << 1 | (national >> 1 & 1) << 2 | (national & 1) << 3;
  int nib[8] = {page % 10, page / 10 % 10, sub % 10, sub / 10 % 8, sub / 100, subtitle ? 8 : 0, 0, c11to14};
  for (int i = 0; i < 8; ++i) l[2 + i] = uint8_t(vbi_ham8(unsigned(nib[i])));
  Text(l, 10, text);
  return l;
}

ZLine Row(int magazine, int row, std::string_view text) {
  ZLine l = Address(magazine, row);
  Text(l, 2, text);
  return l;
}

ZLine Links(int magazine, const std::array<int, 6>& pages) {
  ZLine l = Address(magazine, 27);
  l[2] = uint8_t(vbi_ham8(0));
  for (int i = 0; i < 6; ++i) {
    int page = pages[i];
    int m = (page / 100 & 7) ^ (magazine & 7);
    int nib[6] = {page % 10, page / 10 % 10, 0xF, 0x7 | (m & 1) << 3, 0xF, 0x3 | (m >> 1 & 1) << 2 | (m >> 2 & 1) << 3};
    for (int k = 0; k < 6; ++k) l[3 + 6 * i + k] = uint8_t(vbi_ham8(unsigned(nib[k])));
  }
  l[39] = uint8_t(vbi_ham8(0xF));
  l[40] = l[41] = uint8_t(vbi_ham8(0));
  return l;
}

// X/28/0 or M/29/0 format 1 with the default G0 set (group, national option).
ZLine Designation(int magazine, int packet, int group, int national) {
  ZLine l = Address(magazine, packet);
  l[2] = uint8_t(vbi_ham8(0));
  vbi_ham24p(&l[3], unsigned(group << 10 | national << 7));
  for (int i = 6; i < 42; i += 3) vbi_ham24p(&l[i], 0);
  return l;
}

// The lines as transport-stream packets from libzvbi's multiplexer, 16 lines a
// frame on rising line numbers.
std::vector<uint8_t> MuxTs(std::vector<ZLine> lines, unsigned pid) {
  // libzvbi's demultiplexer hands on a frame when the next one starts: a last
  // frame of one page-8FF filler header flushes the data.
  while (lines.size() % 16) lines.push_back(Row(1, 30, ""));
  ZLine filler = Header(800, 0, 0, "");
  filler[2] = filler[3] = uint8_t(vbi_ham8(0xF));
  lines.push_back(filler);
  std::vector<uint8_t> ts;
  auto collect = [](vbi_dvb_mux*, void* user, const uint8_t* packet, unsigned size) -> vbi_bool {
    auto* out = static_cast<std::vector<uint8_t>*>(user);
    out->insert(out->end(), packet, packet + size);
    return TRUE;
  };
  vbi_dvb_mux* mx = vbi_dvb_ts_mux_new(pid, collect, &ts);
  EXPECT_TRUE(mx);
  int64_t pts = 90000;
  for (size_t first = 0; first < lines.size(); first += 16, pts += 3600) {
    vbi_sliced sliced[16];
    unsigned n = 0;
    for (size_t i = first; i < lines.size() && n < 16; ++i, ++n) {
      sliced[n] = vbi_sliced{};
      sliced[n].id = VBI_SLICED_TELETEXT_B;
      sliced[n].line = 7 + n;
      std::copy(lines[i].begin(), lines[i].end(), sliced[n].data);
    }
    EXPECT_TRUE(vbi_dvb_mux_feed(mx, sliced, n, VBI_SLICED_TELETEXT_B, nullptr, nullptr, pts));
  }
  vbi_dvb_mux_delete(mx);
  return ts;
}

// The PES payload bytes of the transport stream, for libzvbi's PES demultiplexer.
std::vector<uint8_t> TsPayload(const std::vector<uint8_t>& ts) {
  std::vector<uint8_t> pes;
  for (size_t off = 0; off + 188 <= ts.size(); off += 188) {
    const uint8_t* p = &ts[off];
    if (!(p[3] & 0x10)) continue;
    size_t start = 4;
    if (p[3] & 0x20) start += 1 + p[4];
    if (start < 188) pes.insert(pes.end(), p + start, p + 188);
  }
  return pes;
}

class Zvbi {
public:
  Zvbi() : vbi_(vbi_decoder_new()), dx_(vbi_dvb_pes_demux_new(&Zvbi::OnSliced, this)) {
    // The decoder keeps pages only while someone listens for them.
    vbi_event_handler_register(vbi_, VBI_EVENT_TTX_PAGE, [](vbi_event*, void*) {}, nullptr);
  }
  ~Zvbi() {
    vbi_dvb_demux_delete(dx_);
    vbi_decoder_delete(vbi_);
  }
  void Feed(const std::vector<uint8_t>& ts) {
    auto pes = TsPayload(ts);
    vbi_dvb_demux_feed(dx_, pes.data(), unsigned(pes.size()));
  }
  // Page text as Unicode code points (rows 0-24, 40 columns), with links.
  bool Fetch(int page, int sub, std::vector<std::u32string>& rows, std::array<int, 6>& links,
             vbi_wst_level level = VBI_WST_LEVEL_1p5) {
    vbi_page pg;
    auto bcd = [](int v) { return (v / 100 % 10) << 8 | (v / 10 % 10) << 4 | v % 10; };
    if (!vbi_fetch_vt_page(vbi_, &pg, bcd(page), sub ? bcd(sub) : VBI_ANY_SUBNO, level, 25, TRUE)) return false;
    rows.assign(25, std::u32string());
    for (int r = 0; r < 25 && r < pg.rows; ++r)
      for (int c = 0; c < 40; ++c) rows[r] += char32_t(pg.text[r * pg.columns + c].unicode);
    for (int i = 0; i < 6; ++i) {
      int h = pg.nav_link[i].pgno;
      // Only the entries it filled from the page's links (any subpage) count.
      bool bcd = h >= 0x100 && h <= 0x899 && (h & 0xF) <= 9 && (h >> 4 & 0xF) <= 9;
      links[i] = bcd && pg.nav_link[i].subno == VBI_ANY_SUBNO ? (h >> 8) * 100 + (h >> 4 & 0xF) * 10 + (h & 0xF) : -1;
    }
    vbi_unref_page(&pg);
    return true;
  }

private:
  static vbi_bool OnSliced(vbi_dvb_demux*, void* user, const vbi_sliced* sliced, unsigned lines, int64_t pts) {
    auto* self = static_cast<Zvbi*>(user);
    vbi_decode(self->vbi_, const_cast<vbi_sliced*>(sliced), int(lines), double(pts) / 90000.0);
    return TRUE;
  }
  vbi_decoder* vbi_;
  vbi_dvb_demux* dx_;
};

// Our page text in Unicode: printable codes through the page's table and code
// page, control codes as spaces.
std::vector<std::u32string> OurRows(const TPageClass& pg) {
  TTeletextCharset table;
  BuildTeletextCharset(pg.Language(), table);
  std::vector<std::u32string> rows;
  for (const auto& row : pg.Chars) {
    std::u32string out;
    for (uint8_t c : row) {
      std::string utf8 = c < 0x20 ? std::string(" ") : TeletextToUtf8(std::string(1, char(table[c - 0x20])), pg.Language());
      // UTF-8 of one character to its code point
      char32_t cp = 0;
      unsigned char b0 = uint8_t(utf8.empty() ? 0 : utf8[0]);
      if (b0 < 0x80) cp = b0;
      else if (b0 < 0xE0) cp = char32_t((b0 & 0x1F) << 6 | (uint8_t(utf8[1]) & 0x3F));
      else cp = char32_t((b0 & 0x0F) << 12 | (uint8_t(utf8[1]) & 0x3F) << 6 | (uint8_t(utf8[2]) & 0x3F));
      out += cp;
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

#include "dvbdata/TeletextHamming.h"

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
