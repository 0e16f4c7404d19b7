#pragma once
// Test streams for the caption decoder: EIA-608 pairs with parity, user-data
// blocks, video PES and their TS packets.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/UDvbMessages.h"
#include "dvbdata/captions/CCDecode.h"
#include "platform/win/HiddenWindow.h"
#include "testing/TsBuilder.h"

namespace cctest {

struct Pair {
  uint8_t b1, b2;
};

// Control pairs of caption channel 1.
constexpr Pair RCL{0x14, 0x20}, RU2{0x14, 0x25}, RU3{0x14, 0x26}, EDM{0x14, 0x2C}, CR{0x14, 0x2D},
    ENM{0x14, 0x2E}, EOC{0x14, 0x2F};

// Preamble address of caption channel 1 for an EIA-608 row (1-15), with an
// indent of 0, 4, ... 28 columns.
constexpr Pair Pac(int row, int indent = 0) {
  constexpr uint8_t first[16] = {0, 0x11, 0x11, 0x12, 0x12, 0x15, 0x15, 0x16,
                                    0x16, 0x17, 0x17, 0x10, 0x13, 0x13, 0x14, 0x14};
  const bool lower = row <= 10 ? row % 2 == 0 : row == 13 || row == 15;
  uint8_t b2 = uint8_t(0x40 | (lower ? 0x20 : 0));
  if (indent) b2 |= uint8_t(0x10 | (indent / 4) << 1);
  return {first[row], b2};
}

inline uint8_t OddParity(uint8_t b) {
  b &= 0x7F;
  return uint8_t(__builtin_popcount(b) % 2 ? b : b | 0x80);
}

// Characters as pairs; an odd last character is paired with a null byte.
inline std::vector<Pair> TextPairs(const std::string& t) {
  std::vector<Pair> out;
  for (size_t i = 0; i < t.size(); i += 2)
    out.push_back({uint8_t(t[i]), i + 1 < t.size() ? uint8_t(t[i + 1]) : uint8_t(0)});
  return out;
}

// ATSC cc_data with one field-1 entry per pair.
inline std::vector<uint8_t> Ga94(const std::vector<Pair>& pairs) {
  std::vector<uint8_t> d = {0x00, 0x00, 0x01, 0xB2, 'G', 'A', '9', '4', 0x03, uint8_t(0xC0 | pairs.size()), 0xFF};
  for (Pair p : pairs) d.insert(d.end(), {0xFC, OddParity(p.b1), OddParity(p.b2)});
  d.push_back(0xFF);
  return d;
}

// DVD user data: pairs handled as soon as the PES is decoded.
inline std::vector<uint8_t> Dvd(const std::vector<Pair>& pairs) {
  std::vector<uint8_t> d = {0x00, 0x00, 0x01, 0xB2, 0x43, 0x43, 0x01, 0xF8, uint8_t(0x80 | pairs.size())};
  for (Pair p : pairs) d.insert(d.end(), {0xFF, OddParity(p.b1), OddParity(p.b2)});
  if (pairs.size() % 2) d.insert(d.end(), {0xFE, 0x80, 0x80});
  return d;
}

// A video PES: picture start, the user data, a slice.
inline std::vector<uint8_t> VideoPes(std::optional<uint64_t> pts, const std::vector<uint8_t>& userData,
                                     bool unbounded = false) {
  std::vector<uint8_t> es = {0x00, 0x00, 0x01, 0x00, 0x00, 0x0F, 0xFF, 0xF8};
  es.insert(es.end(), userData.begin(), userData.end());
  es.insert(es.end(), {0x00, 0x00, 0x01, 0x01, 0x12, 0x34, 0x56, 0x78});
  return testing_support::BuildPesPacket({.streamId = 0xE0, .pts = pts, .unboundedLength = unbounded, .payload = es});
}

constexpr uint16_t kVideoPid = 0x100;

// Feeds PES packets to a decoder as TS packets of one PID.
struct Feeder {
  explicit Feeder(dvb::TCCDecode& d, uint16_t p = kVideoPid) : dec(d), pid(p) {}
  dvb::TCCDecode& dec;
  uint16_t pid;
  testing_support::TsWriter ts;

  void Pes(const std::vector<uint8_t>& pes) {
    for (const auto& p : ts.Pes(pid, pes)) dec.ProcessPacket(p);
  }
  // Each pair in a PES of its own, decoded at once.
  void Now(const std::vector<Pair>& pairs) {
    for (Pair p : pairs) Pes(VideoPes(1, Dvd({p})));
  }
};

// A hidden window of the test thread that counts the decoder's notifications.
struct Posts {
  Posts()
      : wnd(win::AllocateHWnd([this](win::TMessage& m) {
          if (m.Msg == core::WM_DVBNOTIFY && m.WParam == core::DVBN_CC_TEXT && m.LParam == 0)
            ++notified;
          else
            ++other;
        })) {}
  ~Posts() { win::DeallocateHWnd(wnd); }
  Posts(const Posts&) = delete;
  Posts& operator=(const Posts&) = delete;

  // Notifications that arrived since the last call.
  size_t Take() {
    win::ProcessMessages();
    const size_t n = notified;
    notified = 0;
    return n;
  }

  win::HWND wnd;
  size_t notified = 0;
  size_t other = 0;
};

}  // namespace cctest
