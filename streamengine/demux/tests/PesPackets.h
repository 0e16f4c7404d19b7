#pragma once
// PES and transport packets built for the demultiplexer tests.
#include <algorithm>
#include <cstdint>
#include <vector>

namespace streamengine::test {

using Bytes = std::vector<uint8_t>;

// A PES with a PTS and size payload bytes (a counting pattern, or payload
// when given); bounded declares its length, else it is open (length 0).
inline Bytes Pes(uint8_t id, size_t size, int64_t pts, bool bounded, const Bytes& payload = {}) {
  const uint64_t p = uint64_t(pts);
  Bytes pes = {0x00, 0x00, 0x01, id, 0, 0, 0x80, 0x80, 0x05,
               uint8_t(0x21 | ((p >> 29) & 0x0E)), uint8_t(p >> 22), uint8_t(((p >> 14) & 0xFE) | 1),
               uint8_t(p >> 7), uint8_t(((p << 1) & 0xFE) | 1)};
  if (!payload.empty()) size = payload.size();
  if (bounded) {
    const size_t length = size + 8;
    pes[4] = uint8_t(length >> 8);
    pes[5] = uint8_t(length);
  }
  for (size_t i = 0; i < size; ++i) pes.push_back(payload.empty() ? uint8_t(i * 7 + 1) : payload[i]);
  return pes;
}

// Cuts a PES into packets of pid, cc counting on; the last one is filled up
// with adaptation stuffing, leaving tail bytes of room after the PES.
inline std::vector<Bytes> Packets(const Bytes& pes, uint8_t& cc, size_t tail = 0, uint16_t pid = 0x100) {
  std::vector<Bytes> out;
  for (size_t pos = 0; pos < pes.size();) {
    Bytes p(188, 0xFF);
    p[0] = 0x47;
    p[1] = uint8_t((pos == 0 ? 0x40 : 0) | pid >> 8);
    p[2] = uint8_t(pid);
    const size_t n = std::min<size_t>(184, pes.size() - pos);
    size_t start = 4;
    if (n < 184) {
      const size_t stuffing = 184 - n - tail;
      if (stuffing == 0) {
        p[3] = 0x10;
      } else {
        p[3] = 0x30;
        p[4] = uint8_t(stuffing - 1);
        if (stuffing > 1) p[5] = 0;
        start = 4 + stuffing;
      }
    } else {
      p[3] = 0x10;
    }
    p[3] |= cc++ & 0x0F;
    std::copy_n(pes.begin() + pos, n, p.begin() + start);
    pos += n;
    out.push_back(std::move(p));
  }
  return out;
}

// The packets of a PES as one run of bytes.
inline Bytes PacketBytes(const Bytes& pes, uint8_t& cc, uint16_t pid) {
  Bytes out;
  for (const auto& p : Packets(pes, cc, 0, pid)) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace streamengine::test
