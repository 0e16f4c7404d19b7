#pragma once
// The channel banner at the bottom of the picture: a 720 x 100 bitmap with the
// channel number, title, three lines, date and time, drawn on a gradient or
// plain blue and brought in and out with the show and hide transitions.
// All calls come from the user-interface thread; uploads take the scene lock.
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/gdi/Bitmap.h"
#include "platform/gdi/Canvas.h"
#include "playback/scene/UTextureClass.h"

namespace playback {

class TD3DScene;

struct TOSDColors {
  bool Gradient = true;
  gdi::TColor StartColor = gdi::RGB(68, 125, 176);
  gdi::TColor EndColor = gdi::RGB(35, 73, 117);
  gdi::TColor FontColor = gdi::clWhite;
  uint8_t Alpha = 230;
};

class TOSD : public TTexture {
public:
  static constexpr int Width = 720, Height = 100;
  // Longest texts in pixels: the number, the lines without and with a number.
  static constexpr int NumberLimit = 150, WideLimit = 550, NarrowLimit = 400;

  // scene: where to upload (nullptr: the process-wide scene); fontName for
  // tests that draw in the fixed test font.
  explicit TOSD(TD3DScene* scene = nullptr, std::string fontName = "Tahoma");
  ~TOSD() override;

  void SetColors(const TOSDColors& colors);
  // number -1: no number.
  void DrawInfo(int32_t number, const std::string& firstLine, bool marker, int charset, const std::string& fourthLine,
                const std::string& thirdLine, const std::string& title);
  void SetVisible(bool on);
  bool Visible() const { return visible_; }

  void UpdateQuad() override {}
  void Animate() override;
  void DeviceReset() override;

  const gdi::Bitmap& Picture() const { return bitmap_; }
  const gdi::Bitmap& Background() const { return background_; }
  const TOSDColors& Colors() const { return colors_; }

private:
  void Upload();

  gdi::Bitmap bitmap_;
  gdi::Bitmap background_;
  TOSDColors colors_;
  std::atomic<bool> visible_{false};
  gdi::TColor plainColor_ = gdi::clBlue;
  TD3DScene* scene_;
  std::string fontName_;
};

// The banner, made on the first call; the scene frees it with its texture list.
TOSD* GetOSD();

// Paints rows of r top to bottom from start to end, each channel rounded to
// the nearest integer (halves to the even one).
void FillGradient(gdi::Bitmap& bitmap, const gdi::TRect& r, gdi::TColor start, gdi::TColor end);

// Drops characters from the end of a UTF-8 text until it is at most limit
// pixels wide in the canvas's font.
std::string ShortenText(const gdi::TCanvas& canvas, const std::string& text, int limit);

}  // namespace playback
