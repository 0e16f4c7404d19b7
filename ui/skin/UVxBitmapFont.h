#pragma once
// A glyph-table font: each character's glyph is a rectangle of one font
// bitmap. Nothing in the program loads such a table, so labels draw with
// their GDI font; the table can be handed over whole (SetGlyphs, Assign).
#include <memory>
#include <string_view>
#include <vector>

#include "platform/gdi/Bitmap.h"
#include "platform/gdi/Canvas.h"

namespace ui {

struct TBitmapGlyph {
  char16_t Char = 0;
  gdi::TRect Source;  // the glyph's rectangle in the font bitmap
};

struct TBitmapFontData {
  std::vector<TBitmapGlyph> Glyphs;
  gdi::Bitmap Bitmap;
};

class TBitmapFont {
public:
  bool IsLoaded() const { return data_ != nullptr; }
  void SetGlyphs(std::vector<TBitmapGlyph> glyphs, gdi::Bitmap bitmap);
  // A copy of the other font's glyphs and bitmap (nothing when it has none).
  void Assign(const TBitmapFont& other);
  void Clear() { data_.reset(); }

  // Sum of the widths and sum of the heights of the characters that have a
  // glyph; characters without one add nothing.
  gdi::TSize TextExtent(std::string_view utf8) const;
  // Each glyph copied at its own size to (x, y), x advancing by its width.
  void TextOut(gdi::TCanvas& canvas, int x, std::string_view utf8, int y) const;

private:
  const TBitmapGlyph* Find(char32_t c) const;
  std::unique_ptr<TBitmapFontData> data_;
};

}  // namespace ui
