#pragma once
// A 32-bit bitmap in memory: rows top to bottom, each pixel the bytes B, G, R, A
// (see Pixel in Graphics.h), Stride() bytes per row. Drawing onto it honours the
// source's colour-key transparency and, for sources with a defined alpha
// channel, blends by alpha.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/gdi/Graphics.h"

namespace gdi {

// What the pixels came from; storage is 32 bits per pixel either way.
enum class TPixelFormat { pf24bit, pf32bit };
// afIgnored: the alpha bytes mean nothing (drawing copies colours);
// afDefined: straight (not premultiplied) alpha, used when drawing.
enum class TAlphaFormat { afIgnored, afDefined };

class Bitmap {
public:
  // Sizes beyond these are refused, so a picture header cannot ask for absurd
  // memory (32 Mpixel = 128 MiB, well above any skin, logo or video frame).
  static constexpr int MaxSide = 32768;
  static constexpr uint64_t MaxPixels = uint64_t(1) << 25;

  Bitmap() = default;
  Bitmap(int width, int height) { SetSize(width, height); }

  int Width() const { return width_; }
  int Height() const { return height_; }
  size_t Stride() const { return size_t(width_) * 4; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  TRect ClipRect() const { return {0, 0, width_, height_}; }

  // New size; content becomes opaque black. False (and empty) for a negative,
  // too large or too many-pixelled size.
  bool SetSize(int width, int height);

  Pixel* ScanLine(int y) { return pixels_.data() + size_t(y) * size_t(width_); }
  const Pixel* ScanLine(int y) const { return pixels_.data() + size_t(y) * size_t(width_); }
  uint8_t* Bits() { return reinterpret_cast<uint8_t*>(pixels_.data()); }
  const uint8_t* Bits() const { return reinterpret_cast<const uint8_t*>(pixels_.data()); }

  // Out-of-range reads give 0 and writes are ignored.
  Pixel GetPixel(int x, int y) const;
  void SetPixel(int x, int y, Pixel p);
  TColor GetColor(int x, int y) const { return ColorOf(GetPixel(x, y)); }
  void SetColor(int x, int y, TColor c) { SetPixel(x, y, PixelOf(c)); }

  void Fill(TColor c) { FillRect(ClipRect(), c); }
  void FillRect(const TRect& r, TColor c);  // clipped to the bitmap; opaque

  // Copies src with its top-left corner at (x, y), clipped.
  void Draw(int x, int y, const Bitmap& src);
  // Scales src over dest (each target pixel takes the source pixel
  // its top-left corner maps to, as the platform's stretch blit does), clipped to this bitmap.
  void StretchDraw(const TRect& dest, const Bitmap& src);

  TPixelFormat PixelFormat = TPixelFormat::pf32bit;
  TAlphaFormat AlphaFormat = TAlphaFormat::afIgnored;
  // With Transparent set, pixels of the transparent colour are not drawn. That
  // colour is TransparentColor when given, else the bottom-left pixel.
  bool Transparent = false;
  std::optional<TColor> TransparentColor;
  TColor EffectiveTransparentColor() const;

  bool operator==(const Bitmap& o) const { return width_ == o.width_ && height_ == o.height_ && pixels_ == o.pixels_; }

private:
  int width_ = 0, height_ = 0;
  std::vector<Pixel> pixels_;
};

}  // namespace gdi
