/*
 * Keeps the pixel store and its size in step, clips pixel writes and fills, and paints one bitmap
 * over another, one to one or scaled. Both ways of painting cut the target to ClipRect() first but
 * measure source positions from the uncut target, so clipping does not shift the picture. Each
 * pixel then passes through a Painter, which reads the source's colour key and alpha settings once
 * per call.
 */
#include "platform/gdi/Bitmap.h"

#include <algorithm>

namespace gdi {

bool Bitmap::SetSize(int width, int height) {
  // The sides are checked before the product: 32768 x 1024 is exactly MaxPixels and passes, 32768
  // x 1025 is refused.
  if (width < 0 || height < 0 || width > MaxSide || height > MaxSide ||
      uint64_t(width) * uint64_t(height) > MaxPixels) {
    width_ = height_ = 0;
    pixels_.clear();
    return false;
  }
  width_ = width;
  height_ = height;
  pixels_.assign(size_t(width) * size_t(height), PixelOf(clBlack));
  return true;
}

Pixel Bitmap::GetPixel(int x, int y) const {
  return ClipRect().Contains(x, y) ? ScanLine(y)[x] : 0;
}

void Bitmap::SetPixel(int x, int y, Pixel p) {
  if (ClipRect().Contains(x, y)) ScanLine(y)[x] = p;
}

void Bitmap::FillRect(const TRect& r, TColor c) {
  TRect f = IntersectRect(r, ClipRect());
  const Pixel p = PixelOf(c);
  for (int y = f.Top; y < f.Bottom; ++y) std::fill(ScanLine(y) + f.Left, ScanLine(y) + f.Right, p);
}

TColor Bitmap::EffectiveTransparentColor() const {
  if (TransparentColor) return *TransparentColor;
  return Empty() ? clBlack : GetColor(0, height_ - 1);
}

namespace {

// How one source pixel lands on the destination.
struct Painter {
  bool keyed;
  Pixel key;  // colour bits only
  bool blend;

  explicit Painter(const Bitmap& src)
      : keyed(src.Transparent), key(PixelOf(src.EffectiveTransparentColor()) & 0xFFFFFF),
        blend(src.AlphaFormat == TAlphaFormat::afDefined) {}

  void operator()(Pixel& d, Pixel s) const {
    // Alpha is left out of the comparison, so a pixel of the key colour is skipped whatever its
    // alpha.
    if (keyed && (s & 0xFFFFFF) == key) return;
    if (!blend) { d = s | 0xFF000000u; return; }
    BlendPixel(d, s);
  }
};

}  // namespace

void Bitmap::Draw(int x, int y, const Bitmap& src) {
  if (&src == this) return;
  TRect dst = IntersectRect(Bounds(x, y, src.Width(), src.Height()), ClipRect());
  Painter paint(src);
  for (int dy = dst.Top; dy < dst.Bottom; ++dy) {
    // For x = -3 the clipped dst.Left is 0, so reading starts at source column 3.
    const Pixel* s = src.ScanLine(dy - y) + (dst.Left - x);
    Pixel* d = ScanLine(dy) + dst.Left;
    for (int i = 0; i < dst.Width(); ++i) paint(d[i], s[i]);
  }
}

void Bitmap::StretchDraw(const TRect& dest, const Bitmap& src) {
  if (&src == this || src.Empty() || dest.IsEmpty()) return;
  TRect clip = IntersectRect(dest, ClipRect());
  if (clip.IsEmpty()) return;
  const int64_t dw = dest.Width(), dh = dest.Height();
  std::vector<int> columns(size_t(clip.Width()));
  // The column map is the same for each row, so it is worked out once. Stretching 2 source pixels
  // over 4 gives columns 0, 0, 1, 1.
  for (int dx = clip.Left; dx < clip.Right; ++dx)
    columns[size_t(dx - clip.Left)] = int(int64_t(dx - dest.Left) * src.Width() / dw);
  Painter paint(src);
  for (int dy = clip.Top; dy < clip.Bottom; ++dy) {
    const int sy = int(int64_t(dy - dest.Top) * src.Height() / dh);
    const Pixel* s = src.ScanLine(sy);
    Pixel* d = ScanLine(dy) + clip.Left;
    for (size_t i = 0; i < columns.size(); ++i) paint(d[i], s[columns[i]]);
  }
}

}  // namespace gdi
