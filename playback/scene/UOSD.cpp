/*
 * Composes the banner in a bitmap and uploads it as a texture while it is visible. SetColors
 * repaints the stored gradient and then calls DrawInfo, which redraws the whole picture from the
 * background up. SetVisible, Animate and DeviceReset carry the result through transitions and
 * device losses. Since the bitmap persists, the banner can be drawn while hidden and uploaded
 * later.
 */
#include "playback/scene/UOSD.h"

#include <cmath>

#include "platform/rtl/Clock.h"
#include "platform/rtl/Strings.h"
#include "playback/scene/OverlayUpload.h"

namespace playback {

namespace {

TOSD* osdInstance = nullptr;

// Bytes of the last UTF-8 character of a non-empty text.
size_t LastCharLength(const std::string& text) {
  // Steps back over continuation bytes, whose top bits are 10: for the bytes 61 C3 A9 it passes
  // A9, stops at C3 and returns 2. The size test ends the walk in malformed text.
  size_t n = 1;
  while (n < text.size() && (uint8_t(text[text.size() - n]) & 0xC0) == 0x80) ++n;
  return n;
}

}  // namespace

TOSD* GetOSD() {
  if (!osdInstance) osdInstance = new TOSD;
  return osdInstance;
}

void FillGradient(gdi::Bitmap& bitmap, const gdi::TRect& r, gdi::TColor start, gdi::TColor end) {
  const int h = r.Height();
  if (h <= 0) return;
  // Rows run to h - 1, so the end colour is approached but not computed exactly. From 68 to 35
  // over 100 rows, row 50 is 68 - 16.5 = 51.5, rounded to 52.
  const auto channel = [h](int s, int e, int y) { return uint8_t(std::nearbyint(s + double(y) * (e - s) / h)); };
  for (int y = 0; y < h; ++y) {
    const gdi::TColor c = gdi::RGB(channel(gdi::GetRValue(start), gdi::GetRValue(end), y),
                                   channel(gdi::GetGValue(start), gdi::GetGValue(end), y),
                                   channel(gdi::GetBValue(start), gdi::GetBValue(end), y));
    bitmap.FillRect({r.Left, r.Top + y, r.Right, r.Top + y + 1}, c);
  }
}

// The canvas must already have its final font. The result is empty when not even the first
// character fits.
std::string ShortenText(const gdi::TCanvas& canvas, const std::string& text, int limit) {
  std::string s = text;
  while (!s.empty() && canvas.TextWidth(s) > limit) s.resize(s.size() - LastCharLength(s));
  return s;
}

TOSD::TOSD(TD3DScene* scene, std::string fontName) : scene_(scene), fontName_(std::move(fontName)) {
  bitmap_.SetSize(Width, Height);
  bitmap_.PixelFormat = gdi::TPixelFormat::pf24bit;
  background_.SetSize(Width, Height);
  background_.PixelFormat = gdi::TPixelFormat::pf24bit;
  Quad = {-1, -0.55f, 1, -1};
  SetColors(colors_);
}

TOSD::~TOSD() {
  if (osdInstance == this) osdInstance = nullptr;
}

void TOSD::SetColors(const TOSDColors& colors) {
  colors_ = colors;
  Alpha = colors.Alpha;
  FillGradient(background_, background_.ClipRect(), colors.StartColor, colors.EndColor);
  // Redrawing with empty texts also wipes the current content, so a colour change needs a new
  // DrawInfo after it.
  DrawInfo(-1, "", false, gdi::DEFAULT_CHARSET, "", "", "");
}

void TOSD::DrawInfo(int32_t number, const std::string& firstLine, bool marker, int charset,
                    const std::string& fourthLine, const std::string& thirdLine, const std::string& title) {
  gdi::TCanvas canvas(bitmap_);
  canvas.Lock();
  const int w = bitmap_.Width(), h = bitmap_.Height();
  if (colors_.Gradient)
    bitmap_.Draw(0, 0, background_);
  else
    bitmap_.Fill(plainColor_);
  bitmap_.FillRect({w - 140, 10, w - 138, h - 10}, colors_.FontColor);

  canvas.Brush.Style = gdi::TBrushStyle::bsClear;
  canvas.Font.Name = fontName_;
  canvas.Font.Color = colors_.FontColor;
  canvas.Font.Style = gdi::fsBold;
  canvas.Font.Charset = charset;
  const auto text = [&](int size, int x, int y, const std::string& s, int limit) {
    // The size is set first because ShortenText measures in the current font.
    canvas.Font.SetSize(size);
    canvas.TextOut(x, y, ShortenText(canvas, s, limit));
  };

  int x0 = 10, limit = WideLimit;
  if (number != -1) {
    bitmap_.FillRect({140, 10, 142, h - 10}, colors_.FontColor);
    canvas.Font.SetSize(30);
    const std::string digits = ShortenText(canvas, std::to_string(number), NumberLimit);
    const gdi::TSize size = canvas.TextExtent(digits);
    canvas.TextOut((130 - size.cx) / 2, (h - size.cy) / 2, digits);
    // With a number the title starts at 150 and may reach 550; without one it starts at 18 and may
    // reach 568. Both end left of the divider at 580.
    x0 = 142;
    limit = NarrowLimit;
  }
  text(16, x0 + 8, 25, title, limit);
  text(10, x0 + 10, 10, firstLine, limit);
  text(10, x0 + 10, 50, thirdLine, limit);
  text(10, x0 + 10, 70, fourthLine, limit);
  text(10, w - 130, 10, rtl::FormatDateTime("dd.mm.yy hh:nn", rtl::Clock().Now()), 130 - 10);
  if (marker) {
    canvas.Font.SetSize(10);
    const int after = canvas.TextWidth(firstLine);
    text(5, x0 + 10 + after, 10, "*", limit);
  }
  canvas.Unlock();
  if (visible_) Upload();
}

void TOSD::SetVisible(bool on) {
  if (on == visible_) return;
  visible_ = on;
  // The transition first: a finished hide seen by the render thread between
  // the two would release the texture just uploaded.
  StartTransition(on ? tkShow : tkHide, 0.05f);
  Upload();
}

void TOSD::Animate() {
  TTexture::Animate();
  if (TransitionKind == tkHide && Progress >= 1.0f) ReleaseTexture();
}

void TOSD::DeviceReset() {
  TTexture::DeviceReset();
  if (visible_) Upload();
}

void TOSD::Upload() { UploadOverlay(*this, OverlayScene(scene_), bitmap_); }

}  // namespace playback
