/*
 * Turns simulated mouse and keyboard actions into window messages sent to a form's handle.
 * Compound actions are built from single ones: Click moves, presses and releases, and PressKey
 * wraps a key and its character in its modifiers. SendMessage returns after the message is
 * handled, so each step sees the effects of the one before.
 */
#include "platform/vcl/forms/Input.h"

#include "platform/win/WindowMessages.h"

namespace vcl::input {

using namespace win;

namespace {

WPARAM MouseKeys(TShiftState s) {
  WPARAM w = 0;
  if (s & ssLeft) w |= MK_LBUTTON;
  if (s & ssRight) w |= MK_RBUTTON;
  if (s & ssMiddle) w |= MK_MBUTTON;
  if (s & ssShift) w |= MK_SHIFT;
  if (s & ssCtrl) w |= MK_CONTROL;
  return w;
}

UINT DownMessage(TMouseButton b) {
  return b == TMouseButton::mbLeft ? WM_LBUTTONDOWN : b == TMouseButton::mbRight ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
}

TShiftState ButtonState(TMouseButton b) {
  return b == TMouseButton::mbLeft ? ssLeft : b == TMouseButton::mbRight ? ssRight : ssMiddle;
}

}  // namespace

// The named keys are tested before the modifiers, so Alt+Enter still gives 13, while Alt with a
// letter or digit gives 0. Ctrl+C gives 67 - 65 + 1 = 3, and a plain C gives 67 + 32, a lowercase
// c.
char32_t CharOfKey(WORD key, TShiftState shift) {
  switch (key) {
    case VK_RETURN: return 13;
    case VK_ESCAPE: return 27;
    case VK_TAB: return 9;
    case VK_BACK: return 8;
    case VK_SPACE: return ' ';
    default: break;
  }
  if (shift & ssAlt) return 0;
  if (key >= 'A' && key <= 'Z') {
    if (shift & ssCtrl) return key - 'A' + 1;
    return (shift & ssShift) ? key : key + 32;
  }
  if (key >= '0' && key <= '9' && !(shift & (ssCtrl | ssShift))) return key;
  return 0;
}

void MouseMove(TCustomForm& form, int x, int y, TShiftState buttons) {
  SendMessage(form.Handle(), WM_MOUSEMOVE, MouseKeys(buttons), MAKELPARAM(x, y));
}

void MouseDown(TCustomForm& form, int x, int y, TMouseButton button) {
  SendMessage(form.Handle(), DownMessage(button), MouseKeys(ButtonState(button)), MAKELPARAM(x, y));
}

void MouseUp(TCustomForm& form, int x, int y, TMouseButton button) {
  // Each button's up message is numbered one above its down message, as WM_LBUTTONDOWN 0x0201 and
  // WM_LBUTTONUP 0x0202.
  SendMessage(form.Handle(), DownMessage(button) + 1, 0, MAKELPARAM(x, y));
}

void Click(TCustomForm& form, int x, int y, TMouseButton button) {
  MouseMove(form, x, y);
  MouseDown(form, x, y, button);
  MouseUp(form, x, y, button);
}

void DoubleClick(TCustomForm& form, int x, int y) {
  Click(form, x, y);
  // The double-click message takes the place of the second press, so a second release must follow
  // it.
  SendMessage(form.Handle(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(x, y));
  MouseUp(form, x, y);
}

void Wheel(TCustomForm& form, int x, int y, int delta) {
  // The casts keep a negative delta within the high word: -120 becomes 0xFF88, then 0xFF880000,
  // with no sign bits above it.
  SendMessage(form.Handle(), WM_MOUSEWHEEL, WPARAM(uint16_t(int16_t(delta))) << 16, MAKELPARAM(x, y));
}

TPoint CenterOf(TControl& control) {
  const TPoint o = control.FormOrigin();
  return {o.X + control.Width / 2, o.Y + control.Height / 2};
}

void Click(TControl& control) {
  const TPoint p = CenterOf(control);
  Click(*control.Form(), p.X, p.Y);
}

void KeyDown(TCustomForm& form, WORD key) {
  SendMessage(form.Handle(), Application().KeyDown(VK_MENU) ? WM_SYSKEYDOWN : WM_KEYDOWN, key);
}

void KeyUp(TCustomForm& form, WORD key) {
  SendMessage(form.Handle(), Application().KeyDown(VK_MENU) ? WM_SYSKEYUP : WM_KEYUP, key);
}

void PressKey(TCustomForm& form, WORD key, TShiftState shift) {
  if (shift & ssCtrl) KeyDown(form, VK_CONTROL);
  if (shift & ssShift) KeyDown(form, VK_SHIFT);
  if (shift & ssAlt) KeyDown(form, VK_MENU);
  KeyDown(form, key);
  // A key that types nothing yields 0 and sends no WM_CHAR.
  if (const char32_t c = CharOfKey(key, shift)) SendMessage(form.Handle(), WM_CHAR, c);
  KeyUp(form, key);
  if (shift & ssAlt) KeyUp(form, VK_MENU);
  if (shift & ssShift) KeyUp(form, VK_SHIFT);
  if (shift & ssCtrl) KeyUp(form, VK_CONTROL);
}

void Type(TCustomForm& form, std::string_view utf8) {
  for (char32_t c : gdi::DecodeUtf8(utf8)) SendMessage(form.Handle(), WM_CHAR, c);
}

void DropFiles(TCustomForm& form, const std::vector<std::string>& files) {
  // The message carries the address of the caller's vector, so a handler must not keep it beyond
  // the call.
  SendMessage(form.Handle(), WM_DROPFILES, 0, reinterpret_cast<LPARAM>(&files));
}

}  // namespace vcl::input
