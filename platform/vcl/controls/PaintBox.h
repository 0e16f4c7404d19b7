#pragma once
// A paint box: an area the owner paints in OnPaint, on the canvas it is handed.
#include <functional>

#include "platform/vcl/forms/Controls.h"

namespace vcl {

class TPaintBox : public TGraphicControl {
public:
  explicit TPaintBox(TComponent* owner) : TGraphicControl(owner) {
    Width = 105;
    Height = 105;
  }
  std::function<void(gdi::TCanvas& canvas)> OnPaint;

protected:
  void Paint(gdi::TCanvas& canvas) override {
    canvas.Target().FillRect(ClientRect(), Color);
    if (OnPaint) {
      PrepareCanvas(canvas);
      OnPaint(canvas);
    }
  }
};

}  // namespace vcl
