/*
 * Runs forms from first showing to release, along with the application and screen objects they
 * share. Messages enter through WndProc, which holds back input while another form is modal or a
 * menu is open, then passes it to the key, character and mouse routines to find the target
 * control. Painting gathers changed rectangles in dirty_, and PaintInvalid composes the controls'
 * surfaces into one framebuffer and presents it, usually from the idle handler. TScreen's lists of
 * shown, modal and menu forms decide which form takes input and which is active.
 */
#include "platform/vcl/forms/Forms.h"

#include <algorithm>

#include "platform/vcl/controls/Button.h"
#include "platform/vcl/forms/FormMessages.h"
#include "platform/vcl/forms/HintWindow.h"
#include "platform/vcl/menus/Menus.h"
#include "platform/win/Timers.h"
#include "platform/win/HiddenWindow.h"
#include "platform/win/WindowMessages.h"

namespace vcl {

using namespace win;

namespace {

constexpr UINT_PTR kHintTimer = 1;
constexpr UINT kHintPauseMs = 500;

// A control counts as being within itself, and a null control is within nothing, so callers can
// pass unset pointers.
bool Within(const TControl* c, const TControl* ancestor) {
  for (; c; c = c->Parent())
    if (c == ancestor) return true;
  return false;
}

void AlignTree(TWinControl& w) {
  // Parents are laid out before their children, whose room depends on the parent's final size.
  w.AlignControls();
  for (int i = 0; i < w.ControlCount(); ++i)
    if (auto* child = dynamic_cast<TWinControl*>(w.Controls(i))) AlignTree(*child);
}

void CollectTabList(TWinControl& w, std::vector<TWinControl*>& out) {
  std::vector<TWinControl*> children;
  // A hidden or disabled container is left out together with everything inside it.
  for (int i = 0; i < w.ControlCount(); ++i)
    if (auto* c = dynamic_cast<TWinControl*>(w.Controls(i)); c && c->Visible && c->Enabled) children.push_back(c);
  // The stable sort keeps z-order between equal TabOrder values.
  std::stable_sort(children.begin(), children.end(),
                   [](const TWinControl* a, const TWinControl* b) { return a->TabOrder < b->TabOrder; });
  for (TWinControl* c : children) {
    // A container comes before its contents, and without TabStop it still contributes them. A
    // panel at order 0 holding two edits, followed by a button at order 1, gives edit, edit,
    // button.
    if (c->TabStop) out.push_back(c);
    CollectTabList(*c, out);
  }
}

// Buttons of the form marked Default or Cancel, first in tab order.
TButton* FindButton(TWinControl& w, bool isDefault) {
  for (int i = 0; i < w.ControlCount(); ++i) {
    TControl* c = w.Controls(i);
    // Skipping the container skips its whole branch, so a button on a hidden panel cannot answer
    // Enter or Escape.
    if (!c->Visible || !c->Enabled) continue;
    if (auto* b = dynamic_cast<TButton*>(c); b && (isDefault ? b->Default : b->Cancel)) return b;
    if (auto* inner = dynamic_cast<TWinControl*>(c))
      if (TButton* b = FindButton(*inner, isDefault)) return b;
  }
  return nullptr;
}

void EnsureIdleHandler() {
  // Again when the back-end changed how often it must be polled.
  thread_local uint32_t installed = 0;
  const uint32_t poll = Backend().PollMs();
  if (installed == poll) return;
  installed = poll;
  SetIdleHandler([] { return Screen().Idle(); }, poll);
}

}  // namespace

TCustomForm::TCustomForm(TComponent* owner) : TWinControl(owner) {
  PublishCaption();
  // Forms start hidden, unlike other controls, and wait for Show.
  Visible = false;
  Width = 320;
  Height = 240;
}

TCustomForm::~TCustomForm() {
  if (OnDestroy) OnDestroy();
  if (Application().MainForm == this) Application().MainForm = nullptr;
  // The controls go first, while the form they call back into is whole.
  DestroyComponents();
  // Controls placed on the form but owned elsewhere survive it and are only detached. Going
  // backwards keeps the remaining indexes valid as each one leaves the list.
  for (int i = ControlCount() - 1; i >= 0; --i) Controls(i)->SetParent(nullptr);
  // Comes while the form is still whole, since it may call OnDeactivate and make another form
  // active.
  Screen().Removed(this);
  window_.reset();
  if (hwnd_) DeallocateHWnd(hwnd_);
}

HWND TCustomForm::Handle() {
  // Created on first use. This handle receives the form's posted messages and hint timer, whether
  // or not a visible window exists.
  if (!hwnd_) hwnd_ = AllocateHWnd([this](TMessage& m) { WndProc(m); });
  return hwnd_;
}

void TCustomForm::ApplyPosition() {
  if (positioned_) return;
  // Positioning happens once, so a form shown again stays where it was last moved.
  positioned_ = true;
  TCustomForm* over = nullptr;
  if (Position == TPosition::poOwnerFormCenter) over = dynamic_cast<TCustomForm*>(Owner());
  if (Position == TPosition::poMainFormCenter) over = Application().MainForm;
  // A form cannot be centred over itself or over a hidden form; the centred positions then fall
  // back to the primary monitor.
  if (over == this || (over && !over->Visible)) over = nullptr;
  gdi::TRect area;
  if (over) {
    area = gdi::Bounds(over->Left, over->Top, over->Width, over->Height);
  } else if (Position == TPosition::poScreenCenter || Position == TPosition::poDesktopCenter ||
             Position == TPosition::poOwnerFormCenter || Position == TPosition::poMainFormCenter) {
    area = Screen().PrimaryMonitor().WorkArea;
  } else {
    return;
  }
  // In a work area of 1920 by 1040 at the origin, a form of 320 by 240 lands at (800, 400).
  Left = area.Left + (area.Width() - Width) / 2;
  Top = area.Top + (area.Height() - Height) / 2;
}

void TCustomForm::Show() {
  if (Parent()) {
    // Placed inside another form: a control of that form, with no window of its own.
    window_.reset();
    Screen().Removed(this);
    const bool wasVisible = Visible;
    SetVisible(true);
    AlignTree(*this);
    if (!wasVisible && OnShow) OnShow();
    return;
  }
  ApplyPosition();
  if (!window_) {
    window_ = Backend().CreateWindow(*this);
    ApplyWindowFeatures();
  }
  const bool wasVisible = Visible;
  Visible = true;
  AlignTree(*this);
  Invalidate();
  // Without a window (the window system refused one) the form lives in memory only.
  if (window_) {
    window_->SetCaption(Caption);
    window_->SetBounds(gdi::Bounds(Left, Top, Width, Height));
  }
  Screen().Added(this);
  EnsureIdleHandler();
  // A form that still has a focused control from an earlier showing keeps it.
  if (!active_) {
    const auto tabs = TabList();
    if (!tabs.empty()) FocusControl(tabs.front());
  }
  // Painted before the window is made visible, so its first appearance already has the full
  // contents.
  PaintInvalid();
  if (window_) {
    window_->SetVisible(true);
    window_->Raise();
  }
  if (!wasVisible && OnShow) OnShow();
  Screen().Activate(this);
}

void TCustomForm::Hide() {
  if (!Visible) return;
  if (Parent()) {
    SetVisible(false);
    if (OnHide) OnHide();
    return;
  }
  Visible = false;
  // Hover, capture and pop-ups are dropped here because a hidden form is refused the mouse input
  // that would otherwise end them.
  SetHover(nullptr);
  capture_ = nullptr;
  popups_.clear();
  if (window_) window_->SetVisible(false);
  if (OnHide) OnHide();
  // Comes last: it may activate another form, which should happen after this one's OnHide.
  Screen().Removed(this);
}

bool TCustomForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(canClose);
  return canClose;
}

void TCustomForm::Close() {
  if (!CloseQuery()) return;
  TCloseAction action = TCloseAction::caHide;
  if (OnClose) OnClose(action);
  if (action == TCloseAction::caNone) return;
  if (modal_) {
    // The modal loop needs a result to end, so a plain close counts as Cancel.
    if (ModalResult == mrNone) ModalResult = mrCancel;
    closeAgreed_ = true;
    return;  // the modal loop hides the form
  }
  // Closing the main form ends the program, even when the handler asked for caFree; the form
  // itself is destroyed later with the others.
  if (Application().MainForm == this) {
    Hide();
    Application().Terminate();
    return;
  }
  if (action == TCloseAction::caFree) Release();
  else Hide();
}

// Deletion is posted, not done here, because the caller may be a handler of this form or of a
// control on it.
void TCustomForm::Release() { PostMessage(Handle(), CM_RELEASE); }

bool TCustomForm::EndModal() {
  // With no answer given, the loop goes on until something else hides the form.
  if (ModalResult == mrNone) return !Visible;
  // The answer was given: the form may still refuse to close.
  if (!CloseQuery()) {
    // Clearing the answer keeps the loop from asking again on each pass; the next button press
    // sets a new one.
    ModalResult = mrNone;
    return false;
  }
  TCloseAction action = TCloseAction::caHide;
  if (OnClose) OnClose(action);
  if (action == TCloseAction::caNone) {
    ModalResult = mrNone;
    return false;
  }
  return true;
}

TModalResult TCustomForm::ShowModal() {
  if (modal_ || Visible) return mrNone;  // already showing: the platform refuses too
  ModalResult = mrNone;
  closeAgreed_ = false;
  modal_ = true;
  // Pushed before Show so that AcceptsInput already turns the other forms away while this one
  // appears. Nested dialogs stack, with the last on top.
  Screen().modal_.push_back(this);
  Show();
  // A modal result set by Close skips EndModal's second query.
  // A close handler that throws is reported and the form stays open.
  const bool done = RunModalLoop([this] {
    try {
      if (ModalResult != mrNone && closeAgreed_) return true;
      return EndModal();
    } catch (...) {
      win::HandleLoopException();
      ModalResult = mrNone;
      closeAgreed_ = false;
      return false;
    }
  });
  if (!done && ModalResult == mrNone) ModalResult = mrCancel;  // the program is quitting
  // Taken off the stack before Hide, so a form activated by hiding this one can take input again.
  std::erase(Screen().modal_, this);
  modal_ = false;
  Hide();
  return ModalResult;
}

void TCustomForm::Paint(gdi::TCanvas& canvas) { canvas.FillRect(ClientRect()); }

void TCustomForm::BoundsChanged() {
  // While a size or move message from the window is being applied, the bounds are not sent back to
  // it.
  if (window_ && !syncingBounds_) window_->SetBounds(gdi::Bounds(Left, Top, Width, Height));
}

void TCustomForm::StringPropertyChanged(std::string_view name) {
  if (name == "Caption" && window_) window_->SetCaption(Caption);
  TWinControl::StringPropertyChanged(name);
}

// ---- focus ----

std::vector<TWinControl*> TCustomForm::TabList() {
  std::vector<TWinControl*> out;
  CollectTabList(*this, out);
  return out;
}

bool TCustomForm::FocusControl(TWinControl* control) {
  if (control == active_) return true;
  // Null is allowed and clears the focus. The form itself is refused, as active_ stands for a
  // control on it.
  if (control && (control == this || !Within(control, this) || !control->CanFocus())) return false;
  TWinControl* old = active_;
  // Set before Exit runs, so the handler sees the new focus. If it moves the focus elsewhere, the
  // check below skips the outdated Enter.
  active_ = control;
  if (old) old->Exit();
  if (active_ == control && control) control->Enter();
  return true;
}

void TCustomForm::SelectNext(bool forward) {
  const auto tabs = TabList();
  if (tabs.empty()) return;
  auto it = std::find(tabs.begin(), tabs.end(), active_);
  size_t i;
  // When the focused control is not in the list, Tab begins at the first stop and Shift+Tab at the
  // last.
  if (it == tabs.end()) i = forward ? 0 : tabs.size() - 1;
  else i = (size_t(it - tabs.begin()) + (forward ? 1 : tabs.size() - 1)) % tabs.size();
  FocusControl(tabs[i]);
}

// Only pointers are cleared, with no leave or exit events, because the control may be partly
// destroyed. Within also catches pointers to anything inside it. Losing the source ends the drag,
// while losing the control under the mouse only withdraws its acceptance.
void TCustomForm::ControlGone(TControl* c) {
  if (Within(drag_.source, c)) drag_ = {};
  if (Within(drag_.over, c)) drag_.over = nullptr, drag_.accepted = false;
  if (Within(active_, c)) active_ = nullptr;
  if (Within(capture_, c)) capture_ = nullptr;
  if (Within(hover_, c)) hover_ = nullptr;
  std::erase_if(popups_, [&](TControl* p) { return Within(p, c); });
}

void TCustomForm::ControlHidden(TControl* c) {
  if (Within(active_, c)) {
    TWinControl* lost = active_;
    // The hidden or disabled control is already missing from the tab list, so this looks for
    // another. If none takes the focus, it is cleared. Unlike in ControlGone, the control is alive
    // and gets its exit and leave events.
    SelectNext(true);
    if (active_ == lost) FocusControl(nullptr);
  }
  if (Within(capture_, c)) capture_ = nullptr;
  if (Within(hover_, c)) SetHover(nullptr);
  std::erase_if(popups_, [&](TControl* p) { return Within(p, c); });
}

// ---- painting ----

void TCustomForm::InvalidateRect(const gdi::TRect& r) {
  // One rectangle holds all pending changes. Marking (0, 0)-(10, 10) and (90, 90)-(100, 100) makes
  // the whole (0, 0)-(100, 100) dirty.
  dirty_ = UnionRect(dirty_, gdi::IntersectRect(r, ClientRect()));
}

void TCustomForm::Compose(TControl& c, int x, int y, const gdi::TRect& clip) {
  // The clipped area is passed on to the children, so a child cannot draw outside its parent.
  // Position x, y is the control's corner in the framebuffer.
  const gdi::TRect area = gdi::IntersectRect(gdi::Bounds(x, y, c.Width, c.Height), clip);
  if (area.IsEmpty()) return;
  // Reached only for a control that overlaps the dirty area, so one outside it keeps its stale
  // mark and costs nothing.
  c.RenderSurface();
  if (const gdi::Region* shape = c.Shape()) {
    for (const gdi::TRect& r : shape->Rects()) {
      const gdi::TRect part = gdi::IntersectRect(gdi::Bounds(x + r.Left, y + r.Top, r.Width(), r.Height()), area);
      if (!part.IsEmpty())
        CopyBitmap(fb_, part.Left, part.Top, c.Surface(), gdi::Bounds(part.Left - x, part.Top - y, part.Width(), part.Height()));
    }
  } else {
    CopyBitmap(fb_, area.Left, area.Top, c.Surface(), gdi::Bounds(area.Left - x, area.Top - y, area.Width(), area.Height()));
  }
  if (auto* w = dynamic_cast<TWinControl*>(&c))
    for (int i = 0; i < w->ControlCount(); ++i) {
      TControl* child = w->Controls(i);
      // Pop-ups are left out here because PaintInvalid draws them afterwards, above everything
      // else.
      if (child->Visible && std::find(popups_.begin(), popups_.end(), child) == popups_.end())
        Compose(*child, x + child->Left, y + child->Top, area);
    }
}

gdi::TRect TCustomForm::PaintInvalid() {
  // A new size discards the old picture, so the whole client area is composed again.
  if (fb_.Width() != Width || fb_.Height() != Height) {
    fb_.SetSize(Width, Height);
    dirty_ = ClientRect();
    Invalidate();
  }
  const gdi::TRect dirty = dirty_;
  if (dirty.IsEmpty()) return {};
  // Emptied before composing, so an area invalidated by a Paint handler is kept for the next pass.
  dirty_ = {};
  Compose(*this, 0, 0, dirty);
  for (TControl* p : popups_) {
    const TPoint o = p->FormOrigin();
    Compose(*p, o.X, o.Y, dirty);
  }
  ClipToRegion(dirty);
  if (window_ && Visible) window_->Present(fb_, dirty);
  return dirty;
}

const gdi::Bitmap& TCustomForm::Framebuffer() {
  PaintInvalid();
  return fb_;
}

void TCustomForm::ShowPopup(TControl* popup) {
  // List order is stacking order, with the newest on top. Showing an open pop-up again does not
  // move it.
  if (std::find(popups_.begin(), popups_.end(), popup) == popups_.end()) popups_.push_back(popup);
  popup->Invalidate();
}

void TCustomForm::HidePopup(TControl* popup) {
  if (std::erase(popups_, popup)) {
    const TPoint o = popup->FormOrigin();
    InvalidateRect(gdi::Bounds(o.X, o.Y, popup->Width, popup->Height));
    // What lay under the pop-up paints again.
    std::function<void(TControl&)> touch = [&](TControl& c) {
      const TPoint co = c.FormOrigin();
      if (!gdi::IntersectRect(gdi::Bounds(co.X, co.Y, c.Width, c.Height), gdi::Bounds(o.X, o.Y, popup->Width, popup->Height)).IsEmpty())
        c.Invalidate();
      if (auto* w = dynamic_cast<TWinControl*>(&c))
        for (int i = 0; i < w->ControlCount(); ++i)
          if (w->Controls(i) != popup) touch(*w->Controls(i));
    };
    touch(*this);
  }
}

// ---- input ----

TControl* TCustomForm::ControlAt(int x, int y) {
  // Searched from the top down and in form coordinates, since a pop-up may reach beyond its
  // parent's edges, where the descent below would miss it.
  for (auto it = popups_.rbegin(); it != popups_.rend(); ++it) {
    const TPoint o = (*it)->FormOrigin();
    if ((*it)->Visible && gdi::Bounds(o.X, o.Y, (*it)->Width, (*it)->Height).Contains(x, y) &&
        (*it)->HitTestPoint(x - o.X, y - o.Y))
      return *it;
  }
  TControl* hit = this;
  TWinControl* w = this;
  int lx = x, ly = y;
  while (w) {
    TControl* c = w->ControlAtPos(lx, ly);
    if (!c || std::find(popups_.begin(), popups_.end(), c) != popups_.end()) break;
    hit = c;
    // The point is shifted into the child's coordinates before going deeper: (110, 45) becomes
    // (10, 5) inside a panel at (100, 40).
    lx -= c->Left;
    ly -= c->Top;
    w = dynamic_cast<TWinControl*>(c);
  }
  return hit;
}

void TCustomForm::SetHover(TControl* c) {
  if (c == hover_) return;
  TControl* old = hover_;
  // Set before the events run. A leave handler may change the hover again, and the new control is
  // then not told that the mouse entered.
  hover_ = c;
  if (old) old->MouseLeave();
  if (hover_ == c && c) c->MouseEnter();
  const std::string hint = c && c->ShowHint ? c->Hint : std::string();
  // The long part of the hint goes to the application at once; the short part waits for the timer.
  // A null control clears the application's hint.
  Application().SetHint(GetLongHint(hint));
  // Also stops a running timer, so the wait starts over for each new control.
  HideHint();
  // The hint shows once the mouse has rested on the control a moment.
  if (!GetShortHint(hint).empty()) SetTimer(Handle(), kHintTimer, kHintPauseMs);
  UpdateCursor();
}

void TCustomForm::HideHint() {
  // Tests hwnd_ and does not call Handle(), which would create a window just to stop a timer it
  // cannot have.
  if (hwnd_) KillTimer(hwnd_, kHintTimer);
  if (hint_ && hint_->Visible) {
    HidePopup(hint_);
    hint_->SetVisible(false);
  }
}

void TCustomForm::ShowHintNow() {
  // Timers repeat, so it is stopped to show the hint once.
  KillTimer(Handle(), kHintTimer);
  // The mouse may have left, or the hint may have changed, since the timer was set.
  if (!hover_ || !hover_->ShowHint || GetShortHint(hover_->Hint).empty()) return;
  if (!hint_) {
    hint_ = Create<THintWindow>();
    hint_->SetParent(this);
  }
  hint_->Font = Font;
  hint_->ActivateHint(GetShortHint(hover_->Hint), mouse_.X, mouse_.Y + 20);
  ShowPopup(hint_);
}

void TCustomForm::UpdateCursor() {
  TCursor cursor = Screen().Cursor();
  // A screen-wide cursor wins. Otherwise the search climbs from the captured or hovered control to
  // the first one with a cursor of its own.
  for (TControl* p = capture_ ? capture_ : hover_; p && cursor == TCursor::crDefault; p = p->Parent())
    cursor = p->Cursor;
  if (window_) window_->SetCursor(cursor);
}

void TCustomForm::MouseMessage(const TMessage& msg) {
  // Read as signed values: while the mouse is captured, it can be left of or above the form.
  const int x = GET_X_LPARAM(msg.LParam), y = GET_Y_LPARAM(msg.LParam);
  mouse_ = {x, y};
  // The message flags carry no Alt state, so that comes from the keys the application tracks; the
  // rest is combined from both sources.
  TShiftState shift = Application().KeyShiftState();
  if (msg.WParam & MK_LBUTTON) shift |= ssLeft;
  if (msg.WParam & MK_RBUTTON) shift |= ssRight;
  if (msg.WParam & MK_MBUTTON) shift |= ssMiddle;
  if (msg.WParam & MK_SHIFT) shift |= ssShift;
  if (msg.WParam & MK_CONTROL) shift |= ssCtrl;

  if (msg.Msg == WM_MOUSEMOVE && SystemDragTo(x, y)) return;
  // This release ends a window move or resize and is not passed to any control.
  if ((msg.Msg == WM_LBUTTONUP || msg.Msg == WM_RBUTTONUP) && sysDrag_.active) {
    sysDrag_.active = false;
    capture_ = nullptr;
    if (window_) window_->SetMouseCapture(false);
    return;
  }
  // Outside the window's shape the form is not there.
  if (shaped_ && !region_.Contains(x, y) && !capture_ && !drag_.source) {
    if (msg.Msg == WM_MOUSEMOVE) SetHover(nullptr);
    return;
  }
  TControl* under = ControlAt(x, y);
  auto local = [&](TControl* c) {
    const TPoint o = c->FormOrigin();
    return TPoint{x - o.X, y - o.Y};
  };
  auto enabledTarget = [&](TControl* c) {
    while (c && !c->IsEnabled()) c = c->Parent();  // a disabled control's input goes to its parent
    return c && c->IsEnabled() ? c : nullptr;
  };
  switch (msg.Msg) {
    case WM_MOUSEMOVE: {
      // DragMoveTo is also true before the threshold is passed, and until then the control keeps
      // getting ordinary moves.
      if (DragMoveTo(x, y) && drag_.started) return;
      SetHover(under);
      // A captured control hears moves even when the mouse is over something else, with
      // coordinates that may lie outside it.
      TControl* target = capture_ ? capture_ : enabledTarget(under);
      if (target && target->IsEnabled()) {
        const TPoint p = local(target);
        target->MouseMove(shift, p.X, p.Y);
      }
      UpdateCursor();  // the control may change its cursor as the mouse moves over it
      return;
    }
    case WM_MOUSEWHEEL: {
      TControl* target = enabledTarget(under);
      if (target) {
        const TPoint p = local(target);
        // The high word is signed: 120 is one notch forward, and 0xFF88 reads as -120, one notch
        // back.
        target->MouseWheel(shift, int16_t(uint16_t(msg.WParam >> 16)), p.X, p.Y);
      }
      return;
    }
    default: break;
  }
  // The second press of a double click arrives as a double-click message instead of a down
  // message, so both kinds count as presses.
  const bool down = msg.Msg == WM_LBUTTONDOWN || msg.Msg == WM_RBUTTONDOWN || msg.Msg == WM_MBUTTONDOWN ||
                    msg.Msg == WM_LBUTTONDBLCLK || msg.Msg == WM_RBUTTONDBLCLK || msg.Msg == WM_MBUTTONDBLCLK;
  const bool dbl = msg.Msg == WM_LBUTTONDBLCLK || msg.Msg == WM_RBUTTONDBLCLK || msg.Msg == WM_MBUTTONDBLCLK;
  TMouseButton button = TMouseButton::mbLeft;
  // Relies on the down, up and double-click messages of one button having consecutive numbers.
  if (msg.Msg >= WM_RBUTTONDOWN && msg.Msg <= WM_RBUTTONDBLCLK) button = TMouseButton::mbRight;
  if (msg.Msg >= WM_MBUTTONDOWN && msg.Msg <= WM_MBUTTONDBLCLK) button = TMouseButton::mbMiddle;
  if (down) {
    HideHint();
    // A click outside the open pop-ups closes them and goes no further.
    if (!popups_.empty() && !Within(under, popups_.back()) && !Within(popups_.back(), under)) {
      // A copy, because HidePopup removes entries from popups_ during the loop.
      std::vector<TControl*> open = popups_;
      for (TControl* p : open) {
        HidePopup(p);
        p->SetVisible(false);
      }
      return;
    }
    TControl* target = enabledTarget(under);
    if (!target) return;
    // Remembered before any handler runs, so the release reaches the same control wherever the
    // mouse is by then.
    capture_ = target;
    mouseDownInside_ = true;
    if (window_) window_->SetMouseCapture(true);
    const TPoint p = local(target);
    if (dbl) {
      target->DblClick();
      if (capture_ != target) return;  // the handler moved things
    }
    target->MouseDown(button, shift | (dbl ? ssDouble : 0), p.X, p.Y);
    // Begins after the control's own press handling, and only if that left the capture in place.
    // Nothing moves until the threshold is passed, so a short press remains a click.
    if (button == TMouseButton::mbLeft && !dbl && capture_ == target && target->DragMode == TDragMode::dmAutomatic)
      target->BeginDrag(false);
    return;
  }
  // Button up: to the control that took the press.
  TControl* target = capture_;
  // Released before the handlers run, since one of them may open a dialog that needs the mouse.
  capture_ = nullptr;
  if (window_) window_->SetMouseCapture(false);
  if (!target) return;
  const TPoint p = local(target);
  if (drag_.source) {
    const bool dragged = drag_.started;
    // Asks the control at the release point once more, so the drop goes by the final position and
    // not by the last move message.
    DragMoveTo(x, y);
    FinishDrag(true);
    if (dragged) {
      target->MouseUp(button, shift, p.X, p.Y);
      return;  // a drop is no click
    }
  }
  target->MouseUp(button, shift, p.X, p.Y);
  if (button == TMouseButton::mbRight && ContextPopup(target, x, y)) return;
  if (button == TMouseButton::mbLeft && target->ClickOnMouseUp && target->IsEnabled() &&
      target->ClientRect().Contains(p.X, p.Y) && target->HitTestPoint(p.X, p.Y))
    target->Click();
}

bool TCustomForm::ContextPopup(TControl* target, int x, int y) {
  for (TControl* c = target; c; c = c->Parent()) {
    if (!c->PopupMenu) continue;
    // The nearest menu up the parent chain decides: if it does not open by itself, menus further
    // out are not tried.
    if (!c->PopupMenu->AutoPopup) return false;
    c->PopupMenu->PopupComponent = c;
    c->PopupMenu->Popup(Left + x, Top + y);
    return true;
  }
  return false;
}

bool TCustomForm::AccessKeyPressed(char32_t key) {
  std::function<TControl*(TWinControl&)> find = [&](TWinControl& w) -> TControl* {
    for (int i = 0; i < w.ControlCount(); ++i) {
      TControl* c = w.Controls(i);
      // A hidden or disabled branch is skipped whole, so the same access key can serve several
      // pages of which one is shown.
      if (!c->Showing() || !c->IsEnabled()) continue;
      if (c->AccessKey() == key) return c;
      if (auto* inner = dynamic_cast<TWinControl*>(c))
        if (TControl* found = find(*inner)) return found;
    }
    return nullptr;
  };
  TControl* c = find(*this);
  if (!c) return false;
  if (auto* w = dynamic_cast<TWinControl*>(c)) {
    if (w->TabStop) FocusControl(w);
    // A button is pressed, while other windowed controls just receive the focus if they are tab
    // stops.
    if (dynamic_cast<TButtonControl*>(w)) w->Click();
  } else {
    c->Click();  // a label passes it on to its focus control
  }
  return true;
}

bool TCustomForm::DialogKey(WORD key, TShiftState shift) {
  switch (key) {
    case VK_TAB:
      // Tab with Ctrl or Alt is left for others to handle; Shift only reverses the direction.
      if (shift & (ssCtrl | ssAlt)) return false;
      SelectNext(!(shift & ssShift));
      return true;
    case VK_RETURN:
      if (TButton* b = FindButton(*this, true)) {
        b->Click();
        return true;
      }
      return false;
    case VK_ESCAPE:
      if (TButton* b = FindButton(*this, false)) {
        b->Click();
        return true;
      }
      return false;
    default:
      if (shift & ssAlt) {
        // Virtual key codes of letters and digits equal their upper-case ASCII values, the same
        // form AccessKey returns.
        const char32_t c = key >= 'a' && key <= 'z' ? key - 32 : key;
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return AccessKeyPressed(c);
      }
      return false;
  }
}

void TCustomForm::KeyDownMessage(WORD key) {
  HideHint();
  if (key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU) Application().SetKeyDown(key, true);
  const TShiftState shift = Application().KeyShiftState();
  // A typed key is followed by a character message. Each path below that uses up the key sets this
  // flag, and CharMessage then drops that character.
  suppressChar_ = false;
  if (drag_.started && key == VK_ESCAPE) {
    FinishDrag(false);
    suppressChar_ = true;
    return;
  }
  // Shortcuts come first: pop-up menus of the focused chain, then the action lists.
  if (DispatchShortCut(*this, active_, key, shift)) {
    suppressChar_ = true;
    return;
  }
  if (KeyPreview) {
    DoKeyDown(key, shift);
    // A handler sets the key to 0 to consume it, so the focused control does not see it.
    if (key == 0) {
      suppressChar_ = true;
      return;
    }
  }
  TWinControl* focus = active_;
  // The focused control has the first claim on Tab, Enter, Escape and similar keys, such as Enter
  // in a text with several lines.
  if (!(focus && focus->WantsKey(key, shift)) && DialogKey(key, shift)) {
    suppressChar_ = true;
    return;
  }
  if (focus) focus->KeyDown(key, shift);
  else if (!KeyPreview) DoKeyDown(key, shift);
}

void TCustomForm::CharMessage(char32_t key) {
  if (suppressChar_) {
    // The flag covers one character, so the next typed one passes.
    suppressChar_ = false;
    return;
  }
  if (KeyPreview) {
    DoKeyPress(key);
    if (key == 0) return;
  }
  if (active_) active_->KeyPress(key);
  else if (!KeyPreview) DoKeyPress(key);
}

void TCustomForm::WndProc(TMessage& msg) {
  if (msg.Msg == CM_RELEASE) {
    delete this;  // nothing of the form is touched after this
    return;
  }
  const bool input = (msg.Msg >= WM_KEYDOWN && msg.Msg <= WM_SYSKEYUP) ||
                     (msg.Msg >= WM_MOUSEMOVE && msg.Msg <= WM_MOUSEWHEEL) || msg.Msg == WM_DROPFILES;
  // Set even for input turned away below; the next idle pass then updates the actions.
  if (input) Screen().inputSeen_ = true;
  if (input && !Screen().IsMenu(this)) {
    // An open menu takes the keyboard; a press anywhere else closes it.
    if (TCustomForm* menu = Screen().OpenMenu(); menu && msg.Msg >= WM_KEYDOWN && msg.Msg <= WM_SYSKEYUP) {
      // The menu form passes the IsMenu test in its own call, so the message is not forwarded
      // again.
      menu->WndProc(msg);
      return;
    }
    const bool press = msg.Msg == WM_LBUTTONDOWN || msg.Msg == WM_RBUTTONDOWN || msg.Msg == WM_MBUTTONDOWN ||
                       msg.Msg == WM_LBUTTONDBLCLK || msg.Msg == WM_RBUTTONDBLCLK || msg.Msg == WM_MBUTTONDBLCLK;
    // A press that closed a menu is used up and does not also click what lies under it.
    if (press && Screen().CloseMenus()) return;
  }
  if (input && (!Screen().AcceptsInput(this) || !Visible || !Enabled)) {
    // Releases are recorded even for blocked input. Otherwise a Shift held while a dialog opened
    // would seem to stay down.
    if (msg.Msg == WM_KEYUP || msg.Msg == WM_SYSKEYUP) Application().SetKeyDown(WORD(msg.WParam), false);
    return;
  }
  switch (msg.Msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      KeyDownMessage(WORD(msg.WParam));
      break;
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      WORD key = WORD(msg.WParam);
      Application().SetKeyDown(key, false);
      const TShiftState shift = Application().KeyShiftState();
      if (KeyPreview && OnKeyUp) OnKeyUp(key, shift);
      if (key && active_) active_->KeyUp(key, shift);
      break;
    }
    case WM_CHAR:
      CharMessage(char32_t(msg.WParam));
      break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN: case WM_MBUTTONUP: case WM_MBUTTONDBLCLK:
    case WM_MOUSEWHEEL:
      MouseMessage(msg);
      break;
    case WM_MOUSELEAVE:
      SetHover(nullptr);
      break;
    case WM_CLOSE:
      // A form behind a modal one ignores its close button until the dialog is done.
      if (Screen().AcceptsInput(this)) Close();
      break;
    case WM_SIZE:
      // The window already has this size, and the flag keeps BoundsChanged from sending it back.
      syncingBounds_ = true;
      SetBounds(Left, Top, GET_X_LPARAM(msg.LParam), GET_Y_LPARAM(msg.LParam));
      syncingBounds_ = false;
      break;
    case WM_MOVE:
      syncingBounds_ = true;
      SetBounds(GET_X_LPARAM(msg.LParam), GET_Y_LPARAM(msg.LParam), Width, Height);
      syncingBounds_ = false;
      break;
    case WM_ACTIVATE:
      if (msg.WParam) Screen().Activate(this);
      break;
    case WM_DROPFILES:
      if (AcceptFiles && OnDropFiles && msg.LParam) OnDropFiles(*reinterpret_cast<const std::vector<std::string>*>(msg.LParam));
      break;
    case WM_PAINT:
      Invalidate();
      PaintInvalid();
      break;
    case CM_INVALIDATECONTROL: {
      // Compared by address only: the control may have gone since the post.
      std::function<TControl*(TControl&)> find = [&](TControl& c) -> TControl* {
        if (reinterpret_cast<LPARAM>(&c) == msg.LParam) return &c;
        if (auto* w = dynamic_cast<TWinControl*>(&c))
          for (int i = 0; i < w->ControlCount(); ++i)
            if (TControl* hit = find(*w->Controls(i))) return hit;
        return nullptr;
      };
      if (TControl* c = find(*this)) c->Invalidate();
      break;
    }
    case WM_TIMER:
      if (msg.WParam == kHintTimer) ShowHintNow();
      break;
    default:
      msg.Result = DefWindowProc(hwnd_, msg.Msg, msg.WParam, msg.LParam);
  }
}

// ---- application and screen ----

TApplication& Application() {
  static TApplication application;
  return application;
}

void TApplication::Run() {
  if (MainForm) MainForm->Show();
  RunMessageLoop();
  // Forms are destroyed as soon as the loop ends, before the static application and screen objects
  // are torn down at exit.
  DestroyForms();
}

void TApplication::DestroyForms() {
  MainForm = nullptr;
  DestroyComponents();
}

void TApplication::ProcessMessages() { win::ProcessMessages(); }
// This only posts the request, so the handler that called it runs to its end first.
void TApplication::Terminate() { PostQuitMessage(0); }

TShiftState TApplication::KeyShiftState() const {
  TShiftState s = 0;
  if (KeyDown(VK_SHIFT)) s |= ssShift;
  if (KeyDown(VK_CONTROL)) s |= ssCtrl;
  if (KeyDown(VK_MENU)) s |= ssAlt;
  return s;
}

void TApplication::SetHint(const std::string& hint) {
  if (hint == Hint) return;
  Hint = hint;
  if (OnHint) OnHint();
}

TScreen& Screen() {
  static TScreen screen;
  return screen;
}

TMonitor TScreen::PrimaryMonitor() const {
  const auto all = Monitors();
  for (const auto& m : all)
    if (m.Primary) return m;
  // Without any reported monitor, a 1024 by 768 one stands in, so callers always get a usable
  // area.
  return all.empty() ? TMonitor{gdi::Rect(0, 0, 1024, 768), gdi::Rect(0, 0, 1024, 768), true} : all.front();
}

bool TScreen::AcceptsInput(const TCustomForm* form) const {
  // With dialogs open, only the topmost takes input, besides open menus, which may belong to it.
  return modal_.empty() || modal_.back() == form || IsMenu(form);
}

TMonitor TScreen::MonitorFromRect(const gdi::TRect& r) const {
  const auto all = Monitors();
  if (all.empty()) return PrimaryMonitor();
  const TMonitor* best = nullptr;
  long bestArea = 0;
  for (const auto& m : all) {
    const gdi::TRect i = gdi::IntersectRect(m.Bounds, r);
    const long area = i.IsEmpty() ? 0 : long(i.Width()) * i.Height();
    // The largest overlap wins, and the earlier monitor wins a tie. Merely touching a monitor
    // gives area 0 and does not count.
    if (area > bestArea) best = &m, bestArea = area;
  }
  if (best) return *best;
  // Outside every monitor: the one whose edge is nearest to the rectangle's centre.
  const int cx = r.Left + r.Width() / 2, cy = r.Top + r.Height() / 2;
  long bestDistance = -1;
  for (const auto& m : all) {
    // Right is exclusive, hence the extra 1: for a monitor ending at 1920, a centre at 2000 is
    // 2000 - 1920 + 1 = 81 pixels away.
    const long dx = cx < m.Bounds.Left ? m.Bounds.Left - cx : cx >= m.Bounds.Right ? cx - m.Bounds.Right + 1 : 0;
    const long dy = cy < m.Bounds.Top ? m.Bounds.Top - cy : cy >= m.Bounds.Bottom ? cy - m.Bounds.Bottom + 1 : 0;
    // Squared distances order the same way as real ones, so no root is taken.
    if (bestDistance < 0 || dx * dx + dy * dy < bestDistance) best = &m, bestDistance = dx * dx + dy * dy;
  }
  return *best;
}

TMonitor TScreen::MonitorFromPoint(int x, int y) const { return MonitorFromRect(gdi::Bounds(x, y, 1, 1)); }

TPoint TScreen::ClampToMonitors(int x, int y) const {
  const gdi::TRect b = MonitorFromPoint(x, y).Bounds;
  // The last pixel inside is Right - 1. The inner max keeps the upper limit from falling below the
  // lower one, which std::clamp does not allow.
  return {std::clamp(x, b.Left, std::max(b.Left, b.Right - 1)), std::clamp(y, b.Top, std::max(b.Top, b.Bottom - 1))};
}

void TScreen::MenuOpened(TCustomForm* menu, std::function<void()> closeAll) {
  if (std::find(menus_.begin(), menus_.end(), menu) == menus_.end()) menus_.push_back(menu);
  closeMenus_ = std::move(closeAll);
}

void TScreen::MenuClosed(TCustomForm* menu) {
  std::erase(menus_, menu);
  // Closing a submenu leaves the callback in place while other menus are still open.
  if (menus_.empty()) closeMenus_ = nullptr;
}

bool TScreen::IsMenu(const TCustomForm* form) const {
  return std::find(menus_.begin(), menus_.end(), form) != menus_.end();
}

bool TScreen::CloseMenus() {
  if (menus_.empty()) return false;
  // Moved out before the call, because closing the menus can lead to MenuClosed, which would
  // otherwise clear the function while it runs.
  auto close = std::move(closeMenus_);
  closeMenus_ = nullptr;
  if (close) close();
  menus_.clear();
  return true;
}

bool TScreen::Idle() {
  // Once after input was handled, the shown forms' actions update their state
  // (enabled, checked) for the controls and menu items linked to them.
  if (inputSeen_) {
    inputSeen_ = false;
    // Works on a copy and checks that each form is still listed, since an update handler may hide
    // or free any of them.
    for (TCustomForm* f : std::vector<TCustomForm*>(forms_))
      if (std::find(forms_.begin(), forms_.end(), f) != forms_.end()) UpdateActions(*f);
  }
  // Comes after the action updates, so a button they enable or disable is repainted in this same
  // pass.
  for (TCustomForm* f : std::vector<TCustomForm*>(forms_))
    if (std::find(forms_.begin(), forms_.end(), f) != forms_.end()) f->PaintInvalid();
  return Backend().Pump();
}

TPoint TScreen::CursorPos() const {
  TPoint p;
  Backend().GetCursorPos(p.X, p.Y);
  return p;
}

void TScreen::SetCursorPos(int x, int y) {
  // Clamped to the nearest monitor, so a nudge past an edge stops at the last pixel.
  const TPoint p = ClampToMonitors(x, y);
  Backend().SetCursorPos(p.X, p.Y);
}

void TScreen::NudgeCursor(int dx, int dy) {
  const TPoint p = CursorPos();
  SetCursorPos(p.X + dx, p.Y + dy);
}

void TScreen::SetCursor(TCursor cursor) {
  cursor_ = cursor;
  for (TCustomForm* f : forms_) f->UpdateCursor();
}

void TScreen::Added(TCustomForm* f) {
  if (std::find(forms_.begin(), forms_.end(), f) == forms_.end()) forms_.push_back(f);
}

void TScreen::Removed(TCustomForm* f) {
  std::erase(forms_, f);
  std::erase(menus_, f);
  std::erase(modal_, f);
  if (active_ == f) {
    // Cleared before the handler runs, so Activate below finds no old form and OnDeactivate is not
    // called twice.
    active_ = nullptr;
    if (f->OnDeactivate) f->OnDeactivate();
    // The form added last among those still shown becomes active.
    if (!forms_.empty()) Activate(forms_.back());
  }
}

void TScreen::Activate(TCustomForm* f) {
  if (active_ == f) return;
  TCustomForm* old = active_;
  // Changed before either event, so both handlers already see the new form as active; the old one
  // is told first.
  active_ = f;
  if (old && old->OnDeactivate) old->OnDeactivate();
  if (f && f->OnActivate) f->OnActivate();
}

}  // namespace vcl
