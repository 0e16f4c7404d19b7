#pragma once
// Pixel-data sub-blocks of a DVB subtitle object (one field): 2-, 4- and
// 8-bit run-length code strings, map-table updates and end-of-line codes,
// written into a region's pixel codes.
#include <cstdint>
#include <span>

namespace dvb {

// Where decoded codes land: Height rows of Width codes; Depth 0/1/2 = 2/4/8 bits.
struct TRegionPainter {
  uint8_t* Pixels;
  int32_t Width, Height;
  uint8_t Depth;
};

// Decodes one field's sub-blocks starting at (x, y); end-of-line moves two
// lines down. The map tables start from their defaults for every call, and
// every code is masked to the region's depth; pixels outside the region are
// dropped.
void DecodePixelData(std::span<const uint8_t> data, const TRegionPainter& region, int32_t x, int32_t y);

}  // namespace dvb
