// Key bindings and the input manager.
#include "ui/input/UInputManager.h"

#include <map>
#include <memory>

#include "core/UConfigDir.h"
#include "core/ULog.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Strings.h"
#include "ui/input/UInputEditor.h"

namespace ui {

namespace {

constexpr char kInputLogSource[] = "TInputManager";

// The name of a key without modifiers; "" for codes the table leaves out.
std::string InputKeyName(win::WORD key) {
  // The codes of digits and capital letters equal their characters.
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return std::string(1, char(key));
  // 96 gives "NUM 0" and 105 gives "NUM 9". In the next range 112 gives "F1" and 123 gives "F12".
  if (key >= 96 && key <= 105) return "NUM " + std::to_string(key - 96);
  if (key >= 112 && key <= 123) return "F" + std::to_string(key - 111);
  // These names are what the binding file stores and what keys are compared by, so changing one
  // cuts off the bindings saved under the old name.
  switch (key) {
    case 7: case 9: return "TAB";
    case 8: return "Back";
    case 13: return "Enter";
    case 27: return "ESC";
    case 32: return "Spacebar";
    case 33: return "PgUp";
    case 34: return "PgDown";
    case 35: return "END";
    case 36: return "HOME";
    case 37: return "Left";
    case 38: return "Up";
    case 39: return "Right";
    case 40: return "Down";
    case 45: return "INS";
    case 46: return "DEL";
    case 106: return "Multiply";
    case 107: return "Add";
    case 108: return "Separator";
    case 109: return "Subtract";
    case 110: return "Decimal";
    case 111: return "Divide";
    case 144: return "Num Lock";
    case 145: return "Scroll Lock";
    // A German keyboard's labels, as Windows-1252 bytes.
    case 186: return "\xDC";
    case 187: return "+";
    case 188: return ",";
    case 189: return "-";
    case 190: return ".";
    case 191: return "#";
    case 192: return "\xD6";
    case 219: return "\xDF";
    case 220: return "^";
    case 221: return "\xB4";
    case 222: return "\xC4";
    case 226: return "<";
    // A code without a name of its own still gets a distinct text, such as "ch200" for 200, and
    // can be bound.
    default: return "ch" + std::to_string(key);
  }
}

// Holds the one shared manager. It starts empty and can be emptied and filled again, as
// GetInputManager and FreeInputManager do.
std::unique_ptr<TInputManager>& InputManagerSlot() {
  static std::unique_ptr<TInputManager> manager;
  return manager;
}

void InputLog(std::string_view text) { core::GetLog().LogText(-1, kInputLogSource, text); }

}  // namespace

// The modifiers come in a fixed order, because bindings are compared as text: Ctrl, Shift and F5
// give "CTRL SHIFT F5" in whatever order they were pressed. Key 0 gives an empty text, which
// stands for unbound.
std::string KeyToText(win::WORD key, vcl::TShiftState shift) {
  if (key == 0) return {};
  std::string text;
  if (shift & vcl::ssCtrl) text += "CTRL ";
  if (shift & vcl::ssAlt) text += "ALT ";
  if (shift & vcl::ssShift) text += "SHIFT ";
  return text + InputKeyName(key);
}

std::string KeyTextForDisplay(std::string_view keyText) {
  // Text that is not valid UTF-8 is taken as Windows-1252. The lone byte DC that InputKeyName
  // returns for key 186 is such a case and becomes a U with two dots.
  return rtl::IsValidUtf8(keyText) ? std::string(keyText) : rtl::CodePageToUtf8(keyText, 1252);
}

bool SameKeyText(std::string_view a, std::string_view b) {
  // Comparing the converted texts lets a binding saved as UTF-8 match the same key in Windows-1252
  // bytes. Upper and lower case still differ.
  return a == b || KeyTextForDisplay(a) == KeyTextForDisplay(b);
}

TInputManager::TInputManager(std::string fileName) : ini_(fileName) {
  if (ini_.ReadFailed()) {
    InputLog(fileName + " could not be read; key bindings will not be saved");
    return;
  }
  // The map keeps what it can read; lines it cannot are named in the log.
  std::string bytes;
  // Without a readable file there are no lines to check, and the map stays as ini_ loaded it.
  if (!rtl::ReadFileBytes(fileName, bytes)) return;
  int number = 0;
  for (size_t pos = 0; pos < bytes.size();) {
    size_t end = bytes.find('\n', pos);
    // The last line may lack its line feed. It then runs to the end of the data, and pos moves
    // past it and ends the loop.
    if (end == std::string::npos) end = bytes.size();
    const std::string line = rtl::Trim(std::string_view(bytes).substr(pos, end - pos));
    pos = end + 1;
    ++number;
    if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '[' || line.find('=') != std::string::npos)
      continue;
    InputLog(fileName + " line " + std::to_string(number) + " is no binding; skipped");
  }
}

TInputManager::~TInputManager() { Save(); }

bool TInputManager::Save() const {
  // After a failed read the map does not hold what the file does, so saving it could wipe out the
  // user's bindings.
  if (ini_.FileName().empty() || ini_.ReadFailed()) return false;
  if (!ini_.UpdateFile()) {
    InputLog("cannot write " + ini_.FileName());
    return false;
  }
  return true;
}

void TInputManager::SetActions(std::function<vcl::TActionList*()> actions) {
  actions_ = std::move(actions);
  // Checked here and not in the constructor, because the names can be compared only once there is
  // an action list.
  CheckMap();
}

void TInputManager::CheckMap() const {
  if (!Actions()) return;
  for (const auto& section : ini_.ReadSections()) {
    std::map<std::string, std::string> seen;  // key text (as UTF-8) -> first action
    for (const auto& name : ini_.ReadSection(section)) {
      const std::string key = KeyTextForDisplay(ini_.ReadString(section, name, ""));
      if (!FindAction(name)) InputLog("[" + section + "] " + name + " names no action; ignored");
      if (key.empty()) continue;
      // emplace keeps the entry already there, so the action named in the log is the first in the
      // section, the same one that ExecuteKey finds.
      auto [it, fresh] = seen.emplace(key, name);
      if (!fresh) InputLog("[" + section + "] " + key + " is bound to " + it->second + " and " + name + "; " + it->second + " runs");
    }
  }
}

vcl::TAction* TInputManager::FindAction(std::string_view name) const {
  vcl::TActionList* list = Actions();
  if (!list) return nullptr;
  for (int i = 0; i < list->ActionCount(); ++i)
    if (list->Actions(i)->Name() == name) return list->Actions(i);
  return nullptr;
}

std::string TInputManager::ReadKey(std::string_view section, std::string_view action) const {
  return ini_.ReadString(section, action, "");
}

void TInputManager::WriteKey(std::string_view section, std::string_view action, std::string_view keyText) {
  // Changes the map in memory. The file follows when Save runs, at the latest in the destructor.
  ini_.WriteString(section, action, keyText);
}

bool TInputManager::ExecuteKey(std::string_view source, std::string_view keyText) {
  // While the editor is open, keys go to it for learning and run no action.
  if (editor_) return editor_->LearnKey(source, keyText);
  // An empty value means unbound: it never matches a key.
  if (keyText.empty()) return false;
  for (const auto& name : ini_.ReadSection(source)) {
    if (!SameKeyText(ini_.ReadString(source, name, ""), keyText)) continue;
    vcl::TAction* action = FindAction(name);
    // The first binding that matches decides. If its name has no action, the key counts as not
    // handled, and later bindings of the same key are not tried.
    if (!action) return false;
    // Updated by the list alone (no handler of its own): run regardless.
    const bool listOnly = action->Update() && !action->OnUpdate;
    // Update has run just before, so Enabled reflects the current state.
    if (action->Enabled) action->Execute();
    else if (listOnly) action->vcl::TBasicAction::Execute();
    // A matching key is used up even when its action is disabled and did not run.
    return true;
  }
  return false;
}

void TInputManager::RemoveConflictingShortcuts() {
  vcl::TActionList* list = Actions();
  if (!list) return;
  const auto bindings = ini_.ReadSection(kKeyboardSource);
  for (int i = 0; i < list->ActionCount(); ++i) {
    vcl::TAction* action = list->Actions(i);
    if (action->ShortCut == vcl::scNone) continue;
    win::WORD key = 0;
    vcl::TShiftState shift = 0;
    vcl::ShortCutToKey(action->ShortCut, key, shift);
    // Brings the shortcut into the form the bindings use, so that both can be compared as text.
    const std::string text = KeyToText(key, shift);
    for (const auto& name : bindings) {
      if (SameKeyText(ini_.ReadString(kKeyboardSource, name, ""), text) && !text.empty()) {
        // The binding wins over a built-in shortcut on the same key. If F5 is bound to some action
        // here, an action with F5 as its shortcut loses it, and one press does not set off two
        // actions.
        action->SetShortCut(vcl::scNone);
        break;
      }
    }
  }
}

void TInputManager::EditSource(vcl::TCustomForm* dialog, const TInputSource* source) {
  auto editor = std::make_unique<TfrmInput>(nullptr, *this, source);
  // From here until the function ends, ExecuteKey hands incoming keys to this editor.
  editor_ = editor.get();
  // Clears editor_ on every way out, exceptions included. Declared after editor, it is destroyed
  // first, so editor_ does not point to a deleted form.
  struct Reset {
    TfrmInput*& slot;
    ~Reset() { slot = nullptr; }
  } reset{editor_};
  if (dialog) editor->SetBounds(dialog->Left + 50, dialog->Top + 50, editor->Width, editor->Height);
  editor->SetCaption(editor->Caption + " [" + editor->Source() + "]");
  // The rows have to exist before the dialog is shown, since learning and deleting work on them.
  editor->FillActions();
  // Cancel puts the map back as it was, bytes and order alike.
  const rtl::TMemIniFile kept = ini_;
  // The editor writes each change straight into the map, so a result other than OK needs the copy
  // to undo them. The file is not written here.
  if (editor->ShowModal() != vcl::mrOk) ini_ = kept;
  if (editor->Source() == kKeyboardSource) RemoveConflictingShortcuts();
}

TInputManager& GetInputManager() {
  auto& slot = InputManagerSlot();
  // Built at the first call, which also loads the bindings. A call after FreeInputManager builds a
  // new one from the file.
  if (!slot) slot = std::make_unique<TInputManager>(core::GetConfigFile("Database.remote", true));
  return *slot;
}

// Destroying the manager saves the bindings. References from GetInputManager are invalid
// afterwards.
void FreeInputManager() { InputManagerSlot().reset(); }

}  // namespace ui
