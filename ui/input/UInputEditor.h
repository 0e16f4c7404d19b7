#pragma once
// The "Input Editor": the main window's actions with the keys bound to them
// in one source. Keyboard keys are learnt while "Learn" is down, plugin keys
// whenever they arrive (through TInputManager::ExecuteKey).
#include <string>
#include <string_view>
#include <vector>

#include "platform/vcl/controls/Buttons.h"
#include "platform/vcl/controls/ComCtrls.h"
#include "platform/vcl/controls/StdCtrls.h"
#include "platform/vcl/forms/Forms.h"
#include "ui/input/UInputManager.h"

namespace ui {

// Background of every second row of the action list.
constexpr gdi::TColor kInputOddRowColor = 0xF7F7F7;

class TfrmInput : public vcl::TForm {
public:
  TfrmInput(vcl::TComponent* owner, TInputManager& manager, const TInputSource* source);

  vcl::TListView* lvAction;
  vcl::TSpeedButton* sbKBLearn;
  vcl::TButton* btnKBDelete;
  vcl::TButton* btnSettings;
  vcl::TButton* btnOK;
  vcl::TButton* Button1;

  const std::string& Source() const { return source_; }
  // One row per action in list order, its key from the map.
  void FillActions();
  // Learns keyText from source for the selected row; always consumed.
  bool LearnKey(std::string_view source, std::string_view keyText);
  // The stored key text of a row ("" when unbound).
  std::string RowKey(int row) const;

  void FormShow();
  void FormKeyDown(win::WORD& key, vcl::TShiftState shift);
  void FormKeyPress(char32_t& key);
  void btnKBDeleteClick();

private:
  void SetRowKey(int row, std::string keyText);

  TInputManager& manager_;
  const TInputSource* module_;
  std::string source_;
  std::vector<vcl::TAction*> actions_;
  std::vector<std::string> keys_;
  bool shownOnce_ = false;
};

}  // namespace ui
