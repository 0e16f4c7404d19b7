// Freesat decoding of arbitrary fields against a small dense table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dvbdata/text/Freesat.h"
#include "platform/rtl/Files.h"

namespace {

dvb::TFreesat& Decoder() {
  static dvb::TFreesat freesat([] {
    char folder[] = "/tmp/freesat_fuzz_XXXXXX";
    if (mkdtemp(folder) == nullptr) abort();
    std::string table;
    // Every state has codes for 0, 10, 110 and 111 (escape, a letter, stop, a hex symbol).
    for (int c = 0; c < 128; ++c) {
      const std::string prev = c == 0 ? "START" : "0x" + std::to_string(c / 16) + "0123456789abcdef"[c % 16];
      table += prev + ":0:ESCAPE:\n" + prev + ":10:" + char('a' + c % 26) + ":\n" + prev + ":110:STOP:\n" + prev +
               ":111:0x3a:\n";
    }
    rtl::WriteFileBytes(std::string(folder) + "/freesat.t1", table);
    rtl::WriteFileBytes(std::string(folder) + "/freesat.t2", "START:1:x:\nx:01:x:\n");
    return std::string(folder);
  }());
  return freesat;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = Decoder().Decode(data, size);
  if (text.size() > dvb::TFreesat::MaxTextLength) abort();
  return 0;
}
