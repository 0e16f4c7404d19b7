/*
 * Draws a static two-tone edge. The style decides which of the shadow and highlight colours comes
 * first, and the shape decides where the pair goes.
 */
#pragma once
// A bevel: a lowered or raised box, frame or line.
#include "platform/vcl/forms/Controls.h"

namespace vcl {

enum class TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum class TBevelStyle { bsLowered, bsRaised };

class TBevel : public TGraphicControl {
public:
  explicit TBevel(TComponent* owner) : TGraphicControl(owner) {
    ParentColor = true;
    Width = 50;
    Height = 50;
  }
  TBevelShape Shape = TBevelShape::bsBox;
  TBevelStyle Style = TBevelStyle::bsLowered;

protected:
  void Paint(gdi::TCanvas& canvas) override {
    gdi::Bitmap& bmp = canvas.Target();
    // In the line shapes a is the upper or left line and b the one next to it, so swapping the
    // colours turns a groove into a ridge.
    const bool lowered = Style == TBevelStyle::bsLowered;
    const gdi::TColor a = lowered ? clBtnShadow : clBtnHighlight, b = lowered ? clBtnHighlight : clBtnShadow;
    switch (Shape) {
      case TBevelShape::bsBox: Frame3D(bmp, ClientRect(), a, b); break;
      case TBevelShape::bsFrame:
        // Two frames one pixel apart: at 50 by 50 the first spans 0 to 49 and the second 1 to 50.
        // The second is drawn later and wins where they cross.
        Frame3D(bmp, gdi::Rect(0, 0, Width - 1, Height - 1), a, a);
        Frame3D(bmp, gdi::Rect(1, 1, Width, Height), b, b);
        break;
      case TBevelShape::bsTopLine: HLine(bmp, 0, Width, 0, a); HLine(bmp, 0, Width, 1, b); break;
      // The last two rows inside the control, 48 and 49 at the default height.
      case TBevelShape::bsBottomLine: HLine(bmp, 0, Width, Height - 2, a); HLine(bmp, 0, Width, Height - 1, b); break;
      case TBevelShape::bsLeftLine: VLine(bmp, 0, 0, Height, a); VLine(bmp, 1, 0, Height, b); break;
      case TBevelShape::bsRightLine: VLine(bmp, Width - 2, 0, Height, a); VLine(bmp, Width - 1, 0, Height, b); break;
      case TBevelShape::bsSpacer: break;
    }
  }
};

}  // namespace vcl
