#pragma once
// Controls: components with a place on a form. Painting, input and layout
// grow here; for now a control has its bounds, visibility and hint.
#include <string>

#include "platform/vcl/Component.h"

namespace vcl {

class TControl : public TComponent {
public:
  explicit TControl(TComponent* owner) : TComponent(owner) { PublishString("Hint", Hint); }
  std::string Hint;
  bool Visible = true;
  bool Enabled = true;
  int Left = 0, Top = 0, Width = 0, Height = 0;
};

// A control that shows a caption (labels, buttons, panels, group boxes ...).
class TCaptionControl : public TControl {
public:
  explicit TCaptionControl(TComponent* owner) : TControl(owner) { PublishString("Caption", Caption); }
  std::string Caption;
};

}  // namespace vcl
