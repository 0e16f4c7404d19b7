#pragma once
// Forms, frames and the application object that owns the forms.
#include "platform/vcl/Controls.h"

namespace vcl {

class TCustomForm : public TCaptionControl {
public:
  explicit TCustomForm(TComponent* owner) : TCaptionControl(owner) {}
};

class TForm : public TCustomForm {
public:
  explicit TForm(TComponent* owner) : TCustomForm(owner) {}
};

// A reusable group of controls placed on forms; it owns its controls.
class TFrame : public TControl {
public:
  explicit TFrame(TComponent* owner) : TControl(owner) {}
};

// Owns the program's forms (and data modules); "every form of the
// application" means its components, in creation order.
class TApplication : public TComponent {
public:
  TApplication() : TComponent(nullptr) {}
};

TApplication& Application();

}  // namespace vcl
