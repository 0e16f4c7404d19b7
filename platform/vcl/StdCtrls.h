#pragma once
// Standard controls.
#include "platform/rtl/Strings.h"
#include "platform/vcl/Controls.h"

namespace vcl {

class TLabel : public TCaptionControl {
public:
  using TCaptionControl::TCaptionControl;
};

class TButton : public TCaptionControl {
public:
  using TCaptionControl::TCaptionControl;
};

class TCheckBox : public TCaptionControl {
public:
  using TCaptionControl::TCaptionControl;
  bool Checked = false;
};

class TRadioButton : public TCaptionControl {
public:
  using TCaptionControl::TCaptionControl;
  bool Checked = false;
};

class TGroupBox : public TCaptionControl {
public:
  using TCaptionControl::TCaptionControl;
};

class TPanel : public TCaptionControl {
public:
  using TCaptionControl::TCaptionControl;
};

class TEdit : public TControl {
public:
  explicit TEdit(TComponent* owner) : TControl(owner) { PublishString("Text", Text); }
  std::string Text;
};

// A list of texts with a selected index; replacing the items clears the
// selection, as the platform's list controls do.
class TItemsControl : public TControl {
public:
  using TControl::TControl;
  const rtl::TStringList& Items() const { return items_; }
  void SetItems(rtl::TStringList items) { items_ = std::move(items); itemIndex_ = -1; }
  void SetItemsCommaText(std::string_view text) { rtl::TStringList l; l.SetCommaText(text); SetItems(std::move(l)); }
  void AddItem(std::string item) { items_.Add(std::move(item)); }
  int ItemIndex() const { return itemIndex_; }
  // An index outside the items selects nothing (-1).
  void SetItemIndex(int index) { itemIndex_ = index >= 0 && index < items_.Count() ? index : -1; }

private:
  rtl::TStringList items_;
  int itemIndex_ = -1;
};

class TCustomComboBox : public TItemsControl {
public:
  explicit TCustomComboBox(TComponent* owner) : TItemsControl(owner) { PublishString("Text", Text); }
  std::string Text;
};

class TComboBox : public TCustomComboBox {
public:
  using TCustomComboBox::TCustomComboBox;
};

class TCustomListBox : public TItemsControl {
public:
  using TItemsControl::TItemsControl;
};

class TListBox : public TCustomListBox {
public:
  using TCustomListBox::TCustomListBox;
};

}  // namespace vcl
