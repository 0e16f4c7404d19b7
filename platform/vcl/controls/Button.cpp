/*
 * Turns mouse and keyboard input into the pressed look and the clicks of push buttons. A left
 * press sets pressed_, moves keep hot_ in step with the pointer, and the button looks pushed only
 * while both hold. Release or loss of focus clears both.
 */
#include "platform/vcl/controls/Button.h"

#include "platform/vcl/forms/Forms.h"

namespace vcl {

TButtonControl::TButtonControl(TComponent* owner) : TCustomControl(owner) {
  PublishCaption();
  TabStop = true;
}

void TButtonControl::DoKeyDown(win::WORD& key, TShiftState s) {
  TCustomControl::DoKeyDown(key, s);
  if (key == win::VK_SPACE) {
    // Zeroed through the reference, so code that looks at the key afterwards sees it as used up.
    key = 0;
    Click();
  }
}

void TButtonControl::DoMouseDown(TMouseButton b, TShiftState s, int x, int y) {
  TCustomControl::DoMouseDown(b, s, x, y);
  if (b != TMouseButton::mbLeft) return;
  pressed_ = hot_ = true;
  Invalidate();
}

void TButtonControl::DoMouseMove(TShiftState s, int x, int y) {
  TCustomControl::DoMouseMove(s, x, y);
  const bool inside = ClientRect().Contains(x, y);
  // Dragging off the button lifts it and dragging back pushes it down again; repainting happens
  // just when the edge is crossed.
  if (pressed_ && inside != hot_) {
    hot_ = inside;
    Invalidate();
  }
}

void TButtonControl::DoMouseUp(TMouseButton b, TShiftState s, int x, int y) {
  TCustomControl::DoMouseUp(b, s, x, y);
  if (b != TMouseButton::mbLeft || !pressed_) return;
  pressed_ = hot_ = false;
  Invalidate();
}

void TButtonControl::DoExit() {
  pressed_ = hot_ = false;
  TCustomControl::DoExit();
}

void TButton::Click() {
  // Set before the inherited click, so an OnClick handler can still overwrite the form's result.
  // Zero leaves that result alone.
  if (ModalResult != 0)
    if (TCustomForm* form = Form()) form->ModalResult = ModalResult;
  TButtonControl::Click();
}

void TButton::DoKeyDown(win::WORD& key, TShiftState s) {
  if (key == win::VK_RETURN) {
    key = 0;
    Click();
    return;
  }
  TButtonControl::DoKeyDown(key, s);
}

void TButton::Paint(gdi::TCanvas& canvas) {
  gdi::Bitmap& bmp = canvas.Target();
  // The focused button is the one Enter presses, so it wears the default frame.
  const bool focused = Focused();
  DrawButtonFace(bmp, ClientRect(), Pressed(), Default || focused);
  gdi::TRect text = gdi::Rect(4, 4, Width - 4, Height - 4);
  // The caption moves one pixel right and down with the pushed face; the focus rectangle stays
  // put.
  if (Pressed()) text = gdi::Rect(text.Left + 1, text.Top + 1, text.Right + 1, text.Bottom + 1);
  DrawTextIn(bmp, text, Caption, Font, {THAlign::Center, TVAlign::Center}, IsEnabled());
  if (focused) DrawFocusRect(bmp, gdi::Rect(4, 4, Width - 4, Height - 4));
}

}  // namespace vcl
