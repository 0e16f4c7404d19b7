#pragma once
// Input as a window system delivers it: mouse and keyboard messages sent to a
// form's handle. Tests drive forms with these; the SDL back-end maps its
// events to the same messages.
#include <string>
#include <string_view>
#include <vector>

#include "platform/vcl/forms/Forms.h"

namespace vcl::input {

// The character a key types (Enter 13, Escape 27, Tab 9, Backspace 8, Ctrl+letter
// its control code, letters and digits themselves); 0 when none.
char32_t CharOfKey(win::WORD key, TShiftState shift);

void MouseMove(TCustomForm& form, int x, int y, TShiftState buttons = 0);
void MouseDown(TCustomForm& form, int x, int y, TMouseButton button = TMouseButton::mbLeft);
void MouseUp(TCustomForm& form, int x, int y, TMouseButton button = TMouseButton::mbLeft);
// Move, press and release at one point.
void Click(TCustomForm& form, int x, int y, TMouseButton button = TMouseButton::mbLeft);
void DoubleClick(TCustomForm& form, int x, int y);
void Wheel(TCustomForm& form, int x, int y, int delta);
// The centre of a control in its form's coordinates, and a click there.
TPoint CenterOf(TControl& control);
void Click(TControl& control);

void KeyDown(TCustomForm& form, win::WORD key);
void KeyUp(TCustomForm& form, win::WORD key);
// Modifiers down, the key down with the character it types, key up, modifiers up.
void PressKey(TCustomForm& form, win::WORD key, TShiftState shift = 0);
// One WM_CHAR per code point.
void Type(TCustomForm& form, std::string_view utf8);
void DropFiles(TCustomForm& form, const std::vector<std::string>& files);

}  // namespace vcl::input
