/*
 * Draws a line of text over a tiled background and scrolls it when it is too wide, or when asked
 * to. The timer's Tick moves x_, the text's left edge, and invalidates; Paint composes background
 * and text in work_ and copies that to the canvas. The first Paint also starts the timer through
 * EnsureCreated, so settings made earlier are only stored. Dragging with the mouse writes x_ too,
 * and the timer is stopped for that time.
 */
#include "ui/skin/USkinScroller.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/gdi/Canvas.h"

namespace ui {

namespace {
constexpr int kScrollerTimerMs = 30;
constexpr int kScrollerFadeWidth = 5;
}  // namespace

TVxScrollingText::TVxScrollingText(vcl::TComponent* owner) : TSkinObject(owner), timer_(new vcl::TTimer(this)) {
  timer_->SetEnabled(false);
  timer_->SetInterval(kScrollerTimerMs);
  timer_->OnTimer = [this] { Tick(); };
  ParentFont = false;
  ClickOnMouseUp = false;
  SetBounds(Left, Top, 100, 20);
  BuildBackground();
}

void TVxScrollingText::EnsureCreated() {
  if (created_) return;
  created_ = true;
  // Replaces whatever x_ was before the first paint, including the 0 that SetText puts there.
  x_ = offsetX_;
  step_ = SignedStep();
  timer_->SetInterval(kScrollerTimerMs);
  timer_->SetEnabled(active_);
}

int TVxScrollingText::SignedStep() const {
  // The direction alone decides the sign; a negative step size counts by its amount.
  return direction_ == sldRightToLeft ? -std::abs(stepSize_) : std::abs(stepSize_);
}

void TVxScrollingText::SetText(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  x_ = 0;
  Invalidate();
}

void TVxScrollingText::SetActive(bool on) {
  active_ = on;
  if (created_) timer_->SetEnabled(on);
}

void TVxScrollingText::SetBackImage(const gdi::Bitmap& bmp) {
  backImage_ = bmp;
  backImage_.Transparent = false;
  BuildBackground();
  Invalidate();
}

void TVxScrollingText::SetBackColor(gdi::TColor color) {
  if (color == backColor_) return;
  backColor_ = color;
  BuildBackground();
  Invalidate();
}

void TVxScrollingText::SetAlignment(TAlignment a) {
  alignment_ = a;
  Invalidate();
}

void TVxScrollingText::SetOffsetY(int v) {
  offsetY_ = v;
  BuildBackground();
  Invalidate();
}

void TVxScrollingText::SetOffsetX(int v) {
  offsetX_ = v;
  BuildBackground();
  Invalidate();
}

void TVxScrollingText::SetIdentLeft(int v) {
  identLeft_ = v;
  BuildBackground();
}

void TVxScrollingText::SetIdentRight(int v) {
  identRight_ = v;
  BuildBackground();
}

void TVxScrollingText::SetDirection(TVxScrollingTextDirection d) {
  direction_ = d;
  step_ = SignedStep();
  Invalidate();
}

void TVxScrollingText::SetMode(TVxScrollingTextMode m) {
  mode_ = m;
  Invalidate();
}

void TVxScrollingText::SetScrollWhenSmaller(bool on) {
  scrollWhenSmaller_ = on;
  Invalidate();
}

void TVxScrollingText::SetTimerInteval(int ms) {
  timerInterval_ = ms;
  // A negative value would turn into a huge interval in the unsigned conversion, so it becomes 0.
  if (created_) timer_->SetInterval(unsigned(std::max(ms, 0)));
}

void TVxScrollingText::SetStepSize(int pixels) {
  stepSize_ = pixels;
  step_ = SignedStep();
}

void TVxScrollingText::SetUseBitmapFont(bool on) {
  useBitmapFont_ = on;
  Invalidate();
}

void TVxScrollingText::BoundsChanged() {
  // A mere move keeps the size, and the bitmaps need no rebuilding.
  if (background_.Width() == Width && background_.Height() == Height) return;
  BuildBackground();
  Invalidate();
}

void TVxScrollingText::BuildBackground() {
  background_.SetSize(Width, Height);
  work_.SetSize(Width, Height);
  background_.Fill(backColor_);
  // An empty picture leaves the plain colour. Without this return a width of 0 would keep the loop
  // below from advancing.
  if (backImage_.Width() <= 0 || backImage_.Height() <= 0) return;
  for (int x = 0; x < background_.Width(); x += backImage_.Width())
    background_.StretchDraw(gdi::Bounds(x, 0, backImage_.Width(), background_.Height()), backImage_);
}

int TVxScrollingText::TextWidth() const {
  if (useBitmapFont_ && bitmapFont_.IsLoaded()) return bitmapFont_.TextExtent(text_).cx;
  return gdi::TextExtent(Font, text_).cx;
}

// Blends the outer five columns on each side from background to text. Column i takes i/5 of the
// text: with background 100 and text 200, column 0 gives 100, column 1 gives 120 and column 4
// gives 180.
void TVxScrollingText::FadeEdges() {
  const int W = work_.Width();
  for (int y = 0; y < work_.Height(); ++y) {
    const gdi::Pixel* back = background_.ScanLine(y);
    gdi::Pixel* row = work_.ScanLine(y);
    for (int i = 0; i < kScrollerFadeWidth; ++i)
      for (int x : {i, W - 1 - i}) {
        // In a control narrower than five pixels, i or its mirror column falls outside the row.
        if (x < 0 || x >= W) continue;
        gdi::Pixel mixed = row[x] & 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
          const int b = int(back[x] >> shift & 0xFF), t = int(row[x] >> shift & 0xFF);
          const int v = b + int(std::nearbyint(double(i) / kScrollerFadeWidth * (t - b)));
          mixed |= gdi::Pixel(std::clamp(v, 0, 255)) << shift;
        }
        row[x] = mixed;
      }
  }
}

void TVxScrollingText::Paint(gdi::TCanvas& canvas) {
  EnsureCreated();
  if (work_.Width() != Width || work_.Height() != Height) BuildBackground();
  // Starting from a fresh copy wipes the text drawn at its former position.
  work_ = background_;
  const int w = TextWidth();
  // Text that fits and does not scroll is placed anew on each paint, overriding the 0 that Tick
  // sets. With Width 100 and text 40, right gives 60 and centre 30.
  if (w < Width && !scrollWhenSmaller_) {
    switch (alignment_) {
      case taLeftJustify: x_ = 0; break;
      case taRightJustify: x_ = Width - w; break;
      case taCenter:
      default: x_ = Width / 2 - w / 2; break;
    }
  }
  if (useBitmapFont_ && bitmapFont_.IsLoaded()) {
    gdi::TCanvas text(work_);
    bitmapFont_.TextOut(text, x_, text_, offsetY_);
  } else {
    gdi::DrawText(work_, work_.ClipRect(), x_, offsetY_, Font, text_, gdi::PixelOf(Font.Color));
  }
  if (w >= Width || scrollWhenSmaller_) FadeEdges();
  canvas.Target().Draw(0, 0, work_);
}

void TVxScrollingText::Tick() {
  // A negative ScrollCount scrolls without end. When the text changes direction, a trip there and
  // back is two turns, hence the factor: 3 stops after six turns, with the text back at 0.
  if (ScrollCount >= 0 && scrolled_ >= 2 * ScrollCount) {
    x_ = 0;
    Invalidate();
    return;
  }
  const int W = Width, w = TextWidth();
  if (w < W && !scrollWhenSmaller_) {
    x_ = 0;
    Invalidate();
    return;
  }
  if (mode_ == slmChangeDirection) {
    const bool right = step_ > 0;
    bool turn;
    // Wide text turns when its far end comes into view. With W 100, w 150 and no indents, it turns
    // at -50 going left and at 0 going right.
    if (w > W) turn = right ? x_ >= identLeft_ : x_ <= W - w - identRight_;
    else turn = right ? x_ >= W - w - identRight_ : x_ <= identLeft_;
    if (turn) {
      step_ = -step_;
      ++scrolled_;
      paused_ = true;
      pauseCount_ = 0;
    }
  } else {
    // Once wholly outside on one side, the text enters from the other: with W 100 and w 150, it
    // jumps to 100 after passing -150.
    if (x_ > W) x_ = -w;
    else if (x_ < -w) x_ = W;
    ++scrolled_;
  }
  if (paused_) {
    // The turning tick already counts, so a pause of 3 holds the text for three ticks and it moves
    // on the fourth.
    if (++pauseCount_ >= scrollChangePause_) paused_ = false;
  } else {
    x_ += step_;
  }
  Invalidate();
}

void TVxScrollingText::DoMouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) {
  if (b == vcl::TMouseButton::mbLeft) {
    const int w = TextWidth();
    if (w < Width) {
      // The parent takes it as its own press (a skinned form drags the window).
      if (vcl::TWinControl* parent = Parent()) parent->MouseDown(b, s, x, y);
      return;
    }
    if (x > x_ && x < x_ + w) {
      // Otherwise Tick would move the text away under the pointer; DoMouseUp starts the timer
      // again.
      timer_->SetEnabled(false);
      dragging_ = true;
      // The grabbed spot stays under the pointer: pressed at 30 with x_ at -20, grab_ is 50, and
      // moving to 40 puts x_ at -10.
      grab_ = x - x_;
    }
  }
  TSkinObject::DoMouseDown(b, s, x, y);
}

void TVxScrollingText::DoMouseMove(vcl::TShiftState s, int x, int y) {
  TSkinObject::DoMouseMove(s, x, y);
  const int W = Width, w = TextWidth();
  Cursor = w > W && x > x_ && x < x_ + w ? vcl::TCursor::crHandPoint : vcl::TCursor::crDefault;
  if (!dragging_) return;
  int nx = x - grab_;
  if (mode_ == slmChangeDirection) {
    const int lo = w > W ? W - w - identRight_ : identLeft_;
    const int hi = w > W ? identLeft_ : W - w - identRight_;
    // These are the limits at which Tick turns. Large indents can make lo exceed hi, where
    // std::clamp would be undefined; this form then yields hi.
    nx = std::min(std::max(nx, lo), hi);
  }
  x_ = nx;
  Invalidate();
}

void TVxScrollingText::DoMouseUp(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) {
  TSkinObject::DoMouseUp(b, s, x, y);
  if (b != vcl::TMouseButton::mbLeft) return;
  dragging_ = false;
  // Runs on each left release, dragged or not, so it must not start a scroller that is inactive or
  // not yet painted.
  if (active_ && created_) timer_->SetEnabled(true);
}

}  // namespace ui
