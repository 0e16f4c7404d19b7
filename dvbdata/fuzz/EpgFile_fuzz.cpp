// epg.dat as read at start-up (plain or in the "ZLIB" container). Whatever
// loads must save and load again; from the second save on the bytes stay the
// same (the first may still drop events the time shift moved into the past).
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "dvbdata/epg/UEPGBuffer.h"
#include "platform/rtl/Clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static rtl::VirtualClock clock(46000.0);
  static rtl::ScopedClock scoped(clock);
  dvb::TEPGBuffer buf;
  if (!buf.LoadFromBytes(std::string_view(reinterpret_cast<const char*>(data), size))) {
    if (buf.EventCount() != 0) std::abort();
    return 0;
  }
  auto reload = [](const std::vector<uint8_t>& bytes) {
    dvb::TEPGBuffer b;
    if (!b.LoadFromBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
      std::abort();
    return b.SaveToBytes();
  };
  const auto second = reload(buf.SaveToBytes());
  if (reload(second) != second) std::abort();
  return 0;
}
