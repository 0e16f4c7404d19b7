/*
 * Sets up an Input Editor with five actions, two keyboard bindings and row 2 selected, so that the
 * tests that show it compare the same picture. Showing the editor is left to the caller.
 */
#pragma once
// The Input Editor as its snapshot shows it, for the headless and the X tests.
#include <memory>
#include <string>

#include "ui/input/UInputEditor.h"

namespace ui::test {

struct InputEditorScene {
  explicit InputEditorScene(const std::string& file) : manager(file) {
    host = std::make_unique<vcl::TForm>(nullptr);
    actions = host->Create<vcl::TActionList>();
    const char* const names[][2] = {
        {"actEPG", "&EPG"}, {"actMute", "&Mute"}, {"actPlay", "&Play"}, {"actChUp", "Channel &up"}, {"actChDown", "Channel &down"}};
    for (const auto& n : names) actions->Add(n[0])->SetCaption(n[1]);
    manager.SetActions([this] { return actions; });
    manager.WriteKey("Keyboard", "actEPG", "CTRL E");
    // The single byte that KeyToText gives for key 186, so the picture also covers its conversion
    // for display.
    manager.WriteKey("Keyboard", "actMute", "\xDC");
    editor = std::make_unique<TfrmInput>(nullptr, manager, nullptr);
    editor->SetFont({gdi::TestFontName, 8, 0, gdi::DEFAULT_CHARSET, vcl::clBtnText});
    editor->Position = vcl::TPosition::poDesigned;
    editor->SetBounds(20, 20, editor->Width, editor->Height);
    editor->FillActions();
    editor->lvAction->SetItemIndex(2);
  }
  // The editor goes before the host whose actions it lists; the manager, declared first, is
  // destroyed last.
  ~InputEditorScene() {
    editor.reset();
    host.reset();
  }

  TInputManager manager;
  std::unique_ptr<vcl::TForm> host;
  vcl::TActionList* actions = nullptr;
  std::unique_ptr<TfrmInput> editor;
};

}  // namespace ui::test
