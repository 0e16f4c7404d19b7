/*
 * Keeps a position within its range and paints the share reached as a row of blocks.
 */
#include "platform/vcl/controls/ProgressBar.h"

#include <algorithm>

namespace vcl {

void TProgressBar::SetPosition(int position) {
  // The upper bound is at least Min because std::clamp needs ordered bounds.
  position = std::clamp(position, Min, std::max(Min, Max));
  if (position == Position) return;
  Position = position;
  Invalidate();
}

void TProgressBar::SetRange(int min, int max) {
  Min = min;
  Max = max;
  Position = std::clamp(Position, Min, std::max(Min, Max));
  Invalidate();
}

void TProgressBar::Paint(gdi::TCanvas& canvas) {
  gdi::Bitmap& bmp = canvas.Target();
  const gdi::TRect inner = DrawEdge(bmp, ClientRect(), TEdge::SunkenOuter);
  bmp.FillRect(inner, clBtnFace);
  const int range = Max - Min;
  if (range <= 0 || inner.IsEmpty()) return;
  // The product is 64-bit because width times position can exceed an int. Range 0 to 200, position
  // 50 and 100 usable pixels give 25.
  const int fill = int(int64_t(inner.Width() - 2) * (std::clamp(Position, Min, Max) - Min) / range);
  // Blocks two-thirds of the height wide, two pixels apart.
  const int block = std::max(2, (inner.Height() - 2) * 2 / 3);
  for (int x = 0; x < fill; x += block + 2)
    bmp.FillRect(gdi::Rect(inner.Left + 1 + x, inner.Top + 1, inner.Left + 1 + std::min(fill, x + block), inner.Bottom - 1),
                 clHighlight);
}

}  // namespace vcl
