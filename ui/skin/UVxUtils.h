#pragma once
// Small drawing routines the skin controls and the skinned form share: the
// font spec of skin files, centred captions, menu-group captions, regions from
// a colour key, solid fills and the alpha blend of 32-bit pictures.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gdi/Canvas.h"
#include "platform/gdi/Region.h"

namespace ui {

// "name|colour|size|charset|style": colour decimal or "$"-hex ($BBGGRR),
// size in points kept in one byte (larger values wrap), style letters B, I, U
// anywhere in the rest. On any error the font becomes the fallback (Arial
// Black, white, 18 pt, charset 255, no style) and the result is false.
bool ParseFontSpec(std::string_view spec, gdi::TFont& font);

// Draws the text once, centred in the canvas's picture with the canvas's font
// and brush. The centring subtracts unsigned: text wider or taller than the
// picture lands far outside it and is not seen.
void DrawCenteredText(gdi::TCanvas& canvas, std::string_view text);

// "%0" .. "%9": that entry of the translated menu titles; anything else as it is.
std::string ExpandGroupCaption(std::string_view caption);

// The pixels whose colour differs from key, as runs per row; inverted, the
// key-coloured pixels. No region (nullopt) for a bitmap without rows, and,
// not inverted, for one without a pixel that differs. BitmapToRegion first
// marks the bitmap 32-bit; RegionFromColorKey leaves it as it is.
std::optional<gdi::Region> BitmapToRegion(gdi::Bitmap& bmp, gdi::TColor key, bool invert);
std::optional<gdi::Region> RegionFromColorKey(const gdi::Bitmap& bmp, gdi::TColor key, bool invert);

// Solid fill of the whole bitmap; nothing for null.
void FillBitmap(gdi::Bitmap* bmp, gdi::TColor color);
// Both become 32-bit; over the overlapping width and height each target
// pixel's alpha := the mask pixel's blue byte.
void CopyMaskToAlpha(gdi::Bitmap& mask, gdi::Bitmap& target);
// The pixel bytes (B, G, R, A, rows top to bottom), width and height of a
// 32-bit bitmap; null, 0, 0 for none.
uint8_t* GetDibSectionBits(gdi::Bitmap* bmp, int& width, int& height);

// Mode 0: every byte (alpha too) of the source rectangle laid onto the target
// at (x, y) as d := clamp(floor((d * 256 + (s - d) * alpha) / 256) + brightness).
// Nothing unless both are 32-bit and the rectangle is not empty; the
// rectangle is clipped to both pictures.
void BlendDC(const gdi::Bitmap* source, gdi::Bitmap* target, const gdi::TRect& sourceRect, int brightness,
             uint8_t alpha, int mode, int x, int y);

}  // namespace ui
