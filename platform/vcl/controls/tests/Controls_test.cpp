/*
 * Drives the form controls and dialogs as a user would and compares the resulting text, indexes,
 * event logs and pixels with fixed values. A typical control test builds a form on the stack,
 * hooks events into local variables, shows the form and then sends clicks and keys; points passed
 * with the form are in its coordinates, so a control's own offset has to be added. State carries
 * over between the steps of a test, so inserting or reordering input shifts later expectations.
 * The form-based dialogs block their caller until closed, so timers set up beforehand supply the
 * input. URL finding and key mapping are tables checked in a loop, without a form.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/vcl/controls/ComCtrls.h"
#include "platform/vcl/dialogs/Dialogs.h"
#include "platform/vcl/controls/ExtCtrls.h"
#include "platform/vcl/backends/SdlBackend.h"
#include "platform/vcl/controls/StdCtrls.h"
#include "testing/HeadlessFixture.h"
#include "testing/TempDir.h"

using namespace vcl;

namespace {

// Takes left, top, width and height, not edges: an edit placed at 10, 10, 80, 21 ends at x 90 and
// y 31. The caller keeps a plain pointer and does not delete it.
template <class T>
T* Place(TForm& form, int l, int t, int w, int h) {
  T* c = form.Create<T>();
  c->SetParent(&form);
  c->SetBounds(l, t, w, h);
  return c;
}

}  // namespace

TEST_F(HeadlessForms, ComboBoxPicksFromTheListByMouseAndKeys) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 300);
  auto* combo = Place<TComboBox>(form, 10, 10, 150, 21);
  // In this style typed letters pick an item by its first letter instead of editing the text,
  // which the "s" step below depends on.
  combo->Style = TComboBoxStyle::csDropDownList;
  combo->SetItemsCommaText("Cable,Satellite,Terrestrial,ATSC");
  auto* other = Place<TEdit>(form, 10, 200, 100, 21);
  std::vector<std::string> log;
  combo->OnChange = [&] { log.push_back("change " + combo->Text); };
  combo->OnSelect = [&] { log.push_back("select"); };
  form.Show();

  input::Click(*combo);
  ASSERT_TRUE(combo->DroppedDown());
  // The list lies under the field; its third row is "Terrestrial".
  const int rowH = gdi::TextExtent(combo->Font, "").cy;
  // The y adds up from the field's top (10), its height (21), 2 px down into the list, two full
  // rows and half a row, which lands in the middle of index 2.
  input::Click(form, 30, 10 + 21 + 2 + 2 * rowH + rowH / 2);
  EXPECT_FALSE(combo->DroppedDown());
  EXPECT_EQ(combo->ItemIndex(), 2);
  EXPECT_EQ(combo->Text, "Terrestrial");
  // OnSelect comes before OnChange, and Text already holds the new item when OnChange runs.
  EXPECT_EQ(log, (std::vector<std::string>{"select", "change Terrestrial"}));

  input::PressKey(form, win::VK_DOWN);
  EXPECT_EQ(combo->Text, "ATSC");
  input::PressKey(form, win::VK_DOWN);  // stays at the last
  // The search starts from "ATSC" at index 3, so it has to pass the end of the list to reach
  // "Satellite" at index 1.
  input::Type(form, "s");               // first letter search, wrapping round
  EXPECT_EQ(combo->Text, "Satellite");
  // Alt+Down opens, Escape closes without leaving the form's dialog keys a say.
  input::PressKey(form, win::VK_DOWN, ssAlt);
  EXPECT_TRUE(combo->DroppedDown());
  input::PressKey(form, win::VK_ESCAPE);
  EXPECT_FALSE(combo->DroppedDown());
  // A click elsewhere closes the open list and goes no further.
  input::PressKey(form, win::VK_F4);
  ASSERT_TRUE(combo->DroppedDown());
  input::Click(*other);
  EXPECT_FALSE(combo->DroppedDown());
  EXPECT_EQ(form.ActiveControl(), combo);
  // The first click was used up closing the list and left the focus on the combo, so a second one
  // is needed to move it.
  input::Click(*other);
  EXPECT_EQ(form.ActiveControl(), other);
}

// Typing appends the rest of a matching item as a selection, so the next key overwrites it; the
// steps cover a match, a miss, deletion and completion switched off.
TEST_F(HeadlessForms, EditableComboBoxCompletesFromItsItems) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 200);
  auto* combo = Place<TComboBox>(form, 10, 10, 150, 21);
  combo->SetItemsCommaText("10714,10729,11778,12480");
  int changes = 0;
  combo->OnChange = [&] { ++changes; };
  form.Show();
  input::Type(form, "117");
  EXPECT_EQ(combo->Text, "11778");
  EXPECT_EQ(combo->SelText(), "78");  // the completed part, selected
  EXPECT_EQ(combo->ItemIndex(), 2);
  input::Type(form, "9");  // typing replaces the completion
  EXPECT_EQ(combo->Text, "1179");
  EXPECT_EQ(combo->ItemIndex(), -1);
  input::PressKey(form, win::VK_BACK);
  input::PressKey(form, win::VK_BACK);
  EXPECT_EQ(combo->Text, "11");  // deleting does not complete again
  // One change per key, with completion adding none of its own: three for "117", one for "9" and
  // two for the backspaces.
  EXPECT_EQ(changes, 6);
  combo->AutoComplete = false;
  input::Type(form, "7");
  EXPECT_EQ(combo->Text, "117");
}

TEST_F(HeadlessForms, UpDownStepsItsAssociate) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 100);
  auto* edit = Place<TEdit>(form, 10, 10, 80, 21);
  auto* ud = form.Create<TUpDown>();
  ud->Min = 0;
  ud->Max = 1200;
  ud->Increment = 500;
  // Associating is enough to give the up-down its parent, its place and the edit its text: it sits
  // at the edit's right edge (10 + 80 = 90), 17 px wide and equally high, and writes its position
  // 0 into the edit.
  ud->SetAssociate(edit);
  std::vector<TUDBtnType> clicks;
  ud->OnClick = [&](TUDBtnType b) { clicks.push_back(b); };
  form.Show();
  EXPECT_EQ(ud->Parent(), &form);
  EXPECT_EQ(ud->BoundsRect(), gdi::Rect(90, 10, 107, 31));
  EXPECT_EQ(edit->Text, "0");
  input::Click(form, 98, 12);  // upper arrow
  input::Click(form, 98, 12);
  EXPECT_EQ(edit->Text, "1,000");
  // 1000 + 500 would pass Max, so the position stops at 1200; the step down then starts from the
  // clamped value and gives 700.
  input::Click(form, 98, 12);
  EXPECT_EQ(ud->Position(), 1200);  // clamped
  input::Click(form, 98, 28);  // lower arrow
  EXPECT_EQ(ud->Position(), 700);
  EXPECT_EQ(clicks.size(), 4u);
  EXPECT_EQ(clicks.back(), TUDBtnType::btPrev);
  ud->Wrap = true;
  ud->SetPosition(1200);
  // With Wrap on, a step past Max goes to Min instead of stopping: 1200 + 500 gives 0.
  ud->Step(TUDBtnType::btNext);
  EXPECT_EQ(ud->Position(), 0);
}

TEST(RichText, FindsAddresses) {
  struct Case {
    std::u32string text;
    std::vector<TUrlRange> urls;
  };
  // Ranges are start and length. The first case starts at 4 and runs for 24 characters, leaving
  // out the closing full stop. A bracket or quote also ends an address, a scheme inside a word or
  // with nothing after it does not count, and a semicolon does not split, so the last case is one
  // range of 23.
  const Case cases[] = {
      {U"see http://example.org/a?b=1.", {{4, 24}}},
      {U"(www.example.org), mailto:a@b.c", {{1, 15}, {19, 12}}},
      {U"HTTPS://X.Y/z\"quoted\"", {{0, 13}}},
      {U"nohttp://x here", {}},
      {U"http:// alone", {}},
      {U"ftp://h/f;file:///tmp/x", {{0, 23}}},
  };
  for (const Case& c : cases) EXPECT_EQ(FindUrls(c.text), c.urls) << ToUtf8(c.text);
}

// One memo goes through wrapping, link clicks, editing, the clipboard and scrolling in turn; each
// part starts from the text and caret the previous one left.
TEST_F(HeadlessForms, MemoWrapsScrollsEditsAndLinksClick) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 200);
  auto* memo = Place<TRichEdit>(form, 10, 10, 200, 80);
  memo->Font.Name = gdi::TestFontName;
  memo->Font.Height = 10;
  memo->ScrollBars = TScrollStyle::ssVertical;
  memo->ReadOnly = true;
  std::string clicked;
  memo->OnURLClick = [&](const std::string& url) { clicked = url; };
  // Text area: 176 px wide, 17 boxes of 10 px a row; 7 rows high.
  memo->SetText("Notes:\r\nwww.a.org/notes is the list\r\nend");
  form.Show();
  EXPECT_EQ(memo->Lines().Count(), 3);
  EXPECT_EQ(memo->RowCount(), 4);  // the link line wraps after its space
  EXPECT_EQ(memo->VisibleRows(), 7);
  // From the form's corner: the memo's offset of 10, the text inset (4 across, 3 down), one 10 px
  // row down, then 5 to hit the middle of a box.
  input::Click(form, 10 + 4 + 5, 10 + 3 + 10 + 5);  // first box of the second row: the link
  EXPECT_EQ(clicked, "www.a.org/notes");
  input::MouseMove(form, 10 + 4 + 5, 10 + 3 + 10 + 5);
  EXPECT_EQ(headless->State(form).Cursor, TCursor::crHandPoint);
  input::MouseMove(form, 10 + 4 + 5, 10 + 3 + 5);
  EXPECT_EQ(headless->State(form).Cursor, TCursor::crIBeam);
  input::Type(form, "x");  // read-only
  EXPECT_EQ(memo->Lines()[0], "Notes:");

  memo->ReadOnly = false;
  // Arguments are line, then column: this is the end of "end". Return and "!" make a fourth line,
  // and Delete at the end of "end" pulls it back up, giving "end!".
  memo->SetCaret(2, 3);
  input::PressKey(form, win::VK_RETURN);
  input::Type(form, "!");
  input::PressKey(form, win::VK_UP);
  input::PressKey(form, win::VK_END);
  input::PressKey(form, win::VK_DELETE);  // joins the next line again
  EXPECT_EQ(memo->Text(), "Notes:\r\nwww.a.org/notes is the list\r\nend!");
  // Selections: across lines with Shift, copied, replaced by typing and pasting.
  memo->SetCaret(0, 2);
  // Down keeps column 2 and Right moves to column 3, so the selection holds "tes:", the line break
  // and "www".
  input::PressKey(form, win::VK_DOWN, ssShift);
  input::PressKey(form, win::VK_RIGHT, ssShift);
  EXPECT_EQ(memo->SelText(), "tes:\r\nwww");
  input::PressKey(form, 'C', ssCtrl);
  EXPECT_EQ(Clipboard().AsText, "tes:\r\nwww");
  // The typed letter replaces the selection, break included, so "No", "w" and ".a.org/notes is the
  // list" become one line. Backspace and paste then restore the old text.
  input::Type(form, "w");
  EXPECT_EQ(memo->Lines()[0], "Now.a.org/notes is the list");
  input::PressKey(form, win::VK_BACK);
  input::PressKey(form, 'V', ssCtrl);
  EXPECT_EQ(memo->Text(), "Notes:\r\nwww.a.org/notes is the list\r\nend!");
  EXPECT_FALSE(memo->HasSelection());
  // Adds enough rows to exceed the seven visible ones; otherwise the view could not scroll to the
  // end or back by three.
  for (int i = 0; i < 6; ++i) memo->AddLine("line");
  input::PressKey(form, win::VK_END, ssCtrl);
  EXPECT_EQ(memo->TopRow(), memo->RowCount() - memo->VisibleRows());
  // A positive delta scrolls towards the top, and one notch of 120 moves three rows.
  input::Wheel(form, 50, 30, 120);
  EXPECT_EQ(memo->TopRow(), memo->RowCount() - memo->VisibleRows() - 3);
}

TEST_F(HeadlessForms, ListViewRowsTickSelectAndDrawByTheirOwner) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 400, 300);
  auto* lv = Place<TListView>(form, 10, 10, 380, 200);
  lv->Checkboxes = true;
  lv->RowSelect = true;
  lv->Columns = {{"Name", 200}, {"Published", 100}, {"Priority", 60}};
  auto* group = lv->AddItem();
  group->Caption = "Skins (1)";
  auto* entry = lv->AddItem();
  entry->Caption = "Blue skin";
  entry->SubItems = {"2026-01-02", "1", "A skin", "http://h/skin.zip"};
  std::vector<std::string> log;
  lv->OnItemChecked = [&](TListItem* i) { log.push_back("checked " + i->Caption + " " + std::to_string(i->Checked())); };
  lv->OnSelectItem = [&](TListItem* i, bool on) { log.push_back((on ? "select " : "leave ") + i->Caption); };
  int customDrawn = 0;
  lv->OnCustomDrawItem = [&](gdi::TCanvas& c, TListItem* item, const gdi::TRect& r, TOwnerDrawState, bool& def) {
    ++customDrawn;
    // Setting def to false suppresses the standard drawing of the row. The group has no sub-items,
    // so the handler draws its strip; the entry has four and is drawn by the list.
    def = !item->SubItems.empty();  // group rows are the owner's
    if (!def) {
      c.Brush.Color = gdi::RGB(178, 193, 224);
      c.FillRect(gdi::Rect(r.Left + 2, r.Top + 9, r.Right - 2, r.Top + 10));
    }
  };
  form.Show();
  const gdi::TRect row1 = lv->ItemRect(1);
  // A click on the box of the second row ticks it and selects the row.
  input::Click(form, 10 + row1.Left + 4, 10 + row1.Top + row1.Height() / 2);
  EXPECT_TRUE(entry->Checked());
  EXPECT_EQ(lv->Selected(), entry);
  input::PressKey(form, win::VK_SPACE);
  EXPECT_FALSE(entry->Checked());
  input::PressKey(form, win::VK_UP);
  EXPECT_EQ(lv->ItemIndex(), 0);
  // Ticking is reported before the selection it brings along, and the old row is left before the
  // new one is selected. Space toggles the tick without another select event.
  EXPECT_EQ(log, (std::vector<std::string>{"checked Blue skin 1", "select Blue skin", "checked Blue skin 0",
                                           "leave Blue skin", "select Skins (1)"}));
  customDrawn = 0;
  // Fetching the framebuffer paints the form, so the counter is reset just before and ends at one
  // call per item.
  const gdi::Bitmap& fb = form.Framebuffer();
  EXPECT_EQ(customDrawn, 2);
  const gdi::TRect row0 = lv->ItemRect(0);
  // The strip is one pixel high, from Top + 9 up to but not including Top + 10, so the sampled y
  // must be exactly Top + 9.
  EXPECT_EQ(fb.GetColor(10 + row0.Left + 50, 10 + row0.Top + 9), gdi::RGB(178, 193, 224));
  // Rows beyond the view scroll into it.
  for (int i = 0; i < 30; ++i) lv->AddItem()->Caption = "row " + std::to_string(i);
  input::PressKey(form, win::VK_END);
  EXPECT_EQ(lv->ItemIndex(), 31);
  EXPECT_EQ(lv->TopIndex(), 32 - lv->VisibleRows());
  // Selection follows the item, not the number: with row 0 gone, index 31 becomes 30. The entry
  // pointer stays valid and its Index is renumbered to 0.
  lv->DeleteItem(0);
  EXPECT_EQ(lv->ItemIndex(), 30);
  EXPECT_EQ(lv->Item(0), entry);
  EXPECT_EQ(entry->Index(), 0);
}

TEST(Dialogs, HeadlessResponderAnswersFromItsScript) {
  THeadlessDialogs d;
  d.MessageBoxAnswers = {IDCANCEL};
  EXPECT_EQ(d.MessageBox("In order to update quit the program!", "Update", MB_OKCANCEL | MB_ICONERROR), IDCANCEL);
  EXPECT_EQ(d.MessageBox("Again?", "Update", MB_YESNO | MB_DEFBUTTON2), IDNO);  // unscripted: the default ...
  // The default button here would be OK; Cancel takes precedence because the box offers it.
  EXPECT_EQ(d.MessageBox("Again?", "Update", MB_OKCANCEL), IDCANCEL);         // ... or Cancel where offered
  d.PathAnswers = {"/tmp/x.ts"};
  EXPECT_EQ(d.OpenFile({"Open", "/tmp", "", "TS|*.ts", ""}), "/tmp/x.ts");
  EXPECT_EQ(d.BrowseFolder("Folder", "/tmp"), std::nullopt);
  // Requests are recorded in call order whether scripted or not: three message boxes at 0 to 2,
  // the file dialog at 3 and the folder dialog at 4.
  ASSERT_EQ(d.Requests.size(), 5u);
  EXPECT_EQ(d.Requests[0].Kind, "message");
  EXPECT_EQ(d.Requests[0].Flags, MB_OKCANCEL | MB_ICONERROR);
  EXPECT_EQ(d.Requests[3].File.Filter, "TS|*.ts");
  EXPECT_EQ(d.Requests[4].Kind, "folder");
  EXPECT_EQ(MessageBoxButtons(MB_ABORTRETRYIGNORE), (std::vector<int>{IDABORT, IDRETRY, IDIGNORE}));
  EXPECT_EQ(MessageBoxDefault(MB_YESNOCANCEL | MB_DEFBUTTON3), IDCANCEL);
}

TEST_F(HeadlessForms, FormDialogsRunModallyOnTheBackEnd) {
  TFormDialogs dialogs;
  auto answerWith = [&](win::WORD key, TShiftState shift = 0) {
    // The dialog's form does not exist yet: a timer gives the key to it once it is up.
    TTimer t(nullptr);
    t.SetInterval(10);
    t.OnTimer = [&] {
      // Until the dialog's form is active a tick does nothing and the timer tries again 10 ms
      // later; after the key it switches itself off.
      if (TCustomForm* f = Screen().ActiveForm()) {
        input::PressKey(*f, key, shift);
        t.SetEnabled(false);
      }
    };
    return dialogs.MessageBox("No Hardware found!", "Scan channels", MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON2);
  };
  // Return takes the second button, as MB_DEFBUTTON2 asks, Escape gives Cancel and Alt+Y reaches
  // Yes by its letter.
  EXPECT_EQ(answerWith(win::VK_RETURN), IDNO);
  EXPECT_EQ(answerWith(win::VK_ESCAPE), IDCANCEL);
  EXPECT_EQ(answerWith('Y', ssAlt), IDYES);
}

TEST(SdlKeys, MapToVirtualKeys) {
  struct Case {
    int32_t sdl;
    win::WORD vk;
  };
  // SDL key codes are the character itself for printable keys, and the scancode with bit
  // 0x40000000 set for the others. The keypad needs care: SDL places 0 after 9 (98, with 1 at 89),
  // while the virtual keys start at 0. A code without a counterpart maps to 0.
  const Case cases[] = {
      {'a', 'A'}, {'z', 'Z'}, {'0', '0'}, {'9', '9'}, {'\r', win::VK_RETURN}, {0x1B, win::VK_ESCAPE},
      {'\b', win::VK_BACK}, {'\t', win::VK_TAB}, {' ', win::VK_SPACE},
      {int32_t(0x40000000 | 80), win::VK_LEFT},         // left arrow
      {int32_t(0x40000000 | 58), win::VK_F1},           // F1
      {int32_t(0x40000000 | 69), win::WORD(win::VK_F1 + 11)},  // F12
      {int32_t(0x40000000 | 225), win::VK_SHIFT},       // left shift
      {int32_t(0x40000000 | 230), win::VK_MENU},        // right alt
      {int32_t(0x40000000 | 98), win::VK_NUMPAD0},      // keypad 0
      {int32_t(0x40000000 | 89), win::WORD(win::VK_NUMPAD0 + 1)},
      {int32_t(0x40000000 | 261), win::VK_MEDIA_PLAY_PAUSE},
      {0x7F, win::VK_DELETE}, {'-', win::VK_OEM_MINUS}, {int32_t(0x40000000 | 1), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(VirtualKeyOfSdl(c.sdl), c.vk) << std::hex << c.sdl;
}

TEST_F(HeadlessForms, FormFileDialogsListFilterAndChoose) {
  testing_support::TempDir dir;
  dir.write("a.ts", "x");
  dir.write("b.txt", "x");
  std::filesystem::create_directory(dir.path() / "sub");
  TFormDialogs dialogs;
  // Runs a dialog while a timer plays the user's part on whichever form is up.
  std::vector<std::string> listed;
  // Both timers must exist before run() is called, since it returns only once the dialog has
  // closed; they live on this lambda's stack until then. The type of run is left open so that
  // open, save and folder calls can share the helper.
  auto play = [&](std::function<void(TCustomForm&)> user, auto run) {
    TTimer guard(nullptr);  // a dialog that did not close fails the test instead of hanging it
    guard.SetInterval(60000);
    guard.OnTimer = [&] {
      ADD_FAILURE() << "the dialog stayed open";
      if (TCustomForm* f = Screen().ActiveForm()) f->ModalResult = mrAbort;
    };
    TTimer t(nullptr);
    t.SetInterval(10);
    t.OnTimer = [&] {
      if (TCustomForm* f = Screen().ActiveForm()) {
        // Switched off before the user's part, so that a later tick cannot play it a second time.
        t.SetEnabled(false);
        for (int i = 0; i < f->ComponentCount(); ++i)
          if (auto* list = dynamic_cast<TListBox*>(f->Components(i))) listed = list->Items().Items();
        user(*f);
      }
    };
    return run();
  };
  const TFileDialogOptions open{"Open", dir.str(), "", "TS files|*.ts|All|*.*", ""};
  auto chosen = play([](TCustomForm& f) { input::Type(f, "a.ts"); input::PressKey(f, win::VK_RETURN); },
                     [&] { return dialogs.OpenFile(open); });
  // b.txt is missing because the first filter, *.ts, is in force. This has to be checked before
  // the next play, which may overwrite the list.
  EXPECT_EQ(listed, (std::vector<std::string>{"../", "sub/", "a.ts"}));  // folders first, the filter applied
  EXPECT_EQ(chosen, dir.file("a.ts"));
  // A name that is not there keeps the dialog open; Escape cancels it.
  chosen = play([](TCustomForm& f) {
    input::Type(f, "missing.ts");
    input::PressKey(f, win::VK_RETURN);
    input::PressKey(f, win::VK_ESCAPE);
  }, [&] { return dialogs.OpenFile(open); });
  EXPECT_EQ(chosen, std::nullopt);
  // The last field is the default extension: "German" has none, so the result is "German.lng". The
  // file need not exist for saving.
  const TFileDialogOptions save{"Save", dir.str(), "", "", "lng"};
  chosen = play([](TCustomForm& f) { input::Type(f, "German"); input::PressKey(f, win::VK_RETURN); },
                [&] { return dialogs.SaveFile(save); });
  EXPECT_EQ(chosen, dir.file("German.lng"));
  // Return with nothing typed accepts the folder the dialog started in.
  chosen = play([](TCustomForm& f) { input::PressKey(f, win::VK_RETURN); },
                [&] { return dialogs.BrowseFolder("Folder", dir.file("sub")); });
  EXPECT_EQ(chosen, dir.file("sub"));
}
