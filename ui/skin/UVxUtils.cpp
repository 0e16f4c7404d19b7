/*
 * Helpers that turn skin pictures and text into something a window can draw. Text specs become a
 * font or caption, a picture plus a colour key becomes a region, and the pixel routines edit
 * 32-bit pictures in place. The routines keep no state between calls. Both public region functions
 * go through one helper and differ only in whether they change the bitmap's pixel format first.
 * Bad input ends in a fallback font, an empty optional, a null pointer or an untouched target.
 */
#include "ui/skin/UVxUtils.h"

#include <algorithm>
#include <vector>

#include "core/uLangConst.h"
#include "platform/rtl/Strings.h"

namespace ui {

namespace {

void SetSkinFallbackFont(gdi::TFont& font) {
  font.Name = "Arial Black";
  font.Color = gdi::clWhite;
  font.SetSize(18);
  font.Charset = 255;
  font.Style = 0;
}

// FromColorKey yields the pixels that differ from the key, so XOR with the whole picture rectangle
// leaves the key-coloured ones. The inverted result is returned even when empty, unlike the plain
// one.
std::optional<gdi::Region> SkinKeyRegion(const gdi::Bitmap& bmp, gdi::TColor key, bool invert) {
  if (bmp.Height() <= 0 || bmp.Width() <= 0) return std::nullopt;
  gdi::Region r = gdi::Region::FromColorKey(bmp, key);
  if (invert) return gdi::Region::Combine(r, gdi::Region(bmp.ClipRect()), gdi::TCombineMode::RGN_XOR);
  // The first run creates the region: a picture all of the key has none.
  if (r.Empty()) return std::nullopt;
  return r;
}

}  // namespace

bool ParseFontSpec(std::string_view spec, gdi::TFont& font) {
  std::string_view fields[4];
  std::string_view rest = spec;
  // Each of the four fields must end in a bar, so "Arial|0|8|0" fails at the fourth, while
  // "Arial|0|8|0|" passes with no style.
  for (auto& f : fields) {
    const size_t bar = rest.find('|');
    if (bar == std::string_view::npos) {
      SetSkinFallbackFont(font);
      return false;
    }
    f = rest.substr(0, bar);
    rest.remove_prefix(bar + 1);
  }
  int32_t color = 0, size = 0, charset = 0;
  if (!rtl::TryStrToInt(fields[1], color) || !rtl::TryStrToInt(fields[2], size) ||
      !rtl::TryStrToInt(fields[3], charset)) {
    SetSkinFallbackFont(font);
    return false;
  }
  // Reached only when all three numbers parsed, so the font never mixes spec values with fallback
  // ones. A size of 300 is stored as 300 - 256 = 44.
  font.Name = std::string(fields[0]);
  font.Color = gdi::TColor(color);
  font.SetSize(uint8_t(size));
  font.Charset = charset;
  font.Style = 0;
  for (char c : rest) {
    if (c == 'b' || c == 'B') font.Style |= gdi::fsBold;
    if (c == 'i' || c == 'I') font.Style |= gdi::fsItalic;
    if (c == 'u' || c == 'U') font.Style |= gdi::fsUnderline;
  }
  return true;
}

void DrawCenteredText(gdi::TCanvas& canvas, std::string_view text) {
  const gdi::Bitmap& bmp = canvas.Target();
  const gdi::TSize extent = canvas.TextExtent(text);
  // Text 20 pixels too wide gives 4294967276 / 2 = 2147483638, which still fits an int and is
  // caught by the range check below.
  const int x = int(uint32_t(bmp.Width() - extent.cx) / 2);
  const int y = int(uint32_t(bmp.Height() - extent.cy) / 2);
  // Text placed past the picture (the unsigned wrap) draws nothing anyway;
  // skipping it keeps the pen from running past the int range.
  if (x >= bmp.Width() || y >= bmp.Height() || x < 0 || y < 0) return;
  canvas.TextOut(x, y, text);
}

std::string ExpandGroupCaption(std::string_view caption) {
  // The length test matters because all_of is true for an empty range, which would let a lone "%"
  // through. "%12" passes the digit test but fails the range test, so it comes back unchanged.
  if (caption.size() >= 2 && caption[0] == '%' &&
      std::all_of(caption.begin() + 1, caption.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    int32_t index = 0;
    if (rtl::TryStrToInt(caption.substr(1), index) && index >= 0 && index <= 9)
      return core::MenuTexts()[size_t(index)];
  }
  return std::string(caption);
}

std::optional<gdi::Region> BitmapToRegion(gdi::Bitmap& bmp, gdi::TColor key, bool invert) {
  bmp.PixelFormat = gdi::TPixelFormat::pf32bit;
  return SkinKeyRegion(bmp, key, invert);
}

std::optional<gdi::Region> RegionFromColorKey(const gdi::Bitmap& bmp, gdi::TColor key, bool invert) {
  return SkinKeyRegion(bmp, key, invert);
}

void FillBitmap(gdi::Bitmap* bmp, gdi::TColor color) {
  if (bmp) bmp->Fill(color);
}

void CopyMaskToAlpha(gdi::Bitmap& mask, gdi::Bitmap& target) {
  mask.PixelFormat = gdi::TPixelFormat::pf32bit;
  target.PixelFormat = gdi::TPixelFormat::pf32bit;
  const int w = std::min(mask.Width(), target.Width());
  const int h = std::min(mask.Height(), target.Height());
  for (int y = 0; y < h; ++y) {
    const gdi::Pixel* m = mask.ScanLine(y);
    gdi::Pixel* t = target.ScanLine(y);
    // Only the top byte changes: target 0x00112233 with mask blue 0x80 becomes 0x80112233.
    for (int x = 0; x < w; ++x) t[x] = (t[x] & 0x00FFFFFFu) | (m[x] & 0xFFu) << 24;
  }
}

uint8_t* GetDibSectionBits(gdi::Bitmap* bmp, int& width, int& height) {
  if (!bmp || bmp->Empty() || bmp->PixelFormat != gdi::TPixelFormat::pf32bit) {
    width = height = 0;
    return nullptr;
  }
  width = bmp->Width();
  height = bmp->Height();
  return bmp->Bits();
}

void BlendDC(const gdi::Bitmap* source, gdi::Bitmap* target, const gdi::TRect& sourceRect, int brightness,
             uint8_t alpha, int mode, int x, int y) {
  if (mode != 0 || !source || !target || source->Empty() || target->Empty()) return;
  if (source->PixelFormat != gdi::TPixelFormat::pf32bit || target->PixelFormat != gdi::TPixelFormat::pf32bit)
    return;
  // Clipped to both pictures, so a rectangle the caller got wrong cannot
  // reach past either.
  gdi::TRect r = gdi::IntersectRect(sourceRect, source->ClipRect());
  if (r.IsEmpty()) return;
  // The offset comes from the unclipped rectangle, so clipping does not shift the picture: with
  // Left -5 and x 10, source column 0 lands at target column 15.
  const int dx = x - sourceRect.Left, dy = y - sourceRect.Top;
  // The target's bounds are moved into source coordinates here, so one rectangle serves both
  // pictures in the loop.
  r = gdi::IntersectRect(r, gdi::Rect(-dx, -dy, target->Width() - dx, target->Height() - dy));
  if (r.IsEmpty()) return;
  const int a = alpha;
  const size_t bytes = size_t(r.Width()) * 4;
  for (int row = r.Top; row < r.Bottom; ++row) {
    const uint8_t* s = reinterpret_cast<const uint8_t*>(source->ScanLine(row) + r.Left);
    uint8_t* d = reinterpret_cast<uint8_t*>(target->ScanLine(row + dy) + r.Left + dx);
    for (size_t i = 0; i < bytes; ++i) {
      // Dividing by 256 means alpha 255 stops just short of the source: s 255 over d 0 gives 254
      // before brightness.
      const int v = (d[i] * 256 + (s[i] - d[i]) * a) / 256 + brightness;
      d[i] = uint8_t(std::clamp(v, 0, 255));
    }
  }
}

}  // namespace ui
