#pragma once
// The one way the hand-built dialogs lay out a control: made and owned by the
// form, shown on its parent at the given bounds.
#include "platform/vcl/forms/Controls.h"

namespace ui {

template <class T>
T* PlaceControl(vcl::TWinControl* parent, vcl::TComponent* owner, const char* name, int left, int top, int width,
                int height) {
  T* c = owner->Create<T>();
  c->SetName(name);
  c->SetParent(parent);
  c->SetBounds(left, top, width, height);
  return c;
}

}  // namespace ui
