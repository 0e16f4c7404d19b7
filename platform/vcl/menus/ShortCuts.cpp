/*
 * Converts shortcuts between a key with modifiers, a packed 16-bit number and text. Both text
 * directions use the same key table; the unnamed helpers handle the key name while the exported
 * functions add or strip the modifiers. AssignShortCutText parses first and writes its target on
 * success.
 */
#include "platform/vcl/menus/ShortCuts.h"

#include <array>

#include "platform/rtl/DebugOutput.h"

namespace vcl {

using namespace win;

namespace {

struct TKeyName {
  WORD key;
  const char* name;
};
// The size must match the entries: a spare slot would hold a null name, which the lookups would
// read.
constexpr std::array<TKeyName, 22> kKeyNames{{
    {VK_BACK, "BkSp"}, {VK_TAB, "Tab"}, {VK_RETURN, "Enter"}, {VK_ESCAPE, "Esc"}, {VK_SPACE, "Space"},
    {VK_PRIOR, "PgUp"}, {VK_NEXT, "PgDn"}, {VK_END, "End"}, {VK_HOME, "Home"}, {VK_LEFT, "Left"},
    {VK_UP, "Up"}, {VK_RIGHT, "Right"}, {VK_DOWN, "Down"}, {VK_INSERT, "Ins"}, {VK_DELETE, "Del"},
    {0xBB, "+"}, {0xBD, "-"}, {0xBC, ","}, {0xBE, "."}, {VK_ADD, "Num +"}, {VK_SUBTRACT, "Num -"},
    {VK_MULTIPLY, "Num *"},
}};

bool SameKeyText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

std::string ShortCutKeyName(WORD key) {
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return std::string(1, char(key));
  if (key >= VK_F1 && key <= VK_F1 + 23) return "F" + std::to_string(key - VK_F1 + 1);
  for (const auto& k : kKeyNames)
    if (k.key == key) return k.name;
  return {};
}

// A single letter or digit is its own key code, so "F" is the letter, and F1 to F24 are worked out
// from the number.
std::optional<WORD> KeyOfName(std::string_view name) {
  if (name.size() == 1) {
    char c = name[0];
    if (c >= 'a' && c <= 'z') c -= 32;
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return WORD(c);
  }
  for (const auto& k : kKeyNames)
    if (SameKeyText(name, k.name)) return k.key;
  if (name.size() >= 2 && (name[0] == 'F' || name[0] == 'f')) {
    int n = 0;
    for (char c : name.substr(1)) {
      // Stops once n passes 24, so a long run of digits cannot overflow.
      if (c < '0' || c > '9' || n > 24) return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 24) return WORD(VK_F1 + n - 1);
  }
  return std::nullopt;
}

}  // namespace

TShortCut ShortCut(WORD key, TShiftState shift) {
  // The high byte is kept for the modifier bits. Ctrl+Shift+R packs to 0x52 + 0x2000 + 0x4000 =
  // 0x6052.
  if (key & 0xFF00) return scNone;
  TShortCut s = TShortCut(key);
  if (shift & ssShift) s |= scShift;
  if (shift & ssCtrl) s |= scCtrl;
  if (shift & ssAlt) s |= scAlt;
  return s;
}

void ShortCutToKey(TShortCut shortCut, WORD& key, TShiftState& shift) {
  key = shortCut & 0xFF;
  shift = 0;
  if (shortCut & scShift) shift |= ssShift;
  if (shortCut & scCtrl) shift |= ssCtrl;
  if (shortCut & scAlt) shift |= ssAlt;
}

std::string ShortCutToText(TShortCut shortCut) {
  const std::string name = ShortCutKeyName(shortCut & 0xFF);
  // A key without a name gives empty text even when modifiers are set.
  if (name.empty()) return {};
  std::string text;
  if (shortCut & scShift) text += "Shift+";
  if (shortCut & scCtrl) text += "Ctrl+";
  if (shortCut & scAlt) text += "Alt+";
  return text + name;
}

// Strips leading modifiers in a loop and leaves the rest as the key name. "Ctrl++" loses "Ctrl+"
// and keeps "+"; in "Ctrl+Num +" the part "Num " is no modifier, so "Num +" stays whole. "Ctrl+"
// leaves nothing and is refused.
std::optional<TShortCut> TextToShortCut(std::string_view text) {
  if (text.empty()) return scNone;
  TShortCut mods = 0;
  for (;;) {
    // "+" alone (or at the end after a modifier) is the key itself.
    const size_t plus = text.size() > 1 ? text.find('+') : std::string_view::npos;
    if (plus == std::string_view::npos || plus == 0) break;
    const std::string_view part = text.substr(0, plus);
    if (SameKeyText(part, "Shift")) mods |= scShift;
    else if (SameKeyText(part, "Ctrl")) mods |= scCtrl;
    else if (SameKeyText(part, "Alt")) mods |= scAlt;
    else break;  // "Num +" and the like
    text.remove_prefix(plus + 1);
  }
  const auto key = KeyOfName(text);
  if (!key) return std::nullopt;
  return TShortCut(*key | mods);
}

bool AssignShortCutText(TShortCut& target, std::string_view text) {
  const auto parsed = TextToShortCut(text);
  if (!parsed) {
    rtl::OutputDebugStringA("shortcut \"" + std::string(text) + "\" not understood; kept " + ShortCutToText(target));
    return false;
  }
  target = *parsed;
  return true;
}

}  // namespace vcl
