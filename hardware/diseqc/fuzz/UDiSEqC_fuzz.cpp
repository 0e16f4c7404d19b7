// Command strings from DiSEqC.ini: the parser must never read outside the
// text, and every step it keeps must be a valid pause or 3..6 byte command.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hardware/diseqc/UDiSEqC.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  hardware::TDiSEqCSequence seq;
  hardware::ParseDiSEqCCommands(text, seq);
  for (const hardware::TDiSEqCStep& s : seq) {
    if (s.IsPause() ? s.PauseMs() == 0 : (s.Length < 3 || s.Length > 6 || (s.Payload[0] & 0xF8) != 0xE0)) std::abort();
  }
  return 0;
}
