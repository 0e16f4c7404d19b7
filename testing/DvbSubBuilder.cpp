/*
 * Serialises subtitle segments and packs them into a PES packet. Each segment builder fills a
 * body, high byte first, and hands it to Segment, which adds the header and the length.
 * SubtitlePes then joins finished segments in the order given. BitWriter is the only part with
 * state; its output can serve as the field data of ObjectPixels.
 */
#include "testing/DvbSubBuilder.h"

#include "testing/TsBuilder.h"

namespace testing_support::dvbsub {

namespace {

// Only the low 16 bits are kept, so a segment body must stay below 65536 bytes for its length to
// be right.
void Put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}

}  // namespace

Bytes Segment(uint8_t type, const Bytes& body, uint16_t pageId) {
  Bytes s{0x0F, type};
  Put16(s, pageId);
  Put16(s, uint32_t(body.size()));
  s.insert(s.end(), body.begin(), body.end());
  return s;
}

Bytes PageComposition(uint8_t state, const std::vector<PageRegion>& regions, uint8_t version, uint8_t timeout) {
  // The two lowest bits are reserved and sent as ones: version 1 with state 2 gives 0x1B.
  Bytes b{timeout, uint8_t((version & 0x0F) << 4 | (state & 3) << 2 | 3)};
  for (const auto& r : regions) {
    b.push_back(r.id);
    b.push_back(0xFF);
    Put16(b, r.x);
    Put16(b, r.y);
  }
  return Segment(0x10, b);
}

Bytes RegionComposition(const RegionSpec& s) {
  Bytes b{s.id, uint8_t((s.version & 0x0F) << 4 | (s.fill ? 0x08 : 0) | 7)};
  Put16(b, s.width);
  Put16(b, s.height);
  // Both three-bit fields get the same depth: 2 gives 0x4B.
  b.push_back(uint8_t((s.depth & 7) << 5 | (s.depth & 7) << 2 | 3));  // compatibility level, depth
  b.push_back(s.clutId);
  b.push_back(s.code8);
  b.push_back(uint8_t((s.code4 & 0x0F) << 4 | (s.code2 & 3) << 2 | 3));
  for (const auto& o : s.objects) {
    Put16(b, o.id);
    Put16(b, uint32_t(o.type & 3) << 14 | (o.x & 0x0FFF));
    Put16(b, 0xF000u | (o.y & 0x0FFF));
    // A reader expects the colour bytes for these types only; after a bitmap they would be taken
    // for the next object's id.
    if (o.type == 1 || o.type == 2) {
      b.push_back(o.foreground);
      b.push_back(o.background);
    }
  }
  return Segment(0x11, b);
}

Bytes ClutDefinition(uint8_t clutId, const std::vector<ClutEntry>& entries, uint8_t version) {
  Bytes b{clutId, uint8_t((version & 0x0F) << 4 | 0x0F)};
  for (const auto& e : entries) {
    b.push_back(e.entry);
    // Bit 0 tells the reader whether four bytes or two follow, so it must agree with the branch
    // below.
    b.push_back(uint8_t(e.tables & 0xE0) | 0x1E | (e.fullRange ? 1 : 0));
    if (e.fullRange) {
      b.insert(b.end(), {e.y, e.cr, e.cb, e.t});
    } else {
      // Packed as 6, 4, 4 and 2 bits: y 235, cr 128, cb 128, t 0 gives 0xEA20.
      Put16(b, uint32_t(e.y >> 2) << 10 | uint32_t(e.cr >> 4) << 6 | uint32_t(e.cb >> 4) << 2 | uint32_t(e.t >> 6));
    }
  }
  return Segment(0x12, b);
}

Bytes ObjectPixels(uint16_t objectId, const Bytes& top, const Bytes& bottom) {
  Bytes b;
  Put16(b, objectId);
  b.push_back(0x00);  // version 0, coding method 0, non_modifying_colour 0
  Put16(b, uint32_t(top.size()));
  Put16(b, uint32_t(bottom.size()));
  b.insert(b.end(), top.begin(), top.end());
  b.insert(b.end(), bottom.begin(), bottom.end());
  return Segment(0x13, b);
}

Bytes ObjectText(uint16_t objectId, const std::u16string& codes) {
  Bytes b;
  Put16(b, objectId);
  b.push_back(0x06);  // coding method 1
  // The count is a single byte, so a string may hold at most 255 codes.
  b.push_back(uint8_t(codes.size()));
  for (char16_t c : codes) Put16(b, c);
  return Segment(0x13, b);
}

Bytes DisplayDefinition(uint16_t width, uint16_t height) {
  Bytes b{0x07};
  // Sizes are sent less one: a width of 720 goes out as 719.
  Put16(b, uint16_t(width - 1));
  Put16(b, uint16_t(height - 1));
  return Segment(0x14, b);
}

Bytes EndOfDisplaySet() { return Segment(0x80, {}); }

Bytes SubtitlePes(std::optional<uint64_t> pts, const std::vector<Bytes>& segments) {
  Bytes payload{0x20, 0x00};
  for (const auto& s : segments) payload.insert(payload.end(), s.begin(), s.end());
  payload.push_back(0xFF);
  return BuildPesPacket({.streamId = 0xBD, .pts = pts, .payload = payload});
}

BitWriter& BitWriter::Put(uint32_t value, unsigned bits) {
  // Bits go from the highest wanted down to bit 0, and a new byte is opened only when the last is
  // full. On an empty writer, Put(5, 3) leaves 0xA0 with three bits used.
  for (unsigned i = bits; i-- > 0;) {
    if (used_ == 0) bytes_.push_back(0);
    bytes_.back() |= uint8_t((value >> i & 1) << (7 - used_));
    used_ = (used_ + 1) & 7;
  }
  return *this;
}

Bytes BitWriter::Take() {
  // The bytes move out and leave the writer empty, so the position must restart at 0 for the next
  // Put to open a byte.
  used_ = 0;
  return std::move(bytes_);
}

}  // namespace testing_support::dvbsub
