#pragma once
// Controls: components with a place on a form. A control has bounds in its
// parent's client coordinates, alignment and anchors, visibility, enabling,
// font and colour, a hint and a cursor, and paints itself into its own
// surface, which the form composes into its framebuffer. Input reaches it from
// the form (mouse with capture, keys for the focused control).
//
// The fields are plain values, as designers set them. A change after the form
// is shown goes through the Set* methods (or is followed by Invalidate()), so
// that only what changed is painted again.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/Bitmap.h"
#include "platform/gdi/Canvas.h"
#include "platform/gdi/Region.h"
#include "platform/vcl/forms/Component.h"
#include "platform/vcl/forms/Painting.h"
#include "platform/win/WindowMessages.h"

namespace vcl {

class TWinControl;
class TControl;
class TCustomForm;
class TPopupMenu;
class TBasicAction;

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

using TShiftState = uint8_t;
enum : uint8_t { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64 };

enum class TCursor {
  crDefault, crArrow, crHandPoint, crIBeam, crCross, crSizeWE, crSizeNS, crHourGlass,
  crSizeNWSE, crSizeNESW, crSizeAll, crNone, crDrag, crNoDrop
};

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
using TAnchors = uint8_t;
enum : uint8_t { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

using TNotifyEvent = std::function<void()>;
using TMouseEvent = std::function<void(TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(TShiftState shift, int x, int y)>;
using TKeyEvent = std::function<void(win::WORD& key, TShiftState shift)>;
// A typed character; setting it to 0 discards it.
using TKeyPressEvent = std::function<void(char32_t& key)>;

// Dragging inside the program: a control starts it (BeginDrag, or by itself
// with dmAutomatic once the mouse moved past the threshold), the control under
// the mouse says in OnDragOver whether it would take the drop, OnDragDrop
// takes it, and the source hears OnEndDrag with the target (null: cancelled).
enum class TDragMode { dmManual, dmAutomatic };
enum class TDragState { dsDragEnter, dsDragLeave, dsDragMove };
using TDragOverEvent = std::function<void(TControl* source, int x, int y, TDragState state, bool& accept)>;
using TDragDropEvent = std::function<void(TControl* source, int x, int y)>;
using TEndDragEvent = std::function<void(TControl* target, int x, int y)>;
constexpr int DragThreshold = 5;  // pixels the mouse moves before a drag starts

class TControl : public TComponent {
public:
  explicit TControl(TComponent* owner);
  ~TControl() override;

  std::string Hint;
  std::string Caption;  // published by the controls that show it
  bool Visible = true;
  bool Enabled = true;
  int Left = 0, Top = 0, Width = 0, Height = 0;
  TAlign Align = TAlign::alNone;
  TAnchors Anchors = akLeft | akTop;
  gdi::TFont Font = DefaultFont();
  gdi::TColor Color = clBtnFace;
  // Take the parent's font and colour when placed on it (and when it changes
  // them). Giving the control a font or colour of its own (by assignment or
  // SetFont/SetColor) ends that, as on the platform.
  bool ParentFont = true;
  bool ParentColor = false;
  bool ShowHint = true;
  TCursor Cursor = TCursor::crDefault;
  // A left button pressed and released over the control clicks it (labels,
  // buttons, panels); lists and edits fire OnClick their own way.
  bool ClickOnMouseUp = true;

  // Opened by a right click on the control (AutoPopup); its shortcuts work
  // while the control or one inside it has the focus.
  TPopupMenu* PopupMenu = nullptr;

  TNotifyEvent OnClick, OnDblClick, OnResize, OnMouseEnter, OnMouseLeave;

  TDragMode DragMode = TDragMode::dmManual;
  TCursor DragCursor = TCursor::crDrag;
  TNotifyEvent OnStartDrag;
  TDragOverEvent OnDragOver;
  TDragDropEvent OnDragDrop;
  TEndDragEvent OnEndDrag;
  // Starts a drag now (immediate) or once the mouse moved threshold pixels
  // (negative: DragThreshold) with the button held.
  void BeginDrag(bool immediate, int threshold = -1);
  bool Dragging();
  // Ends the drag: dropped on the control under the mouse when it accepts, else cancelled.
  void EndDrag(bool drop);
  TMouseEvent OnMouseDown, OnMouseUp;
  TMouseMoveEvent OnMouseMove;

  TWinControl* Parent() const { return parent_; }
  void SetParent(TWinControl* parent);
  // The form the control is on (itself for a form); null when none.
  TCustomForm* Form();

  void SetBounds(int left, int top, int width, int height);
  void SetVisible(bool on);
  void SetEnabled(bool on);
  void SetCaption(std::string caption);
  void SetColor(gdi::TColor color);
  void SetFont(const gdi::TFont& font);
  void SetAlign(TAlign align);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }

  gdi::TRect BoundsRect() const { return gdi::Bounds(Left, Top, Width, Height); }
  gdi::TRect ClientRect() const { return gdi::Rect(0, 0, Width, Height); }
  int ClientWidth() const { return Width; }
  int ClientHeight() const { return Height; }
  // Visible with every parent up to the form (the form shown or not).
  bool Showing() const;
  // Enabled with every parent.
  bool IsEnabled() const;
  // Top-left corner in the form's client coordinates.
  TPoint FormOrigin() const;

  // Marks the control for painting; the form paints it when the loop is idle.
  void Invalidate();
  bool Invalid() const { return invalid_; }
  // Paints the client area (0, 0, Width, Height) of the canvas's bitmap.
  void PaintTo(gdi::TCanvas& canvas);
  // The pixels the control painted last (its size).
  const gdi::Bitmap& Surface() const { return surface_; }

  // Input, as the form delivers it (client coordinates).
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) { DoMouseDown(button, shift, x, y); }
  void MouseMove(TShiftState shift, int x, int y) { DoMouseMove(shift, x, y); }
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) { DoMouseUp(button, shift, x, y); }
  void MouseWheel(TShiftState shift, int delta, int x, int y) { DoMouseWheel(shift, delta, x, y); }
  void DblClick() { DoDblClick(); }
  void MouseEnter() { DoMouseEnter(); }
  void MouseLeave() { DoMouseLeave(); }
  // Runs the click behaviour, as a mouse click or an access key would: the
  // linked action when there is one, else OnClick.
  virtual void Click();

  // Takes caption, hint, enabling and visibility from the action (now and on
  // every change) and runs it when clicked.
  TBasicAction* Action() const { return action_; }
  void SetAction(TBasicAction* action);

  // The access key of the caption ("&Scan" gives 'S'), upper case; 0 when none.
  char32_t AccessKey() const;
  // Whether the control takes the mouse at this point (hit testing).
  virtual bool HitTestPoint(int x, int y) const {
    return Visible && gdi::Rect(0, 0, Width, Height).Contains(x, y) && (!shaped_ || shape_.Contains(x, y));
  }
  // A shaped control (a skin button cut by its colour key): only the
  // region's pixels are drawn over the parent and take the mouse. Null gives
  // the whole rectangle back.
  void SetShape(const gdi::Region* region);
  const gdi::Region* Shape() const { return shaped_ ? &shape_ : nullptr; }

protected:
  virtual void Paint(gdi::TCanvas& canvas) {}
  virtual void DoResize() { if (OnResize) OnResize(); }
  virtual void DoMouseDown(TMouseButton b, TShiftState s, int x, int y) { if (OnMouseDown) OnMouseDown(b, s, x, y); }
  virtual void DoMouseMove(TShiftState s, int x, int y) { if (OnMouseMove) OnMouseMove(s, x, y); }
  virtual void DoMouseUp(TMouseButton b, TShiftState s, int x, int y) { if (OnMouseUp) OnMouseUp(b, s, x, y); }
  virtual void DoMouseWheel(TShiftState s, int delta, int x, int y) {}
  virtual void DoDblClick() { if (OnDblClick) OnDblClick(); }
  virtual void DoMouseEnter() { if (OnMouseEnter) OnMouseEnter(); }
  virtual void DoMouseLeave() { if (OnMouseLeave) OnMouseLeave(); }
  virtual void EnabledChanged() { Invalidate(); }
  virtual void BoundsChanged() {}  // after SetBounds moved or sized the control
  virtual void VisibleChanged() {}
  // Before Visible changes to `visible` (frames pass it on to their owner).
  virtual void VisibleChanging(bool visible) {}
  // The linked action changed (controls with a checked state take it here).
  virtual void ActionChanged();
  // Captions and texts set by name repaint.
  void StringPropertyChanged(std::string_view name) override { Invalidate(); }
  void PublishCaption() { PublishString("Caption", Caption); }
  // The canvas a control paints with: its font and colour already set.
  void PrepareCanvas(gdi::TCanvas& canvas) const;
  // Marks the area of the control in its form for composing, without repainting it.
  void InvalidateArea();

private:
  friend class TWinControl;
  friend class TCustomForm;
  static gdi::TFont DefaultFont();
  void RenderSurface();  // paints into surface_ when invalid

  // Takes the parent's font and colour where the control still follows them.
  bool FollowParent(const gdi::TFont& font, gdi::TColor color);

  TWinControl* parent_ = nullptr;
  TBasicAction* action_ = nullptr;
  bool invalid_ = true;
  gdi::TFont fontFromParent_ = DefaultFont();  // what the control last took from a parent
  gdi::TColor colorFromParent_ = clBtnFace;  // the default colour of controls that follow the parent's
  gdi::Bitmap surface_;
  bool shaped_ = false;
  gdi::Region shape_;
};

// A control without a window of its own: it never takes the focus (labels,
// images, bevels).
class TGraphicControl : public TControl {
public:
  using TControl::TControl;
};

// A control that can hold others and take the keyboard focus.
class TWinControl : public TControl {
public:
  explicit TWinControl(TComponent* owner) : TControl(owner) {}
  ~TWinControl() override;

  int TabOrder = -1;  // assigned on placement; lower first
  bool TabStop = false;
  TNotifyEvent OnEnter, OnExit;
  TKeyEvent OnKeyDown, OnKeyUp;
  TKeyPressEvent OnKeyPress;

  int ControlCount() const { return int(controls_.size()); }
  TControl* Controls(int index) const { return controls_.at(size_t(index)); }
  // The topmost visible child at a client point; null when none.
  TControl* ControlAtPos(int x, int y) const;

  bool Focused();
  bool CanFocus() const;
  void SetFocus();

  // Lays the children out by their Align and Anchors.
  void AlignControls();

  // Keyboard, as the form delivers it to the focused control.
  void KeyDown(win::WORD& key, TShiftState shift) { DoKeyDown(key, shift); }
  void KeyUp(win::WORD& key, TShiftState shift) { if (OnKeyUp) OnKeyUp(key, shift); }
  void KeyPress(char32_t& key) { DoKeyPress(key); }
  // True for keys the control handles itself that would otherwise move focus
  // or press a dialog button (arrows, Tab, Enter, Escape).
  virtual bool WantsKey(win::WORD key, TShiftState shift) const { return false; }
  // Called by the form when focus arrives or leaves.
  void Enter() { DoEnter(); }
  void Exit() { DoExit(); }

protected:
  // The part of the client area aligned children share (inside frames and captions).
  virtual void AdjustClientRect(gdi::TRect& r) const {}
  virtual void DoKeyDown(win::WORD& key, TShiftState s) { if (OnKeyDown) OnKeyDown(key, s); }
  virtual void DoKeyPress(char32_t& key) { if (OnKeyPress) OnKeyPress(key); }
  virtual void DoEnter() { Invalidate(); if (OnEnter) OnEnter(); }
  virtual void DoExit() { Invalidate(); if (OnExit) OnExit(); }
  void DoMouseDown(TMouseButton b, TShiftState s, int x, int y) override;

private:
  friend class TControl;
  friend class TCustomForm;
  void Insert(TControl* c);
  void Remove(TControl* c);
  void ParentPropertiesChanged();  // font or colour changed: children that follow take them
  struct Layout {
    int width = 0, height = 0;  // size the anchors were taken at
    bool valid = false;
    bool aligning = false;
  };
  std::vector<TControl*> controls_;  // z-order, last on top; not owned (the owner frees)
  Layout layout_;
};

}  // namespace vcl
