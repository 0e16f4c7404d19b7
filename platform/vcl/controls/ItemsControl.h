#pragma once
// A list of texts with a selected index (list boxes, combo boxes); replacing
// the items clears the selection, as the platform's list controls do.
#include "platform/rtl/Strings.h"
#include "platform/vcl/forms/CustomControl.h"

namespace vcl {

class TItemsControl : public TCustomControl {
public:
  explicit TItemsControl(TComponent* owner) : TCustomControl(owner) {
    TabStop = true;
    ClickOnMouseUp = false;  // OnClick comes with a change of selection
  }
  const rtl::TStringList& Items() const { return items_; }
  void SetItems(rtl::TStringList items) {
    items_ = std::move(items);
    itemIndex_ = -1;
    ItemsChanged();
  }
  void SetItemsCommaText(std::string_view text) {
    rtl::TStringList l;
    l.SetCommaText(text);
    SetItems(std::move(l));
  }
  void AddItem(std::string item) {
    items_.Add(std::move(item));
    ItemsChanged();
  }
  void DeleteItem(int index) {
    if (index < 0 || index >= items_.Count()) return;
    items_.Delete(index);
    if (itemIndex_ >= items_.Count() || itemIndex_ == index) itemIndex_ = -1;
    else if (itemIndex_ > index) --itemIndex_;
    ItemsChanged();
  }
  void ClearItems() { SetItems({}); }
  int ItemIndex() const { return itemIndex_; }
  // An index outside the items selects nothing (-1).
  void SetItemIndex(int index) {
    index = index >= 0 && index < items_.Count() ? index : -1;
    if (index == itemIndex_) return;
    itemIndex_ = index;
    SelectionChanged();
  }

protected:
  virtual void ItemsChanged() { Invalidate(); }
  virtual void SelectionChanged() { Invalidate(); }

private:
  rtl::TStringList items_;
  int itemIndex_ = -1;
};

}  // namespace vcl
