// Caption decoder on arbitrary bytes: as TS packets of any PID, and the
// user-data search on the bytes as one PES.
#include <cstddef>
#include <cstdint>
#include <span>

#include "dvbdata/captions/CCDecode.h"
#include "dvbdata/captions/CCUserData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dvb::FindCCPairs(std::span(data, size), [](const dvb::TCCPair&) {});
  dvb::TCCDecode dec;
  for (size_t off = 0; off + 188 <= size; off += 188) dec.ProcessPacket(std::span(data + off, 188));
  // The tail, padded, so short inputs reach the packet code too.
  uint8_t last[188] = {0x47, 0x40, 0x00, 0x10};
  const size_t tail = size % 188;
  for (size_t i = 0; i < tail && i < 184; ++i) last[4 + i] = data[size - tail + i];
  dec.ProcessPacket(last);
  dec.ProcessPacket(last);  // the next unit start decodes the one before
  dec.GetText();
  return 0;
}
