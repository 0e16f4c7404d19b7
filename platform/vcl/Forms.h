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

#include "platform/vcl/Backend.h"
#include "platform/vcl/Controls.h"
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
  void Compose(TControl& c, int x, int y, const gdi::TRect& clip);
  bool EndModal();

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
};

// Owns the program's forms (and data modules); "every form of the
// application" means its components, in creation order.
class TApplication : public TComponent {
public:
  TApplication() : TComponent(nullptr) {}

  TCustomForm* MainForm = nullptr;  // closing it ends the message loop
  std::string Hint;                 // hint of the control under the mouse
  TNotifyEvent OnHint;  // Hint changed

  template <class T>
  T* CreateForm() {
    T* form = Create<T>();
    if (!MainForm) MainForm = form;
    return form;
  }
  // Shows the main form and runs the message loop until it closes.
  void Run();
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
  // crDefault lets each control's cursor show; anything else overrides it (the hourglass of a long run).
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor cursor);

  // Forms below the top modal form take no input.
  bool AcceptsInput(const TCustomForm* form) const;
  // Paints the invalid forms and pumps the back-end (the message loop's idle work).
  bool Idle();

private:
  friend class TCustomForm;
  void Added(TCustomForm* f);
  void Removed(TCustomForm* f);
  void Activate(TCustomForm* f);
  std::vector<TCustomForm*> forms_;   // shown, in showing order
  std::vector<TCustomForm*> modal_;   // modal stack
  TCustomForm* active_ = nullptr;
  TCursor cursor_ = TCursor::crDefault;
};

TScreen& Screen();

}  // namespace vcl
