#pragma once
// Combo box: an editable field (csDropDown, with auto-complete from the items)
// or a fixed one (csDropDownList) with a list of choices that drops down over
// the form. Up and Down step through the items, F4 or Alt+Down opens the
// list, Enter takes the highlighted item, Escape closes the list.
#include "platform/vcl/controls/ItemsControl.h"
#include "platform/vcl/controls/TextEditing.h"

namespace vcl {

class TCustomListBox;

enum class TComboBoxStyle { csDropDown, csDropDownList };

class TCustomComboBox : public TItemsControl {
public:
  explicit TCustomComboBox(TComponent* owner);
  std::string Text;
  TComboBoxStyle Style = TComboBoxStyle::csDropDown;
  int DropDownCount = 8;
  bool AutoComplete = true;
  int MaxLength = 0;
  // OnChange: the text changed by the user (typing or picking); OnSelect: an item was picked.
  TNotifyEvent OnChange, OnSelect, OnDropDown, OnCloseUp;

  void SetText(std::string text);
  bool DroppedDown() const;
  void SetDroppedDown(bool on);
  int SelStart() const { return line_.SelStart(); }
  int SelLength() const { return line_.SelLength(); }
  std::string SelText() const { return line_.SelText(); }
  bool WantsKey(win::WORD key, TShiftState s) const override;

protected:
  void Paint(gdi::TCanvas& canvas) override;
  void DoKeyDown(win::WORD& key, TShiftState s) override;
  void DoKeyPress(char32_t& key) override;
  void DoMouseDown(TMouseButton b, TShiftState s, int x, int y) override;
  void DoExit() override;
  void SelectionChanged() override;
  void StringPropertyChanged(std::string_view name) override;
  gdi::TRect ButtonRect() const { return gdi::Rect(Width - 2 - 16, 2, Width - 2, Height - 2); }
  gdi::TRect TextRect() const { return gdi::Rect(4, 3, Width - 2 - 16 - 1, Height - 3); }

private:
  void Pick(int index);  // by the user: text, OnChange, OnSelect
  void Completed();      // typed text: auto-complete, OnChange
  void SyncLine();
  TTextLine line_;
  TLineView view_;
  TCustomListBox* list_ = nullptr;  // the drop-down, made on first use
};

class TComboBox : public TCustomComboBox {
public:
  using TCustomComboBox::TCustomComboBox;
};

}  // namespace vcl
