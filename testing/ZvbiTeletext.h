#pragma once
// Teletext lines built with libzvbi's own coders, its DVB multiplexer and its
// decoder: the independent side of the teletext cross-checks and benchmark.
// Only for targets that link libzvbi.
#include <libzvbi.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testing_zvbi {

using ZLine = std::array<uint8_t, 42>;  // teletext transmission order, as libzvbi slices it

inline ZLine Address(int magazine, int row) {
  ZLine l{};
  l[0] = uint8_t(vbi_ham8(unsigned((magazine & 7) | (row & 1) << 3)));
  l[1] = uint8_t(vbi_ham8(unsigned(row >> 1)));
  return l;
}

inline void Text(ZLine& l, size_t from, std::string_view text) {
  for (size_t i = from; i < 42; ++i) {
    size_t k = i - from;
    l[i] = uint8_t(vbi_par8(k < text.size() ? uint8_t(text[k]) : ' '));
  }
}

inline ZLine Header(int page, int sub, int national, std::string_view text, bool subtitle = false) {
  const int magazine = page / 100;
  ZLine l = Address(magazine, 0);
  int c11to14 = (national >> 2 & 1) << 1 | (national >> 1 & 1) << 2 | (national & 1) << 3;
  int nib[8] = {page % 10, page / 10 % 10, sub % 10, sub / 10 % 8, sub / 100, subtitle ? 8 : 0, 0, c11to14};
  for (int i = 0; i < 8; ++i) l[2 + i] = uint8_t(vbi_ham8(unsigned(nib[i])));
  Text(l, 10, text);
  return l;
}

inline ZLine Row(int magazine, int row, std::string_view text) {
  ZLine l = Address(magazine, row);
  Text(l, 2, text);
  return l;
}

inline ZLine Links(int magazine, const std::array<int, 6>& pages) {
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
inline ZLine Designation(int magazine, int packet, int group, int national) {
  ZLine l = Address(magazine, packet);
  l[2] = uint8_t(vbi_ham8(0));
  vbi_ham24p(&l[3], unsigned(group << 10 | national << 7));
  for (int i = 6; i < 42; i += 3) vbi_ham24p(&l[i], 0);
  return l;
}

// The lines as transport-stream packets from libzvbi's multiplexer, 32 lines a
// frame on rising line numbers of both fields.
inline std::vector<uint8_t> MuxTs(std::vector<ZLine> lines, unsigned pid) {
  // libzvbi's demultiplexer hands on a frame when the next one starts: a last
  // frame of one page-8FF filler header flushes the data.
  while (lines.size() % 32) lines.push_back(Row(1, 30, ""));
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
  int64_t pts = 90000;
  for (size_t first = 0; first < lines.size(); first += 32, pts += 3600) {
    vbi_sliced sliced[32];
    unsigned n = 0;
    for (size_t i = first; i < lines.size() && n < 32; ++i, ++n) {
      sliced[n] = vbi_sliced{};
      sliced[n].id = VBI_SLICED_TELETEXT_B;
      sliced[n].line = n < 16 ? 7 + n : 320 + n - 16;
      std::copy(lines[i].begin(), lines[i].end(), sliced[n].data);
    }
    vbi_dvb_mux_feed(mx, sliced, n, VBI_SLICED_TELETEXT_B, nullptr, nullptr, pts);
  }
  vbi_dvb_mux_delete(mx);
  return ts;
}

class Zvbi {
public:
  Zvbi(const Zvbi&) = delete;
  Zvbi& operator=(const Zvbi&) = delete;
  Zvbi() : vbi_(vbi_decoder_new()), dx_(vbi_dvb_pes_demux_new(&Zvbi::OnSliced, this)) {
    // The decoder keeps pages only while someone listens for them.
    vbi_event_handler_register(vbi_, VBI_EVENT_TTX_PAGE, [](vbi_event*, void*) {}, nullptr);
  }
  ~Zvbi() {
    vbi_dvb_demux_delete(dx_);
    vbi_decoder_delete(vbi_);
  }
  // Each packet's payload goes to the PES demultiplexer.
  void Feed(const std::vector<uint8_t>& ts) {
    for (size_t off = 0; off + 188 <= ts.size(); off += 188) {
      const uint8_t* p = &ts[off];
      if (!(p[3] & 0x10)) continue;
      size_t start = 4 + ((p[3] & 0x20) ? 1u + p[4] : 0u);
      if (start < 188) vbi_dvb_demux_feed(dx_, p + start, unsigned(188 - start));
    }
  }
  // The formatted cells of a page, rows * columns.
  bool FetchCells(int page, int sub, std::vector<vbi_char>& cells, int& columns,
                  vbi_wst_level level = VBI_WST_LEVEL_1) {
    vbi_page pg;
    auto bcd = [](int v) { return (v / 100 % 10) << 8 | (v / 10 % 10) << 4 | v % 10; };
    if (!vbi_fetch_vt_page(vbi_, &pg, bcd(page), sub ? bcd(sub) : VBI_ANY_SUBNO, level, 25, FALSE)) return false;
    columns = pg.columns;
    cells.assign(pg.text, pg.text + pg.rows * pg.columns);
    vbi_unref_page(&pg);
    return true;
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
      bool valid = h >= 0x100 && h <= 0x899 && (h & 0xF) <= 9 && (h >> 4 & 0xF) <= 9;
      links[i] = valid && pg.nav_link[i].subno == VBI_ANY_SUBNO ? (h >> 8) * 100 + (h >> 4 & 0xF) * 10 + (h & 0xF) : -1;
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

}  // namespace testing_zvbi
