// The game's window: the view-to-board mapping, presses and releases, the
// menu, the time text, maximising by double click and the picture.
#include "ui/about/UEasterEgg.h"

#include <gtest/gtest.h>

#include "testing/Snapshot.h"
#include "ui/about/tests/AboutFixture.h"

namespace ui::test {
namespace {

// Drives the game window through real view coordinates and the test clock, from a deal fixed by
// seed 7. SetUp lets the base fixture go first and then makes and shows the form; TearDown
// destroys the form before the base fixture is torn down. The mouse tests take a tile number from
// the model, turn its face rectangle into a form point and send input there, then read the result
// back from the model or its board bitmap. Other tests call the menu items or the model directly.
class EasterEgg : public AboutForms {
protected:
  void SetUp() override {
    AboutForms::SetUp();
    form = std::make_unique<TfrmEasterEgg>(nullptr, 7u);
    form->Show();
  }
  void TearDown() override {
    form.reset();
    AboutForms::TearDown();
  }
  // The view point over the centre of a tile's face.
  vcl::TPoint ViewPointOf(int tile) {
    // Board pixels are scaled to the paint box and moved by its origin, because input is sent in
    // form coordinates. The offsets 17 and 25 are half of the 34 by 50 face.
    const gdi::TRect r = form->Game().FaceRect(tile);
    const vcl::TPoint origin = form->PaintBox->FormOrigin();
    return {origin.X + (r.Left + 17) * form->PaintBox->Width / kBoardWidth,
            origin.Y + (r.Top + 25) * form->PaintBox->Height / kBoardHeight};
  }
  int FreeTile() {
    // Numbers start at 1, so 0 can mean that no tile is free. The lowest number wins, which keeps
    // the choice the same for a given deal.
    for (int n = 1; n <= form->Game().TileCount(); ++n)
      if (form->Game().Tile(n).Free) return n;
    return 0;
  }
  std::unique_ptr<TfrmEasterEgg> form;
};

TEST_F(EasterEgg, TheWindowAsMade) {
  EXPECT_EQ(form->Caption, "EasterEgg");
  EXPECT_EQ(form->Width, 602);
  EXPECT_EQ(form->Height, 545);
  EXPECT_EQ(form->imgHeader->Height, 62);
  EXPECT_EQ(form->lblHeader->Caption, "Mahjongg");
  EXPECT_EQ(form->PaintBox->Top, 62);
  EXPECT_EQ(form->PaintBox->Height, 545 - 62);
  EXPECT_EQ(form->Timer1->Interval(), 1000u);
  ASSERT_EQ(form->PopupMenu1->Items()->Count(), 3);
  EXPECT_EQ(form->PopupMenu1->Items()->Items(0)->Caption, "&Hint");
  EXPECT_TRUE(form->PopupMenu1->Items()->Items(1)->IsLine());
  EXPECT_EQ(form->PopupMenu1->Items()->Items(2)->Caption, "&Exit");
  EXPECT_EQ(form->Game().TileCount(), 144);
}

TEST_F(EasterEgg, ViewPointsMapOntoTheBoard) {
  // The header takes 62 of the height, so this leaves a paint box of 1280 by 960, twice the board
  // in both directions. View 3 is then 1.5 on the board and rounds to 2.
  form->SetBounds(0, 0, 1280, 62 + 960);
  ASSERT_EQ(form->PaintBox->Width, 1280);
  ASSERT_EQ(form->PaintBox->Height, 960);
  struct Case { int view, board; } xs[] = {{640, 320}, {0, 0}, {1280, 640}, {3, 2}};
  for (const Case& c : xs) EXPECT_EQ(form->BoardX(c.view), c.board) << c.view;
  EXPECT_EQ(form->BoardY(480), 240);
  form->SetBounds(0, 0, 602, 545);
  EXPECT_EQ(form->BoardX(540), 574);  // 574.09
  EXPECT_EQ(form->BoardX(550), 585);  // 584.72
}

TEST_F(EasterEgg, APressDarkensAndTheReleaseClicks) {
  const int tile = FreeTile();
  ASSERT_NE(tile, 0);
  const vcl::TPoint p = ViewPointOf(tile);
  const gdi::TRect r = form->Game().FaceRect(tile);
  const gdi::TColor before = form->Game().Board().GetColor(r.Left + 17, r.Top + 45);
  // The press alone must change the pixel but leave the selection at 0; the tile is selected on
  // the release.
  vcl::input::MouseDown(*form, p.X, p.Y);
  EXPECT_NE(form->Game().Board().GetColor(r.Left + 17, r.Top + 45), before);
  EXPECT_EQ(form->Game().Selected(), 0);
  vcl::input::MouseUp(*form, p.X, p.Y);
  EXPECT_EQ(form->Game().Selected(), tile);
  // A press and release beside the tiles clears the selection and selects nothing.
  const vcl::TPoint origin = form->PaintBox->FormOrigin();
  vcl::input::Click(*form, origin.X + 3, origin.Y + 3);
  EXPECT_EQ(form->Game().Selected(), 0);
  vcl::input::Click(*form, origin.X + 3, origin.Y + 3);
  EXPECT_EQ(form->Game().Selected(), 0);
}

TEST_F(EasterEgg, TheHintMenuShowsAndPlaysAPairAndTheTimeTextCountsTheCost) {
  EXPECT_EQ(form->TimeText(), "Time: 00:00");
  clock.Advance(65000);
  EXPECT_EQ(form->TimeText(), "Time: 01:05");
  form->Hint1->Click();
  EXPECT_TRUE(form->Game().HintShown());
  // The first hint adds ten seconds to the 65 already passed, hence 01:15. The second click plays
  // the pair shown.
  EXPECT_EQ(form->TimeText(), "Time: 01:15");
  form->Hint1->Click();
  EXPECT_EQ(form->Game().Moves(), 1);
  form->Exit2->Click();
  EXPECT_FALSE(form->Visible);
}

TEST_F(EasterEgg, DoubleClickTogglesMaximised) {
  const vcl::TPoint origin = form->PaintBox->FormOrigin();
  vcl::input::DoubleClick(*form, origin.X + 3, origin.Y + 3);
  EXPECT_EQ(form->WindowState(), vcl::TWindowState::wsMaximized);
  // The way back calls the handler directly, so the toggle is tested apart from the mouse route.
  form->FormDblClick();
  EXPECT_EQ(form->WindowState(), vcl::TWindowState::wsNormal);
}

TEST_F(EasterEgg, AFinishedGameTakesNoMoreMouseInput) {
  // The first deal of these seeds that the hints play out.
  for (uint32_t seed = 2; seed <= 16 && !form->Game().Finished(); ++seed) {  // 2 is such a deal
    form = std::make_unique<TfrmEasterEgg>(nullptr, seed);
    form->Show();
    // Two hints play one pair, and 144 tiles make 72 pairs, so 80 rounds are enough for a whole
    // game. The bound also ends the loop if play stalls.
    for (int round = 0; round < 80 && !form->Game().NoMoves(); ++round) {
      form->Game().Hint();
      form->Game().Hint();
    }
  }
  ASSERT_TRUE(form->Game().Finished());
  const gdi::Bitmap board = form->Game().Board();
  const vcl::TPoint origin = form->PaintBox->FormOrigin();
  vcl::input::Click(*form, origin.X + 300, origin.Y + 200);
  vcl::input::Click(*form, origin.X + 3, origin.Y + 3);
  EXPECT_TRUE(form->Game().Board() == board);
}

TEST_F(EasterEgg, PictureMatchesTheReference) {
  const int tile = FreeTile();
  // The reference picture depends on seed 7 and on FreeTile's order; changing either selects
  // another tile or deal.
  form->Game().Click(tile);  // one tile selected
  EXPECT_TRUE(testing_support::MatchesSnapshot(form->Framebuffer(), std::string(ABOUT_TEST_DATA) + "/easter_egg.png"));
}

}  // namespace
}  // namespace ui::test
