/*
 * Measures and draws text from a table of glyph rectangles in one bitmap. Both paths decode the
 * UTF-8 text and look up each character by a linear search, skipping those without a glyph. The
 * font owns its table, and Assign makes a separate copy of it.
 */
#include "ui/skin/UVxBitmapFont.h"

#include "platform/gdi/Font.h"

namespace ui {

void TBitmapFont::SetGlyphs(std::vector<TBitmapGlyph> glyphs, gdi::Bitmap bitmap) {
  data_ = std::make_unique<TBitmapFontData>();
  data_->Glyphs = std::move(glyphs);
  data_->Bitmap = std::move(bitmap);
}

void TBitmapFont::Assign(const TBitmapFont& other) {
  if (&other == this) return;
  if (!other.data_) {
    data_.reset();
    return;
  }
  data_ = std::make_unique<TBitmapFontData>(*other.data_);
}

const TBitmapGlyph* TBitmapFont::Find(char32_t c) const {
  if (!data_) return nullptr;
  for (const TBitmapGlyph& g : data_->Glyphs)
    if (char32_t(g.Char) == c) return &g;
  return nullptr;
}

gdi::TSize TBitmapFont::TextExtent(std::string_view utf8) const {
  gdi::TSize size;
  for (char32_t c : gdi::DecodeUtf8(utf8))
    if (const TBitmapGlyph* g = Find(c)) {
      size.cx += g->Source.Width();
      size.cy += g->Source.Height();
    }
  return size;
}

void TBitmapFont::TextOut(gdi::TCanvas& canvas, int x, std::string_view utf8, int y) const {
  if (!data_) return;
  gdi::Bitmap& target = canvas.Target();
  for (char32_t c : gdi::DecodeUtf8(utf8)) {
    const TBitmapGlyph* g = Find(c);
    if (!g) continue;
    // A rectangle reaching past the font bitmap copies only what is there.
    const gdi::TRect src = gdi::IntersectRect(g->Source, data_->Bitmap.ClipRect());
    // Target positions are taken from the uncut rectangle, so a glyph cut at its left keeps its
    // place. With Source.Left at -2, the first copied column 0 lands at x + 2.
    for (int row = src.Top; row < src.Bottom; ++row)
      for (int col = src.Left; col < src.Right; ++col)
        target.SetPixel(x + col - g->Source.Left, y + row - g->Source.Top, data_->Bitmap.GetPixel(col, row));
    x += g->Source.Width();
  }
}

}  // namespace ui
