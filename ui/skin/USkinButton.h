#pragma once
// A skin button: six state pictures, a latched state set by its owner
// (recording on, sound muted) and a cross-fade between the pictures on its
// own timer. NormalImage gives the button its size and its shape: pixels of
// $FF00FF are cut out.
#include <string>

#include "platform/gdi/Bitmap.h"
#include "platform/gdi/Font.h"
#include "platform/vcl/forms/Timer.h"
#include "ui/skin/USkinObject.h"

namespace ui {

enum TSkinButtonState { vxbsNormal, vxbsHot, vxbsDown, vxbsDisabled };

class TSkinButton : public TSkinObject {
public:
  explicit TSkinButton(vcl::TComponent* owner);

  // Each copies the picture, fits the button to NormalImage and repaints.
  void SetNormalImage(const gdi::Bitmap& bmp) { SetImage(normal_, bmp); }
  void SetHotImage(const gdi::Bitmap& bmp) { SetImage(hot_, bmp); }
  void SetDownImage(const gdi::Bitmap& bmp) { SetImage(down_, bmp); }
  void SetDisabledImage(const gdi::Bitmap& bmp) { SetImage(disabled_, bmp); }
  void SetPressedImaged(const gdi::Bitmap& bmp) { SetImage(pressed_, bmp); }
  void SetHotPressedImage(const gdi::Bitmap& bmp) { SetImage(hotPressed_, bmp); }
  const gdi::Bitmap& NormalImage() const { return normal_; }
  const gdi::Bitmap& HotImage() const { return hot_; }
  const gdi::Bitmap& DownImage() const { return down_; }
  const gdi::Bitmap& DisabledImage() const { return disabled_; }
  const gdi::Bitmap& PressedImaged() const { return pressed_; }
  const gdi::Bitmap& HotPressedImage() const { return hotPressed_; }

  bool Pressed() const { return pressedFlag_; }
  void SetPressed(bool on);
  TSkinButtonState State() const { return state_; }
  void SetState(TSkinButtonState state);
  int AlphaSpeed() const { return alphaSpeed_; }
  void SetAlphaSpeed(int ms);
  int AlphaStep() const { return alphaStep_; }
  void SetAlphaStep(int step);
  bool Effects() const { return effects_; }
  void SetEffects(bool on);
  bool UseCaption() const { return useCaption_; }
  void SetUseCaption(bool on);

  // Caption fonts of the hot, down and disabled looks; Font is the resting one.
  gdi::TFont FontHighlight, FontPressed, FontDisabled;

  // Shows the resting State at once (after a skin action ran).
  void UpdateState();
  // Size from NormalImage (30 x 30 without one), work pictures and shape.
  void UpdateSize();

  // For tests and the form: what the button shows now and shows before.
  TSkinButtonState VisualState() const { return now_; }
  TSkinButtonState VisualStateBefore() const { return before_; }
  int FadeAlpha() const { return alpha_; }
  bool Fading() const { return timer_->Enabled(); }
  // One step of the cross-fade (the timer's handler).
  void FadeTick();

protected:
  void Paint(gdi::TCanvas& canvas) override;
  void BoundsChanged() override;
  void EnabledChanged() override;
  void DoMouseEnter() override;
  void DoMouseLeave() override;
  void DoMouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override;
  void DoMouseUp(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override;

private:
  void SetImage(gdi::Bitmap& image, const gdi::Bitmap& bmp);
  const gdi::Bitmap& PictureOf(TSkinButtonState state) const;
  const gdi::TFont& FontOf(TSkinButtonState state) const;
  // Before := now, now := state, and a fade from the start (or at once without Effects).
  void ChangeTo(TSkinButtonState state);

  gdi::Bitmap normal_, hot_, down_, disabled_, pressed_, hotPressed_;
  bool pressedFlag_ = false;
  TSkinButtonState state_ = vxbsNormal;
  TSkinButtonState now_ = vxbsNormal, before_ = vxbsNormal;
  int alphaSpeed_ = 10, alphaStep_ = 10;
  bool effects_ = true;
  bool useCaption_ = false;
  int alpha_ = 0;
  int fadeStep_ = 10;
  vcl::TTimer* timer_;
  gdi::Bitmap shown_, target_;
};

}  // namespace ui
