#pragma once
// The teletext service of the demo: an index page 100 with links, pages in
// national character sets (one with subpages) and a subtitle page 888.
#include <cstdint>
#include <string>
#include <vector>

#include "testing/TeletextBuilder.h"

namespace broadcast {

struct TeletextPage {
  int page;          // 100..899
  int subpage = 0;   // 0: a page without subpages
  int national = 0;  // national option (C12-C14), 1 German, 4 French
  bool subtitle = false;
  std::vector<std::string> rows;  // rows 1.. in teletext bytes (national positions as sent)
};

const std::vector<TeletextPage>& DemoTeletextPages();
// The lines that send one page: header, rows, links of the index page.
std::vector<testing_ttx::Line> PageLines(const TeletextPage& page);

}  // namespace broadcast
