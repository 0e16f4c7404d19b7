// The Input Editor.
#include "ui/input/UInputEditor.h"

#include <algorithm>

#include "platform/rtl/Strings.h"
#include "ui/dialogs/UPlaceControl.h"

namespace ui {

namespace {

// Removes the accelerator marks of a caption, so that "&Play" is listed as "Play". Both characters
// of a doubled mark go as well.
std::string InputStripAmpersands(std::string caption) {
  caption.erase(std::remove(caption.begin(), caption.end(), '&'), caption.end());
  return caption;
}

}  // namespace

// A null source stands for the keyboard: module_ stays null and source_ takes the keyboard's
// section name. The manager is held by reference and has to outlive the form.
TfrmInput::TfrmInput(vcl::TComponent* owner, TInputManager& manager, const TInputSource* source)
    : vcl::TForm(owner), manager_(manager), module_(source), source_(source ? source->Name : kKeyboardSource) {
  SetName("frmInput");
  SetCaption("Input Editor");
  BorderStyle = vcl::TFormBorderStyle::bsDialog;
  // Lets the form see keys before the focused control does, which learning a key depends on.
  KeyPreview = true;
  SetBounds(0, 0, 420, 400);

  lvAction = PlaceControl<vcl::TListView>(this, this, "lvAction", 8, 8, 320, 352);
  lvAction->ViewStyle = vcl::TViewStyle::vsReport;
  lvAction->Columns = {{"Action", 180}, {"Key", 120}};
  lvAction->RowSelect = true;
  lvAction->ReadOnly = true;
  lvAction->OnCustomDrawItem = [](gdi::TCanvas& canvas, vcl::TListItem* item, const gdi::TRect& r,
                                  vcl::TOwnerDrawState, bool&) {
    // Rows count from 0, so the second, fourth and so on are filled.
    if (item && item->Index() % 2 == 1) canvas.Target().FillRect(r, kInputOddRowColor);
  };

  sbKBLearn = PlaceControl<vcl::TSpeedButton>(this, this, "sbKBLearn", 336, 8, 75, 25);
  sbKBLearn->SetCaption("Learn");
  // A group of its own together with AllowAllUp makes the button a switch: one click holds it
  // down, the next releases it.
  sbKBLearn->GroupIndex = 1;
  sbKBLearn->AllowAllUp = true;
  btnKBDelete = PlaceControl<vcl::TButton>(this, this, "btnKBDelete", 336, 40, 75, 25);
  btnKBDelete->SetCaption("&Delete");
  btnKBDelete->OnClick = [this] { btnKBDeleteClick(); };
  btnSettings = PlaceControl<vcl::TButton>(this, this, "btnSettings", 336, 72, 75, 25);
  btnSettings->SetCaption("Settings");
  btnSettings->OnClick = [this] {
    if (module_ && module_->ShowSettings) module_->ShowSettings(Handle());
  };
  btnOK = PlaceControl<vcl::TButton>(this, this, "btnOK", 336, 304, 75, 25);
  btnOK->SetCaption("OK");
  btnOK->ModalResult = vcl::mrOk;
  Button1 = PlaceControl<vcl::TButton>(this, this, "Button1", 336, 336, 75, 25);
  Button1->SetCaption("&Cancel");
  Button1->ModalResult = vcl::mrCancel;

  OnShow = [this] { FormShow(); };
  OnKeyDown = [this](win::WORD& key, vcl::TShiftState shift) { FormKeyDown(key, shift); };
  OnKeyPress = [this](char32_t& key) { FormKeyPress(key); };
}

// List rows, actions_ and keys_ share one index, so they are cleared and filled together. keys_
// holds the text as stored, while the list shows it converted for display.
void TfrmInput::FillActions() {
  lvAction->ClearItems();
  actions_.clear();
  keys_.clear();
  vcl::TActionList* list = manager_.Actions();
  if (!list) return;
  for (int i = 0; i < list->ActionCount(); ++i) {
    vcl::TAction* action = list->Actions(i);
    vcl::TListItem* item = lvAction->AddItem();
    item->Caption = InputStripAmpersands(action->Caption);
    keys_.push_back(manager_.ReadKey(source_, action->Name()));
    item->SubItems = {KeyTextForDisplay(keys_.back())};
    item->Data = action;
    actions_.push_back(action);
    item->Update();
  }
}

std::string TfrmInput::RowKey(int row) const {
  return row >= 0 && size_t(row) < keys_.size() ? keys_[size_t(row)] : std::string();
}

// Updates the map, the list and keys_ together. The row is not checked here, so callers pass a
// valid one. keyText is moved from last because the earlier steps still read it.
void TfrmInput::SetRowKey(int row, std::string keyText) {
  manager_.WriteKey(source_, actions_[size_t(row)]->Name(), keyText);
  vcl::TListItem* item = lvAction->Item(row);
  item->SubItems = {KeyTextForDisplay(keyText)};
  item->Update();
  keys_[size_t(row)] = std::move(keyText);
}

bool TfrmInput::LearnKey(std::string_view source, std::string_view keyText) {
  const int row = lvAction->ItemIndex();
  // A key from another source, or one that comes with no row selected, is swallowed without
  // changing a binding.
  if (!rtl::SameText(source, source_) || row < 0 || size_t(row) >= keys_.size()) return true;
  // A copy, because key may be emptied below while keyText is still needed to find the other rows
  // bound to it.
  std::string key(keyText);
  // Learning the key a row has already unbinds it.
  if (SameKeyText(keys_[size_t(row)], key)) key.clear();
  // A key runs one action only.
  for (size_t r = 0; r < keys_.size(); ++r)
    if (!keys_[r].empty() && SameKeyText(keys_[r], keyText)) SetRowKey(int(r), {});
  // Comes after the loop, which would otherwise clear the new binding too. If row 0 holds F1 and
  // row 2 learns F1, row 0 is emptied first and row 2 then gets it.
  SetRowKey(row, std::move(key));
  return true;
}

void TfrmInput::FormShow() {
  if (shownOnce_) return;
  shownOnce_ = true;
  btnSettings->SetEnabled(module_ && module_->ShowSettings);
}

void TfrmInput::FormKeyDown(win::WORD& key, vcl::TShiftState shift) {
  if (!sbKBLearn->Down() || source_ != kKeyboardSource) return;
  // A modifier pressed alone is left to wait for the key that follows, so Ctrl and then A is
  // learnt once, as "CTRL A".
  if (key == win::VK_SHIFT || key == win::VK_CONTROL || key == win::VK_MENU) return;
  LearnKey(source_, KeyToText(key, shift));
  // Marks the key as handled, so that learning Enter or Escape does not also act on the dialog.
  key = 0;
}

void TfrmInput::FormKeyPress(char32_t& key) {
  // Drops the character that belongs to a key press while Learn is down.
  if (sbKBLearn->Down()) key = 0;
}

void TfrmInput::btnKBDeleteClick() {
  const int row = lvAction->ItemIndex();
  if (row >= 0 && size_t(row) < keys_.size()) SetRowKey(row, {});
  // The click moved the focus to the button, so it goes back to the list for the next key or row.
  lvAction->SetFocus();
}

}  // namespace ui
