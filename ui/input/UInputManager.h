#pragma once
// Key bindings of the main window's actions, per input source ("Keyboard" or
// an input plugin's name), kept in Database.remote. The whole file lives in
// memory and is written once, when the manager goes at program end.
// User-interface thread only.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/IniFile.h"
#include "platform/vcl/actions/ActnList.h"
#include "platform/vcl/menus/ShortCuts.h"
#include "platform/win/Messages.h"

namespace ui {

class TfrmInput;

constexpr char kKeyboardSource[] = "Keyboard";

// The key text of a virtual key with its modifiers ("CTRL SHIFT F5", "NUM 5").
// The names of keys 186, 192, 219, 221 and 222 are single Windows-1252 bytes,
// as Database.remote stores them.
std::string KeyToText(win::WORD key, vcl::TShiftState shift);
// A key text as UTF-8 for display: bytes that are no UTF-8 are Windows-1252.
std::string KeyTextForDisplay(std::string_view keyText);
// Two key texts name the same key; a file line holding a Windows-1252 name is
// read as UTF-8, a freshly made text keeps the byte.
bool SameKeyText(std::string_view a, std::string_view b);

// An input plugin as the editor sees it: its name is the section, and its
// settings dialog is optional.
struct TInputSource {
  std::string Name;
  std::function<void(win::HWND owner)> ShowSettings;
};

class TInputManager {
public:
  // Loads fileName (a missing file gives an empty map, created at the end).
  explicit TInputManager(std::string fileName);
  ~TInputManager();  // writes the file
  TInputManager(const TInputManager&) = delete;
  TInputManager& operator=(const TInputManager&) = delete;

  // The main window's actions in list order; until set, no key runs anything.
  // Setting it logs bindings that name no action and keys bound twice.
  void SetActions(std::function<vcl::TActionList*()> actions);
  vcl::TActionList* Actions() const { return actions_ ? actions_() : nullptr; }

  // Runs the action bound to keyText in source's section; true when the key
  // was consumed. While the editor is open the key is learnt there instead.
  bool ExecuteKey(std::string_view source, std::string_view keyText);
  // Clears every built-in shortcut whose key text a keyboard binding uses.
  void RemoveConflictingShortcuts();
  // Runs the Input Editor modally for a plugin, or the keyboard without one.
  void EditSource(vcl::TCustomForm* dialog, const TInputSource* source);

  std::string ReadKey(std::string_view section, std::string_view action) const;
  void WriteKey(std::string_view section, std::string_view action, std::string_view keyText);

  TfrmInput* Editor() const { return editor_; }
  rtl::TMemIniFile& Map() { return ini_; }
  // Writes the file now; false when it could not be (or was not read whole).
  bool Save() const;

private:
  vcl::TAction* FindAction(std::string_view name) const;
  void CheckMap() const;

  rtl::TMemIniFile ini_;
  std::function<vcl::TActionList*()> actions_;
  TfrmInput* editor_ = nullptr;
};

// The program's one manager over Database.remote in the configuration
// folder (seeded from the program folder), made on first use.
TInputManager& GetInputManager();
// Program end: writes the file and frees the manager.
void FreeInputManager();

}  // namespace ui
