/*
 * Draws the shared look of the controls straight into a bitmap, building up from one-pixel lines
 * to frames, edges, button faces and scroll bars. Text takes one path: access-key marks are
 * stripped if the format asks for it, LayoutLines breaks the result into lines, and then
 * MeasureText adds up their sizes or DrawLines places them. Measuring and drawing therefore agree
 * on line breaks when given the same format and width. Right and Bottom of a rectangle lie just
 * outside it. Nothing is remembered between calls; the row helpers return a new row and leave
 * storing it to the caller.
 */
#include "platform/vcl/forms/Painting.h"

#include <algorithm>

namespace vcl {

using gdi::Bitmap;
using gdi::TColor;
using gdi::TRect;

void HLine(Bitmap& bmp, int x1, int x2, int y, TColor c) { bmp.FillRect(gdi::Rect(x1, y, x2, y + 1), c); }
void VLine(Bitmap& bmp, int x, int y1, int y2, TColor c) { bmp.FillRect(gdi::Rect(x, y1, x + 1, y2), c); }

// The top and left lines stop one pixel short, which gives the top-right and bottom-left corner
// pixels to the bottomRight colour.
void Frame3D(Bitmap& bmp, const TRect& r, TColor topLeft, TColor bottomRight) {
  if (r.IsEmpty()) return;
  HLine(bmp, r.Left, r.Right - 1, r.Top, topLeft);
  VLine(bmp, r.Left, r.Top, r.Bottom - 1, topLeft);
  HLine(bmp, r.Left, r.Right, r.Bottom - 1, bottomRight);
  VLine(bmp, r.Right - 1, r.Top, r.Bottom, bottomRight);
}

void FrameRect(Bitmap& bmp, const TRect& r, TColor c) { Frame3D(bmp, r, c, c); }

namespace {
TRect Shrink(const TRect& r, int n) { return gdi::Rect(r.Left + n, r.Top + n, r.Right - n, r.Bottom - n); }
}  // namespace

TRect DrawEdge(Bitmap& bmp, const TRect& r, TEdge edge) {
  switch (edge) {
    case TEdge::Raised:
      Frame3D(bmp, r, clBtnHighlight, cl3DDkShadow);
      Frame3D(bmp, Shrink(r, 1), cl3DLight, clBtnShadow);
      return Shrink(r, 2);
    case TEdge::Sunken:
      Frame3D(bmp, r, clBtnShadow, clBtnHighlight);
      Frame3D(bmp, Shrink(r, 1), cl3DDkShadow, cl3DLight);
      return Shrink(r, 2);
    case TEdge::Etched:
      Frame3D(bmp, r, clBtnShadow, clBtnHighlight);
      Frame3D(bmp, Shrink(r, 1), clBtnHighlight, clBtnShadow);
      return Shrink(r, 2);
    case TEdge::RaisedOuter:
      Frame3D(bmp, r, clBtnHighlight, clBtnShadow);
      return Shrink(r, 1);
    case TEdge::SunkenOuter:
      Frame3D(bmp, r, clBtnShadow, clBtnHighlight);
      return Shrink(r, 1);
  }
  return r;
}

void DrawButtonFace(Bitmap& bmp, const TRect& rIn, bool pressed, bool isDefault) {
  TRect r = rIn;
  bmp.FillRect(r, clBtnFace);
  if (isDefault) {
    FrameRect(bmp, r, gdi::clBlack);
    // The raised edge or pressed frame must start inside the black frame, or it would paint over
    // it.
    r = Shrink(r, 1);
  }
  if (pressed) {
    FrameRect(bmp, r, clBtnShadow);
  } else {
    DrawEdge(bmp, r, TEdge::Raised);
  }
}

void DrawFocusRect(Bitmap& bmp, const TRect& rIn) {
  const TRect r = gdi::IntersectRect(rIn, bmp.ClipRect());
  if (r.IsEmpty()) return;
  // Flips pixels whose coordinates add up to an even number, which makes the dots. Inverting the
  // colour bits a second time restores them, so drawing the same frame again removes it.
  auto flip = [&](int x, int y) {
    if ((x + y) % 2) return;
    bmp.SetPixel(x, y, bmp.GetPixel(x, y) ^ 0x00FFFFFFu);
  };
  for (int x = r.Left; x < r.Right; ++x) {
    flip(x, r.Top);
    // When the rectangle is one pixel high both edges are the same row, and flipping it twice
    // would cancel the dots. The test on Right below does the same for a single column.
    if (r.Bottom - 1 > r.Top) flip(x, r.Bottom - 1);
  }
  for (int y = r.Top + 1; y < r.Bottom - 1; ++y) {
    flip(r.Left, y);
    if (r.Right - 1 > r.Left) flip(r.Right - 1, y);
  }
}

void DrawCheckBox(Bitmap& bmp, int x, int y, TCheckState state, bool enabled) {
  const TRect box = gdi::Bounds(x, y, CheckSize, CheckSize);
  const TRect inner = DrawEdge(bmp, box, TEdge::Sunken);
  bmp.FillRect(inner, enabled && state != TCheckState::Grayed ? clWindow : clBtnFace);
  if (state == TCheckState::Unchecked) return;
  const TColor c = enabled ? clWindowText : clGrayText;
  // A tick: three pixels thick, down-right then up-right.
  for (int i = 0; i < 7; ++i) {
    const int px = x + 3 + i;
    // For i from 0 to 6 the top of the stroke lies at y + 5, 6, 7, 8, 7, 6, 5, so the tick turns
    // at its fourth column.
    const int py = i < 3 ? y + 5 + i : y + 9 - (i - 2);
    VLine(bmp, px, py, py + 3, c);
  }
}

void DrawRadio(Bitmap& bmp, int x, int y, bool checked, bool enabled) {
  // Rows of the 12x12 circle: left and right extent of the inside.
  static constexpr int kHalf[12] = {2, 4, 5, 5, 6, 6, 6, 6, 5, 5, 4, 2};
  for (int row = 0; row < 12; ++row) {
    const int h = kHalf[row];
    const int l = x + 6 - h, r = x + 6 + h;
    const bool top = row < 6;
    // The inside is filled first, then its end pixels are overwritten by the ring: shadow in the
    // upper six rows, highlight in the lower six. Rows 0 and 11 become ring over their whole
    // length.
    HLine(bmp, l, r, y + row, enabled ? clWindow : clBtnFace);
    bmp.SetColor(l, y + row, top ? clBtnShadow : clBtnHighlight);
    bmp.SetColor(r - 1, y + row, top ? clBtnShadow : clBtnHighlight);
    if (row == 0) HLine(bmp, l, r, y, clBtnShadow);
    if (row == 11) HLine(bmp, l, r, y + 11, clBtnHighlight);
  }
  if (checked) {
    const TColor c = enabled ? clWindowText : clGrayText;
    // A 4x2 and a 2x4 bar cross to form a 4x4 dot without its corners.
    bmp.FillRect(gdi::Bounds(x + 4, y + 5, 4, 2), c);
    bmp.FillRect(gdi::Bounds(x + 5, y + 4, 2, 4), c);
  }
}

void DrawArrow(Bitmap& bmp, const TRect& r, TArrow dir, TColor c) {
  const int cx = r.Left + r.Width() / 2, cy = r.Top + r.Height() / 2;
  // The four lines are 7, 5, 3 and 1 pixels long, from the base of the triangle to its tip.
  for (int i = 0; i < 4; ++i) {
    switch (dir) {
      case TArrow::Down: HLine(bmp, cx - 3 + i, cx + 4 - i, cy - 1 + i, c); break;
      case TArrow::Up: HLine(bmp, cx - 3 + i, cx + 4 - i, cy + 2 - i, c); break;
      case TArrow::Right: VLine(bmp, cx - 1 + i, cy - 3 + i, cy + 4 - i, c); break;
      case TArrow::Left: VLine(bmp, cx + 2 - i, cy - 3 + i, cy + 4 - i, c); break;
    }
  }
}

void DrawVScrollBar(Bitmap& bmp, const TRect& r, int position, int page, int range) {
  bmp.FillRect(r, gdi::RGB(236, 233, 216));
  // On a short bar the two arrows share the height: 20 pixels give 10 each and leave no track.
  const int arrow = std::min(ScrollBarSize, r.Height() / 2);
  const TRect up = gdi::Rect(r.Left, r.Top, r.Right, r.Top + arrow);
  const TRect down = gdi::Rect(r.Left, r.Bottom - arrow, r.Right, r.Bottom);
  for (const TRect& b : {up, down}) DrawButtonFace(bmp, b, false, false);
  DrawArrow(bmp, up, TArrow::Up, clBtnText);
  DrawArrow(bmp, down, TArrow::Down, clBtnText);
  const int track = r.Height() - 2 * arrow;
  // With everything in view there is nothing to scroll. Leaving here also guarantees that maxPos
  // is above zero for the division below.
  if (range <= page || track < 8) return;
  // A bar 132 high has a track of 100. With page 10 of range 50 the thumb is 20 high, and position
  // 20 of at most 40 puts it 80 * 20 / 40 = 40 pixels below the up arrow. The 64-bit products keep
  // large ranges from overflowing.
  const int thumb = std::max(8, int(int64_t(track) * page / range));
  const int maxPos = range - page;
  const int top = r.Top + arrow + int(int64_t(track - thumb) * std::clamp(position, 0, maxPos) / maxPos);
  DrawButtonFace(bmp, gdi::Rect(r.Left, top, r.Right, top + thumb), false, false);
}

// The result is not limited to the valid rows: the up arrow at position 0 gives -1. The track is
// split at the middle of the bar, not at the thumb.
int VScrollBarClick(const TRect& r, int y, int position, int page) {
  const int arrow = std::min(ScrollBarSize, r.Height() / 2);
  if (y < r.Top + arrow) return position - 1;
  if (y >= r.Bottom - arrow) return position + 1;
  return position + (y < r.Top + r.Height() / 2 ? -page : page);
}

int NavigateRows(uint16_t key, int current, int count, int page) {
  const int last = count - 1;
  // A page step keeps one row of the old page in view, so a page of 10 moves by 9, and it is at
  // least one row.
  page = std::max(1, page - 1);
  switch (key) {
    case 0x26: return std::max(0, current - 1);                          // up
    case 0x28: return std::min(last, current + 1);                       // down
    case 0x24: return 0;                                                 // home
    case 0x23: return last;                                              // end
    case 0x21: return std::max(0, current - page);                       // page up
    case 0x22: return std::min(last, current < 0 ? page : current + page);  // page down
    // This can't be -1, because End on an empty list already returns that.
    default: return -2;
  }
}

std::string StripAccessKeys(std::string_view caption) {
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    // Skips the mark and lets the next character through whatever it is, so a doubled mark leaves
    // one. A single mark at the very end is dropped.
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    else if (caption[i] == '&') continue;
    out += caption[i];
  }
  return out;
}

namespace {

// Byte offset (in the stripped text) of the access-key character, or npos.
size_t AccessKeyOffset(std::string_view caption) {
  // Counts the bytes StripAccessKeys would put out, so both must treat marks alike. In "Save &&
  // &Exit" the result is 7, the place of E in "Save & Exit". The first marked character wins.
  size_t out = 0;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) {
      ++i;
      if (caption[i] != '&') return out;
    }
    ++out;
  }
  return std::string::npos;
}

size_t Utf8Len(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

}  // namespace

std::vector<std::string> LayoutLines(const gdi::TFont& font, std::string_view text, int width, bool wordWrap) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The test includes the end of the text, so empty text gives one empty line and "a\n" gives "a"
  // and an empty line.
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    const std::string_view para = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!wordWrap || width <= 0 || gdi::TextExtent(font, para).cx <= width) {
      lines.emplace_back(para);
    } else {
      std::string line;
      size_t i = 0;
      while (i < para.size()) {
        size_t sp = para.find(' ', i);
        // A word takes its following space along, so it is never empty and the loop always
        // advances. Runs of spaces within a line are kept.
        const std::string_view word = para.substr(i, sp == std::string::npos ? std::string::npos : sp - i + 1);
        std::string candidate = line + std::string(word);
        std::string trimmed = candidate;
        while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
        // The width is tested without trailing spaces, so a space at the edge doesn't force a
        // break. A word too wide by itself stays whole on its own line, because an empty line is
        // never broken.
        if (!line.empty() && gdi::TextExtent(font, trimmed).cx > width) {
          while (!line.empty() && line.back() == ' ') line.pop_back();
          lines.push_back(line);
          line = std::string(word);
        } else {
          line = candidate;
        }
        i += word.size();
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      lines.push_back(line);
    }
    if (end == std::string::npos) break;
    // A carriage return and line feed together count as one break.
    if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return lines;
}

// The width is that of the widest line and the height the sum of all lines. EndEllipsis has no
// influence here.
gdi::TSize MeasureText(const gdi::TFont& font, std::string_view text, const TTextFormat& format, int width) {
  const std::string plain = format.AccessKeys ? StripAccessKeys(text) : std::string(text);
  const auto lines = LayoutLines(font, plain, width, format.WordWrap);
  gdi::TSize size{0, 0};
  for (const auto& l : lines) {
    const gdi::TSize s = gdi::TextExtent(font, l);
    size.cx = std::max(size.cx, s.cx);
    size.cy += s.cy;
  }
  return size;
}

namespace {

// The longest prefix of s that fits in width with "..." after it.
std::string Ellipsis(const gdi::TFont& font, const std::string& s, int width) {
  if (gdi::TextExtent(font, s).cx <= width) return s;
  std::string out = s;
  while (!out.empty()) {
    // Removes one whole character per round, stepping back over UTF-8 continuation bytes so that
    // none is split. If nothing fits, the dots alone remain.
    size_t cut = out.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
    if (gdi::TextExtent(font, out + "...").cx <= width) break;
  }
  return out + "...";
}

void DrawLines(Bitmap& bmp, const TRect& r, const std::vector<std::string>& lines, size_t accessLine,
               size_t accessOffset, const gdi::TFont& font, const TTextFormat& f, gdi::Pixel color, int dx, int dy) {
  const int lineHeight = gdi::TextExtent(font, "").cy;
  const int total = lineHeight * int(lines.size());
  int y = r.Top;
  // Text taller than r starts above its top, and the drawing is clipped to r.
  if (f.VAlign == TVAlign::Center) y = r.Top + (r.Height() - total) / 2;
  if (f.VAlign == TVAlign::Bottom) y = r.Bottom - total;
  for (size_t i = 0; i < lines.size(); ++i, y += lineHeight) {
    const std::string line = f.EndEllipsis ? Ellipsis(font, lines[i], r.Width()) : lines[i];
    const int w = gdi::TextExtent(font, line).cx;
    int x = r.Left;
    if (f.HAlign == THAlign::Center) x = r.Left + (r.Width() - w) / 2;
    if (f.HAlign == THAlign::Right) x = r.Right - w;
    gdi::DrawText(bmp, r, x + dx, y + dy, font, line, color);
    // Shortening may have removed the access character, so its offset is checked against the line
    // as drawn.
    if (i == accessLine && accessOffset < line.size()) {
      const int ux = x + gdi::TextExtent(font, std::string_view(line).substr(0, accessOffset)).cx;
      const size_t len = Utf8Len(static_cast<unsigned char>(line[accessOffset]));
      const int uw = gdi::TextExtent(font, std::string_view(line).substr(accessOffset, len)).cx;
      auto face = gdi::GetFontFace(font);
      const int uy = y + face->Ascent() + 1;
      const TRect u = gdi::IntersectRect(gdi::Rect(ux + dx, uy + dy, ux + uw + dx, uy + 1 + dy), r);
      if (!u.IsEmpty()) gdi::CopyRect(bmp, u, color);
    }
  }
}

}  // namespace

void DrawTextIn(Bitmap& bmp, const TRect& r, std::string_view text, const gdi::TFont& font, const TTextFormat& f,
                bool enabled) {
  const std::string plain = f.AccessKeys ? StripAccessKeys(text) : std::string(text);
  const auto lines = LayoutLines(font, plain, r.Width(), f.WordWrap);
  // Find which laid-out line holds the access key.
  size_t accessLine = std::string::npos, accessOffset = std::string::npos;
  if (f.AccessKeys) {
    size_t off = AccessKeyOffset(text), seen = 0;
    for (size_t i = 0; off != std::string::npos && i < lines.size(); ++i) {
      // Wrapping drops spaces and line breaks, so each line is searched for in the stripped text
      // instead of adding up lengths. If "Open the &file" wraps before "file", the key is at 9;
      // the first line covers 0 to 7, the second is found at 9, and the offset within it is 0.
      const size_t at = plain.find(lines[i], seen);
      if (at != std::string::npos && off >= at && off < at + lines[i].size()) {
        accessLine = i;
        accessOffset = off - at;
        break;
      }
      if (at != std::string::npos) seen = at + lines[i].size();
    }
  }
  if (enabled) {
    DrawLines(bmp, r, lines, accessLine, accessOffset, font, f, gdi::PixelOf(font.Color), 0, 0);
  } else {
    // The light copy, one pixel down and right, must come first so that the shadow copy covers it
    // where they overlap.
    DrawLines(bmp, r, lines, accessLine, accessOffset, font, f, gdi::PixelOf(clBtnHighlight), 1, 1);
    DrawLines(bmp, r, lines, accessLine, accessOffset, font, f, gdi::PixelOf(clBtnShadow), 0, 0);
  }
}

}  // namespace vcl

namespace vcl {

void CopyBitmap(gdi::Bitmap& dst, int x, int y, const gdi::Bitmap& src, const gdi::TRect& r) {
  const int dx = x - r.Left, dy = y - r.Top;  // source to destination shift
  const gdi::TRect srcInDst = gdi::Bounds(src.ClipRect().Left + dx, src.ClipRect().Top + dy, src.Width(), src.Height());
  // Clipping is done in destination coordinates against the requested area, dst and the shifted
  // src. With r.Left 10 and x 30 the shift is 20, so destination column 35 reads source column 15.
  const gdi::TRect d =
      gdi::IntersectRect(gdi::IntersectRect(gdi::Bounds(x, y, r.Width(), r.Height()), dst.ClipRect()), srcInDst);
  if (d.IsEmpty()) return;
  for (int row = d.Top; row < d.Bottom; ++row) {
    const gdi::Pixel* from = src.ScanLine(row - dy) + (d.Left - dx);
    std::copy(from, from + d.Width(), dst.ScanLine(row) + d.Left);
  }
}

gdi::TRect UnionRect(const gdi::TRect& a, const gdi::TRect& b) {
  // Without these tests an empty rectangle at the origin would stretch the result to (0, 0).
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  return gdi::Rect(std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
                   std::max(a.Bottom, b.Bottom));
}

}  // namespace vcl
