#pragma once
// Forms, frames, the screen and the application object that owns the forms.
// A form is a top-level control: it owns a framebuffer its controls are
// composed into, a window of the back-end while it is shown, and a message
// window (Handle) through which every input arrives as a platform message.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/backends/Backend.h"
#include "platform/vcl/forms/Controls.h"
#include "platform/win/Messages.h"

namespace vcl {

class THintWindow;

enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum class TPosition { poDesigned, poDefault, poScreenCenter, poDesktopCenter, poMainFormCenter, poOwnerFormCenter };
enum class TCloseAction { caNone, caHide, caFree, caMinimize };

using TModalResult = int;
constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6,
                       mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10, mrClose = 11;

using TCloseQueryEvent = std::function<void(bool& canClose)>;
// A corner or edge a program-driven resize pulls.
enum class TSizeEdge { Left, Top, Right, Bottom, TopLeft, TopRight, BottomLeft, BottomRight };
using TCloseEvent = std::function<void(TCloseAction& action)>;

// Messages of the forms' own (after WM_USER ranges the program uses).
constexpr win::UINT CM_RELEASE = 0xB000 + 33;

class TCustomForm : public TWinControl {
public:
  explicit TCustomForm(TComponent* owner);
  ~TCustomForm() override;

  TFormBorderStyle BorderStyle = TFormBorderStyle::bsSizeable;
  TPosition Position = TPosition::poDesigned;
  bool KeyPreview = false;
  // Setting it inside ShowModal ends the modal loop (after OnCloseQuery agrees).
  TModalResult ModalResult = mrNone;

  TCloseQueryEvent OnCloseQuery;
  TCloseEvent OnClose;
  TNotifyEvent OnShow, OnHide, OnActivate, OnDeactivate, OnDestroy;
  std::function<void(const std::vector<std::string>& files)> OnDropFiles;
  // Files dropped from outside reach OnDropFiles only while this is on.
  bool AcceptFiles = true;
  // The screen bounds a move or resize driven by BeginSystemMove/Size is
  // about to give the form; the handler may change them (snapping to edges).
  std::function<void(gdi::TRect& bounds)> OnBoundsChanging;

  // ---- window features (both back-ends) ----
  // The window's shape in client coordinates, cut to the client area; null
  // restores the rectangle. Outside it the form takes no mouse input and its
  // framebuffer is transparent black.
  void SetWindowRegion(const gdi::Region* region);
  const gdi::Region* WindowRegion() const { return shaped_ ? &region_ : nullptr; }
  void SetOpacity(uint8_t alpha);
  uint8_t Opacity() const { return opacity_; }
  void SetTopmost(bool on);
  bool Topmost() const { return topmost_; }
  void SetDropShadow(bool on);
  bool DropShadow() const { return shadow_; }
  // Maximised fills the work area of the form's monitor; restore brings the old bounds back.
  void SetWindowState(TWindowState state);
  TWindowState WindowState() const { return windowState_; }
  // The monitor holding most of the form, else the nearest.
  TMonitor Monitor() const;
  // The form follows the mouse (moving, or resizing from an edge or corner)
  // until the left button comes up, as the window system's own move and size do.
  void BeginSystemMove();
  void BeginSystemSize(TSizeEdge edge);
  bool SystemMoving() const { return sysDrag_.active; }

  void Show();
  void Hide();
  // Asks OnCloseQuery, then OnClose decides: hide (the default), free, or nothing.
  void Close();
  // Shows the form and runs a nested message loop until ModalResult is set
  // (or the form is closed); returns ModalResult. Other forms get no input meanwhile.
  TModalResult ShowModal();
  bool Modal() const { return modal_; }
  // Frees the form (made with new) once the messages being handled are done.
  void Release();

  TWinControl* ActiveControl() const { return active_; }
  void SetActiveControl(TWinControl* control) { FocusControl(control); }
  // Moves the focus; false when the control cannot take it.
  bool FocusControl(TWinControl* control);
  // Focus to the next (or previous) control in tab order.
  void SelectNext(bool forward);
  // Focusable controls in tab order.
  std::vector<TWinControl*> TabList();

  win::HWND Handle();
  IFormWindow* Window() const { return window_.get(); }

  // Paints what became invalid and hands it to the back-end; the area painted.
  gdi::TRect PaintInvalid();
  // The framebuffer with everything painted.
  const gdi::Bitmap& Framebuffer();
  void InvalidateRect(const gdi::TRect& r);

  // Pop-ups (a combo box's list) are drawn over the controls, in form
  // coordinates; a click outside the pop-up closes it.
  void ShowPopup(TControl* popup);
  void HidePopup(TControl* popup);
  TControl* MouseCapture() const { return capture_; }
  TControl* HoverControl() const { return hover_; }

  // Shows the cursor of the control under the mouse (or the screen's).
  void UpdateCursor();

  // Called by controls (not for callers).
  void ControlGone(TControl* c);
  void ControlHidden(TControl* c);
  void StartDrag(TControl* source, bool immediate, int threshold);
  TControl* DragSource() const { return drag_.source; }
  void FinishDrag(bool drop);

  virtual void WndProc(win::TMessage& msg);

protected:
  void Paint(gdi::TCanvas& canvas) override;
  void BoundsChanged() override;
  void StringPropertyChanged(std::string_view name) override;
  virtual bool CloseQuery();

private:
  void ApplyPosition();
  void MouseMessage(const win::TMessage& msg);
  void KeyDownMessage(win::WORD key);
  void CharMessage(char32_t key);
  TControl* ControlAt(int x, int y);
  void SetHover(TControl* c);
  void HideHint();
  void ShowHintNow();
  bool DialogKey(win::WORD key, TShiftState shift);
  bool AccessKeyPressed(char32_t key);
  // A right click opens the pop-up menu of the control or its nearest parent with one.
  bool ContextPopup(TControl* target, int x, int y);
  void Compose(TControl& c, int x, int y, const gdi::TRect& clip);
  bool EndModal();
  void ApplyWindowFeatures();
  // A program-driven move or resize follows the mouse: false when none is going on.
  bool SystemDragTo(int x, int y);
  void ClipToRegion(const gdi::TRect& dirty);
  struct TSystemDrag {
    bool active = false, sizing = false;
    TSizeEdge edge = TSizeEdge::BottomRight;
    TPoint start;  // screen
    gdi::TRect bounds;
  };
  TSystemDrag sysDrag_;
  bool shaped_ = false;
  gdi::Region region_, outside_;
  uint8_t opacity_ = 255;
  bool topmost_ = false, shadow_ = false;
  TWindowState windowState_ = TWindowState::wsNormal;
  gdi::TRect restoreBounds_;
  // Moves the drag to a form point: false when no drag is going on.
  bool DragMoveTo(int x, int y);
  struct TDragInfo {
    TControl* source = nullptr;
    bool started = false;
    TPoint start;
    int threshold = DragThreshold;
    TControl* over = nullptr;
    bool accepted = false;
    TPoint at;
  };
  TDragInfo drag_;

  std::unique_ptr<IFormWindow> window_;
  win::HWND hwnd_;
  gdi::Bitmap fb_;
  gdi::TRect dirty_;
  TWinControl* active_ = nullptr;
  TControl* capture_ = nullptr;
  TControl* hover_ = nullptr;
  std::vector<TControl*> popups_;
  THintWindow* hint_ = nullptr;  // made on first use, owned as a component
  TPoint mouse_;                       // last mouse position
  bool modal_ = false;
  bool closeAgreed_ = false;  // Close asked and was answered inside ShowModal
  bool positioned_ = false;
  bool syncingBounds_ = false;  // bounds set from the window: do not echo
  bool suppressChar_ = false;   // the key before it was a dialog key
  bool mouseDownInside_ = false;
};

class TForm : public TCustomForm {
public:
  explicit TForm(TComponent* owner) : TCustomForm(owner) {}
};

// A reusable group of controls placed on forms; it owns its controls.
class TFrame : public TWinControl {
public:
  explicit TFrame(TComponent* owner) : TWinControl(owner) {}
  // Before the frame shows or hides (its owner saves or loads state here).
  std::function<void(bool visible)> OnVisibleChanging;

protected:
  void VisibleChanging(bool visible) override {
    if (OnVisibleChanging) OnVisibleChanging(visible);
  }
};

// Owns the program's forms (and data modules); "every form of the
// application" means its components, in creation order.
class TApplication : public TComponent {
public:
  TApplication() : TComponent(nullptr) {}

  TCustomForm* MainForm = nullptr;  // closing it ends the message loop
  std::string Title;                // the program's name
  std::string Hint;                 // hint of the control under the mouse
  TNotifyEvent OnHint;  // Hint changed

  template <class T>
  T* CreateForm() {
    T* form = Create<T>();
    if (!MainForm) MainForm = form;
    return form;
  }
  // Shows the main form and runs the message loop until it closes; then the
  // forms are freed, while the services their destructors use still exist
  // (the static ones go only after main returns).
  void Run();
  // Frees every form and data module now, last made first.
  void DestroyForms();
  void ProcessMessages();
  void Terminate();

  // Keyboard state as the forms saw it (Shift, Ctrl and Alt from their key messages).
  TShiftState KeyShiftState() const;
  void SetKeyDown(win::WORD key, bool down) { keys_[key & 0xFF] = down; }
  bool KeyDown(win::WORD key) const { return keys_[key & 0xFF]; }

  void SetHint(const std::string& hint);

private:
  std::array<bool, 256> keys_{};
};

TApplication& Application();

// The forms on the screen, the monitors and the cursor shown everywhere.
class TScreen {
public:
  std::vector<TCustomForm*> Forms() const { return forms_; }
  TCustomForm* ActiveForm() const { return active_; }
  std::vector<TMonitor> Monitors() const { return Backend().Monitors(); }
  TMonitor PrimaryMonitor() const;
  // The monitor holding the point, else the nearest one.
  TMonitor MonitorFromPoint(int x, int y) const;
  // The monitor sharing most of the rectangle, else the nearest one.
  TMonitor MonitorFromRect(const gdi::TRect& r) const;
  // The point moved onto the nearest monitor when it lies outside every one.
  TPoint ClampToMonitors(int x, int y) const;
  // The mouse pointer in screen coordinates. Setting it outside every monitor
  // puts it on the nearest monitor's edge; Nudge moves it relative to where it is.
  TPoint CursorPos() const;
  void SetCursorPos(int x, int y);
  void NudgeCursor(int dx, int dy);
  // crDefault lets each control's cursor show; anything else overrides it (the hourglass of a long run).
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor cursor);

  // Forms below the top modal form take no input (open menus always do).
  bool AcceptsInput(const TCustomForm* form) const;

  // Open menu windows take the keys typed into other forms, and a press on
  // any other form closes them (that press goes no further).
  void MenuOpened(TCustomForm* menu, std::function<void()> closeAll);
  void MenuClosed(TCustomForm* menu);
  bool IsMenu(const TCustomForm* form) const;
  // The most recently opened menu window; null when none is open.
  TCustomForm* OpenMenu() const { return menus_.empty() ? nullptr : menus_.back(); }
  // True when there were menus to close.
  bool CloseMenus();
  // Paints the invalid forms and pumps the back-end (the message loop's idle work).
  bool Idle();

private:
  friend class TCustomForm;
  void Added(TCustomForm* f);
  void Removed(TCustomForm* f);
  void Activate(TCustomForm* f);
  std::vector<TCustomForm*> forms_;   // shown, in showing order
  std::vector<TCustomForm*> modal_;   // modal stack
  std::vector<TCustomForm*> menus_;   // open menu windows, in opening order
  bool inputSeen_ = false;            // since the last idle update of the actions
  std::function<void()> closeMenus_;
  TCustomForm* active_ = nullptr;
  TCursor cursor_ = TCursor::crDefault;
};

TScreen& Screen();

// Updates the actions of the form's action lists (not while a list is suspended).
void UpdateActions(TCustomForm& form);

}  // namespace vcl
