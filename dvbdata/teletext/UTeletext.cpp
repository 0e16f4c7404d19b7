/*
 * Renders a teletext page into an off-screen bitmap and shows that bitmap stretched over the
 * control. RenderPage does the whole job in order: lay out, size the bitmap, fit the font, record
 * the click areas, draw the cells, then scale the areas and ask for a repaint. Painting and
 * resizing reuse the last bitmap, so neither lays out the page again. Mouse handling looks only at
 * the scaled areas, which therefore have to be renewed after every render and every resize.
 */
#include "dvbdata/teletext/UTeletext.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "platform/gdi/Canvas.h"

TTeletext::TTeletext(vcl::TComponent* owner) : vcl::TCustomControl(owner) {
  Width = 400;
  Height = 240;
  image_.SetSize(Width, Height);
  Font.Charset = TeletextFontCharset(language_);
  BuildTable();
  image_.Fill(gdi::clBlack);
}

// Only the tables and the font charset change here; the bitmap keeps its old characters until the
// next RenderPage.
void TTeletext::SetLanguage(TLanguage value) {
  if (value == language_) return;
  language_ = value;
  BuildTable();
  Font.Charset = TeletextFontCharset(value);
}

void TTeletext::BuildTable() {
  BuildTeletextCharset(language_, table_);
  // Converted once here, so drawing needs no conversion; a zero entry becomes an empty string, and
  // DrawCell draws no character for it.
  for (size_t i = 0; i < table_.size(); ++i)
    glyphs_[i] = table_[i] ? TeletextToUtf8(std::string(1, char(table_[i])), language_) : std::string();
}

void TTeletext::FitFont(int cellWidth, int cellHeight) {
  gdi::Bitmap scratch(1, 1);
  gdi::TCanvas canvas(scratch);
  canvas.Font = Font;
  int size = 64;
  for (int step = 32; step >= 1; step /= 2) {
    canvas.Font.SetSize(size);
    if (canvas.TextHeight("Wj") <= cellHeight && canvas.TextWidth("W") <= cellWidth)
      size += step;
    else
      size -= step;
  }
  Font.SetSize(size);
}

void TTeletext::FillBackground(const gdi::TRect& r, gdi::TColor colour) {
  if (!SemiTransparent) {
    image_.FillRect(r, colour);
    return;
  }
  // 2 x 2 dither: the key colour on one diagonal lets the video show through.
  const gdi::TColor corner = colour == gdi::clBlack ? gdi::clBlack : ColorKey;
  // SetColor works on single pixels, so the rectangle is cut to the bitmap first.
  const gdi::TRect c = gdi::IntersectRect(r, image_.ClipRect());
  for (int y = c.Top; y < c.Bottom; ++y)
    for (int x = c.Left; x < c.Right; ++x) {
      // Even x with even y always gets the key colour. Odd x with odd y does too, except on black,
      // so black lets a quarter of the pixels through and other colours half.
      const bool keyCell = (x & 1) == (y & 1);
      image_.SetColor(x, y, keyCell ? (x & 1 ? corner : ColorKey) : colour);
    }
}

void TTeletext::DrawCell(const TTeletextCell& cell, int x, int y, int cellW, int cellH) {
  const gdi::TColor bg = Transparent ? BackColor : Palette[cell.Bg];
  const gdi::TColor fg = Palette[cell.Fg];
  // The layout holds no cells for the row under a double-height one, so its background is painted
  // from here.
  FillBackground(gdi::Bounds(x, y, cell.DoubleWidth ? 2 * cellW : cellW, cell.DoubleHeightRow ? 2 * cellH : cellH), bg);
  if (cell.Code == 0x20) return;
  const int w = cell.DoubleWidth ? 2 * cellW : cellW;
  const int h = cell.DoubleHeight ? 2 * cellH : cellH;
  // The added 1 makes the first two bands the taller ones and the last takes what is left: h = 20
  // gives v = 7 and bands of 7, 7 and 6.
  const int u = w / 2 + 1, v = h / 3 + 1;
  if (cell.Mosaic()) {
    const int bands[3][3] = {{y, y + v, 0}, {y + v, y + 2 * v, 2}, {y + 2 * v, y + h, 4}};
    for (const auto& band : bands) {
      const bool left = cell.Code >> band[2] & 1;
      // Bit 5 marks the code as a mosaic, so the right-hand blocks use bits 1, 3 and 6.
      const bool right = cell.Code >> (band[2] == 4 ? 6 : band[2] + 1) & 1;
      if (left && right) image_.FillRect(gdi::Rect(x, band[0], x + w, band[1]), fg);
      else if (left) image_.FillRect(gdi::Rect(x, band[0], x + w - u, band[1]), fg);
      else if (right) image_.FillRect(gdi::Rect(x + u, band[0], x + w, band[1]), fg);
    }
    return;
  }
  if (cell.Code == 0x7F) {
    image_.FillRect(gdi::Rect(x, y + v, x + w - u / 2, y + h - v / 2), fg);
    return;
  }
  const std::string& text = glyphs_[size_t(cell.Code - 0x20)];
  if (text.empty()) return;
  if (cell.DoubleHeight || cell.DoubleWidth) {
    // Drawn at normal size and then stretched. Making bg transparent leaves the background already
    // painted, including its dither, in place.
    gdi::Bitmap glyph(cellW, cellH);
    glyph.Fill(bg);
    gdi::TCanvas gc(glyph);
    gc.Font = Font;
    gc.Font.Color = fg;
    gc.Brush.Style = gdi::TBrushStyle::bsClear;
    gc.TextOut(0, 0, text);
    glyph.Transparent = true;
    glyph.TransparentColor = bg;
    image_.StretchDraw(gdi::Rect(x, y, x + w, y + h), glyph);
    return;
  }
  gdi::TCanvas canvas(image_);
  canvas.Font = Font;
  canvas.Font.Color = fg;
  canvas.Brush.Style = gdi::TBrushStyle::bsClear;
  canvas.TextOut(x, y, text);
}

void TTeletext::RenderPage(const TChars& chars, const std::optional<std::array<int16_t, 6>>& links, bool boxedOnly) {
  const TTeletextLayout layout = LayoutTeletextPage(chars, links, boxedOnly, Transparent, TeletextID);
  image_.SetSize(std::max(Width, 1), std::max(Height, 1));
  image_.Fill(boxedOnly ? ColorKey : Transparent ? BackColor : gdi::clBlack);
  const int cellW = image_.Width() / TeletextColumns;
  const int cellH = image_.Height() / layout.Rows;
  left_ = (image_.Width() - 41 * cellW) / 2;
  top_ = (image_.Height() - layout.Rows * cellH) / 2;
  FitFont(cellW, cellH);

  areas_.clear();
  for (const auto& a : layout.Areas) {
    TClickArea area;
    area.Page = a.Page;
    area.Image = gdi::Rect(left_ + a.Col * cellW, top_ + a.Row * cellH, left_ + (a.Col + a.Cols) * cellW,
                           top_ + (a.Row + a.Rows) * cellH);
    areas_.push_back(area);
  }
  int lastRow = -1;
  for (const auto& cell : layout.Cells) {
    if (cell.Y != lastRow && lastRow >= 0) std::this_thread::yield();  // a long page leaves the thread breathing
    lastRow = cell.Y;
    // The owner hears of every cell, also those that are not drawn.
    if (OnAddChar) {
      OnAddChar(cell.X, cell.Y, cell.Fg, cell.Bg, cell.Graphics, table_[size_t(cell.Code - 0x20)]);
      if (cell.DoubleHeightRow) OnAddChar(cell.X, uint8_t(cell.Y + 1), cell.Fg, cell.Bg, false, table_[0]);
    }
    if (cell.Draw) DrawCell(cell, left_ + cell.X * cellW, top_ + cell.Y * cellH, cellW, cellH);
  }
  ScaleAreas();
  Invalidate();
  if (OnRenderFinish) OnRenderFinish();
}

void TTeletext::ScaleAreas() {
  // Keeps an empty bitmap from causing a division by zero.
  if (image_.Empty()) return;
  const double sx = double(Width) / image_.Width(), sy = double(Height) / image_.Height();
  for (auto& a : areas_)
    a.Control = gdi::Rect(int(std::lround(a.Image.Left * sx)), int(std::lround(a.Image.Top * sy)),
                          int(std::lround(a.Image.Right * sx)), int(std::lround(a.Image.Bottom * sy)));
}

int TTeletext::HitTest(int x, int y) const {
  int page = 0;
  // Edges count on both sides, so neighbouring areas share a line; the later one in the list wins
  // there.
  for (const auto& a : areas_)
    if (x >= a.Control.Left && x <= a.Control.Right && y >= a.Control.Top && y <= a.Control.Bottom) page = a.Page;
  return page;
}

void TTeletext::Paint(gdi::TCanvas& canvas) {
  canvas.Target().StretchDraw(gdi::Rect(0, 0, Width, Height), image_);
}

void TTeletext::DoResize() {
  vcl::TCustomControl::DoResize();
  ScaleAreas();
}

void TTeletext::DoMouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) {
  vcl::TCustomControl::DoMouseDown(b, s, x, y);
  if (b != vcl::TMouseButton::mbLeft || !OnPageClick) return;
  // The layout emits only pages above 0, so 0 can mean that nothing was hit.
  if (const int page = HitTest(x, y)) OnPageClick(page);
}

void TTeletext::DoMouseMove(vcl::TShiftState s, int x, int y) {
  vcl::TCustomControl::DoMouseMove(s, x, y);
  Cursor = HitTest(x, y) ? vcl::TCursor::crHandPoint : vcl::TCursor::crDefault;
}
