#pragma once
// Static text. A click or the caption's access key moves the focus to
// FocusControl.
#include "platform/vcl/forms/Controls.h"

namespace vcl {

class TLabel : public TGraphicControl {
public:
  explicit TLabel(TComponent* owner);
  THAlign Alignment = THAlign::Left;
  TVAlign Layout = TVAlign::Top;
  bool AutoSize = true;  // the size follows the caption
  bool WordWrap = false;
  bool Transparent = false;  // leave the parent's pixels under the text
  bool ShowAccelChar = true;
  TWinControl* FocusControl = nullptr;

  void Click() override;
  void AdjustSize();

protected:
  void Paint(gdi::TCanvas& canvas) override;
  void StringPropertyChanged(std::string_view name) override;
};

}  // namespace vcl
