#pragma once
// Menus: items are components owned by the form; a caption of "-" makes a separator.
#include "platform/vcl/Component.h"

namespace vcl {

class TMenuItem : public TComponent {
public:
  explicit TMenuItem(TComponent* owner) : TComponent(owner) {
    PublishString("Caption", Caption);
    PublishString("Hint", Hint);
  }
  std::string Caption;
  std::string Hint;
  bool IsLine() const { return Caption == "-"; }
};

}  // namespace vcl
