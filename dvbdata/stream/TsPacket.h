#pragma once
// The header fields of one 188-byte transport-stream packet that the section
// and PES assemblers act on, read once per packet.
#include <cstddef>
#include <cstdint>

namespace dvb {

constexpr size_t TsPacketSize = 188;
constexpr uint8_t TsSyncByte = 0x47;

struct TTsHeader {
  uint16_t Pid = 0;
  uint8_t Continuity = 0;
  bool UnitStart = false;
  bool Damaged = false;    // transport_error_indicator
  bool Scrambled = false;  // transport_scrambling_control not 00
  bool HasPayload = false;
  // Where the payload starts; at or past TsPacketSize when the adaptation
  // field claims the rest of the packet (or more).
  size_t PayloadOffset = 0;

  static TTsHeader Read(const uint8_t* packet) {
    TTsHeader h;
    h.Damaged = (packet[1] & 0x80) != 0;
    h.UnitStart = (packet[1] & 0x40) != 0;
    h.Pid = uint16_t((packet[1] & 0x1F) << 8 | packet[2]);
    h.Scrambled = (packet[3] & 0xC0) != 0;
    h.Continuity = packet[3] & 0x0F;
    switch (packet[3] >> 4 & 3) {
      case 1: h.HasPayload = true; h.PayloadOffset = 4; break;
      case 3: h.HasPayload = true; h.PayloadOffset = 5 + size_t(packet[4]); break;
      default: break;
    }
    return h;
  }
};

}  // namespace dvb
