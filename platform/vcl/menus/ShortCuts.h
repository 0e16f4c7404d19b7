#pragma once
// Keyboard shortcuts as one number: the virtual key in the low byte, $2000
// for Shift, $4000 for Ctrl, $8000 for Alt; and as text ("Ctrl+Shift+R", "F5").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/vcl/forms/Controls.h"

namespace vcl {

using TShortCut = uint16_t;
constexpr TShortCut scNone = 0, scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000;

TShortCut ShortCut(win::WORD key, TShiftState shift);
void ShortCutToKey(TShortCut shortCut, win::WORD& key, TShiftState& shift);
// "" for scNone.
std::string ShortCutToText(TShortCut shortCut);
// Names of modifiers and keys ignore ASCII case; "" gives scNone. Nothing for
// text that is no shortcut.
std::optional<TShortCut> TextToShortCut(std::string_view text);
// Sets target from text; text that does not parse is logged and leaves target as it was.
bool AssignShortCutText(TShortCut& target, std::string_view text);

}  // namespace vcl
