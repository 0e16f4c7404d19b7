// TSIParser::ProcessPacket over arbitrary packet runs on a few registered PIDs.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dvbdata/si/SIParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t sections = 0;
  dvb::TSIParser parser([&](dvb::TSITable& t) { sections += t.Section ? 1 : 0; });
  for (uint8_t tableId : {0x4E, 0x50, 0xA0, 0xC7, 0xCB, 0xCC}) {
    parser.AddFilter(0x12, tableId);
    parser.AddFilter(0x1FFB, tableId);
  }
  uint8_t packet[188];
  for (size_t at = 0; at < size; at += 188) {
    const size_t n = size - at < 188 ? size - at : 188;
    std::memset(packet, 0xFF, sizeof packet);
    std::memcpy(packet, data + at, n);
    packet[0] = 0x47;  // most packets in sync, so the payload paths are reached
    parser.ProcessPacket(packet);
  }
  return 0;
}
