/*
 * Checks shortcuts as text and as numbers, then actions driven through lists, buttons and menu
 * items on headless forms. The form tests count handler calls and compare the clients' state with
 * the action's, so an expected count builds on the runs and updates before it.
 */
#include <gtest/gtest.h>

#include "platform/rtl/DebugOutput.h"
#include "platform/vcl/actions/ActnList.h"
#include "platform/vcl/controls/StdCtrls.h"
#include "platform/vcl/forms/Input.h"
#include "platform/vcl/menus/Menus.h"
#include "testing/HeadlessFixture.h"

using namespace vcl;
using win::WORD;

TEST(ShortCuts, TextAndNumberAgree) {
  struct Case {
    const char* text;
    TShortCut value;
    const char* canonical;
  };
  // Each text is parsed to its value, and the value is written back in canonical form: Shift comes
  // out before Ctrl, whatever order or case was typed. Function keys count from VK_F1, so F5 is
  // VK_F1 + 4. In "Ctrl++" the first plus separates and the second is the key.
  const Case cases[] = {
      {"Ctrl+R", scCtrl | 'R', "Ctrl+R"},       {"ctrl+shift+f5", scCtrl | scShift | win::VK_F1 + 4, "Shift+Ctrl+F5"},
      {"Alt+Enter", scAlt | win::VK_RETURN, "Alt+Enter"}, {"V", 'V', "V"},
      {"F12", win::VK_F1 + 11, "F12"},          {"Num +", win::VK_ADD, "Num +"},
      {"Ctrl++", scCtrl | 0xBB, "Ctrl++"},      {"", scNone, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = TextToShortCut(c.text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, c.value);
    EXPECT_EQ(ShortCutToText(c.value), c.canonical);
  }
  WORD key = 0;
  TShiftState shift = 0;
  ShortCutToKey(scCtrl | scAlt | 'X', key, shift);
  EXPECT_EQ(key, 'X');
  EXPECT_EQ(shift, ssCtrl | ssAlt);
}

TEST(ShortCuts, TextThatIsNoShortCutIsRefusedAndLogged) {
  std::vector<std::string> log;
  rtl::ScopedDebugOutputSink sink([&](std::string_view t) { log.emplace_back(t); });
  TAction action(nullptr);
  action.ShortCut = scCtrl | 'R';
  TMenuItem item(nullptr);
  item.ShortCut = win::VK_F1;
  // Covers a missing key, an unknown modifier, function key numbers out of range, a modifier where
  // the key belongs and an unknown key name.
  for (const char* bad : {"Ctrl+", "Hyper+X", "F25", "Ctrl+Ctrl", "F0", "Shift+Alt+Banana"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(action.SetShortCutText(bad));
    EXPECT_FALSE(item.SetShortCutText(bad));
  }
  EXPECT_EQ(action.ShortCut, scCtrl | 'R');
  EXPECT_EQ(item.ShortCut, win::VK_F1);
  // Six texts, each refused once by the action and once by the menu item, log one line apiece: 6 *
  // 2 = 12.
  EXPECT_EQ(log.size(), 12u);
  EXPECT_NE(log.front().find("\"Ctrl+\""), std::string::npos);
  EXPECT_TRUE(action.SetShortCutText("Shift+F3"));
  EXPECT_EQ(action.ShortCut, scShift | (win::VK_F1 + 2));
}

TEST_F(HeadlessForms, ActionsRunThroughTheirListAndTheirLinks) {
  TForm form(nullptr);
  auto* list = form.Create<TActionList>();
  TAction* act = list->Add("actPlay");
  act->Caption = "&Play";
  int ran = 0, updated = 0;
  act->OnExecute = [&] { ++ran; };
  act->OnUpdate = [&] { ++updated; };
  auto* button = form.Create<TButton>();
  button->SetParent(&form);
  button->SetBounds(10, 10, 80, 24);
  button->SetAction(act);
  auto* item = form.Create<TMenuItem>();
  item->SetAction(act);
  EXPECT_EQ(button->Caption, "&Play");
  EXPECT_EQ(item->Caption, "&Play");
  form.Show();

  input::Click(*button);
  item->Click();
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(updated, 2);  // each run updates first

  // Changes reach every client; a disabled action runs for nobody.
  act->SetCaption("Pause");
  act->SetEnabled(false);
  EXPECT_EQ(button->Caption, "Pause");
  EXPECT_FALSE(button->Enabled);
  EXPECT_FALSE(item->Enabled);
  // Execute still updates before it looks at Enabled, so this refused run raises updated to 3
  // while ran stays 2.
  EXPECT_FALSE(act->Execute());
  EXPECT_EQ(ran, 2);
  act->SetEnabled(true);

  // The list's handlers come first and may take the call.
  bool take = true;
  std::vector<std::string> seen;
  list->OnExecute = [&](TBasicAction& a, bool& handled) {
    seen.push_back("list " + a.Name());
    handled = take;
  };
  list->OnUpdate = [&](TBasicAction&, bool& handled) { handled = true; };
  EXPECT_TRUE(act->Execute());
  // The list's handler took the call, so the action's own OnExecute did not run. With take false
  // below, the list still hears first, and ran then reaches 3.
  EXPECT_EQ(ran, 2);
  take = false;
  EXPECT_TRUE(act->Execute());
  EXPECT_EQ(ran, 3);
  EXPECT_EQ(updated, 3);  // the disabled run updated too; the list's update handled the last two
  EXPECT_EQ(seen, (std::vector<std::string>{"list actPlay", "list actPlay"}));

  // A client outlives its action safely, and an action its clients.
  delete act;
  EXPECT_EQ(button->Action(), nullptr);
  EXPECT_EQ(item->Action(), nullptr);
  // The button is still there and enabled, so the click must cope with having no action.
  input::Click(*button);
}

TEST_F(HeadlessForms, CheckedActionsOfAGroupExcludeEachOther) {
  TForm form(nullptr);
  auto* list = form.Create<TActionList>();
  TAction* a = list->Add("a");
  TAction* b = list->Add("b");
  TAction* c = list->Add("c");
  // The third action keeps GroupIndex 0, so checking one of these two leaves it alone, and the
  // reverse.
  for (TAction* x : {a, b}) x->GroupIndex = 3, x->AutoCheck = true;
  c->AutoCheck = true;
  auto* item = form.Create<TMenuItem>();
  item->SetAction(b);
  a->Execute();
  EXPECT_TRUE(a->Checked);
  item->Click();
  EXPECT_TRUE(b->Checked);
  EXPECT_TRUE(item->Checked);
  EXPECT_FALSE(a->Checked);
  item->Click();  // a group item stays checked
  EXPECT_TRUE(b->Checked);
  c->Execute();
  c->Execute();  // outside a group AutoCheck flips
  EXPECT_FALSE(c->Checked);
  EXPECT_TRUE(b->Checked);
  EXPECT_EQ(b->Index(), 1);
}

TEST_F(HeadlessForms, ActionsUpdateOnceWhenTheLoopGoesIdleAfterInput) {
  TForm form(nullptr);
  auto* list = form.Create<TActionList>();
  TAction* act = list->Add("actRecord");
  bool recording = false;
  int updates = 0;
  act->OnUpdate = [&] {
    ++updates;
    act->SetEnabled(!recording);
  };
  auto* button = form.Create<TButton>();
  button->SetParent(&form);
  button->SetBounds(0, 0, 80, 24);
  button->SetAction(act);
  form.Show();
  // Lets the work left by Show finish first, so that updates caused by it fall into the baseline.
  win::ProcessMessages();
  const int before = updates;
  recording = true;
  input::MouseMove(form, 100, 100);
  win::ProcessMessages();
  // The move causes one pass, in which OnUpdate turns the action off and the link carries that to
  // the button.
  EXPECT_EQ(updates, before + 1);
  EXPECT_FALSE(button->Enabled);
  win::ProcessMessages();  // nothing new happened: no update
  EXPECT_EQ(updates, before + 1);
  list->State = TActionListState::asSuspended;
  // Without the suspension this second move would bring another update, as the first one did.
  input::MouseMove(form, 101, 100);
  win::ProcessMessages();
  EXPECT_EQ(updates, before + 1);
}
