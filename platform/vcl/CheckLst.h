/*
 * Adds a check flag per item index to the list box, stored apart from the items.
 */
#pragma once
#include "platform/vcl/StdCtrls.h"

namespace vcl {

// A list box whose items have check boxes.
class TCheckListBox : public TCustomListBox {
public:
  using TCustomListBox::TCustomListBox;
  // A negative index becomes a huge size_t and reads as unchecked, as does an index without a
  // stored flag.
  bool Checked(int index) const { return size_t(index) < checked_.size() && checked_[size_t(index)]; }
  void SetChecked(int index, bool on) {
    if (index < 0 || index >= Items().Count()) return;
    if (checked_.size() < size_t(Items().Count())) checked_.resize(size_t(Items().Count()));
    checked_[size_t(index)] = on;
  }

private:
  std::vector<bool> checked_;
};

}  // namespace vcl
