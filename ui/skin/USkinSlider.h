#pragma once
// A skin slider (volume, playback position, signal level): an empty and a
// full track picture scaled to the control, filled by Position, with an
// optional thumb whose bottom-left pixel colour is transparent, and a fade
// to a disabled look.
#include "platform/gdi/Bitmap.h"
#include "platform/vcl/forms/Timer.h"
#include "ui/skin/USkinObject.h"

namespace ui {

class TVxResizableSlider : public TSkinObject {
public:
  explicit TVxResizableSlider(vcl::TComponent* owner);

  void SetEmptyImage(const gdi::Bitmap& bmp) { SetImage(empty_, bmp); }
  void SetFullImage(const gdi::Bitmap& bmp) { SetImage(full_, bmp); }
  void SetDEmptyImage(const gdi::Bitmap& bmp) { SetImage(dEmpty_, bmp); }
  void SetDFullImage(const gdi::Bitmap& bmp) { SetImage(dFull_, bmp); }
  void SetSliderImage(const gdi::Bitmap& bmp) { SetImage(thumb_, bmp); }
  const gdi::Bitmap& EmptyImage() const { return empty_; }
  const gdi::Bitmap& FullImage() const { return full_; }
  const gdi::Bitmap& SliderImage() const { return thumb_; }

  // The filled share, 0..1; a drag outside the control leaves that range.
  // Setting it raises no OnChange.
  double Position() const { return position_; }
  void SetPosition(double value);
  bool Vertical() const { return vertical_; }
  void SetVertical(bool on);
  int PartLeftOffset() const { return partLeft_; }
  void SetPartLeftOffset(int v);
  int PartRigthOffset() const { return partRight_; }
  void SetPartRigthOffset(int v);
  int AlphaSpeed() const { return alphaSpeed_; }
  void SetAlphaSpeed(int ms);
  int AlphaStep() const { return fadeStep_; }
  void SetAlphaStep(int step) { fadeStep_ = step; }
  bool Effects() const { return effects_; }
  void SetEffects(bool on);

  // Raised while dragging and once on release, never on the press.
  vcl::TNotifyEvent OnChange;

  // Fits the control to the track picture and scales the tracks.
  void Rebuild();
  bool Fading() const { return timer_->Enabled(); }
  int FadeAlpha() const { return alpha_; }
  bool IsDragging() const { return dragging_; }
  // One step of the disabled fade (the timer's handler).
  void FadeTick();

protected:
  void Paint(gdi::TCanvas& canvas) override;
  void BoundsChanged() override;
  void EnabledChanged() override;
  void DoMouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override;
  void DoMouseMove(vcl::TShiftState s, int x, int y) override;
  void DoMouseUp(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override;

private:
  void SetImage(gdi::Bitmap& image, const gdi::Bitmap& bmp);
  // Source stretched over a picture of the control's size, the caps unscaled.
  void ScaleImage(const gdi::Bitmap& source, gdi::Bitmap& work) const;
  gdi::TRect FilledRect() const;
  bool PositionAt(int x, int y);

  gdi::Bitmap empty_, full_, dEmpty_, dFull_, thumb_;
  double position_ = 0;
  bool vertical_ = true;
  int partLeft_ = 0, partRight_ = 0;
  int alphaSpeed_ = 20;
  int fadeStep_ = 10;
  bool effects_ = true;
  bool dragging_ = false;
  bool rebuilding_ = false;
  int alpha_ = 0;
  vcl::TTimer* timer_;
  gdi::Bitmap emptyTrack_, disabledTrack_, fullTrack_;
};

}  // namespace ui
