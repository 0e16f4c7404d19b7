/*
 * Checks the menu code from the outside: which handler gets a key press, how a pop-up menu is
 * walked and closed by keys and mouse, how items check each other and are freed, how a menu is
 * drawn, and how a plugin library fills a native menu. Input comes as simulated presses and
 * clicks, and handlers write to local logs or counters that are then compared. A closed menu
 * window stays allocated until the next Popup of its menu, so window pointers are fetched again
 * after reopening.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "platform/vcl/actions/ActnList.h"
#include "platform/vcl/controls/ExtCtrls.h"
#include "platform/vcl/controls/StdCtrls.h"
#include "platform/vcl/forms/Input.h"
#include "platform/vcl/menus/MenuWindow.h"
#include "platform/vcl/menus/NativeMenu.h"
#include "testing/HeadlessFixture.h"
#include "testing/Snapshot.h"

using namespace vcl;
using win::WORD;

namespace {

// A plain key code is also a shortcut without modifiers. Modifier keys have no name here and give
// "", which is why the dispatch test drops entries ending in a blank.
std::string KeyName(WORD key) { return ShortCutToText(key); }

// A form whose focused edit sits in a panel with a pop-up menu; an action list
// with the recorder's V and two actions on Ctrl+R; key preview on.
struct DispatchForm {
  TForm form{nullptr};
  TPanel* panel;
  TEdit* edit;
  TActionList* list;
  TAction *vcr, *first, *second;
  std::vector<std::string> log;

  DispatchForm() {
    form.SetBounds(0, 0, 300, 200);
    form.KeyPreview = true;
    form.OnKeyDown = [this](WORD& key, TShiftState) {
      log.push_back("preview " + KeyName(key));
      // Zero marks the key as taken, so the edit does not see it.
      if (key == 'K') key = 0;  // the form keeps this one
    };
    panel = form.Create<TPanel>();
    panel->SetParent(&form);
    panel->SetBounds(0, 0, 300, 100);
    edit = form.Create<TEdit>();
    edit->SetParent(panel);
    edit->SetBounds(10, 10, 100, 21);
    edit->OnKeyDown = [this](WORD& key, TShiftState) { log.push_back("edit " + KeyName(key)); };
    auto* menu = form.Create<TPopupMenu>();
    menu->Items()->AddNew("Mute", [this] { log.push_back("popup mute"); })->ShortCut = scCtrl | 'M';
    TMenuItem* sub = menu->Items()->AddNew("Audio");
    sub->AddNew("Louder", [this] { log.push_back("popup louder"); })->ShortCut = scCtrl | 'U';
    panel->PopupMenu = menu;
    list = form.Create<TActionList>();
    vcr = list->Add("actVCR");
    vcr->ShortCut = 'V';
    vcr->OnExecute = [this] { log.push_back("actVCR"); };
    first = list->Add("actRecord");
    first->ShortCut = scCtrl | 'R';
    first->OnExecute = [this] { log.push_back("actRecord"); };
    second = list->Add("actReload");
    second->ShortCut = scCtrl | 'R';
    second->OnExecute = [this] { log.push_back("actReload"); };
    // Also Ctrl+M: the pop-up menu of the focused chain is asked first.
    TAction* mute = list->Add("actMute");
    mute->ShortCut = scCtrl | 'M';
    mute->OnExecute = [this] { log.push_back("actMute"); };
    form.Show();
    edit->SetFocus();
  }
};

}  // namespace

// Each case presses one key on a fresh form and compares the whole log, so an extra handler call
// fails as well as a missing one. The order checked is: pop-up menus from the focus outwards,
// action lists, the form's key preview, then the focused control.
TEST_F(HeadlessForms, ShortCutsGoToMenusThenActionsThenPreviewThenTheControl) {
  struct Case {
    const char* what;
    WORD key;
    TShiftState shift;
    std::function<void(DispatchForm&)> prepare;
    std::vector<std::string> expected;
  };
  // The case with a disabled first action disables it inside OnUpdate, so it passes only if the
  // action is updated before it would run.
  const Case cases[] = {
      {"pop-up menu of the focused chain", 'M', ssCtrl, nullptr, {"popup mute"}},
      {"pop-up sub-menu item", 'U', ssCtrl, nullptr, {"popup louder"}},
      {"action before key preview", 'V', 0, nullptr, {"actVCR"}},
      {"suspended list", 'V', 0,
       [](DispatchForm& f) { f.list->State = TActionListState::asSuspended; }, {"preview V", "edit V"}},
      {"key preview keeps the key", 'K', 0, nullptr, {"preview K"}},
      {"plain key", win::VK_F1 + 1, 0, nullptr, {"preview F2", "edit F2"}},
      {"first of two actions", 'R', ssCtrl, nullptr, {"actRecord"}},
      {"second when the first is disabled", 'R', ssCtrl,
       [](DispatchForm& f) { f.first->OnUpdate = [&f] { f.first->SetEnabled(false); }; }, {"actReload"}},
      {"a menu entry follows its action's shortcut", 'V', 0,
       [](DispatchForm& f) {
         // V is cleared in the action after the item copied it. IsShortCut refreshes the item from
         // its action before comparing, so the stale V finds no match and the key goes on to the
         // preview and the edit.
         auto* item = f.form.Create<TMenuItem>();
         item->SetAction(f.vcr);
         f.panel->PopupMenu->Items()->Add(item);
         f.vcr->ShortCut = scNone;  // after the entry copied it
       },
       {"preview V", "edit V"}},
      {"menu without the focus in its chain", 'M', ssCtrl,
       [](DispatchForm& f) {
         // The chain is now edit and form, without the panel, so its menu is not asked and the
         // action on the same keys runs.
         f.edit->SetParent(&f.form);
         f.edit->SetFocus();
       },
       {"actMute"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DispatchForm f;
    if (c.prepare) c.prepare(f);
    input::PressKey(f.form, c.key, c.shift);
    // Keys down and up for the modifiers show in the preview too: look at the main key only.
    std::erase_if(f.log, [](const std::string& s) { return s == "preview " || s == "edit "; });
    EXPECT_EQ(f.log, c.expected);
    if (c.expected.back().rfind("edit", 0) != 0) EXPECT_EQ(f.edit->Text, "") << "a taken key types nothing";
  }
}

// The visible rows are Open (0), the separator (1) and Window (2); the sub-menu has Normal (0),
// Disabled (1) and Full screen (2).
TEST_F(HeadlessForms, PopupMenuIsWalkedWithTheKeysAndClosesAfterAChoice) {
  TForm form(nullptr);
  form.SetBounds(100, 100, 300, 200);
  auto* menu = form.Create<TPopupMenu>();
  std::vector<std::string> log;
  menu->OnPopup = [&] { log.push_back("popup"); };
  menu->Items()->AddNew("&Open", [&] { log.push_back("open"); });
  menu->Items()->AddNew("-");
  auto* hidden = menu->Items()->AddNew("Hidden");
  hidden->Visible = false;
  TMenuItem* modes = menu->Items()->AddNew("&Window");
  modes->AddNew("Normal", [&] { log.push_back("normal"); });
  auto* off = modes->AddNew("Disabled", [&] { log.push_back("disabled"); });
  off->Enabled = false;
  modes->AddNew("Full screen", [&] { log.push_back("full"); });
  form.Show();

  menu->Popup(150, 160);
  ASSERT_TRUE(menu->IsOpen());
  TMenuWindow* root = menu->Windows()[0];
  EXPECT_EQ(root->Left, 150);
  EXPECT_EQ(root->Top, 160);
  EXPECT_EQ(root->BorderStyle, TFormBorderStyle::bsNone);
  EXPECT_EQ(root->Rows().size(), 3u);  // the hidden item is not shown
  EXPECT_TRUE(static_cast<THeadlessBackend*>(&Backend())->State(*root).Visible);

  // Keys typed into the form go to the open menu: down skips the separator.
  input::PressKey(form, win::VK_DOWN);
  input::PressKey(form, win::VK_DOWN);
  // From no selection (-1) the first Down goes to row 0, the second past row 1 to row 2.
  EXPECT_EQ(root->Selected(), 2);
  input::PressKey(form, win::VK_RIGHT);
  ASSERT_EQ(menu->Windows().size(), 2u);
  TMenuWindow* sub = menu->Windows()[1];
  EXPECT_EQ(sub->Left, root->Left + root->Width - 3);
  EXPECT_EQ(sub->Selected(), 0);
  input::PressKey(form, win::VK_DOWN);  // over the disabled entry it still moves, but Enter does nothing there
  EXPECT_EQ(sub->Selected(), 1);
  input::PressKey(form, win::VK_RETURN);
  // Enter on the disabled row neither closes the menu nor runs the handler, as the log further
  // down confirms.
  EXPECT_TRUE(menu->IsOpen());
  input::PressKey(form, win::VK_LEFT);
  EXPECT_EQ(menu->Windows().size(), 1u);
  // A new window opens with row 0 selected, so Up wraps to row 2, Full screen.
  input::PressKey(form, win::VK_RIGHT);
  input::PressKey(form, win::VK_UP);  // wraps to the last
  input::PressKey(form, win::VK_RETURN);
  EXPECT_FALSE(menu->IsOpen());
  // One "popup" entry: opening a sub-menu does not call OnPopup again.
  EXPECT_EQ(log, (std::vector<std::string>{"popup", "full"}));

  // The access key of an entry chooses it; Escape closes without a choice.
  menu->Popup(150, 160);
  input::Type(form, "o");
  EXPECT_FALSE(menu->IsOpen());
  EXPECT_EQ(log.back(), "open");
  menu->Popup(150, 160);
  input::PressKey(form, win::VK_ESCAPE);
  EXPECT_FALSE(menu->IsOpen());
  // The last entry is from opening the menu, so no item ran.
  EXPECT_EQ(log.back(), "popup");
}

TEST_F(HeadlessForms, RightClickOpensTheControlsMenuAndAClickElsewhereClosesIt) {
  TForm form(nullptr);
  form.SetBounds(100, 100, 300, 200);
  auto* panel = form.Create<TPanel>();
  panel->SetParent(&form);
  panel->SetBounds(0, 0, 300, 100);
  auto* button = form.Create<TButton>();
  button->SetParent(&form);
  button->SetBounds(10, 150, 80, 24);
  int clicks = 0;
  button->OnClick = [&] { ++clicks; };
  auto* menu = form.Create<TPopupMenu>();
  std::string chosen;
  menu->Items()->AddNew("One", [&] { chosen = "one"; });
  menu->Items()->AddNew("Two", [&] { chosen = "two"; });
  panel->PopupMenu = menu;
  auto* label = form.Create<TLabel>();
  label->SetParent(panel);
  label->SetBounds(20, 20, 50, 15);
  form.Show();

  // The label covers 20 to 70 across and 20 to 35 down in the panel, so the point (30, 25) is on
  // it.
  input::Click(form, 30, 25, TMouseButton::mbRight);  // on the label: its parent's menu
  ASSERT_TRUE(menu->IsOpen());
  EXPECT_EQ(menu->PopupComponent, panel);
  TMenuWindow* w = menu->Windows()[0];
  EXPECT_EQ(w->Left, 130);
  EXPECT_EQ(w->Top, 125);
  // A press on the form closes the menu and goes no further.
  input::Click(*button);
  EXPECT_FALSE(menu->IsOpen());
  EXPECT_EQ(clicks, 0);
  // With the menu gone, the same click now reaches the button.
  input::Click(*button);
  EXPECT_EQ(clicks, 1);

  // Chosen with the mouse: hovering highlights, the click runs it.
  input::Click(form, 30, 25, TMouseButton::mbRight);
  // The reopening freed the earlier window, so the old pointer must not be used.
  w = menu->Windows()[0];
  const gdi::TRect r = w->RowRect(1);
  input::MouseMove(*w, r.Left + 5, r.Top + 2);
  EXPECT_EQ(w->Selected(), 1);
  input::Click(*w, r.Left + 5, r.Top + 2);
  EXPECT_EQ(chosen, "two");
  EXPECT_FALSE(menu->IsOpen());

  // Near the screen's edge the menu stays on the monitor.
  menu->Popup(1915, 1035);
  w = menu->Windows()[0];
  // The point leaves 5 pixels to the right and below, so Place has to move the menu left and up.
  EXPECT_LE(w->Left + w->Width, 1920);
  EXPECT_LE(w->Top + w->Height, 1040);
  menu->CloseMenu();
}

TEST_F(HeadlessForms, RadioItemsAndAutoCheck) {
  TForm form(nullptr);
  auto* menu = form.Create<TPopupMenu>();
  std::vector<TMenuItem*> radio;
  for (const char* c : {"4:3", "16:9", "Auto"}) {
    TMenuItem* it = menu->Items()->AddNew(c);
    it->RadioItem = true;
    it->AutoCheck = true;
    it->GroupIndex = 2;
    radio.push_back(it);
  }
  TMenuItem* other = menu->Items()->AddNew("On top");
  other->AutoCheck = true;
  other->RadioItem = true;  // another group
  other->GroupIndex = 5;
  other->SetChecked(true);
  TMenuItem* toggle = menu->Items()->AddNew("Mute");
  toggle->AutoCheck = true;

  radio[0]->Click();
  // Both are in group 2, so checking the second clears the first; the item in group 5 keeps its
  // check.
  radio[1]->Click();
  EXPECT_FALSE(radio[0]->Checked);
  EXPECT_TRUE(radio[1]->Checked);
  radio[1]->Click();  // a radio item stays checked
  EXPECT_TRUE(radio[1]->Checked);
  EXPECT_TRUE(other->Checked);
  toggle->Click();
  EXPECT_TRUE(toggle->Checked);
  toggle->Click();
  EXPECT_FALSE(toggle->Checked);
  toggle->Enabled = false;
  toggle->Click();
  EXPECT_FALSE(toggle->Checked);

  // The tree: insert, delete (not freed), clear (freed).
  EXPECT_EQ(menu->Items()->Count(), 5);
  // Index 3 is the "On top" item, after the three radio items.
  menu->Items()->Delete(3);
  EXPECT_EQ(other->Parent(), nullptr);
  // Put back so that Clear frees all five; left out, it would stay with the form and the count
  // below would differ.
  menu->Items()->Insert(0, other);
  EXPECT_EQ(menu->Items()->IndexOf(other), 0);
  // The items belong to the form, where translation finds them by name.
  other->SetName("miOnTop");
  EXPECT_EQ(form.FindComponent("miOnTop"), other);
  EXPECT_TRUE(other->SetStringProperty("Caption", "Immer oben"));
  const int owned = form.ComponentCount();
  // From here the item pointers above are dangling.
  menu->Items()->Clear();
  EXPECT_EQ(menu->Items()->Count(), 0);
  EXPECT_EQ(form.ComponentCount(), owned - 5);
}

// The rows cover a shortcut, a check, a separator, a radio check, a disabled item and an item with
// a sub-menu, with row 0 highlighted.
TEST_F(HeadlessForms, PopupMenuPicture) {
  TForm form(nullptr);
  auto* menu = form.Create<TPopupMenu>();
  menu->Font = {gdi::TestFontName, 8, 0, gdi::DEFAULT_CHARSET, clBtnText};
  menu->Items()->AddNew("&Play")->ShortCut = scCtrl | 'P';
  auto* checked = menu->Items()->AddNew("Mute");
  checked->Checked = true;
  menu->Items()->AddNew("-");
  auto* radio = menu->Items()->AddNew("Radio");
  radio->RadioItem = true;
  radio->Checked = true;
  menu->Items()->AddNew("Off")->Enabled = false;
  menu->Items()->AddNew("More")->AddNew("x");
  menu->Popup(10, 10);
  TMenuWindow* w = menu->Windows()[0];
  w->Select(0);
  EXPECT_TRUE(testing_support::MatchesSnapshot(w->Framebuffer(), std::string(VCL_TEST_DATA) + "/popupmenu.png"));
  menu->CloseMenu();
}

// The host makes the menu and the plugin fills it through the handle alone. The reads that follow
// rely on what the plugin appends: a Tools sub-menu with five entries and a command 100.
TEST(NativeMenu, APluginFillsTheMenuItIsHanded) {
  void* plugin = dlopen(VCL_MENU_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(plugin, nullptr) << dlerror();
  auto setMenuHandle = reinterpret_cast<void (*)(HMENU)>(dlsym(plugin, "SetMenuHandle"));
  ASSERT_NE(setMenuHandle, nullptr);
  HMENU menu = CreatePopupMenu();
  setMenuHandle(menu);

  ASSERT_EQ(GetMenuItemCount(menu), 2);
  HMENU tools = GetSubMenu(menu, 0);
  ASSERT_NE(tools, nullptr);
  EXPECT_EQ(GetMenuItemID(menu, 0), unsigned(-1));
  EXPECT_EQ(GetMenuItemID(menu, 1), 100u);
  char text[8];
  EXPECT_EQ(GetMenuStringA(menu, 0, text, sizeof text, MF_BYPOSITION), 5);
  EXPECT_STREQ(text, "Tools");
  EXPECT_EQ(GetMenuStringA(tools, 0, text, sizeof text, MF_BYPOSITION), 7);  // cut to the buffer
  EXPECT_STREQ(text, "&Record");
  // The item count 5 sits above the flag byte: 0x0510.
  EXPECT_EQ(GetMenuState(menu, 0, MF_BYPOSITION), unsigned(MF_POPUP | 5 << 8));
  EXPECT_EQ(GetMenuState(tools, 101, MF_BYCOMMAND), unsigned(MF_CHECKED));
  EXPECT_EQ(GetMenuState(tools, 1, MF_BYPOSITION), unsigned(MF_SEPARATOR));
  EXPECT_EQ(GetMenuState(tools, 102, MF_BYCOMMAND), unsigned(MF_GRAYED));
  EXPECT_EQ(GetMenuItemID(GetSubMenu(tools, 4), 0), 202u);
  // Item 102 is inside Tools, and the call on the outer menu finds it by descending. The previous
  // state is returned, MF_GRAYED.
  EXPECT_EQ(EnableMenuItem(menu, 102, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
  EXPECT_EQ(CheckMenuItem(menu, 103, MF_BYCOMMAND | MF_UNCHECKED), MF_CHECKED);
  EXPECT_EQ(GetMenuState(tools, 3, MF_BYPOSITION), 0u);

  // Bad calls fail, never crash: unknown items, a loop, dead handles.
  EXPECT_EQ(CheckMenuItem(menu, 999, MF_BYCOMMAND), -1);
  EXPECT_EQ(GetSubMenu(menu, 7), nullptr);
  // Refused because menu already holds tools, so the link would close a circle.
  EXPECT_EQ(AppendMenuA(tools, MF_POPUP, reinterpret_cast<uintptr_t>(menu), "loop"), 0);
  EXPECT_EQ(AppendMenuA(menu, MF_POPUP, 12345, "no menu"), 0);
  EXPECT_EQ(DestroyMenu(menu), 1);
  EXPECT_EQ(GetMenuItemCount(menu), -1);
  EXPECT_EQ(GetMenuItemCount(tools), -1);  // went with its parent
  EXPECT_EQ(DestroyMenu(menu), 0);
  EXPECT_EQ(AppendMenuA(menu, MF_STRING, 1, "x"), 0);
  dlclose(plugin);
}
