#pragma once
// A single-line edit box: caret and selection (keyboard and mouse), the
// program's clipboard (Ctrl+C, Ctrl+X, Ctrl+V), an OnKeyPress filter that may
// discard or change typed characters, MaxLength, ReadOnly and PasswordChar.
#include "platform/vcl/forms/CustomControl.h"
#include "platform/vcl/controls/TextEditing.h"

namespace vcl {

class TCustomEdit : public TCustomControl {
public:
  explicit TCustomEdit(TComponent* owner);

  std::string Text;  // set it with SetText after the form is shown
  int MaxLength = 0;  // code points; 0 is no limit
  bool ReadOnly = false;
  char32_t PasswordChar = 0;
  bool AutoSelect = true;  // focus by Tab selects everything
  TNotifyEvent OnChange;

  void SetText(std::string text);
  int SelStart() const;
  int SelLength() const;
  std::string SelText() const;
  void SetSelStart(int pos);
  void SetSelLength(int length);
  void SelectAll();
  // Replaces the selection as typing would (MaxLength applies, OnChange fires).
  void SetSelText(std::string_view text);
  void CopyToClipboard();
  void CutToClipboard();
  void PasteFromClipboard();

protected:
  void Paint(gdi::TCanvas& canvas) override;
  void DoKeyDown(win::WORD& key, TShiftState s) override;
  void DoKeyPress(char32_t& key) override;
  void DoMouseDown(TMouseButton b, TShiftState s, int x, int y) override;
  void DoMouseMove(TShiftState s, int x, int y) override;
  void DoEnter() override;
  void StringPropertyChanged(std::string_view name) override;
  // After the text changed through the user or SetText.
  virtual void Change();
  // The text area inside the frame.
  virtual gdi::TRect TextRect() const { return gdi::Rect(3, 2, Width - 3, Height - 2); }
  TTextLine& Line();
  const TTextLine& Line() const;

private:
  TEditOptions Options() const;
  int PosAt(int x) const;  // caret position nearest to a client x
  void Sync();  // Text (the field) may have been written directly
  void Edited();
  mutable TTextLine line_;
  TLineView view_;
};

class TEdit : public TCustomEdit {
public:
  using TCustomEdit::TCustomEdit;
};

}  // namespace vcl
