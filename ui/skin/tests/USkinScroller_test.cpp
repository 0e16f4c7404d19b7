/*
 * Exercises a scrolling text label through its painted pixels, its TextX position and the mouse
 * events it handles or passes on. A test sets up a label, shows the form, then advances time with
 * Ticks or sends mouse input, so expectations build on the ticks already spent: changing one count
 * shifts the later ones. Many numbers come from a 300 pixel text in a 200 pixel label with a 10
 * pixel indent at both sides, which lets TextX run from 10 down to 200 - 300 - 10 = -110.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/vcl/forms/Input.h"
#include "ui/skin/USkinObject.h"
#include "ui/skin/USkinScroller.h"
#include "ui/skin/UVxUtils.h"
#include "ui/skin/tests/SkinControlFixture.h"

namespace skinscroller_test {
namespace {

using ui::TVxScrollingText;
namespace input = vcl::input;

constexpr gdi::TColor kBack = gdi::clBlack, kInk = gdi::clWhite;
// Milliseconds per tick. At the default step the text moves one pixel each tick, so tick counts
// double as pixel distances.
constexpr int kTick = 30;
const std::string k300 = "ABCDEFGHIJKLMNO";  // 15 boxes of 20 pixels
const std::string k100 = "ABCDE";

class SkinScrollerTest : public SkinControlForms {
protected:
  // Font size 20 gives each letter a 20 pixel box, which is what makes k300 and k100 as wide as
  // their names say. The label is switched to active here, so a test that needs a fixed position
  // has to turn that off again.
  TVxScrollingText* MakeLabel(const std::string& text, int width = 200) {
    auto* l = Place<TVxScrollingText>(0, 0);
    l->SetBounds(0, 0, width, 20);
    l->SetFont({gdi::TestFontName, 20, 0, gdi::DEFAULT_CHARSET, kInk});
    l->SetBackColor(kBack);
    l->SetText(text);
    l->SetActive(true);
    return l;
  }
  // Columns of the label's row 10 that show ink.
  std::pair<int, int> InkSpan(int width) {
    // Stays {-1, -1} when no pixel matches. Only exact kInk counts, so faded edge columns fall
    // outside the span, and a gap between the first and last match goes unnoticed.
    int first = -1, last = -1;
    for (int x = 0; x < width; ++x)
      if (At(x, 10) == kInk) {
        if (first < 0) first = x;
        last = x;
      }
    return {first, last};
  }
};

TEST_F(SkinScrollerTest, ALongTextMovesRightWaitsThenMovesLeft) {
  TVxScrollingText* l = MakeLabel(k300);
  ShowForm(200, 20);
  ASSERT_EQ(l->TextWidth(), 300);
  EXPECT_EQ(l->TextX(), 0);
  Ticks(10, kTick);
  EXPECT_EQ(l->TextX(), 10);
  Ticks(1, kTick);  // the turn
  EXPECT_TRUE(l->Pausing());
  // The tick that turned already counts towards the pause, so 1 + 49 makes the 50. Movement
  // resumes on the tick after them.
  Ticks(49, kTick);  // 50 ticks of 30 ms: 1.5 s
  EXPECT_EQ(l->TextX(), 10);
  EXPECT_FALSE(l->Pausing());
  Ticks(1, kTick);
  EXPECT_EQ(l->TextX(), 9);
  Ticks(119, kTick);
  EXPECT_EQ(l->TextX(), -110);
  Ticks(1, kTick);
  EXPECT_TRUE(l->Pausing());
  Ticks(49, kTick);
  EXPECT_EQ(l->TextX(), -110);
  Ticks(1, kTick);
  EXPECT_EQ(l->TextX(), -109);
  // The text covers the label up to its right indent.
  EXPECT_EQ(InkSpan(200), (std::pair<int, int>{5, 190}));

  l->SetText("PQRSTUVWXYZABCDE");
  EXPECT_EQ(l->TextX(), 0);  // a new text starts over at once
}

TEST_F(SkinScrollerTest, ScrollCountStopsAfterTwiceItsTurns) {
  TVxScrollingText* l = MakeLabel(k300);
  l->ScrollCount = 1;
  l->SetScrollChangePause(0);
  ShowForm(200, 20);
  // 132 ticks use up both turns that a ScrollCount of 1 allows. With the pause at 0 a turn costs
  // just its own tick, and the next tick puts the text back at 0 for good.
  Ticks(10 + 1 + 120 + 1, kTick);  // right to 10, turn, left to -110, turn
  Ticks(1, kTick);
  EXPECT_EQ(l->TextX(), 0);
  Ticks(20, kTick);
  EXPECT_EQ(l->TextX(), 0);
}

TEST_F(SkinScrollerTest, OneDirectionComesBackFromTheOtherSide) {
  TVxScrollingText* l = MakeLabel(k300);
  l->SetMode(ui::slmOneDirection);
  ShowForm(200, 20);
  Ticks(201, kTick);
  EXPECT_EQ(l->TextX(), 201);
  Ticks(1, kTick);
  // At 201 the text is past the 200 pixel width, so it re-enters from -300 and takes its step of 1
  // in the same tick.
  EXPECT_EQ(l->TextX(), -299);
  l->SetDirection(ui::sldRightToLeft);
  l->SetStepSize(4);
  Ticks(1, kTick);
  // The wrap test comes before the step: -299 is not yet past -300, so the text still moves by 4
  // to -303 and wraps one tick later, to 200 - 4 = 196.
  EXPECT_EQ(l->TextX(), -303);
  Ticks(1, kTick);
  EXPECT_EQ(l->TextX(), 196);  // past -w: back at the right edge, then a step
}

TEST_F(SkinScrollerTest, ATextThatFitsIsAlignedAndStill) {
  struct Case {
    ui::TAlignment alignment;
    int first;
  };
  for (const Case& c : {Case{ui::taCenter, 50}, Case{ui::taLeftJustify, 0}, Case{ui::taRightJustify, 100}}) {
    SCOPED_TRACE(int(c.alignment));
    TVxScrollingText* l = MakeLabel(k100);
    l->SetAlignment(c.alignment);
    ShowForm(200, 20);
    // The 100 pixel text spans first to first + 99, for example 50 to 149 when centred. Left and
    // right alignment touch an edge, so a fade applied to fitting text would shorten the span.
    EXPECT_EQ(InkSpan(200), (std::pair<int, int>{c.first, c.first + 99}));
    Ticks(40, kTick);
    EXPECT_EQ(InkSpan(200), (std::pair<int, int>{c.first, c.first + 99}));
    delete l;
  }
}

TEST_F(SkinScrollerTest, ScrollWhenSmallerBouncesBetweenTheIndents) {
  TVxScrollingText* l = MakeLabel(k100);
  l->SetScrollWhenSmaller(true);
  l->SetScrollChangePause(3);
  ShowForm(200, 20);
  int lo = 1000, hi = -1000;
  for (int i = 0; i < 400; ++i) {
    Ticks(1, kTick);
    // The first 101 ticks are skipped so that the starting position cannot count as an extreme.
    // The other 299 hold more than one full bounce: 80 pixels each way plus the short pauses. The
    // far limit is 200 - 100 - 10 = 90.
    if (i > 100) lo = std::min(lo, l->TextX()), hi = std::max(hi, l->TextX());
  }
  EXPECT_EQ(lo, 10);
  EXPECT_EQ(hi, 90);
}

TEST_F(SkinScrollerTest, EdgesFadeIntoTheBackground) {
  struct Case {
    gdi::TColor back, ink;
    gdi::TColor expected[5];  // columns 0..4 from either edge
  };
  const Case cases[] = {
      {gdi::clBlack, gdi::clWhite,
       {gdi::RGB(0, 0, 0), gdi::RGB(51, 51, 51), gdi::RGB(102, 102, 102), gdi::RGB(153, 153, 153), gdi::RGB(204, 204, 204)}},
      // byte + round(i / 5 x (ink - byte)), worked by hand
      {gdi::RGB(100, 20, 200), gdi::RGB(10, 250, 60),
       {gdi::RGB(100, 20, 200), gdi::RGB(82, 66, 172), gdi::RGB(64, 112, 144), gdi::RGB(46, 158, 116),
        gdi::RGB(28, 204, 88)}},
  };
  for (const Case& c : cases) {
    TVxScrollingText* l = MakeLabel(k300);
    // Scrolling must be off, or the text would leave the offset set below.
    l->SetActive(false);
    l->SetBackColor(c.back);
    l->SetFont({gdi::TestFontName, 20, 0, gdi::DEFAULT_CHARSET, c.ink});
    l->SetOffsetX(-50);  // the text covers both edges
    ShowForm(200, 20);
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(At(i, 10), c.expected[i]);
      // The right edge mirrors the left: column 199 is pure background like column 0, and ink
      // reaches full strength five columns in.
      EXPECT_EQ(At(199 - i, 10), c.expected[i]);
    }
    EXPECT_EQ(At(5, 10), c.ink);
    delete l;
  }
}

TEST_F(SkinScrollerTest, APressOnAFittingTextGoesToTheParent) {
  auto* panel = Place<ui::TSkinPanel>(10, 10);
  panel->SetBounds(10, 10, 180, 60);
  std::vector<vcl::TPoint> parentDowns;
  panel->OnMouseDown = [&](vcl::TMouseButton, vcl::TShiftState, int x, int y) { parentDowns.push_back({x, y}); };
  auto* l = form->Create<TVxScrollingText>();
  l->SetParent(panel);
  l->SetBounds(20, 20, 150, 20);
  l->SetFont({gdi::TestFontName, 20, 0, gdi::DEFAULT_CHARSET, kInk});
  l->SetText(k100);
  int ownDowns = 0;
  l->OnMouseDown = [&](vcl::TMouseButton, vcl::TShiftState, int, int) { ++ownDowns; };
  ShowForm(200, 80);
  // The sums add the panel's origin, the label's origin inside it and the point in the label,
  // giving (35, 36) on the form.
  input::Click(*form, 10 + 20 + 5, 10 + 20 + 6);
  ASSERT_EQ(parentDowns.size(), 1u);
  EXPECT_EQ(parentDowns[0], (vcl::TPoint{5, 6}));  // in the label's coordinates, as it came
  EXPECT_EQ(ownDowns, 0);
  // A long text takes the press itself.
  l->SetText(k300);
  input::Click(*form, 10 + 20 + 5, 10 + 20 + 6);
  EXPECT_EQ(parentDowns.size(), 1u);
  EXPECT_EQ(ownDowns, 1);
}

TEST_F(SkinScrollerTest, DraggingALongTextStaysWithinTheIndentsAndPausesTheScroll) {
  TVxScrollingText* l = MakeLabel(k300);
  ShowForm(200, 20);
  Ticks(5, kTick);
  ASSERT_EQ(l->TextX(), 5);
  input::MouseMove(*form, 100, 10);
  EXPECT_EQ(form->Cursor, vcl::TCursor::crDefault);
  EXPECT_EQ(l->Cursor, vcl::TCursor::crHandPoint);
  input::MouseDown(*form, 100, 10);
  input::MouseMove(*form, 60, 10, vcl::ssLeft);
  // A drag adds the mouse travel to the position held at the press: 5 + (60 - 100) = -35.
  EXPECT_EQ(l->TextX(), -35);
  Ticks(10, kTick);
  EXPECT_EQ(l->TextX(), -35);  // no scrolling while held
  input::MouseMove(*form, -300, 10, vcl::ssLeft);
  // Unclamped this would be 5 - 400 = -395, and the next move 5 + 300 = 305. Both are measured
  // from the press, not from the clamped position.
  EXPECT_EQ(l->TextX(), -110);
  input::MouseMove(*form, 400, 10, vcl::ssLeft);
  EXPECT_EQ(l->TextX(), 10);
  input::MouseUp(*form, 400, 10);
  Ticks(1, kTick);
  EXPECT_TRUE(l->Pausing());  // at the right indent: it turns
  // One direction takes the mouse as it is.
  l->SetMode(ui::slmOneDirection);
  input::MouseDown(*form, 100, 10);
  input::MouseMove(*form, 400, 10, vcl::ssLeft);
  // 10 + 300, with no clamping to the indents in this mode.
  EXPECT_EQ(l->TextX(), 310);
  input::MouseUp(*form, 400, 10);
}

TEST_F(SkinScrollerTest, AFontSpecThatDoesNotParseStillDraws) {
  TVxScrollingText* l = MakeLabel("Channel");
  gdi::TFont font;
  EXPECT_FALSE(ui::ParseFontSpec("Tahoma|$0000FF|nine|0|", font));
  l->SetFont(font);
  ShowForm(200, 20);
  EXPECT_GT(l->TextWidth(), 0);
  int inked = 0;
  for (int x = 0; x < 200; ++x)
    for (int y = 0; y < 20; ++y) inked += At(x, y) != kBack;
  // Any pixel that differs from the background counts, because the failed parse leaves the ink
  // colour open.
  EXPECT_GT(inked, 0);
}

TEST_F(SkinScrollerTest, BackgroundTilesTheBackImage) {
  TVxScrollingText* l = MakeLabel("");
  gdi::Bitmap tile(8, 2);
  tile.Fill(gdi::clBlue);
  for (int y = 0; y < 2; ++y) tile.SetColor(0, y, gdi::clRed);
  l->SetBackImage(tile);
  l->SetBounds(0, 0, 20, 20);
  ShowForm(40, 20);
  for (int x : {0, 8, 16}) EXPECT_EQ(At(x, 19), gdi::clRed) << x;  // tiled across, stretched down
  EXPECT_EQ(At(9, 19), gdi::clBlue);
  EXPECT_EQ(At(25, 5), kFormColor);
  l->SetBackImage(gdi::Bitmap());
  EXPECT_EQ(At(0, 19), kBack);
}

TEST_F(SkinScrollerTest, Snapshot) {
  TVxScrollingText* l = MakeLabel("ORVANTA 1234", 120);
  l->SetFont({gdi::TestFontName, 14, 0, gdi::DEFAULT_CHARSET, gdi::RGB(255, 220, 120)});
  l->SetOffsetY(3);
  gdi::Bitmap tile(6, 4);
  for (int x = 0; x < 6; ++x)
    for (int y = 0; y < 4; ++y) tile.SetColor(x, y, gdi::RGB(uint8_t(20 + x * 10), uint8_t(30 + y * 20), 90));
  l->SetBackImage(tile);
  ShowForm(120, 20);
  Shoot();
  Ticks(8, kTick);
  Shoot();  // mid-scroll, both edges faded
  EXPECT_TRUE(StripMatches("skin_label_scrolling"));
}

}  // namespace
}  // namespace skinscroller_test
