/*
 * Holds the demo's teletext pages as constant data and turns one of them into the lines that
 * transmit it. A page starts with its header line, because the rows that follow belong to the page
 * last opened in their magazine.
 */
#include "sim/broadcast/app/TeletextPages.h"

namespace broadcast {

const std::vector<TeletextPage>& DemoTeletextPages() {
  // In the German set [ \ ] { | } ~ are Ä Ö Ü ä ö ü ß; in the French one
  // # ` { | stand for é è â ô. \x0B starts a box (subtitles are boxed text).
  static const std::vector<TeletextPage> pages = {
      {.page = 100, .national = 1,
       .rows = {"", " Orvanta Videotext", "", " 101  Nachrichten", " 102  M#t#o", " 888  Untertitel"}},
      {.page = 101, .national = 1, .rows = {"", " Nachrichten", "", " Gr|~e und Ma~ f}r [pfel", " aus \\sterreich"}},
      {.page = 102, .subpage = 1, .national = 4, .rows = {"", " M#t#o 1/2", "", " For|t: pluie l`g`re"}},
      {.page = 102, .subpage = 2, .national = 4, .rows = {"", " M#t#o 2/2", "", " Ch{teau: soleil"}},
      {.page = 888, .national = 1, .subtitle = true, .rows = {"", "", "", "", "", "", "", "", "", "", "", "", "", "",
                                                             "", "", "", "", "", "", "", "\x0B\x0BUntertitel\x0A\x0A"}},
  };
  return pages;
}

std::vector<testing_ttx::Line> PageLines(const TeletextPage& p) {
  const int magazine = p.page / 100;
  const int sub = p.subpage;
  std::vector<testing_ttx::Line> lines;
  // The page number is split into digits: 888 gives magazine 8, tens 8, units 8. Subtitle pages
  // also suppress their header row, so that just the boxed text shows.
  lines.push_back(testing_ttx::HeaderLine({.magazine = magazine, .units = p.page % 10, .tens = p.page / 10 % 10,
                                           .s1 = sub % 10, .s2 = sub / 10 % 8, .erase = true,
                                           .subtitle = p.subtitle, .suppressHeader = p.subtitle,
                                           .national = p.national, .text = "Orvanta Text     %"}));
  // Index 0 is the header's row and is skipped. Empty rows are not sent; the erase flag in the
  // header clears what was there.
  for (size_t r = 1; r < p.rows.size(); ++r)
    if (!p.rows[r].empty()) lines.push_back(testing_ttx::RowLine(magazine, int(r), p.rows[r]));
  if (p.page == 100) lines.push_back(testing_ttx::LinksLine(magazine, {101, 102, 888, 100, 0, 100}));
  return lines;
}

}  // namespace broadcast
