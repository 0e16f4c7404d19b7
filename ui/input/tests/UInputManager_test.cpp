/*
 * Tests key texts, the binding map and the modal editor together, without a screen. A test
 * typically opens a manager over a Database.remote in a temporary folder and sends it keys, either
 * through ExecuteKey or through the editor; the actions just append their names to ran, so what
 * ran and in which order can be compared. The modal editor blocks its caller, so a timer armed
 * beforehand carries out the steps from inside its message loop. A manager writes its file when it
 * is destroyed, so tests of the written bytes reset it first.
 */
#include "ui/input/UInputManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/UConfigDir.h"
#include "core/ULog.h"
#include "platform/rtl/Files.h"
#include "platform/vcl/forms/Input.h"
#include "platform/vcl/forms/Timer.h"
#include "testing/HeadlessFixture.h"
#include "testing/Snapshot.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"
#include "ui/input/UInputEditor.h"
#include "ui/input/tests/InputEditorScene.h"

namespace {

using ui::KeyToText;
namespace input = vcl::input;

// The modifiers come out as CTRL, ALT, SHIFT whatever order the flags were joined in. Key 0 gives
// an empty text even with a modifier held, and a key without a name falls back to "ch" and its
// number, as in ch255.
TEST(KeyToText, NamesKeysAfterTheirModifiersInOrder) {
  const struct {
    win::WORD key;
    vcl::TShiftState shift;
    const char* text;
  } cases[] = {
      {0, vcl::ssCtrl, ""},
      {'E', 0, "E"},
      {'E', vcl::ssCtrl, "CTRL E"},
      {'7', vcl::ssShift | vcl::ssAlt | vcl::ssCtrl, "CTRL ALT SHIFT 7"},
      {16, vcl::ssShift, "SHIFT ch16"},
      {9, vcl::ssShift, "SHIFT TAB"},
      {7, 0, "TAB"},
      {101, 0, "NUM 5"},
      {123, vcl::ssAlt, "ALT F12"},
      {32, 0, "Spacebar"},
      {144, 0, "Num Lock"},
      {186, 0, "\xDC"},
      {192, 0, "\xD6"},
      {219, 0, "\xDF"},
      {221, 0, "\xB4"},
      {222, vcl::ssShift, "SHIFT \xC4"},
      {226, 0, "<"},
      {255, 0, "ch255"},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyToText(c.key, c.shift), c.text) << c.key;
  EXPECT_EQ(ui::KeyTextForDisplay(KeyToText(222, 0)), "\u00C4");
  // The left text is the bare Windows-1252 byte of a fresh key press, the right one the same
  // letter in UTF-8 as a file line yields it.
  EXPECT_TRUE(ui::SameKeyText("\xDC", "\u00DC"));
  EXPECT_FALSE(ui::SameKeyText("E", "CTRL E"));
}

// The main window's actions as the manager sees them, a manager over a file
// in a temporary folder, and a timer that drives the modal editor.
class InputManagerTest : public HeadlessForms {
protected:
  void SetUp() override {
    HeadlessForms::SetUp();
    // The log and the configuration folder live in the test's own folder.
    for (const char* f : {"prog/.keep", "user/.keep", "common/.keep"}) dir.write(f, "");
    // Needs the three folders made just above and the two environment variables, which the
    // fixture's members have set by now.
    core::InitConfigDir(dir.file("prog") + "/");
    host = std::make_unique<vcl::TForm>(nullptr);
    host->SetBounds(100, 80, 300, 200);
    actions = host->Create<vcl::TActionList>();
    epg = Add("actEPG", "&EPG", 'E');
    mute = Add("actMute", "&Mute", 'M');
    Add("actPlay", "&Play", 0);
    timer = host->Create<vcl::TTimer>();
    timer->SetInterval(10);
    // Stays off until Edit arms it, so that it cannot fire while no editor is open.
    timer->SetEnabled(false);
  }
  // The managers go before the host, because their callback returns the host's action list, and
  // the log is freed after both managers.
  void TearDown() override {
    manager.reset();
    ui::FreeInputManager();
    host.reset();
    core::FreeLog();
    HeadlessForms::TearDown();
  }
  int LogCount(const std::string& text) const {
    std::string log;
    rtl::ReadFileBytes(core::GetLog().Folder() + "debug.log", log);
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  // Key 0 stands for no built-in shortcut. The action's name is captured by value, because the
  // handler runs long after this call has returned.
  vcl::TAction* Add(const std::string& name, const std::string& caption, win::WORD key) {
    vcl::TAction* a = actions->Add(name);
    a->SetCaption(caption);
    a->SetShortCut(key ? vcl::ShortCut(key, 0) : vcl::scNone);
    a->OnExecute = [this, name] { ran.push_back(name); };
    return a;
  }
  // Empty content writes no file at all, so Open("") tests the start with a missing map.
  void Open(const std::string& content) {
    if (!content.empty()) dir.write("Database.remote", content);
    manager = std::make_unique<ui::TInputManager>(File());
    manager->SetActions([this] { return actions; });
  }
  std::string File() const { return dir.file("Database.remote"); }
  // Runs the editor modally; steps act on it once it is shown.
  vcl::TModalResult Edit(const ui::TInputSource* source, std::function<vcl::TModalResult(ui::TfrmInput&)> steps) {
    // EditSource does not return until the dialog closes, so the timer is armed first and fires
    // inside the modal loop. It switches itself off before the steps run, since they may take
    // longer than its 10 ms, and the ModalResult set at the end closes the editor.
    vcl::TModalResult result = vcl::mrNone;
    timer->OnTimer = [&] {
      timer->SetEnabled(false);
      ui::TfrmInput* e = manager->Editor();
      ASSERT_NE(e, nullptr);
      result = steps(*e);
      e->ModalResult = result;
    };
    timer->SetEnabled(true);
    manager->EditSource(host.get(), source);
    EXPECT_EQ(manager->Editor(), nullptr);
    return result;
  }
  // Goes the way a user would: select the row, press Learn, then hit the key on the form. The row
  // must be selected first, as the key is learnt for the selected action.
  static void Learn(ui::TfrmInput& e, int row, win::WORD key, vcl::TShiftState shift = 0) {
    e.lvAction->SetItemIndex(row);
    e.sbKBLearn->SetDown(true);
    input::PressKey(e, key, shift);
  }

  testing_support::TempDir dir;
  // Declared after dir, because the initialisers ask it for their paths.
  testing_support::ScopedEnv user{"ORVANTA_USER_APPDATA", dir.file("user")};
  testing_support::ScopedEnv common{"ORVANTA_COMMON_APPDATA", dir.file("common")};
  std::unique_ptr<vcl::TForm> host;
  vcl::TActionList* actions = nullptr;
  vcl::TAction *epg = nullptr, *mute = nullptr;
  vcl::TTimer* timer = nullptr;
  std::unique_ptr<ui::TInputManager> manager;
  std::vector<std::string> ran;
};

// Conflicts are decided on the whole key text: a binding to CTRL E leaves the built-in plain E
// alone, while learning plain E for actMute takes it away from actEPG. The built-in M of actMute
// stays, since no binding uses it.
TEST_F(InputManagerTest, ABindingRunsItsActionAndTakesOverTheSameBuiltInShortcutOnly) {
  Open("[Keyboard]\r\nactEPG=CTRL E\r\n");
  manager->RemoveConflictingShortcuts();
  EXPECT_EQ(epg->ShortCut, vcl::ShortCut('E', 0));  // a different key text
  EXPECT_TRUE(manager->ExecuteKey("Keyboard", "CTRL E"));
  EXPECT_FALSE(manager->ExecuteKey("Keyboard", "CTRL M"));
  EXPECT_FALSE(manager->ExecuteKey("Keyboard", ""));
  EXPECT_EQ(ran, std::vector<std::string>{"actEPG"});

  // E learnt for actMute in the editor: after OK the built-in E of actEPG is gone.
  EXPECT_EQ(Edit(nullptr, [](ui::TfrmInput& e) {
              EXPECT_EQ(e.Caption, "Input Editor [Keyboard]");
              EXPECT_EQ(e.Left, 150);
              EXPECT_EQ(e.lvAction->Item(0)->Caption, "EPG");
              EXPECT_EQ(e.lvAction->Item(0)->SubItems.at(0), "CTRL E");
              EXPECT_FALSE(e.btnSettings->Enabled);
              Learn(e, 1, 'E');
              return vcl::mrOk;
            }),
            vcl::mrOk);
  EXPECT_EQ(manager->ReadKey("Keyboard", "actMute"), "E");
  EXPECT_EQ(epg->ShortCut, vcl::scNone);
  EXPECT_EQ(mute->ShortCut, vcl::ShortCut('M', 0));
  ran.clear();
  EXPECT_TRUE(manager->ExecuteKey("Keyboard", KeyToText('E', 0)));
  EXPECT_EQ(ran, std::vector<std::string>{"actMute"});
}

// A key belongs to one action per source: learning F1 for row 1 empties row 0, and learning it
// there once more empties row 1 too. The changes reach the manager's map at once, before OK is
// pressed.
TEST_F(InputManagerTest, LearningMovesAKeyUnbindsItOnRepeatAndIgnoresModifiersAlone) {
  Open("");
  Edit(nullptr, [this](ui::TfrmInput& e) {
    Learn(e, 0, win::VK_F1);
    EXPECT_EQ(e.RowKey(0), "F1");
    Learn(e, 1, win::VK_F1);  // moves to actMute
    EXPECT_EQ(e.RowKey(0), "");
    EXPECT_EQ(e.RowKey(1), "F1");
    EXPECT_EQ(manager->ReadKey("Keyboard", "actEPG"), "");
    Learn(e, 1, win::VK_F1);  // the same key again: unbound
    EXPECT_EQ(e.RowKey(1), "");
    Learn(e, 2, win::VK_SHIFT, vcl::ssShift);  // Shift alone is no key
    EXPECT_EQ(e.RowKey(2), "");
    Learn(e, 2, win::VK_TAB, vcl::ssShift);
    EXPECT_EQ(e.RowKey(2), "SHIFT TAB");
    Learn(e, 0, 222);
    EXPECT_EQ(e.lvAction->Item(0)->SubItems.at(0), "\u00C4");
    // Without Learn nothing is learnt from the keyboard.
    e.sbKBLearn->SetDown(false);
    e.lvAction->SetItemIndex(1);
    input::PressKey(e, 'Q');
    EXPECT_EQ(e.RowKey(1), "");
    e.lvAction->SetItemIndex(0);
    e.btnKBDelete->Click();
    EXPECT_EQ(e.RowKey(0), "");
    return vcl::mrOk;
  });
  EXPECT_EQ(manager->ReadKey("Keyboard", "actPlay"), "SHIFT TAB");
  EXPECT_EQ(manager->ReadKey("Keyboard", "actEPG"), "");
}

// While the editor is open ExecuteKey returns true and runs no action, even for a key of another
// section. Only a key of the edited section is learnt, and the section name is matched without
// regard to case.
TEST_F(InputManagerTest, APluginSourceLearnsItsOwnKeysOnlyAndCancelRestoresTheMapByteForByte) {
  const std::string content =
      "; bindings\r\n[Keyboard]\r\nactEPG=\xDC\r\nactMute=M\r\n\r\n[Remote One]\r\nactPlay=PLAY\r\nactEPG=GUIDE\r\n\r\n";
  Open(content);
  // Taken from the map in memory, because the file on disk does not change during editing and
  // could not show whether Cancel restored anything.
  const std::string before = manager->Map().GetText();
  int settings = 0;
  ui::TInputSource remote{"Remote One", [&](win::HWND) { ++settings; }};
  Edit(&remote, [&](ui::TfrmInput& e) {
    EXPECT_TRUE(e.btnSettings->Enabled);
    e.btnSettings->Click();
    Learn(e, 1, 'K');  // a keyboard key: not this source
    EXPECT_EQ(e.RowKey(1), "");
    e.sbKBLearn->SetDown(false);
    EXPECT_TRUE(manager->ExecuteKey("Keyboard", "VOL"));  // taken by the editor, not learnt
    EXPECT_EQ(e.RowKey(1), "");
    EXPECT_TRUE(manager->ExecuteKey("remote one", "GUIDE"));  // learnt without Learn, moved
    EXPECT_EQ(e.RowKey(0), "");
    EXPECT_EQ(e.RowKey(1), "GUIDE");
    e.lvAction->SetItemIndex(2);
    e.btnKBDelete->Click();
    return vcl::mrCancel;
  });
  EXPECT_EQ(settings, 1);
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(manager->Map().GetText(), before);
  // The file is written once, at the end, with its Windows-1252 byte kept.
  EXPECT_EQ(dir.read("Database.remote"), content);
  // The file holds the byte DC for actEPG and KeyToText makes the same byte for key 186, so the
  // binding is still found after the cancelled edit.
  EXPECT_TRUE(manager->ExecuteKey("Keyboard", KeyToText(186, 0)));
  EXPECT_EQ(ran, std::vector<std::string>{"actEPG"});
  manager.reset();
  EXPECT_EQ(dir.read("Database.remote"), content);
}

TEST_F(InputManagerTest, ADamagedMapLoadsWhatItCanAndIsRewrittenOnlyAtTheEnd) {
  const std::string content =
      "[Keyboard]\r\nactNoSuch=X\r\nthis line is no binding\r\nactMute=P\r\nactPlay=P\r\nactEPG=G\r\nactMute=Q\r\n"
      "[broken\r\n";
  Open(content);
  EXPECT_FALSE(manager->ExecuteKey("Keyboard", "X"));
  EXPECT_TRUE(manager->ExecuteKey("Keyboard", "P"));  // the first of the two runs
  EXPECT_TRUE(manager->ExecuteKey("Keyboard", "G"));
  EXPECT_FALSE(manager->ExecuteKey("Keyboard", "Q"));  // a name given twice keeps its first key
  EXPECT_EQ(ran, (std::vector<std::string>{"actMute", "actEPG"}));
  EXPECT_EQ(LogCount("actNoSuch names no action"), 1);
  EXPECT_EQ(LogCount("line 3 is no binding"), 1);
  EXPECT_EQ(LogCount("line 8 is no binding"), 0);  // a section header, damaged or not
  EXPECT_EQ(LogCount("P is bound to actMute and actPlay"), 1);
  manager->WriteKey("Keyboard", "actPlay", "F5");
  EXPECT_EQ(dir.read("Database.remote"), content);
  manager.reset();
  const std::string after = dir.read("Database.remote");
  EXPECT_NE(after.find("actPlay=F5"), std::string::npos);
  EXPECT_NE(after.find("this line is no binding"), std::string::npos);
  EXPECT_NE(after.find("actNoSuch=X"), std::string::npos);
}

// Without a map in the user's folder the program folder's copy is the starting point. The changes
// go to the user's file and the default stays as it was.
TEST_F(InputManagerTest, TheProgramsMapStartsFromTheProgramFoldersDefault) {
  dir.write("prog/Database.remote", "[Keyboard]\r\nactMute=F9\r\n");
  ui::TInputManager& m = ui::GetInputManager();
  EXPECT_EQ(&m, &ui::GetInputManager());
  m.SetActions([this] { return actions; });
  EXPECT_TRUE(m.ExecuteKey("Keyboard", "F9"));
  m.WriteKey("Keyboard", "actEPG", "F1");
  // Asked before the manager is freed, so the path is at hand when the written file is read back.
  const std::string file = core::GetConfigFile("Database.remote", false);
  ui::FreeInputManager();
  std::string written;
  ASSERT_TRUE(rtl::ReadFileBytes(file, written));
  EXPECT_EQ(written, "[Keyboard]\r\nactMute=F9\r\nactEPG=F1\r\n\r\n");
  EXPECT_EQ(dir.read("prog/Database.remote"), "[Keyboard]\r\nactMute=F9\r\n");
}

// Plain E is the built-in shortcut of actEPG but has no line in the map, so ExecuteKey refuses it:
// it looks at bindings, not at shortcuts.
TEST_F(InputManagerTest, AMissingMapIsCreatedAtTheEnd) {
  Open("");
  EXPECT_FALSE(manager->ExecuteKey("Keyboard", "E"));
  manager->WriteKey("Keyboard", "actEPG", "CTRL E");
  manager.reset();
  EXPECT_NE(dir.read("Database.remote").find("[Keyboard]\r\nactEPG=CTRL E\r\n"), std::string::npos);
}

// Compares with the same picture file as the test that shows the editor on an X server.
TEST_F(InputManagerTest, EditorSnapshot) {
  ui::test::InputEditorScene scene(File());
  scene.editor->Show();
  win::ProcessMessages();
  EXPECT_TRUE(testing_support::MatchesSnapshot(scene.editor->Framebuffer(),
                                               std::string(UI_INPUT_TEST_DATA) + "/input_editor.png"));
}

}  // namespace
