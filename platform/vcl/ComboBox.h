#pragma once
// Combo box: an edit or a fixed field with a list of choices.
#include "platform/vcl/ItemsControl.h"

namespace vcl {

class TCustomComboBox : public TItemsControl {
public:
  explicit TCustomComboBox(TComponent* owner) : TItemsControl(owner) { PublishString("Text", Text); }
  std::string Text;
};

class TComboBox : public TCustomComboBox {
public:
  using TCustomComboBox::TCustomComboBox;
};

}  // namespace vcl
