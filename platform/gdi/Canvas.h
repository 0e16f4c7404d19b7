#pragma once
// Text on a Bitmap, and a canvas in the manner the forms and overlays use:
// a font and a brush, FillRect, TextOut, TextRect, TextExtent, and a lock that
// serialises painting from several threads.
//
//   gdi::Bitmap bmp(200, 40);
//   gdi::TCanvas c(bmp);
//   c.Font.Name = "Tahoma"; c.Font.Height = 21; c.Font.Color = gdi::clWhite;
//   c.Brush.Style = gdi::TBrushStyle::bsClear;   // text only, no background box
//   c.TextOut(4, 2, "Hello");
#include <cstddef>
#include <mutex>
#include <string_view>

#include "platform/gdi/Bitmap.h"
#include "platform/gdi/Font.h"

namespace gdi {

struct TSize {
  int cx = 0, cy = 0;
  bool operator==(const TSize&) const = default;
};

// Width (sum of advances) and height (ascent + descent) of a line of UTF-8 text.
TSize TextExtent(const TFont& font, std::string_view utf8);

// Draws a line of UTF-8 text with the top of its cell at (x, y): glyph coverage
// scales the colour's alpha and the result is blended over the bitmap, inside
// clip only. Underline and strike-out of the font's style are drawn too.
void DrawText(Bitmap& bmp, const TRect& clip, int x, int y, const TFont& font, std::string_view utf8, Pixel color);

// Writes the colour, alpha included, into every pixel of r (clipped): no blending.
void CopyRect(Bitmap& bmp, const TRect& r, Pixel color);

enum class TBrushStyle { bsSolid, bsClear };
struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = TBrushStyle::bsSolid;
};

struct TPen {
  TColor Color = clBlack;
};

class TCanvas {
public:
  explicit TCanvas(Bitmap& bmp) : bmp_(bmp) {}
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  Bitmap& Target() { return bmp_; }

  TFont Font;
  TBrush Brush;
  TPen Pen;

  void Lock() { lock_.lock(); }
  void Unlock() { lock_.unlock(); }
  bool TryLock() { return lock_.try_lock(); }

  // Opaque brush colour over r, clipped.
  void FillRect(const TRect& r);
  // One-pixel lines in Pen.Color from the pen position; the end point itself
  // is not drawn, as on the platform. Clipped to the bitmap.
  void MoveTo(int x, int y) { penX_ = x, penY_ = y; }
  void LineTo(int x, int y);
  // Lines through the points in order (the last point drawn too).
  void Polyline(const int* xy, size_t count);
  // With a solid brush the text's cell is filled first; the text in Font.Color.
  void TextOut(int x, int y, std::string_view utf8);
  // As TextOut, with everything (the background too) kept inside r.
  void TextRect(const TRect& r, int x, int y, std::string_view utf8);
  TSize TextExtent(std::string_view utf8) const { return gdi::TextExtent(Font, utf8); }
  int TextWidth(std::string_view utf8) const { return TextExtent(utf8).cx; }
  int TextHeight(std::string_view utf8) const { return TextExtent(utf8).cy; }

private:
  Bitmap& bmp_;
  std::recursive_mutex lock_;
  int penX_ = 0, penY_ = 0;
};

}  // namespace gdi
