/*
 * Paints text, rectangles and lines into a Bitmap. TextExtent adds up the same glyph advances that
 * DrawText moves its pen by, so the background TextRect fills first fits the text's cell. Text is
 * blended by alpha, while CopyRect, FillRect and the lines overwrite pixels. FillRect and TextRect
 * take the canvas's lock themselves; MoveTo, LineTo and Polyline share the pen position and leave
 * locking to the caller.
 */
#include "platform/gdi/Canvas.h"

#include <algorithm>
#include <cstdlib>

namespace gdi {

namespace {

// Coverage 0..255 applied to the colour's own alpha.
inline Pixel WithCoverage(Pixel color, uint32_t coverage) {
  // Rounds to nearest: alpha 128 with coverage 128 gives (16384 + 127) / 255 = 64.
  const uint32_t a = (AlphaOf(color) * coverage + 127) / 255;
  return (color & 0xFFFFFFu) | a << 24;
}

void BlendRect(Bitmap& bmp, const TRect& r, Pixel color) {
  const TRect f = IntersectRect(r, bmp.ClipRect());
  for (int y = f.Top; y < f.Bottom; ++y) {
    Pixel* row = bmp.ScanLine(y);
    for (int x = f.Left; x < f.Right; ++x) BlendPixel(row[x], color);
  }
}

}  // namespace

TSize TextExtent(const TFont& font, std::string_view utf8) {
  auto face = GetFontFace(font);
  TSize size{0, face->LineHeight()};
  for (char32_t c : DecodeUtf8(utf8)) size.cx += face->Glyph(c).Advance;
  return size;
}

void DrawText(Bitmap& bmp, const TRect& clipIn, int x, int y, const TFont& font, std::string_view utf8,
              Pixel color) {
  const TRect clip = IntersectRect(clipIn, bmp.ClipRect());
  if (clip.IsEmpty() || AlphaOf(color) == 0) return;
  auto face = GetFontFace(font);
  const int baseline = y + face->Ascent();
  int pen = x;
  for (char32_t c : DecodeUtf8(utf8)) {
    const TGlyph& g = face->Glyph(c);
    // Top is measured upwards from the baseline while y grows downwards: baseline 20 and Top 15
    // put the glyph's first row at 5.
    const int gx = pen + g.Left, gy = baseline - g.Top;
    const TRect box = IntersectRect(Bounds(gx, gy, g.Width, g.Height), clip);
    for (int py = box.Top; py < box.Bottom; ++py) {
      // Offsets are taken from the unclipped gy and gx, so a glyph cut by the clip shows its right
      // part.
      const uint8_t* cov = g.Coverage.data() + size_t(py - gy) * size_t(g.Width);
      Pixel* row = bmp.ScanLine(py);
      for (int px = box.Left; px < box.Right; ++px)
        if (const uint8_t c = cov[px - gx]) BlendPixel(row[px], WithCoverage(color, c));
    }
    pen += g.Advance;
  }
  if (font.Style & (fsUnderline | fsStrikeOut)) {
    // A Height of 28 gives 2 pixels; the lower limit keeps the line visible in small fonts.
    const int thickness = std::max(1, font.Height / 14);
    if (font.Style & fsUnderline) {
      const int uy = baseline + std::max(1, face->Descent() / 3);
      BlendRect(bmp, IntersectRect(Rect(x, uy, pen, uy + thickness), clip), color);
    }
    if (font.Style & fsStrikeOut) {
      const int sy = baseline - face->Ascent() / 3;
      BlendRect(bmp, IntersectRect(Rect(x, sy, pen, sy + thickness), clip), color);
    }
  }
}

void CopyRect(Bitmap& bmp, const TRect& r, Pixel color) {
  const TRect f = IntersectRect(r, bmp.ClipRect());
  for (int y = f.Top; y < f.Bottom; ++y) std::fill(bmp.ScanLine(y) + f.Left, bmp.ScanLine(y) + f.Right, color);
}

void TCanvas::FillRect(const TRect& r) {
  std::lock_guard lock(lock_);
  bmp_.FillRect(r, Brush.Color);
}

void TCanvas::TextOut(int x, int y, std::string_view utf8) { TextRect(bmp_.ClipRect(), x, y, utf8); }

void TCanvas::TextRect(const TRect& r, int x, int y, std::string_view utf8) {
  // The mutex is recursive, so this also works for a thread that already holds Lock().
  std::lock_guard lock(lock_);
  if (Brush.Style == TBrushStyle::bsSolid) {
    const TSize size = gdi::TextExtent(Font, utf8);
    bmp_.FillRect(IntersectRect(Bounds(x, y, size.cx, size.cy), r), Brush.Color);
  }
  DrawText(bmp_, r, x, y, Font, utf8, PixelOf(Font.Color));
}

void TCanvas::LineTo(int x, int y) {
  // Bresenham from the pen position, leaving out (x, y).
  int cx = penX_, cy = penY_;
  const int dx = std::abs(x - cx), sx = cx < x ? 1 : -1;
  const int dy = -std::abs(y - cy), sy = cy < y ? 1 : -1;
  int err = dx + dy;
  const Pixel p = PixelOf(Pen.Color);
  while (cx != x || cy != y) {
    bmp_.SetPixel(cx, cy, p);
    // Both steps test the same e2, so one pass can move diagonally. From (0, 0) to (2, 1) err
    // starts at 1: the first pass draws (0, 0) and moves both ways, the second draws (1, 1) and
    // moves only x, reaching the end point.
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      cx += sx;
    }
    if (e2 <= dx) {
      err += dx;
      cy += sy;
    }
  }
  penX_ = x;
  penY_ = y;
}

// count is the number of points, so xy must hold 2 * count values.
void TCanvas::Polyline(const int* xy, size_t count) {
  if (!xy || count == 0) return;
  MoveTo(xy[0], xy[1]);
  for (size_t i = 1; i < count; ++i) LineTo(xy[2 * i], xy[2 * i + 1]);
  // LineTo leaves out its end point, so the last one is set here; a single point thus gives one
  // pixel.
  bmp_.SetPixel(penX_, penY_, PixelOf(Pen.Color));
}

}  // namespace gdi
