#pragma once
// Shared layout of check boxes and radio buttons: the mark at one side,
// vertically centred, the caption beside it, the focus frame around the caption.
#include <algorithm>
#include <functional>

#include "platform/vcl/forms/Controls.h"

namespace vcl {

using TMarkPainter = std::function<void(gdi::Bitmap& bmp, int x, int y)>;

inline void PaintMarkAndCaption(TControl& c, gdi::Bitmap& bmp, THAlign alignment, bool focused,
                                const TMarkPainter& mark) {
  const int y = (c.Height - CheckSize) / 2;
  const bool boxRight = alignment == THAlign::Left;
  mark(bmp, boxRight ? c.Width - CheckSize : 0, y);
  const TTextFormat f{THAlign::Left, TVAlign::Center};
  const gdi::TSize size = MeasureText(c.Font, c.Caption, f);
  const int textLeft = boxRight ? 0 : CheckSize + 4;
  const gdi::TRect text = gdi::Rect(textLeft, 0, boxRight ? c.Width - CheckSize - 4 : c.Width, c.Height);
  DrawTextIn(bmp, text, c.Caption, c.Font, f, c.IsEnabled());
  if (focused) {
    const int top = (c.Height - size.cy) / 2;
    DrawFocusRect(bmp, gdi::Rect(textLeft - 1, top - 1, std::min(text.Right, textLeft + size.cx + 1),
                                 std::min(c.Height, top + size.cy + 1)));
  }
}

}  // namespace vcl
