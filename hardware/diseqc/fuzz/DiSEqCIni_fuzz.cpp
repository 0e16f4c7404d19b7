// DiSEqC.ini from arbitrary file bytes, as the program loads it: the site
// (latitude and longitude, either decimal separator) and the command strings
// of every stored position, USALS placeholders included. Every sequence kept
// holds only valid pauses and 3..6 byte commands.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "hardware/diseqc/UDiSEqC.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/Strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string file = "/tmp/orvanta-diseqcini-fuzz-" + std::to_string(getpid()) + ".ini";
  if (!rtl::WriteFileBytes(file, std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  hardware::TDiSEqCIni ini;
  ini.Load(file);
  (void)ini.Site();
  // The stored positions, and a few that need the USALS angle.
  std::vector<uint16_t> positions = {0, 130, 192, 235, 1800, 3300, 3550};
  rtl::TMemIniFile doc(file);
  for (const std::string& key : doc.ReadSection("Commands2")) {
    int32_t p = 0;
    if (rtl::TryStrToInt(key, p) && p >= 0 && p <= 0xFFFF) positions.push_back(uint16_t(p));
  }
  hardware::TDiSEqCSequence seq;
  for (uint16_t p : positions) {
    hardware::GetDiSEqCSequence(p, seq, ini);
    for (const hardware::TDiSEqCStep& s : seq)
      if (s.IsPause() ? s.PauseMs() == 0 : (s.Length < 3 || s.Length > 6 || (s.Payload[0] & 0xF8) != 0xE0))
        std::abort();
    (void)hardware::DiSEqCCommandHasBraces(p, ini);
  }
  return 0;
}
