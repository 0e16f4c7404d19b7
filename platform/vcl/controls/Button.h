#pragma once
// Push buttons. The base of buttons, check boxes and radio buttons: a
// focusable control that clicks on Space, shows its caption with access key,
// and draws a focus rectangle while focused.
#include "platform/vcl/forms/CustomControl.h"

namespace vcl {

class TButtonControl : public TCustomControl {
public:
  explicit TButtonControl(TComponent* owner);

protected:
  void DoKeyDown(win::WORD& key, TShiftState s) override;
  void DoMouseDown(TMouseButton b, TShiftState s, int x, int y) override;
  void DoMouseMove(TShiftState s, int x, int y) override;
  void DoMouseUp(TMouseButton b, TShiftState s, int x, int y) override;
  void DoExit() override;
  bool Pressed() const { return pressed_ && hot_; }

private:
  bool pressed_ = false;  // left button (or Space) held on it
  bool hot_ = false;      // the mouse still over it
};

class TButton : public TButtonControl {
public:
  explicit TButton(TComponent* owner) : TButtonControl(owner) { Width = 75; Height = 25; }
  // Enter anywhere on the form clicks the default button, Escape the cancel button.
  bool Default = false;
  bool Cancel = false;
  // Clicking sets the form's ModalResult to this (ending a modal form).
  int ModalResult = 0;

  void Click() override;
  bool WantsKey(win::WORD key, TShiftState shift) const override { return key == win::VK_RETURN; }

protected:
  void Paint(gdi::TCanvas& canvas) override;
  void DoKeyDown(win::WORD& key, TShiftState s) override;
};

}  // namespace vcl
