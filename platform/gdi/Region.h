#pragma once
// Regions: areas made of rectangles (a window's shape, a hit-test area).
// Held as non-overlapping rectangles in bands from top to bottom, each band
// left to right, touching bands with the same spans merged, so two regions
// covering the same pixels compare equal.
#include <vector>

#include "platform/gdi/Bitmap.h"

namespace gdi {

enum class TCombineMode { RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY };

class Region {
public:
  Region() = default;
  explicit Region(const TRect& r);
  static Region FromRects(const std::vector<TRect>& rects);
  // The pixels of the bitmap that are not the key colour (a skin's shape).
  static Region FromColorKey(const Bitmap& bmp, TColor key);

  bool Empty() const { return rects_.empty(); }
  const std::vector<TRect>& Rects() const { return rects_; }
  TRect Bounds() const;
  bool Contains(int x, int y) const;
  void Offset(int dx, int dy);
  // a op b (RGN_COPY: a).
  static Region Combine(const Region& a, const Region& b, TCombineMode mode);
  Region& operator|=(const Region& o) { return *this = Combine(*this, o, TCombineMode::RGN_OR); }
  Region& operator&=(const Region& o) { return *this = Combine(*this, o, TCombineMode::RGN_AND); }
  Region& operator-=(const Region& o) { return *this = Combine(*this, o, TCombineMode::RGN_DIFF); }
  bool operator==(const Region&) const = default;

private:
  std::vector<TRect> rects_;
};

}  // namespace gdi
