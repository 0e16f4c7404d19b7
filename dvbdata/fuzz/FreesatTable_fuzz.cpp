// A Freesat table file from arbitrary bytes (the file beside the program may
// replace a built-in table): malformed lines are skipped, every kept entry
// has a code of at most 32 bits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dvbdata/text/Freesat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const dvb::TFreesatTable table = dvb::ParseFreesatTable(std::string_view(reinterpret_cast<const char*>(data), size));
  size_t entries = 0;
  for (const auto& list : table)
    for (const dvb::TFreesatEntry& e : list) {
      if (e.CodeLength == 0 || e.CodeLength > 32) std::abort();
      ++entries;
    }
  if (entries > size) std::abort();  // every entry needs at least one line of input
  return 0;
}
