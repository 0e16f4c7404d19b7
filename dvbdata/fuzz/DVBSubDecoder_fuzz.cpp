// The segment decoder on arbitrary data: the input is cut into PES payloads
// (a length byte before each), every one decoded after a valid PES header.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dvbdata/subtitles/DVBSubDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static dvb::TDVBSubDecoder decoder;
  size_t pos = 0;
  while (pos < size) {
    size_t n = size_t(data[pos++]) * 16;
    if (n > size - pos) n = size - pos;
    std::vector<uint8_t> pes{0, 0, 1, 0xBD, uint8_t((n + 5) >> 8), uint8_t(n + 5), 0x80, 0x80, 0x05,
                             0x21, 0x00, 0x01, 0x00, 0x01};
    pes.insert(pes.end(), data + pos, data + pos + n);
    decoder.DecodePes(pes);
    pos += n;
  }
  // And as TS packets on the decoder's PID.
  static bool pidSet = false;
  if (!pidSet) {
    decoder.SetPid(0x100);
    pidSet = true;
  }
  for (size_t off = 0; off + 188 <= size; off += 188) {
    uint8_t packet[188];
    for (size_t i = 0; i < 188; ++i) packet[i] = data[off + i];
    packet[0] = 0x47;
    packet[1] = uint8_t((packet[1] & 0xE0) | 0x01);
    packet[2] = 0x00;
    decoder.ProcessPacket(packet);
  }
  return 0;
}
