// Page and tab controls, track bars, masked edits, date pickers, splitters,
// speed buttons, check lists, multi-select lists, hints, frames, a form inside
// a form, and dragging between controls, driven by injected input.
#include <gtest/gtest.h>

#include "platform/rtl/DebugOutput.h"
#include "platform/vcl/controls/Buttons.h"
#include "platform/vcl/controls/CheckLst.h"
#include "platform/vcl/controls/ComCtrls.h"
#include "platform/vcl/controls/ExtCtrls.h"
#include "platform/vcl/controls/Mask.h"
#include "platform/vcl/controls/StdCtrls.h"
#include "platform/vcl/forms/HintWindow.h"
#include "platform/vcl/menus/Menus.h"
#include "testing/HeadlessFixture.h"

using namespace vcl;

namespace {

// These tests build small forms on the HeadlessForms fixture, send mouse and key events through
// the input helpers, and then read state back from the controls, their event handlers or the
// framebuffer. Place creates a control, parents it and sets its bounds, so most coordinates in a
// test can be worked out from the numbers passed to it. Handlers append to local logs or counters,
// which lets a test check the order and number of events as well as the final state. The steps of
// a test build on each other: later clicks rely on the focus, selection and sizes that earlier
// ones left behind.
template <class T>
T* Place(TWinControl& parent, int l, int t, int w, int h) {
  T* c = parent.Create<T>();
  // The bounds set next are relative to this parent, so a control nested in a panel needs the
  // panel's own offset added before a form-level click can hit it.
  c->SetParent(&parent);
  c->SetBounds(l, t, w, h);
  return c;
}

// Collects debug output line by line for as long as the object lives, so a test can count what was
// reported.
struct LogSink {
  std::vector<std::string> lines;
  // The sink captures this, so a LogSink must stay where it was built and not be copied or moved.
  // Because lines is declared first, it is built before the sink and destroyed after it, and a
  // late message still has a vector to land in.
  rtl::ScopedDebugOutputSink sink{[this](std::string_view t) { lines.emplace_back(t); }};
};

}  // namespace

TEST_F(HeadlessForms, VerticalTrackBarHasMinAtTheTopAndClampsItsPosition) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 200);
  // The channel runs from y 8 to y 108 inside the bar. With a range of 0 to 10, each step is 10
  // pixels.
  auto* bar = Place<TTrackBar>(form, 10, 10, 30, 116);  // 100 pixels of channel
  bar->Orientation = TTrackBarOrientation::trVertical;
  bar->SetRange(0, 10);
  bar->Frequency = 5;
  std::vector<int> changes;
  bar->OnChange = [&] { changes.push_back(bar->Position()); };
  form.Show();

  EXPECT_EQ(bar->Ticks(), (std::vector<int>{0, 5, 10}));
  EXPECT_EQ(bar->PositionAt(15, 8), 0);
  EXPECT_EQ(bar->PositionAt(15, 108), 10);
  // Out-of-range values are clamped and not refused: 99 becomes 10 and -3 becomes 0. The handler
  // reads Position() back, so it records the clamped values.
  bar->SetPosition(99);
  bar->SetPosition(-3);
  EXPECT_EQ(changes, (std::vector<int>{10, 0}));
  EXPECT_LT(bar->ThumbRect().Top, 10);  // at the top

  // Dragging the thumb down to three tenths; keys step from there.
  const gdi::TRect thumb = bar->ThumbRect();
  // ThumbRect is relative to the bar while the mouse helpers take form coordinates, hence the
  // added 10. The extra 3 pixels put the press inside the thumb and off its edge.
  const int tx = 10 + thumb.Left + 3, ty = 10 + thumb.Top + 3;
  input::MouseDown(form, tx, ty);
  // y 38 inside the bar is 30 pixels below the channel start at 8, which is 30 of 100 pixels, or
  // position 3.
  input::MouseMove(form, tx, 10 + 38, ssLeft);
  input::MouseUp(form, tx, 10 + 38);
  EXPECT_EQ(bar->Position(), 3);
  bar->SetFocus();
  input::PressKey(form, win::VK_DOWN);
  EXPECT_EQ(bar->Position(), 4);
  input::PressKey(form, win::VK_END);
  // Already at the maximum after End, so one more step down must leave the position at 10.
  input::PressKey(form, win::VK_DOWN);
  EXPECT_EQ(bar->Position(), 10);
  bar->SetRange(0, 6);  // a smaller range pulls the position in
  EXPECT_EQ(bar->Position(), 6);
  // With the ends reversed the minimum wins: Max is raised to 5, which leaves an empty range and
  // not an inverted one.
  bar->SetRange(5, 2);
  EXPECT_EQ(bar->Max(), 5);
}

TEST_F(HeadlessForms, PageControlSkipsHiddenPagesAndTabsSwitchPages) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 200);
  auto* pages = Place<TPageControl>(form, 0, 0, 300, 200);
  TTabSheet* tuner = pages->AddPage("Tuner");
  TTabSheet* hidden = pages->AddPage("Expert");
  TTabSheet* epg = pages->AddPage("EPG");
  hidden->SetTabVisible(false);
  auto* edit = Place<TEdit>(*epg, 5, 5, 80, 21);
  std::vector<std::string> log;
  // The log text is built from ActivePage() inside the handler, so it also proves that the new
  // page is already active when OnChange runs.
  pages->OnChange = [&] { log.push_back("change " + pages->ActivePage()->Caption); };
  bool allow = true;
  pages->OnChanging = [&](bool& a) { a = allow; };
  epg->OnShow = [&] { log.push_back("show EPG"); };
  form.Show();

  EXPECT_EQ(pages->ActivePage(), tuner);
  EXPECT_TRUE(tuner->Visible);
  EXPECT_FALSE(epg->Visible);
  // A page without a tab cannot be activated from code either; the call returns false.
  EXPECT_FALSE(pages->SetActivePage(hidden));
  const auto tabs = pages->TabRects();
  ASSERT_EQ(tabs.size(), 2u);  // the hidden page has no tab
  // TabRects lists visible tabs only, so entry 1 is the EPG page although its page index is 2.
  input::Click(form, tabs[1].Left + 4, tabs[1].Top + 4);
  EXPECT_EQ(pages->ActivePage(), epg);
  EXPECT_TRUE(edit->Showing());
  // Only the click has been logged, and the page's own OnShow comes before the control's OnChange.
  EXPECT_EQ(log, (std::vector<std::string>{"show EPG", "change EPG"}));
  // OnChanging receives its flag by reference, and clearing it vetoes the switch, so the click on
  // the first tab leaves EPG active.
  allow = false;
  input::Click(form, tabs[0].Left + 4, tabs[0].Top + 4);
  EXPECT_EQ(pages->ActivePage(), epg);
  allow = true;
  pages->SetFocus();
  // Ctrl+Tab on the last visible tab wraps round to the first.
  input::PressKey(form, win::VK_TAB, ssCtrl);
  EXPECT_EQ(pages->ActivePage(), tuner);
  // Hiding the active page's tab moves to the next one with a tab.
  tuner->SetTabVisible(false);
  EXPECT_EQ(pages->ActivePage(), epg);
  // Page indexes count hidden pages too, so EPG stays at 2 even though it is now the only page
  // with a tab.
  EXPECT_EQ(epg->PageIndex(), 2);
  EXPECT_EQ(pages->ActivePageIndex(), 2);

  // A tab control keeps its tabs as text that translation can reach.
  auto* tabsCtl = Place<TTabControl>(form, 0, 0, 200, 50);
  rtl::TStringList t;
  t.SetCommaText("Video,Audio");
  tabsCtl->SetTabs(t);
  EXPECT_EQ(tabsCtl->GetStringProperty("Text"), "Video,Audio");
  // Setting the text property replaces the tabs from comma text, and the first tab is the selected
  // one afterwards.
  EXPECT_TRUE(tabsCtl->SetStringProperty("Text", "Bild,Ton"));
  EXPECT_EQ(tabsCtl->Tabs()[1], "Ton");
  EXPECT_EQ(tabsCtl->TabIndex(), 0);
  EXPECT_EQ(epg->GetStringProperty("Caption"), "EPG");
}

TEST_F(HeadlessForms, MaskedEditTakesOnlyWhatTheMaskAllows) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 100);
  auto* edit = Place<TMaskEdit>(form, 10, 10, 80, 21);
  // The mask has three fields: the pattern, then 1 to keep literals in the saved value, then the
  // character that shows an empty place.
  ASSERT_TRUE(edit->SetEditMask("!90:00;1;_"));
  form.Show();
  edit->SetFocus();
  edit->SetSelStart(0);
  EXPECT_EQ(edit->Text, "__:__");
  input::Type(form, "2x3");  // the letter is refused, the colon skipped
  EXPECT_EQ(edit->Text, "23:__");
  // The caret stands behind the 3, with the colon next. The 4 passes over the colon and fills the
  // first minute place, giving 23:45 in the end.
  input::Type(form, "45");
  EXPECT_EQ(edit->EditText(), "23:45");
  EXPECT_TRUE(edit->IsComplete());
  EXPECT_EQ(edit->MaskedText(), "23:45");
  // Backspace empties a place and puts the blank character back; the text keeps its five
  // characters.
  input::PressKey(form, win::VK_BACK);
  EXPECT_EQ(edit->Text, "23:4_");
  EXPECT_FALSE(edit->IsComplete());

  // '9' may stay blank, and '!' trims the blank it leaves in front.
  ASSERT_TRUE(edit->SetMaskedText(" 5:07"));
  EXPECT_EQ(edit->MaskedText(), "5:07");
  // The > turns typed letters into capitals, and the 0 in the second field leaves the dash out of
  // MaskedText although it still shows in Text.
  ASSERT_TRUE(edit->SetEditMask(">LL-000;0;*"));
  edit->SetSelStart(0);
  input::Type(form, "ab123");
  EXPECT_EQ(edit->Text, "AB-123");
  EXPECT_EQ(edit->MaskedText(), "AB123");  // literals not saved
  // Without the dash in the value, the 1 falls on the second L, which takes a letter and not a
  // digit.
  EXPECT_FALSE(edit->SetMaskedText("A1"));
}

TEST_F(HeadlessForms, BadMasksDatesAndShortCutsAreRefusedAndKeepTheOldValue) {
  TForm form(nullptr);
  auto* edit = Place<TMaskEdit>(form, 0, 0, 80, 21);
  auto* picker = Place<TDateTimePicker>(form, 0, 30, 100, 21);
  auto* item = form.Create<TMenuItem>();
  // Each control first gets a valid value, so the checks at the end can tell a kept value from an
  // empty one.
  ASSERT_TRUE(edit->SetEditMask("00;1;_"));
  picker->SetDate(rtl::EncodeDate(2026, 3, 1));
  item->ShortCut = scCtrl | 'S';
  // Started after the valid setup, so only the refusals below are counted.
  LogSink log;
  struct Case {
    const char* what;
    std::function<bool()> set;
  };
  // Each entry must be refused by its setter and must report exactly one line, because the line
  // count is compared with the size of this table. The C++ literal with two backslashes is a mask
  // that ends in a single escape with nothing after it, and 31.02.2026 is well formed but names a
  // day that February does not have.
  const Case cases[] = {
      {"mask with a bad save field", [&] { return edit->SetEditMask("00;x;_"); }},
      {"mask with a long blank", [&] { return edit->SetEditMask("00;1;__"); }},
      {"mask with a dangling escape", [&] { return edit->SetEditMask("00\\"); }},
      {"mask with three fields", [&] { return edit->SetEditMask("0;1;_;x"); }},
      {"date out of range", [&] { return picker->SetDateText("31.02.2026"); }},
      {"date that is words", [&] { return picker->SetDateText("tomorrow"); }},
      {"shortcut", [&] { return item->SetShortCutText("Ctrl+Banana"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.set());
  }
  EXPECT_EQ(edit->EditMask(), "00;1;_");
  EXPECT_EQ(picker->Text(), "01.03.2026");
  EXPECT_EQ(item->ShortCut, scCtrl | 'S');
  EXPECT_EQ(log.lines.size(), std::size(cases));
}

TEST_F(HeadlessForms, DatePickerStepsTheFieldUnderTheCaret) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 100);
  auto* picker = Place<TDateTimePicker>(form, 10, 10, 100, 21);
  // The fraction 0.75 stands for 18:00, since a date value counts days and its fraction is the
  // time.
  picker->SetDate(rtl::EncodeDate(2024, 1, 31) + 0.75);
  int changes = 0;
  picker->OnChange = [&] { ++changes; };
  form.Show();
  picker->SetFocus();
  EXPECT_EQ(picker->Date(), rtl::EncodeDate(2024, 1, 31));  // the time of day is dropped
  // The day field is under the caret first, and stepping it carries into the month: 31 January
  // plus one day is 1 February.
  input::PressKey(form, win::VK_UP);
  EXPECT_EQ(picker->Text(), "01.02.2024");
  input::PressKey(form, win::VK_DOWN);
  input::PressKey(form, win::VK_RIGHT);
  input::PressKey(form, win::VK_UP);  // a month on from 31 January: the last of February
  EXPECT_EQ(picker->Text(), "29.02.2024");
  input::PressKey(form, win::VK_RIGHT);
  // The year field is next. 29 February does not exist in 2025, so the day is cut to 28.
  input::PressKey(form, win::VK_UP);
  EXPECT_EQ(picker->Text(), "28.02.2025");
  // Two steps of the day, one of the month and one of the year make four; moving between fields
  // with Right does not count as a change.
  EXPECT_EQ(changes, 4);
  ASSERT_TRUE(picker->SetDateText("24.12.2026"));
  EXPECT_EQ(picker->Date(), rtl::EncodeDate(2026, 12, 24));
}

TEST_F(HeadlessForms, SplitterSpeedButtonsCheckListAndPaintBox) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 400, 300);
  auto* left = Place<TPanel>(form, 0, 0, 100, 300);
  left->SetAlign(TAlign::alLeft);
  auto* split = Place<TSplitter>(form, 100, 0, 4, 300);
  split->SetAlign(TAlign::alLeft);
  split->MinSize = 50;
  auto* rest = Place<TPanel>(form, 104, 0, 296, 300);
  rest->SetAlign(TAlign::alClient);
  int moved = 0;
  split->OnMoved = [&] { ++moved; };
  form.Show();
  // The splitter resizes the neighbour on the side it is aligned to, here the left panel.
  EXPECT_EQ(split->Sized(), left);
  EXPECT_EQ(split->Cursor, TCursor::crSizeWE);
  input::MouseDown(form, 101, 50);
  // A move of 60 pixels takes the panel from 100 to 160, and the client panel then starts behind
  // the 4 pixel splitter, at 164.
  input::MouseMove(form, 161, 50, ssLeft);
  input::MouseUp(form, 161, 50);
  EXPECT_EQ(left->Width, 160);
  EXPECT_EQ(rest->Left, 164);
  input::MouseDown(form, 161, 50);
  // The move of -156 would leave a width of 4, which MinSize holds at 50.
  input::MouseMove(form, 5, 50, ssLeft);  // never below MinSize
  input::MouseUp(form, 5, 50);
  EXPECT_EQ(left->Width, 50);
  // OnMoved has fired once for each completed drag.
  EXPECT_EQ(moved, 2);

  // Speed buttons of one group: one down at a time, and the last stays down.
  auto* a = Place<TSpeedButton>(*rest, 10, 10, 23, 22);
  auto* b = Place<TSpeedButton>(*rest, 40, 10, 23, 22);
  a->GroupIndex = b->GroupIndex = 1;
  input::Click(*a);
  EXPECT_TRUE(a->Down());
  input::Click(*b);
  EXPECT_TRUE(b->Down());
  EXPECT_FALSE(a->Down());
  input::Click(*b);
  EXPECT_TRUE(b->Down());
  // With AllowAllUp the button that is down can be released by a click, leaving no button of the
  // group down.
  b->AllowAllUp = true;
  input::Click(*b);
  EXPECT_FALSE(b->Down());
  EXPECT_EQ(form.ActiveControl(), nullptr);  // speed buttons never take the focus

  // A check list flips the box under the click or on Space.
  auto* list = Place<TCheckListBox>(*rest, 10, 50, 120, 80);
  list->SetItemsCommaText("Astra,Hotbird,Thor");
  int checks = 0;
  list->OnClickCheck = [&] { ++checks; };
  const gdi::TRect row1 = list->ItemRect(1);
  const TPoint o = list->FormOrigin();
  // ItemRect is relative to the list, so its form origin is added. Five pixels in from the left
  // hits the box; forty pixels in, as used next, hits the text.
  input::Click(form, o.X + row1.Left + 5, o.Y + row1.Top + 3);
  EXPECT_TRUE(list->Checked(1));
  input::Click(form, o.X + row1.Left + 40, o.Y + list->ItemRect(2).Top + 3);  // on the text: selects only
  EXPECT_FALSE(list->Checked(2));
  EXPECT_EQ(list->ItemIndex(), 2);
  // Space acts on the selected row and needs the list to have the focus, which the clicks gave it.
  input::PressKey(form, win::VK_SPACE);
  EXPECT_TRUE(list->Checked(2));
  EXPECT_EQ(checks, 2);
  // Astra, Hotbird and Thor become Thor, Astra and Hotbird. The marks of Hotbird and Thor end up
  // at 2 and 0, and the selection follows Thor to 0.
  list->MoveItem(2, 0);  // marks travel with the items
  EXPECT_EQ(list->Items()[0], "Thor");
  EXPECT_TRUE(list->Checked(0));
  EXPECT_FALSE(list->Checked(1));
  EXPECT_TRUE(list->Checked(2));
  EXPECT_EQ(list->ItemIndex(), 0);

  auto* box = Place<TPaintBox>(*rest, 200, 10, 20, 20);
  box->OnPaint = [](gdi::TCanvas& c) {
    c.Brush.Color = clGreen;
    c.FillRect(gdi::Rect(5, 5, 10, 10));
  };
  const gdi::Bitmap& fb = form.Framebuffer();
  const TPoint bo = box->FormOrigin();
  // The filled square covers 5 up to but not including 10, so pixel 6 is painted and pixel 2 still
  // shows what lies around it.
  EXPECT_EQ(fb.GetColor(bo.X + 6, bo.Y + 6), clGreen);
  EXPECT_NE(fb.GetColor(bo.X + 2, bo.Y + 2), clGreen);
}

TEST_F(HeadlessForms, MultiSelectListSelectsWithCtrlAndShift) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 200);
  auto* list = Place<TListBox>(form, 0, 0, 150, 150);
  list->MultiSelect = true;
  list->SetItemsCommaText("a,b,c,d,e");
  form.Show();
  auto clickRow = [&](int row) {
    const gdi::TRect r = list->ItemRect(row);
    input::Click(form, r.Left + 5, r.Top + 2);
  };
  clickRow(1);
  // Click is given no shift state here, so the modifier is held with separate key events. It must
  // be released again, or the next click would still extend the selection.
  input::KeyDown(form, win::VK_SHIFT);
  clickRow(3);
  input::KeyUp(form, win::VK_SHIFT);
  // Row 1 is the anchor of the range, so Shift with row 3 selects rows 1 to 3.
  EXPECT_EQ(list->SelCount(), 3);
  input::KeyDown(form, win::VK_CONTROL);
  // Ctrl toggles just the clicked row, leaving 1 and 3 selected.
  clickRow(2);
  input::KeyUp(form, win::VK_CONTROL);
  EXPECT_FALSE(list->Selected(2));
  EXPECT_TRUE(list->Selected(1));
  EXPECT_TRUE(list->Selected(3));
  // The order becomes d, a, b, c, e, so the selected d and b are now rows 0 and 2.
  list->MoveItem(3, 0);
  EXPECT_EQ(list->Items()[0], "d");
  EXPECT_TRUE(list->Selected(0));
  EXPECT_TRUE(list->Selected(2));  // "b" moved down one
  EXPECT_FALSE(list->Selected(4));
  // A plain click drops the old selection and keeps just the clicked row.
  clickRow(4);
  EXPECT_EQ(list->SelCount(), 1);
}

TEST_F(HeadlessForms, DraggingAListRowOntoAnotherList) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 400, 200);
  auto* from = Place<TListBox>(form, 0, 0, 150, 150);
  auto* to = Place<TListBox>(form, 200, 0, 150, 150);
  auto* label = Place<TLabel>(form, 0, 170, 100, 15);
  from->SetItemsCommaText("ARD,ZDF,RTL");
  from->DragMode = TDragMode::dmAutomatic;
  std::vector<std::string> log;
  to->OnDragOver = [&](TControl* source, int, int, TDragState state, bool& accept) {
    // The answer goes back through accept, which decides between the drag and no-drop cursors and
    // whether a release drops.
    accept = source == from;
    if (state == TDragState::dsDragEnter) log.push_back("enter");
  };
  to->OnDragDrop = [&](TControl* source, int x, int y) {
    auto* src = static_cast<TListBox*>(source);
    // The dragged row is read from the source's ItemIndex at drop time, which relies on the press
    // having selected that row.
    to->AddItem(src->Items()[src->ItemIndex()]);
    log.push_back("drop at " + std::to_string(x) + "," + std::to_string(y));
  };
  from->OnEndDrag = [&](TControl* target, int, int) { log.push_back(target == to ? "end on list" : "end cancelled"); };
  form.Show();

  const gdi::TRect r = from->ItemRect(1);
  // Under the threshold it stays a click.
  input::MouseDown(form, r.Left + 5, r.Top + 2);
  // The list sits at the form's origin, so its item coordinates are form coordinates too. This
  // moves 2 pixels across and 1 down; the next drag moves 25.
  input::MouseMove(form, r.Left + 7, r.Top + 3, ssLeft);
  input::MouseUp(form, r.Left + 7, r.Top + 3);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(from->ItemIndex(), 1);

  input::MouseDown(form, r.Left + 5, r.Top + 2);
  input::MouseMove(form, r.Left + 30, r.Top + 2, ssLeft);
  EXPECT_TRUE(from->Dragging());
  input::MouseMove(form, 260, 40, ssLeft);
  EXPECT_EQ(headless->State(form).Cursor, TCursor::crDrag);
  input::MouseUp(form, 260, 40);
  EXPECT_FALSE(from->Dragging());
  EXPECT_EQ(to->Items().Count(), 1);
  EXPECT_EQ(to->Items()[0], "ZDF");
  // The drop point is relative to the target list: 260 less its left edge of 200 gives 60.
  EXPECT_EQ(log, (std::vector<std::string>{"enter", "drop at 60,40", "end on list"}));

  // Over a control that does not take it, and Escape, both cancel.
  log.clear();
  input::MouseDown(form, r.Left + 5, r.Top + 2);
  // This point lies on the label, which has no OnDragOver handler, so nothing accepts the drag.
  input::MouseMove(form, 50, 175, ssLeft);
  EXPECT_EQ(headless->State(form).Cursor, TCursor::crNoDrop);
  input::MouseUp(form, 50, 175);
  input::MouseDown(form, r.Left + 5, r.Top + 2);
  input::MouseMove(form, 260, 40, ssLeft);
  input::PressKey(form, win::VK_ESCAPE);
  // Escape has already ended the drag, so this release must add neither a drop nor a second end
  // event to the log.
  input::MouseUp(form, 260, 40);
  EXPECT_EQ(log, (std::vector<std::string>{"end cancelled", "enter", "end cancelled"}));
  EXPECT_EQ(to->Items().Count(), 1);
  EXPECT_EQ(label->Caption, "");
}

TEST_F(HeadlessForms, DroppedFilesReachOnlyAFormThatAcceptsThem) {
  TForm form(nullptr);
  std::vector<std::string> got;
  form.OnDropFiles = [&](const std::vector<std::string>& files) { got = files; };
  form.Show();
  form.AcceptFiles = false;
  input::DropFiles(form, {"/tmp/a.ts", "/tmp/b c.ts"});
  // The handler was set before this drop, so AcceptFiles alone keeps the files out.
  EXPECT_TRUE(got.empty());
  form.AcceptFiles = true;
  input::DropFiles(form, {"/tmp/a.ts", "/tmp/b c.ts"});
  EXPECT_EQ(got, (std::vector<std::string>{"/tmp/a.ts", "/tmp/b c.ts"}));
}

TEST_F(HeadlessForms, HintsFramesAndAFormInsideAForm) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 400, 300);
  // A long hint wraps; line breaks always break.
  auto* hint = form.Create<THintWindow>();
  hint->SetParent(&form);
  hint->ActivateHint("one\ntwo\nthree", 10, 10);
  // Measuring an empty string still yields the height of a line, and the hint adds 4 pixels to the
  // sum of its lines.
  const int line = gdi::TextExtent(hint->Font, "").cy;
  EXPECT_EQ(hint->Height, 3 * line + 4);
  // The limit is applied when the text is laid out, so ActivateHint has to be called again after
  // setting it.
  hint->MaxWidth = 60;
  hint->ActivateHint("a few words that do not fit", 10, 10);
  EXPECT_LE(hint->Width, 60);
  EXPECT_GT(hint->Height, 2 * line);

  auto* frame = form.Create<TFrame>();
  frame->SetParent(&form);
  std::vector<bool> seen;
  // Records true only if the event announces showing while Visible is still false. This pins the
  // event to the moment before the change; fired afterwards, Show would record false.
  frame->OnVisibleChanging = [&](bool v) { seen.push_back(v && !frame->Visible); };
  frame->Hide();
  frame->Show();
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));

  // A form placed in a panel of another is one of its controls, without a window.
  auto* host = Place<TPanel>(form, 100, 100, 200, 150);
  TForm inner(nullptr);
  inner.BorderStyle = TFormBorderStyle::bsNone;
  inner.SetParent(host);
  inner.SetBounds(0, 0, 200, 150);
  auto* button = Place<TButton>(inner, 10, 10, 80, 24);
  int clicks = 0;
  button->OnClick = [&] { ++clicks; };
  form.Show();
  inner.Show();
  EXPECT_EQ(inner.Window(), nullptr);
  EXPECT_EQ(button->Form(), &form);
  // The panel is at 100 and the button at 10 within the inner form, so this lands 10 pixels inside
  // the button.
  input::Click(form, 100 + 20, 100 + 20);
  EXPECT_EQ(clicks, 1);
  inner.Hide();
  EXPECT_FALSE(button->Showing());
  // Takes the inner form off the panel while both still exist. It is declared after the outer
  // form, so it is also destroyed first.
  inner.SetParent(nullptr);
}

TEST_F(HeadlessForms, ATransparentLabelShowsTheGraphicControlsBelowIt) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 100);
  auto* picture = Place<TImage>(form, 0, 0, 200, 60);
  picture->Stretch = true;
  gdi::Bitmap red(4, 4);
  red.Fill(gdi::clRed);
  picture->SetPicture(red);
  auto* caption = Place<TLabel>(form, 10, 40, 80, 40);  // half over the picture, half over the form
  // With AutoSize off, the empty caption does not change the label's 80 by 40 size. The empty
  // caption also means no letter can cover the two pixels tested.
  caption->AutoSize = false;
  caption->Transparent = true;
  caption->SetCaption("");
  form.Show();
  const gdi::Bitmap& fb = form.Framebuffer();
  // The label spans y 40 to 80 and the picture ends at 60, so y 45 probes the picture through the
  // label and y 70 the form.
  EXPECT_EQ(fb.GetColor(20, 45), gdi::clRed);
  EXPECT_EQ(fb.GetColor(20, 70), form.Color);
}
