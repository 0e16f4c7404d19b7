#pragma once
// Builders for DVB subtitle test data: segments, whole subtitle PES packets and
// run-length pixel strings written bit by bit.
//
//   using namespace testing_support::dvbsub;
//   auto pes = SubtitlePes(90000, {PageComposition(2, {{1, 10, 20}}),
//                                  RegionComposition({.id = 1, .width = 8, .height = 2}), ...});
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testing_support::dvbsub {

using Bytes = std::vector<uint8_t>;

// sync 0x0F, segment_type, page_id, segment_length, body.
Bytes Segment(uint8_t type, const Bytes& body, uint16_t pageId = 1);

struct PageRegion {
  uint8_t id;
  uint16_t x, y;
};
// page_state: 0 normal case, 1 acquisition point, 2 mode change.
Bytes PageComposition(uint8_t state, const std::vector<PageRegion>& regions, uint8_t version = 0,
                      uint8_t timeout = 10);

struct RegionObject {
  uint16_t id = 0;
  uint8_t type = 0;  // 0 basic bitmap, 1 basic character, 2 composite string
  uint16_t x = 0, y = 0;
  uint8_t foreground = 0, background = 0;  // types 1 and 2 only
};
struct RegionSpec {
  uint8_t id = 0;
  uint8_t version = 0;
  bool fill = false;
  uint16_t width = 0, height = 0;
  uint8_t depth = 2;  // region_depth: 1 = 2 bits, 2 = 4 bits, 3 = 8 bits
  uint8_t clutId = 0;
  uint8_t code8 = 0, code4 = 0, code2 = 0;
  std::vector<RegionObject> objects{};
};
Bytes RegionComposition(const RegionSpec& spec);

struct ClutEntry {
  uint8_t entry = 0;
  uint8_t tables = 0xE0;  // 0x80 2-bit, 0x40 4-bit, 0x20 8-bit
  bool fullRange = true;
  uint8_t y = 0, cr = 128, cb = 128, t = 0;  // two-byte form keeps the top 6/4/4/2 bits
};
Bytes ClutDefinition(uint8_t clutId, const std::vector<ClutEntry>& entries, uint8_t version = 0);

// Coding method 0; an empty bottom field is sent with length 0.
Bytes ObjectPixels(uint16_t objectId, const Bytes& topField, const Bytes& bottomField);
// Coding method 1: number_of_codes then 16-bit codes.
Bytes ObjectText(uint16_t objectId, const std::u16string& codes);
Bytes DisplayDefinition(uint16_t width, uint16_t height);
Bytes EndOfDisplaySet();

// A private_stream_1 PES: data_identifier 0x20, subtitle_stream_id 0,
// the segments, end_of_PES_data_field_marker 0xFF.
Bytes SubtitlePes(std::optional<uint64_t> pts, const std::vector<Bytes>& segments);

// MSB-first bit writer for pixel strings.
class BitWriter {
public:
  BitWriter& Put(uint32_t value, unsigned bits);
  // Pads to a byte boundary with zero bits.
  Bytes Take();

private:
  Bytes bytes_;
  unsigned used_ = 0;  // bits in the last byte
};

}  // namespace testing_support::dvbsub
