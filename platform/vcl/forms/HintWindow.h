#pragma once
// The small yellow box that shows a control's hint after the mouse rests on
// it. Hints may hold a short and a long part, "short|long": the box shows
// the short one, Application().Hint carries the long one.
#include <string>
#include <string_view>

#include "platform/vcl/forms/Controls.h"

namespace vcl {

std::string GetShortHint(std::string_view hint);
std::string GetLongHint(std::string_view hint);

class THintWindow : public TGraphicControl {
public:
  explicit THintWindow(TComponent* owner) : TGraphicControl(owner) {
    Visible = false;
    Color = clInfoBk;
    ParentFont = false;
  }
  // Wider text wraps at spaces (0: lines break only where the text breaks them).
  int MaxWidth = 300;
  // Sized to the text (one line per line break), placed at (x, y) of the parent and kept inside it.
  void ActivateHint(const std::string& text, int x, int y);
  // The mouse passes through it.
  bool HitTestPoint(int, int) const override { return false; }

protected:
  void Paint(gdi::TCanvas& canvas) override;
};

}  // namespace vcl
