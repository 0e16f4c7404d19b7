// A transponder list from arbitrary bytes: read as every kind without trouble,
// the transponders sorted and within the list's count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "hardware/scan/UTransponderList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hardware;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  rtl::TMemIniFile ini;
  ini.SetFileBytes(text);
  TSatPos entry;
  if (ReadTransponderList(ini, entry)) {
    if (entry.Transponders.size() > size_t(ini.ReadInteger("DVB", "0", 0))) std::abort();
    for (size_t i = 1; i < entry.Transponders.size(); ++i)
      if (entry.Transponders[i - 1].Frequency > entry.Transponders[i].Frequency) std::abort();
    for (const TTransponder& t : entry.Transponders) ChannelNumber(entry, t.Frequency);
  }
  for (uint8_t kind = 0; kind <= lkOther; ++kind) {
    TTransponder t;
    ParseTransponderLine(text.substr(0, 256), kind, t);
  }
  ParseSymbolRates(text.substr(0, 256));
  return 0;
}
