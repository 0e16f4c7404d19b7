#pragma once
// The base of the skin controls: a windowed control that draws itself from
// skin pictures. The skinned form switches UseActionList together with
// Visible, so a hidden skin control does not come back with its action.
#include "platform/gdi/Graphics.h"
#include "platform/vcl/forms/CustomControl.h"

namespace ui {

class TSkinObject : public vcl::TCustomControl {
public:
  explicit TSkinObject(vcl::TComponent* owner) : vcl::TCustomControl(owner) {}

  bool UseActionList = true;

protected:
  void ActionChanged() override;
};

// The skinned form's video panel: a plain coloured area.
class TSkinPanel : public TSkinObject {
public:
  using TSkinObject::TSkinObject;
};

}  // namespace ui
