#pragma once
// The skin's label: one line of text over a tiled background that scrolls
// back and forth (or round) when it does not fit, with soft edges, and that
// the user can drag sideways. A press on a text that fits goes to the parent
// (a skinned form moves its window from there).
#include <string>

#include "platform/gdi/Bitmap.h"
#include "platform/vcl/forms/Timer.h"
#include "ui/skin/USkinObject.h"
#include "ui/skin/UVxBitmapFont.h"

namespace ui {

enum TVxScrollingTextDirection { sldLeftToRight, sldRightToLeft };
enum TVxScrollingTextMode { slmOneDirection, slmChangeDirection };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

class TVxScrollingText : public TSkinObject {
public:
  explicit TVxScrollingText(vcl::TComponent* owner);

  const std::string& Text() const { return text_; }
  void SetText(const std::string& text);
  bool Active() const { return active_; }
  void SetActive(bool on);
  const gdi::Bitmap& BackImage() const { return backImage_; }
  void SetBackImage(const gdi::Bitmap& bmp);
  gdi::TColor BackColor() const { return backColor_; }
  void SetBackColor(gdi::TColor color);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  int OffsetY() const { return offsetY_; }
  void SetOffsetY(int v);
  int OffsetX() const { return offsetX_; }
  void SetOffsetX(int v);
  int IdentLeft() const { return identLeft_; }
  void SetIdentLeft(int v);
  int IdentRight() const { return identRight_; }
  void SetIdentRight(int v);
  TVxScrollingTextDirection Direction() const { return direction_; }
  void SetDirection(TVxScrollingTextDirection d);
  TVxScrollingTextMode Mode() const { return mode_; }
  void SetMode(TVxScrollingTextMode m);
  bool ScrollWhenSmaller() const { return scrollWhenSmaller_; }
  void SetScrollWhenSmaller(bool on);
  int ScrollChangePause() const { return scrollChangePause_; }
  void SetScrollChangePause(int ticks) { scrollChangePause_ = ticks; }
  int TimerInteval() const { return timerInterval_; }
  void SetTimerInteval(int ms);
  int StepSize() const { return stepSize_; }
  void SetStepSize(int pixels);
  // -1 scrolls without end; otherwise scrolling stops (text at x = 0) after
  // 2 x ScrollCount turns (ticks in slmOneDirection).
  int ScrollCount = -1;
  bool UseBitmapFont() const { return useBitmapFont_; }
  void SetUseBitmapFont(bool on);
  TBitmapFont& BitmapFont() { return bitmapFont_; }

  // Where the text is drawn now, and whether it waits at a turn.
  int TextX() const { return x_; }
  bool Pausing() const { return paused_; }
  int TextWidth() const;
  // One scroll step (the timer's handler).
  void Tick();

protected:
  void Paint(gdi::TCanvas& canvas) override;
  void BoundsChanged() override;
  void DoMouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override;
  void DoMouseMove(vcl::TShiftState s, int x, int y) override;
  void DoMouseUp(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override;

private:
  // What window creation does: the timer starts as Active says, the text at OffsetX.
  void EnsureCreated();
  void BuildBackground();
  void FadeEdges();
  int SignedStep() const;

  std::string text_ = "Text";
  bool active_ = false;
  gdi::Bitmap backImage_;
  gdi::TColor backColor_ = gdi::clWhite;
  TAlignment alignment_ = taCenter;
  int offsetX_ = 0, offsetY_ = 0;
  int identLeft_ = 10, identRight_ = 10;
  TVxScrollingTextDirection direction_ = sldLeftToRight;
  TVxScrollingTextMode mode_ = slmChangeDirection;
  bool scrollWhenSmaller_ = false;
  int scrollChangePause_ = 50;
  int timerInterval_ = 30;
  int stepSize_ = 1;
  bool useBitmapFont_ = false;
  TBitmapFont bitmapFont_;

  bool created_ = false;
  int x_ = 0;
  int step_ = 1;
  bool paused_ = false;
  int pauseCount_ = 0;
  int scrolled_ = 0;  // turns or ticks towards ScrollCount; never reset
  bool dragging_ = false;
  int grab_ = 0;
  vcl::TTimer* timer_;
  gdi::Bitmap background_, work_;
};

}  // namespace ui
