/*
 * Drives whole forms through simulated keys, mouse and window messages, and checks focus, modal
 * loops, closing, layout, painting, hints and inherited fonts and colours. Many tests build a
 * Dialog, show its form, feed it input and read the result from the controls or from the headless
 * window's state. Posted messages wait until a loop runs, either ShowModal, Application().Run or
 * win::ProcessMessages. Time comes from the fixture's clock, which a test can advance by hand.
 */
#include "platform/vcl/forms/Forms.h"

#include <gtest/gtest.h>

#include "platform/vcl/controls/ExtCtrls.h"
#include "platform/vcl/controls/StdCtrls.h"
#include "testing/HeadlessFixture.h"

using namespace vcl;
using win::WORD;

namespace {

// A dialog: an edit, a check box, two radio buttons on a group box, OK and Cancel.
struct Dialog {
  // The order of creation matters: the tab order test expects edit, check, radio1, radio2, ok,
  // cancel, which is the order in which they are made here.
  explicit Dialog(TComponent* owner = nullptr) : form(new TForm(owner)) {
    form->SetBounds(0, 0, 300, 200);
    form->Caption = "Dialog";
    edit = Make<TEdit>(form, 10, 10, 120, 21);
    check = Make<TCheckBox>(form, 10, 40, 120, 17);
    check->Caption = "&Free To Air only";
    group = Make<TGroupBox>(form, 140, 10, 150, 80);
    radio1 = Make<TRadioButton>(group, 8, 20, 120, 17);
    radio2 = Make<TRadioButton>(group, 8, 45, 120, 17);
    radio1->Checked = true;
    label = Make<TLabel>(form, 10, 70, 60, 13);
    label->Caption = "&Root:";
    ok = Make<TButton>(form, 130, 160, 75, 25);
    ok->Caption = "OK";
    ok->Default = true;
    ok->ModalResult = mrOk;
    cancel = Make<TButton>(form, 215, 160, 75, 25);
    cancel->Caption = "&Close";
    cancel->Cancel = true;
    cancel->ModalResult = mrCancel;
  }
  // Frees the controls too, since Make creates each one with the form as its owner.
  ~Dialog() { delete form; }

  // The form owns the control even when the parent is the group box. The parent decides where it
  // sits, as l and t count from the parent's corner: radio1 at (8, 20) in the group at (140, 10)
  // is at (148, 30) on the form.
  template <class T>
  T* Make(TWinControl* parent, int l, int t, int w, int h) {
    T* c = form->Create<T>();
    c->SetParent(parent);
    c->SetBounds(l, t, w, h);
    return c;
  }

  // None of these pointers is reset when its control is freed. A test that deletes group must not
  // use group, radio1 or radio2 afterwards.
  TForm* form;
  TEdit* edit;
  TCheckBox* check;
  TGroupBox* group;
  TRadioButton *radio1, *radio2;
  TLabel* label;
  TButton *ok, *cancel;
};

}  // namespace

TEST_F(HeadlessForms, TypingIntoAnEditWithAFilterAndTheClipboard) {
  Dialog d;
  d.form->Show();
  int changes = 0;
  d.edit->OnChange = [&] { ++changes; };
  // Digits only, as the frequency boxes want; control characters pass.
  d.edit->OnKeyPress = [](char32_t& key) {
    // Setting the key to zero swallows it. Codes below 32 are let through, or Backspace (8) would
    // stop working.
    if (key >= 32 && (key < '0' || key > '9')) key = 0;
  };
  EXPECT_EQ(d.form->ActiveControl(), d.edit);  // first in tab order
  input::Type(*d.form, "12a3x4");
  EXPECT_EQ(d.edit->Text, "1234");
  // Six keys but four changes: the swallowed a and x do not count.
  EXPECT_EQ(changes, 4);
  input::PressKey(*d.form, win::VK_BACK);
  EXPECT_EQ(d.edit->Text, "123");
  // Left puts the caret between 2 and 3, so that Shift+Home takes in the two characters before it.
  input::PressKey(*d.form, win::VK_LEFT);
  input::PressKey(*d.form, win::VK_HOME, ssShift);  // selects "12"
  EXPECT_EQ(d.edit->SelStart(), 0);
  EXPECT_EQ(d.edit->SelText(), "12");
  input::PressKey(*d.form, 'X', ssCtrl);
  EXPECT_EQ(d.edit->Text, "3");
  EXPECT_EQ(Clipboard().AsText, "12");
  // After the cut only "3" is left; pasting "12" at its end gives "312".
  input::PressKey(*d.form, win::VK_END);
  input::PressKey(*d.form, 'V', ssCtrl);
  EXPECT_EQ(d.edit->Text, "312");
  // With three characters present there is room for one more, so only the 5 of "5678" gets in.
  d.edit->MaxLength = 4;
  input::Type(*d.form, "5678");
  EXPECT_EQ(d.edit->Text, "3125");
  d.edit->OnKeyPress = nullptr;
  d.edit->SelectAll();
  // The first letter replaces the selection. Four characters are kept although they take six bytes
  // in UTF-8.
  input::Type(*d.form, "Grüße");
  EXPECT_EQ(d.edit->Text, "Grüß");  // MaxLength counts characters, not bytes
}

TEST_F(HeadlessForms, TabOrderAccessKeysAndDialogButtons) {
  Dialog d;
  d.form->Show();
  std::vector<TWinControl*> order;
  // Focus is noted before each Tab, so six rounds list the full circle and the sixth Tab leads
  // back to the start.
  for (int i = 0; i < 6; ++i) {
    order.push_back(d.form->ActiveControl());
    input::PressKey(*d.form, win::VK_TAB);
  }
  // The group box holds no focus itself; its radio buttons follow it.
  EXPECT_EQ(order, (std::vector<TWinControl*>{d.edit, d.check, d.radio1, d.radio2, d.ok, d.cancel}));
  EXPECT_EQ(d.form->ActiveControl(), d.edit);  // wrapped round
  input::PressKey(*d.form, win::VK_TAB, ssShift);
  EXPECT_EQ(d.form->ActiveControl(), d.cancel);

  d.radio2->SetEnabled(false);
  d.check->SetVisible(false);
  // Focus is on cancel here: the first Tab wraps to edit, the second has to skip check.
  input::PressKey(*d.form, win::VK_TAB);
  input::PressKey(*d.form, win::VK_TAB);
  EXPECT_EQ(d.form->ActiveControl(), d.radio1);  // past the hidden check box
  input::PressKey(*d.form, win::VK_TAB);
  EXPECT_EQ(d.form->ActiveControl(), d.ok);  // past the disabled radio button
  d.check->SetVisible(true);
  d.radio2->SetEnabled(true);

  // Alt+F clicks the check box; Alt+R (a label) focuses its control.
  int clicks = 0;
  d.check->OnClick = [&] { ++clicks; };
  input::PressKey(*d.form, 'F', ssAlt);
  EXPECT_TRUE(d.check->Checked);
  EXPECT_EQ(clicks, 1);
  d.label->FocusControl = d.edit;
  input::PressKey(*d.form, 'R', ssAlt);
  EXPECT_EQ(d.form->ActiveControl(), d.edit);
  EXPECT_EQ(d.edit->Text, "");  // the access key typed nothing

  // Enter presses the default button, even from an edit; a focused button takes Enter itself.
  int okClicks = 0, cancelClicks = 0;
  d.ok->OnClick = [&] { ++okClicks; };
  d.cancel->OnClick = [&] { ++cancelClicks; };
  // The edit has the focus, so Enter goes to ok, the button with Default set.
  input::PressKey(*d.form, win::VK_RETURN);
  EXPECT_EQ(okClicks, 1);
  d.cancel->SetFocus();
  input::PressKey(*d.form, win::VK_RETURN);
  EXPECT_EQ(cancelClicks, 1);
  input::PressKey(*d.form, win::VK_ESCAPE);
  EXPECT_EQ(cancelClicks, 2);
  // Focus is still on cancel, and Space presses the focused button just as Enter did.
  input::PressKey(*d.form, win::VK_SPACE);
  EXPECT_EQ(cancelClicks, 3);
}

TEST_F(HeadlessForms, RadioButtonsAreExclusiveAndFollowTheArrows) {
  Dialog d;
  d.form->Show();
  input::Click(*d.radio2);
  EXPECT_TRUE(d.radio2->Checked);
  EXPECT_FALSE(d.radio1->Checked);
  EXPECT_EQ(d.form->ActiveControl(), d.radio2);
  // radio2 is the last in the group, so Down goes round to radio1 and moves focus and check mark
  // together.
  input::PressKey(*d.form, win::VK_DOWN);  // wraps to the first
  EXPECT_TRUE(d.radio1->Checked);
  EXPECT_FALSE(d.radio2->Checked);
  EXPECT_EQ(d.form->ActiveControl(), d.radio1);
}

TEST_F(HeadlessForms, MouseCaptureClicksOnlyWhenReleasedInside) {
  Dialog d;
  d.form->Show();
  int clicks = 0, moves = 0;
  d.ok->OnClick = [&] { ++clicks; };
  d.ok->OnMouseMove = [&](TShiftState, int, int) { ++moves; };
  const TPoint p = input::CenterOf(*d.ok);
  input::MouseDown(*d.form, p.X, p.Y);
  EXPECT_EQ(d.form->MouseCapture(), d.ok);
  EXPECT_TRUE(headless->State(*d.form).MouseCaptured);
  // The point (5, 5) is outside the button, but the capture taken by the press still sends the
  // move there.
  input::MouseMove(*d.form, 5, 5, ssLeft);  // dragged off: still the button's
  EXPECT_EQ(moves, 1);
  // The release ends the capture wherever it happens; a click needs it to be over the button as
  // well.
  input::MouseUp(*d.form, 5, 5);
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(d.form->MouseCapture(), nullptr);
  input::Click(*d.ok);
  EXPECT_EQ(clicks, 1);
  d.ok->SetEnabled(false);
  input::Click(*d.ok);
  EXPECT_EQ(clicks, 1);

  // The control under the mouse gives the hint and the cursor.
  d.edit->Hint = "Start frequency";
  const TPoint e = input::CenterOf(*d.edit);
  input::MouseMove(*d.form, e.X, e.Y);
  EXPECT_EQ(Application().Hint, "Start frequency");
  EXPECT_EQ(headless->State(*d.form).Cursor, TCursor::crIBeam);
  // A cursor set on the screen overrides the edit's I-beam and stays in force as the mouse moves
  // to another control.
  Screen().SetCursor(TCursor::crHourGlass);  // at once, before the mouse moves
  EXPECT_EQ(headless->State(*d.form).Cursor, TCursor::crHourGlass);
  input::MouseMove(*d.form, p.X, p.Y);
  EXPECT_EQ(headless->State(*d.form).Cursor, TCursor::crHourGlass);
  // Back at crDefault the control under the mouse decides again. The mouse is now over ok, so the
  // I-beam does not return.
  Screen().SetCursor(TCursor::crDefault);
  EXPECT_EQ(headless->State(*d.form).Cursor, TCursor::crDefault);
}

TEST_F(HeadlessForms, KeyPreviewSeesKeysFirst) {
  Dialog d;
  d.form->Show();
  std::vector<std::string> log;
  d.form->KeyPreview = true;
  d.form->OnKeyDown = [&](WORD& key, TShiftState) {
    log.push_back("form " + std::to_string(key));
    if (key == win::VK_F1) key = 0;  // taken by the form
  };
  d.edit->OnKeyDown = [&](WORD& key, TShiftState) { log.push_back("edit " + std::to_string(key)); };
  input::PressKey(*d.form, win::VK_F1);
  input::PressKey(*d.form, win::VK_LEFT);
  // F1 is 112 and Left is 37. The form zeroed F1, so the edit saw only Left.
  EXPECT_EQ(log, (std::vector<std::string>{"form 112", "form 37", "edit 37"}));
  // A form that swallows Escape keeps it from the cancel button.
  int cancels = 0;
  d.cancel->OnClick = [&] { ++cancels; };
  // This handler replaces the earlier one. Zeroing the key here happens before the form looks for
  // a cancel button.
  d.form->OnKeyDown = [&](WORD& key, TShiftState) { if (key == win::VK_ESCAPE) key = 0; };
  input::PressKey(*d.form, win::VK_ESCAPE);
  EXPECT_EQ(cancels, 0);
}

TEST_F(HeadlessForms, ShowModalEndsByButtonEscapeOrCloseWhileTimersRun) {
  Dialog d;
  // A timer fires inside the nested loop; on its third tick it presses Enter.
  auto* timer = d.form->Create<TTimer>();
  timer->SetInterval(100);
  int ticks = 0;
  timer->OnTimer = [&] {
    if (++ticks == 3) {
      d.edit->SetText("done");
      // Posted, not sent, so the modal loop handles it after the timer handler has returned. Enter
      // then presses ok, whose ModalResult becomes the result of ShowModal.
      win::PostMessage(d.form->Handle(), win::WM_KEYDOWN, win::VK_RETURN);
    }
  };
  const uint64_t start = clock.TickCount64();
  EXPECT_EQ(d.form->ShowModal(), mrOk);
  EXPECT_EQ(ticks, 3);
  // Three ticks at 100 ms each take at least 300 ms on the fixture's clock.
  EXPECT_GE(clock.TickCount64() - start, 300u);
  EXPECT_FALSE(d.form->Visible);
  EXPECT_FALSE(headless->State(*d.form).Visible);
  timer->SetEnabled(false);

  // Escape presses the cancel button.
  win::PostMessage(d.form->Handle(), win::WM_KEYDOWN, win::VK_ESCAPE);
  EXPECT_EQ(d.form->ShowModal(), mrCancel);

  // OnCloseQuery can refuse: the first close request is refused, the second agreed.
  int queries = 0;
  // The first query gives 1 > 1, which refuses; the second gives 2 > 1, which agrees. Both
  // messages are needed for the loop to end.
  d.form->OnCloseQuery = [&](bool& can) { can = ++queries > 1; };
  win::PostMessage(d.form->Handle(), win::WM_CLOSE);
  win::PostMessage(d.form->Handle(), win::WM_CLOSE);
  EXPECT_EQ(d.form->ShowModal(), mrCancel);
  EXPECT_EQ(queries, 2);

  // While the modal form runs, other forms take no input.
  Dialog other;
  other.form->Show();
  int otherClicks = 0;
  other.ok->OnClick = [&] { ++otherClicks; };
  d.form->OnCloseQuery = nullptr;
  // OnShow is the place to act while the form is modal, since the test itself is held inside
  // ShowModal. The click on the other form must be lost; the posted Escape then ends the loop.
  d.form->OnShow = [&] {
    input::Click(*other.ok);
    win::PostMessage(d.form->Handle(), win::WM_KEYDOWN, win::VK_ESCAPE);
  };
  d.form->ShowModal();
  EXPECT_EQ(otherClicks, 0);
  // The same click counts once the modal form has closed, which shows that the other form was
  // enabled again.
  input::Click(*other.ok);
  EXPECT_EQ(otherClicks, 1);
}

TEST_F(HeadlessForms, ModalLoopReportsAThrowingCloseQueryAndGoesOn) {
  Dialog d;
  int reported = 0;
  // The loop calls the hook while it is handling the exception, so a bare throw raises that
  // exception again and its type can be checked. Outside a catch block a bare throw would end the
  // program.
  win::SetLoopExceptionHook([&] {
    try {
      throw;
    } catch (const std::runtime_error&) {
      ++reported;
    }
  });
  int queries = 0;
  d.form->OnCloseQuery = [&](bool& can) {
    if (++queries == 1) throw std::runtime_error("query failed");
    can = true;
  };
  // Two Escapes are queued because the first is used up by the query that throws, which leaves the
  // form open. The second gets the agreed answer and ends the loop.
  d.form->OnShow = [&] {
    win::PostMessage(d.form->Handle(), win::WM_KEYDOWN, win::VK_ESCAPE);
    win::PostMessage(d.form->Handle(), win::WM_KEYDOWN, win::VK_ESCAPE);
  };
  EXPECT_EQ(d.form->ShowModal(), mrCancel);
  EXPECT_EQ(queries, 2);
  // The hook refers to the local counter, so it has to be removed before the test returns.
  win::SetLoopExceptionHook(nullptr);
  EXPECT_EQ(reported, 1);
}

TEST_F(HeadlessForms, CloseAsksTheFormAndHidesOrFrees) {
  // Made with new and without an owner, because the last Close frees it. The pointer must not be
  // used after the messages have been processed.
  auto* form = new TForm(nullptr);
  form->Show();
  TCloseAction wanted = TCloseAction::caNone;
  // The handler reads wanted by reference, so each Close below gets the action set just before it.
  form->OnClose = [&](TCloseAction& a) { a = wanted; };
  form->Close();
  EXPECT_TRUE(form->Visible);
  wanted = TCloseAction::caHide;
  form->Close();
  EXPECT_FALSE(form->Visible);
  form->Show();
  bool destroyed = false;
  form->OnDestroy = [&] { destroyed = true; };
  wanted = TCloseAction::caFree;
  form->Close();
  EXPECT_FALSE(destroyed);  // freed once the current message is done
  win::ProcessMessages();
  EXPECT_TRUE(destroyed);
}

TEST_F(HeadlessForms, AlignAndAnchorsFollowResizing) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 400, 300);
  auto* top = form.Create<TPanel>();
  top->SetParent(&form);
  top->Height = 40;
  top->SetAlign(TAlign::alTop);
  auto* bottom = form.Create<TPanel>();
  bottom->SetParent(&form);
  bottom->Height = 30;
  bottom->SetAlign(TAlign::alBottom);
  auto* client = form.Create<TPanel>();
  client->SetParent(&form);
  client->SetAlign(TAlign::alClient);
  auto* button = form.Create<TButton>();
  button->SetParent(bottom);
  // The right edge is at 390, 10 short of the panel's 400. With akRight and no akLeft that gap is
  // kept, so at width 500 the button moves to 400 and keeps its width.
  button->SetBounds(300, 2, 90, 25);
  button->Anchors = akRight | akTop;
  auto* edit = form.Create<TEdit>();
  edit->SetParent(client);
  edit->SetBounds(10, 10, 380, 21);
  // Held at both sides, the edit stretches instead: 380 grows by the extra 100 to 480.
  edit->Anchors = akLeft | akTop | akRight;
  form.Show();
  EXPECT_EQ(top->BoundsRect(), gdi::Rect(0, 0, 400, 40));
  EXPECT_EQ(bottom->BoundsRect(), gdi::Rect(0, 270, 400, 300));
  EXPECT_EQ(client->BoundsRect(), gdi::Rect(0, 40, 400, 270));
  // The window system resizes the window.
  win::SendMessage(form.Handle(), win::WM_SIZE, 0, win::MAKELPARAM(500, 350));
  EXPECT_EQ(form.Width, 500);
  EXPECT_EQ(bottom->BoundsRect(), gdi::Rect(0, 320, 500, 350));
  EXPECT_EQ(client->BoundsRect(), gdi::Rect(0, 40, 500, 320));
  EXPECT_EQ(button->Left, 400);
  EXPECT_EQ(edit->Width, 480);
  EXPECT_EQ(headless->State(form).Bounds, gdi::Rect(0, 0, 400, 300));  // no echo to the window
  // A hidden panel takes no room, so the client panel gains the 40 pixels at the top.
  top->SetVisible(false);
  EXPECT_EQ(client->BoundsRect(), gdi::Rect(0, 0, 500, 320));
}

TEST_F(HeadlessForms, OnlyWhatChangedIsPaintedAgain) {
  // Counts its own paints, which shows whether a control was drawn again when only its neighbour
  // had changed.
  struct Counting : TGraphicControl {
    using TGraphicControl::TGraphicControl;
    int paints = 0;
    void Paint(gdi::TCanvas& c) override {
      ++paints;
      c.Brush.Color = gdi::clRed;
      c.FillRect(ClientRect());
    }
  };
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 100);
  auto* a = form.Create<Counting>();
  a->SetParent(&form);
  a->SetBounds(10, 10, 20, 20);
  auto* b = form.Create<Counting>();
  b->SetParent(&form);
  b->SetBounds(100, 10, 20, 20);
  form.Show();
  EXPECT_EQ(form.Framebuffer().GetColor(15, 15), gdi::clRed);
  EXPECT_EQ(a->paints, 1);
  EXPECT_EQ(headless->State(form).Presents, 1);
  EXPECT_TRUE(form.PaintInvalid().IsEmpty());  // nothing changed, nothing painted
  b->Invalidate();
  // PaintInvalid returns the area it painted, here just b: 20 by 20 pixels from (100, 10).
  EXPECT_EQ(form.PaintInvalid(), gdi::Rect(100, 10, 120, 30));
  EXPECT_EQ(a->paints, 1);
  EXPECT_EQ(b->paints, 2);
  EXPECT_EQ(headless->State(form).LastPresented, gdi::Rect(100, 10, 120, 30));
  // Moving a control paints both where it was and where it is.
  a->SetBounds(40, 10, 20, 20);
  // The old place spans 10 to 30 and the new one 40 to 60, so one rectangle from 10 to 60 covers
  // both.
  EXPECT_EQ(form.PaintInvalid(), gdi::Rect(10, 10, 60, 30));
  EXPECT_EQ(form.Framebuffer().GetColor(15, 15), clBtnFace);
  // The idle loop paints too.
  b->SetVisible(false);
  win::ProcessMessages();
  EXPECT_EQ(form.Framebuffer().GetColor(105, 15), clBtnFace);
  EXPECT_TRUE(form.PaintInvalid().IsEmpty());
}

TEST_F(HeadlessForms, ListBoxByKeysMouseAndWheel) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 200);
  auto* list = form.Create<TListBox>();
  list->SetParent(&form);
  list->ItemHeight = 13;
  // The extra 4 are the frame, 2 pixels on each side, so exactly five rows of 13 fit.
  list->SetBounds(10, 10, 150, 4 + 5 * 13);  // five rows
  for (int i = 0; i < 20; ++i) list->AddItem("Item " + std::to_string(i));
  int clicks = 0;
  list->OnClick = [&] { ++clicks; };
  form.Show();
  EXPECT_EQ(list->VisibleRows(), 5);
  // The first row starts at 10 + 2 = 12; one row of 13 further and 5 pixels in lands in row 1.
  input::Click(form, 20, 12 + 13 + 5);  // second row
  EXPECT_EQ(list->ItemIndex(), 1);
  EXPECT_EQ(clicks, 1);
  input::PressKey(form, win::VK_END);
  EXPECT_EQ(list->ItemIndex(), 19);
  // With 20 items and five rows the last page starts at 20 - 5 = 15.
  EXPECT_EQ(list->TopIndex(), 15);
  // Page Up goes to the first row in view, item 15; Up then has to scroll by one.
  input::PressKey(form, win::VK_PRIOR);
  EXPECT_EQ(list->ItemIndex(), 15);
  input::PressKey(form, win::VK_UP);
  EXPECT_EQ(list->ItemIndex(), 14);
  EXPECT_EQ(list->TopIndex(), 14);
  input::Wheel(form, 20, 20, -120);
  EXPECT_EQ(list->TopIndex(), 15);  // clamped to the last page
  // One notch is 120 and moves three rows, so 240 goes back six, from 15 to 9.
  input::Wheel(form, 20, 20, 240);
  EXPECT_EQ(list->TopIndex(), 9);
  // One click came from the mouse and three from End, Page Up and Up; the wheel adds none.
  EXPECT_EQ(clicks, 4);
  list->DeleteItem(3);  // the selection moves with its item
  EXPECT_EQ(list->ItemIndex(), 13);
  // Item 13 is the selected one, so deleting it leaves no selection rather than passing it to a
  // neighbour.
  list->DeleteItem(13);
  EXPECT_EQ(list->ItemIndex(), -1);
  // The scroll bar: arrows step a row, the track a page.
  input::Click(form, 150, 70);  // down arrow
  EXPECT_EQ(list->TopIndex(), 10);
  input::Click(form, 150, 50);  // track below the middle
  EXPECT_EQ(list->TopIndex(), 13);  // the last page of 18 items
  input::Click(form, 150, 15);  // up arrow
  EXPECT_EQ(list->TopIndex(), 12);
  EXPECT_EQ(list->ItemIndex(), -1);  // scrolling selects nothing
}

TEST_F(HeadlessForms, DestroyedControlsLeaveNoDanglingFocus) {
  Dialog d;
  d.form->Show();
  d.radio1->SetFocus();
  // The group is at (140, 10) and radio2 at (8, 45) inside it, so this is 5 pixels into radio2.
  // The button stays down, so the press is unfinished when the group is deleted.
  input::MouseDown(*d.form, 5 + 140 + 8, 5 + 10 + 45);  // press on radio2 ...
  delete d.group;  // ... and its group goes, radio buttons with it
  EXPECT_EQ(d.form->ActiveControl(), nullptr);
  EXPECT_EQ(d.form->MouseCapture(), nullptr);
  // The release has no captured control left to go to and must not reach the freed one. Tab, with
  // nothing focused, starts from the first control.
  input::MouseUp(*d.form, 150, 60);
  input::PressKey(*d.form, win::VK_TAB);
  EXPECT_EQ(d.form->ActiveControl(), d.edit);
  d.edit->SetVisible(false);  // hiding the focused control moves focus on
  EXPECT_EQ(d.form->ActiveControl(), d.check);
}

// The second monitor lies to the left of the primary one, which brings negative coordinates into
// the tests. The primary's work area is 40 pixels shorter than the monitor, so the two can be told
// apart.
class TwoMonitors : public HeadlessForms {
  std::vector<TMonitor> Monitors() const override {
    return {{gdi::Rect(-1280, 0, 0, 1024), gdi::Rect(-1280, 0, 0, 1024), false},
            {gdi::Rect(0, 0, 1920, 1080), gdi::Rect(0, 0, 1920, 1040), true}};
  }
};

TEST_F(TwoMonitors, PositionCentresOnThePrimaryMonitorOrTheOwner) {
  TForm owner(nullptr);
  owner.SetBounds(-1200, 100, 800, 600);
  owner.Show();
  auto* screen = owner.Create<TForm>();
  screen->SetBounds(0, 0, 300, 200);
  screen->Position = TPosition::poScreenCenter;
  screen->Show();
  // Centred in the work area: (1920 - 300) / 2 = 810 and (1040 - 200) / 2 = 420. The full height
  // of 1080 would give 440.
  EXPECT_EQ(headless->State(*screen).Bounds, gdi::Bounds(810, 420, 300, 200));
  auto* owned = owner.Create<TForm>();
  owned->SetBounds(0, 0, 300, 200);
  owned->Position = TPosition::poOwnerFormCenter;
  owned->Show();
  // Centred on the owner: -1200 + (800 - 300) / 2 = -950, and 100 + (600 - 200) / 2 = 300.
  EXPECT_EQ(owned->Left, -950);
  EXPECT_EQ(owned->Top, 300);
  EXPECT_EQ(Screen().ActiveForm(), owned);
  EXPECT_EQ(Screen().Monitors().size(), 2u);
}

TEST_F(HeadlessForms, HintsShowAfterAPauseAndFilesDrop) {
  Dialog d;
  d.form->Show();
  // The part after the bar goes to Application().Hint as soon as the mouse arrives; the hint
  // window waits for the pause.
  d.ok->Hint = "Start|Starts the scan";
  const TPoint p = input::CenterOf(*d.ok);
  input::MouseMove(*d.form, p.X, p.Y);
  EXPECT_EQ(Application().Hint, "Starts the scan");
  clock.Advance(400);
  win::ProcessMessages();
  // The point lies below the button, where the bare form shows until the hint window covers it.
  // After 400 ms it is still bare, after 600 ms in all it has the hint colour.
  EXPECT_EQ(d.form->Framebuffer().GetColor(p.X + 2, p.Y + 22), clBtnFace);  // not yet
  clock.Advance(200);
  win::ProcessMessages();
  EXPECT_EQ(d.form->Framebuffer().GetColor(p.X + 2, p.Y + 22), clInfoBk);
  // A press hides it and still reaches the button.
  int clicks = 0;
  d.ok->OnClick = [&] { ++clicks; };
  input::Click(*d.form, p.X, p.Y);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(d.form->Framebuffer().GetColor(p.X + 2, p.Y + 22), clBtnFace);
  input::MouseMove(*d.form, 5, 5);
  EXPECT_EQ(Application().Hint, "");

  std::vector<std::string> dropped;
  d.form->OnDropFiles = [&](const std::vector<std::string>& files) { dropped = files; };
  input::DropFiles(*d.form, {"/tmp/a.ts", "/tmp/b.ts"});
  EXPECT_EQ(dropped, (std::vector<std::string>{"/tmp/a.ts", "/tmp/b.ts"}));
}

TEST_F(HeadlessForms, ControlsFollowTheParentsFontUnlessGivenTheirOwn) {
  TForm form(nullptr);
  auto* panel = form.Create<TPanel>();
  panel->SetParent(&form);
  auto* plain = form.Create<TLabel>();
  plain->SetParent(panel);
  auto* title = form.Create<TLabel>();
  title->Font.Name = "Arial Narrow";  // its own, set before placing it
  title->Font.Height = 24;
  title->SetParent(panel);
  auto* later = form.Create<TLabel>();
  later->SetParent(panel);
  later->Font.Color = gdi::RGB(12, 92, 161);  // its own, set after placing it
  gdi::TFont f = form.Font;
  f.Name = "MS Sans Serif";
  // The new font passes from the form through the panel to plain, two levels down, and stops at
  // labels with a font of their own.
  form.SetFont(f);
  EXPECT_EQ(panel->Font.Name, "MS Sans Serif");
  EXPECT_EQ(plain->Font.Name, "MS Sans Serif");
  EXPECT_EQ(title->Font.Name, "Arial Narrow");
  EXPECT_EQ(title->Font.Height, 24);
  EXPECT_EQ(later->Font.Color, gdi::RGB(12, 92, 161));
  EXPECT_FALSE(later->ParentFont);
  form.SetColor(clWindow);
  panel->SetColor(gdi::clWhite);
  EXPECT_EQ(plain->Color, gdi::clWhite);  // labels take their parent's colour
}

// The program's forms go when its loop ends, inside main, not among the static
// objects after it, whose services their destructors may still need.
TEST_F(HeadlessForms, RunFreesTheFormsWhenTheLoopEnds) {
  bool gone = false;
  auto* form = Application().CreateForm<TForm>();
  form->OnDestroy = [&] { gone = true; };
  // Posted before Run starts, so the loop finds the request to close its main form and ends by
  // itself.
  win::PostMessage(form->Handle(), win::WM_CLOSE);
  Application().Run();
  EXPECT_TRUE(gone);
  EXPECT_EQ(Application().MainForm, nullptr);
  EXPECT_EQ(Application().ComponentCount(), 0);
}

TEST_F(HeadlessForms, AShapedControlIsDrawnAndHitOnlyInsideItsShape) {
  TForm form(nullptr);
  form.BorderStyle = TFormBorderStyle::bsNone;
  form.SetBounds(0, 0, 40, 30);
  form.SetColor(gdi::clBlue);
  auto* panel = form.Create<TPanel>();
  panel->SetParent(&form);
  panel->BevelOuter = TPanelBevel::bvNone;
  panel->SetBounds(10, 10, 20, 10);
  panel->SetColor(gdi::clRed);
  int clicks = 0;
  panel->OnClick = [&] { ++clicks; };
  form.Show();
  // The shape counts from the panel's corner: 5 to 10 across is 15 to 20 on the form. So x = 12 is
  // on the panel but outside the shape, and x = 16 is inside.
  const gdi::Region shape(gdi::Rect(5, 0, 10, 10));
  panel->SetShape(&shape);
  EXPECT_EQ(form.Framebuffer().GetColor(12, 12), gdi::clBlue);
  EXPECT_EQ(form.Framebuffer().GetColor(16, 12), gdi::clRed);
  input::Click(form, 12, 12);
  EXPECT_EQ(clicks, 0);
  input::Click(form, 16, 12);
  EXPECT_EQ(clicks, 1);
  // Without a shape the whole panel is drawn and takes clicks again, so the point that was blue is
  // now red.
  panel->SetShape(nullptr);
  EXPECT_EQ(form.Framebuffer().GetColor(12, 12), gdi::clRed);
  input::Click(form, 12, 12);
  EXPECT_EQ(clicks, 2);
}
