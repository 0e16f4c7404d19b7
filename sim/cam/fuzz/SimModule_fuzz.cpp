// The module's parsing of what a host sends: records of [tcid][length][bytes]
// go in as TPDUs, or as LPDUs when the first byte is odd (its other bits pick
// the buffer size).
#include <cstddef>
#include <cstdint>

#include "sim/cam/SimModule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  sim::TSimModule module;
  module.Configure([](sim::TSimModuleConfig& c) {
    c.privateResource = 0xC0001041;
    c.mmiScript = {sim::TMmiObject::Menu("T", "S", "B", {"1", "2"}), sim::TMmiObject::Enquiry("E", 4)};
  });
  const bool lpdus = data[0] & 1;
  const uint16_t buffer = uint16_t(16 + (data[0] >> 1));
  size_t pos = 1;
  while (pos + 2 <= size) {
    const uint8_t tcid = data[pos];
    const size_t length = data[pos + 1];
    pos += 2;
    if (length > size - pos) break;
    std::span<const uint8_t> unit(data + pos, length);
    if (lpdus) {
      for (const auto& lpdu : module.FromHostLpdu(unit, buffer))
        if (lpdu.size() > buffer) __builtin_trap();
    } else {
      module.FromHostTpdu(tcid, unit);
    }
    pos += length;
  }
  module.Sessions();
  return 0;
}
