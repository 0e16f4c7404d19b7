#pragma once
// The shell every control that paints itself grows from: a windowed control
// (it can take the focus and hold others) with bounds and a resize event, an
// invalid mark with painting onto a gdi canvas of the client area, mouse
// down/move/up and double-click with button and shift state, and the cursor
// shown over it. A subclass overrides the Do* hooks and calls the base first,
// so the owner's handler runs before the control's own behaviour.
#include "platform/vcl/forms/Controls.h"

namespace vcl {

class TCustomControl : public TWinControl {
public:
  explicit TCustomControl(TComponent* owner) : TWinControl(owner) {}
};

}  // namespace vcl
