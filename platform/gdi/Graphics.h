#pragma once
// Colours and rectangles as the drawing code speaks them.
#include <algorithm>
#include <cstdint>

namespace gdi {

// A colour value 0x00BBGGRR (red in the low byte).
using TColor = uint32_t;

constexpr TColor RGB(uint8_t r, uint8_t g, uint8_t b) { return TColor(r) | TColor(g) << 8 | TColor(b) << 16; }
constexpr uint8_t GetRValue(TColor c) { return uint8_t(c); }
constexpr uint8_t GetGValue(TColor c) { return uint8_t(c >> 8); }
constexpr uint8_t GetBValue(TColor c) { return uint8_t(c >> 16); }

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;

// A pixel as stored in a bitmap: bytes B, G, R, A in memory, so a
// little-endian 32-bit word 0xAARRGGBB.
using Pixel = uint32_t;

constexpr Pixel PixelOf(TColor c, uint8_t alpha = 255) {
  return Pixel(alpha) << 24 | Pixel(GetRValue(c)) << 16 | Pixel(GetGValue(c)) << 8 | GetBValue(c);
}
constexpr TColor ColorOf(Pixel p) { return RGB(uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)); }
constexpr uint8_t AlphaOf(Pixel p) { return uint8_t(p >> 24); }

// Lays s over d by s's straight alpha (source-over); the result's alpha is the
// union of both coverages.
constexpr void BlendPixel(Pixel& d, Pixel s) {
  const uint32_t a = AlphaOf(s);
  if (a == 255) { d = s; return; }
  if (a == 0) return;
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
    out |= ((sc * a + dc * (255 - a) + 127) / 255) << shift;
  }
  const uint32_t oa = a + (AlphaOf(d) * (255 - a) + 127) / 255;
  d = out | oa << 24;
}

// Right and Bottom are exclusive.
struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  constexpr int Width() const { return Right - Left; }
  constexpr int Height() const { return Bottom - Top; }
  constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  constexpr bool Contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
  constexpr bool operator==(const TRect&) const = default;
};

constexpr TRect Rect(int left, int top, int right, int bottom) { return {left, top, right, bottom}; }
constexpr TRect Bounds(int left, int top, int width, int height) { return {left, top, left + width, top + height}; }

constexpr TRect IntersectRect(const TRect& a, const TRect& b) {
  TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
  return r.IsEmpty() ? TRect{} : r;
}

}  // namespace gdi
