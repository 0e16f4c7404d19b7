/*
 * Splits hint strings at the first bar and shows a box sized to its text. ActivateHint measures
 * with the same margins (4 pixels left and right, 2 above and below) and wrap setting that Paint
 * draws with, so the two must change together.
 */
#include "platform/vcl/forms/HintWindow.h"

#include <algorithm>

namespace vcl {

std::string GetShortHint(std::string_view hint) { return std::string(hint.substr(0, hint.find('|'))); }

std::string GetLongHint(std::string_view hint) {
  const size_t bar = hint.find('|');
  return std::string(bar == std::string_view::npos ? hint : hint.substr(bar + 1));
}

void THintWindow::ActivateHint(const std::string& text, int x, int y) {
  Caption = text;
  const TTextFormat format{THAlign::Left, TVAlign::Top, false, MaxWidth > 0};
  const gdi::TSize s = MeasureText(Font, text, format, MaxWidth > 0 ? MaxWidth - 8 : 0);
  const int w = s.cx + 8, h = s.cy + 4;
  if (Parent()) {
    // The inner max keeps the range valid when the box is wider than its parent; x then becomes 0.
    x = std::clamp(x, 0, std::max(0, Parent()->Width - w));
    y = std::clamp(y, 0, std::max(0, Parent()->Height - h));
  }
  SetBounds(x, y, w, h);
  Invalidate();
  SetVisible(true);
}

void THintWindow::Paint(gdi::TCanvas& canvas) {
  gdi::Bitmap& bmp = canvas.Target();
  bmp.FillRect(ClientRect(), Color);
  FrameRect(bmp, ClientRect(), gdi::clBlack);
  DrawTextIn(bmp, gdi::Rect(4, 2, Width - 4, Height - 2), Caption, Font, {THAlign::Left, TVAlign::Top, false, MaxWidth > 0});
}

}  // namespace vcl
