// The game model with a seeded generator: layout, deal, the free rule,
// matching, clicks (empty space included), hints and whole games.
#include "ui/about/UMahjongg.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/rtl/Clock.h"
#include "ui/about/UEasterEgg.h"

namespace ui::test {
namespace {

// Tests the game model without a window, each test starting from the deal of seed 7 under a
// virtual clock. NewGame builds a fresh model from the card pictures, seeds it and deals, so a
// test can ask for another deal or undo its removals by calling it again. Tiles are addressed by
// number from 1 to 144, with 0 for none, and TileAt and FreePair translate positions and the
// matching rule into such numbers. The tests then click, hint or remove tiles and check the flags,
// counters, time and board picture.
class Mahjongg : public ::testing::Test {
protected:
  void SetUp() override { NewGame(7); }
  void NewGame(uint32_t seed) {
    game = std::make_unique<TMahjongg>(MahjonggDeckPicture(), MahjonggFramePicture(), gdi::Bitmap());
    // The seed has to be set before the deal, or the deal would not follow from it. The callback
    // is also in place by then, so changes may already be above 0 when a test starts; compare it
    // with an earlier reading.
    game->Randomize(seed);
    game->OnChange = [this] { ++changes; };
    game->NewGame();
  }
  int TileAt(int x, int y, int layer) const {
    for (int n = 1; n <= kMahjonggTiles; ++n)
      if (game->Tile(n).X == x && game->Tile(n).Y == y && game->Tile(n).Layer == layer) return n;
    return 0;
  }
  // A free tile with a free partner of the same face group, and the partner.
  std::pair<int, int> FreePair() const {
    // Needs a full board: TileCount falls as tiles go, while the numbers still run to 144. The
    // result is the first pair in number order, or two zeros when there is none.
    for (int a = 1; a <= game->TileCount(); ++a)
      for (int b = a + 1; b <= game->TileCount(); ++b)
        if (game->Tile(a).Present && game->Tile(b).Present && game->Tile(a).Free && game->Tile(b).Free &&
            TMahjongg::FacesMatch(game->Tile(a).Face, game->Tile(b).Face))
          return {a, b};
    return {0, 0};
  }

  // The declaration order matters: members are destroyed in reverse, so the game goes first, then
  // the scoped clock, and the clock it refers to last.
  rtl::VirtualClock clock{46000.0, false};
  rtl::ScopedClock useClock{clock};
  std::unique_ptr<TMahjongg> game;
  int changes = 0;
};

TEST_F(Mahjongg, LayoutHas144TilesInFiveLayersInTheirOrder) {
  EXPECT_EQ(game->TileCount(), 144);
  // The samples are mostly row ends, since numbers run from right to left within a row. Row 0 goes
  // from tile 1 at x 408 to tile 12 at x 34, twelve tiles in steps of 34. Tile 144 lies at (221,
  // 175), midway between the four tiles below it at x 204 and 238, y 150 and 200.
  struct Case { int tile, x, y, layer; } cases[] = {
      {1, 408, 0, 1},    {12, 34, 0, 1},    {13, 340, 50, 1},  {20, 102, 50, 1},  {21, 374, 100, 1},
      {31, 408, 150, 1}, {42, 34, 150, 1},  {43, 476, 175, 1}, {44, 442, 175, 1}, {45, 408, 200, 1},
      {56, 34, 200, 1},  {57, 0, 175, 1},   {58, 374, 250, 1}, {76, 408, 350, 1}, {87, 34, 350, 1},
      {88, 306, 50, 2},  {93, 136, 50, 2},  {94, 306, 100, 2}, {123, 136, 300, 2}, {124, 272, 100, 3},
      {139, 170, 250, 3}, {140, 238, 150, 4}, {143, 204, 200, 4}, {144, 221, 175, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tile);
    EXPECT_EQ(game->Tile(c.tile).X, c.x);
    EXPECT_EQ(game->Tile(c.tile).Y, c.y);
    EXPECT_EQ(game->Tile(c.tile).Layer, c.layer);
  }
  std::map<int, int> perLayer;
  for (int n = 1; n <= 144; ++n) ++perLayer[game->Tile(n).Layer];
  EXPECT_EQ(perLayer, (std::map<int, int>{{1, 87}, {2, 36}, {3, 16}, {4, 4}, {5, 1}}));
}

TEST_F(Mahjongg, EveryDealUsesEachFaceAsOftenAsTheDeckHasIt) {
  for (uint32_t seed : {1u, 2u, 3u, 99u}) {
    SCOPED_TRACE(seed);
    NewGame(seed);
    std::map<int, int> faces;
    for (int n = 1; n <= 144; ++n) ++faces[game->Tile(n).Face];
    // 34 faces four times make 136, and the 8 single faces bring it to 144.
    for (int f = 1; f <= 42; ++f) EXPECT_EQ(faces[f], f <= 34 ? 4 : 1) << "face " << f;
    EXPECT_FALSE(game->NoMoves());
    EXPECT_EQ(game->Selected(), 0);
  }
}

TEST_F(Mahjongg, FacesMatchWithinTheirGroups) {
  // Faces 35 to 38 form one group and 39 to 42 another, where different faces match; up to 34 a
  // face matches itself alone. 0 and 43 lie just outside the range and match nothing, not even
  // themselves.
  struct Case { int a, b; bool match; } cases[] = {
      {1, 1, true},   {1, 2, false},  {34, 34, true}, {34, 35, false}, {35, 38, true}, {36, 35, true},
      {35, 39, false}, {39, 42, true}, {42, 40, true}, {38, 39, false}, {0, 0, false},  {43, 43, false},
  };
  for (const Case& c : cases) EXPECT_EQ(TMahjongg::FacesMatch(c.a, c.b), c.match) << c.a << " " << c.b;
}

// A tile is free when nothing lies on it and its left or right side is open. The tiles at y 175
// are half a row down and 50 high, so they reach from 175 to 225 and block both row 150 and row
// 200. That is why removing (0, 175) frees two left ends at once, while the right ends need both
// (476, 175) and (442, 175) gone.
TEST_F(Mahjongg, FreeRule) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> removed;  // (x, y) on layer 1
    int x, y, layer;
    bool free;
  } cases[] = {
      {"left end of a full row", {}, 34, 0, 1, true},
      {"its right neighbour", {}, 68, 0, 1, false},
      {"right end of a full row", {}, 408, 0, 1, true},
      {"row 150 right end blocked by (442, 175)", {}, 408, 150, 1, false},
      {"row 200 right end blocked by (442, 175)", {}, 408, 200, 1, false},
      {"row 150 left end blocked by (0, 175)", {}, 34, 150, 1, false},
      {"row 200 left end blocked by (0, 175)", {}, 34, 200, 1, false},
      {"(476, 175) at the far right", {}, 476, 175, 1, true},
      {"(442, 175) between", {}, 442, 175, 1, false},
      {"(0, 175) at the far left", {}, 0, 175, 1, true},
      {"row 150 left end once (0, 175) is gone", {{0, 175}}, 34, 150, 1, true},
      {"row 200 left end once (0, 175) is gone", {{0, 175}}, 34, 200, 1, true},
      {"(442, 175) once (476, 175) is gone", {{476, 175}}, 442, 175, 1, true},
      {"row 150 right end with (476, 175) gone only", {{476, 175}}, 408, 150, 1, false},
      {"row 150 right end once both are gone", {{476, 175}, {442, 175}}, 408, 150, 1, true},
      {"row 200 right end once both are gone", {{476, 175}, {442, 175}}, 408, 200, 1, true},
      {"the top tile", {}, 221, 175, 5, true},
      {"under the top tile", {}, 238, 150, 4, false},
      {"under layer 2", {}, 306, 50, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new deal per case puts back the tiles that the case before removed.
    NewGame(7);
    for (auto [x, y] : c.removed) game->RemoveTile(TileAt(x, y, 1));
    const int tile = TileAt(c.x, c.y, c.layer);
    ASSERT_NE(tile, 0);
    EXPECT_EQ(game->Tile(tile).Free, c.free);
  }
}

TEST_F(Mahjongg, ClicksSelectMatchAndClear) {
  const auto [a, b] = FreePair();
  ASSERT_NE(a, 0);
  game->Click(a);
  EXPECT_EQ(game->Selected(), a);
  game->Click(a);  // the selected tile again
  EXPECT_EQ(game->Selected(), 0);

  // A blocked tile without a selection is ignored, with no redraw.
  const int blocked = TileAt(68, 0, 1);
  const int before = changes;
  game->Click(blocked);
  EXPECT_EQ(game->Selected(), 0);
  EXPECT_EQ(changes, before);
  // With a selection, a blocked tile clears it.
  game->Click(a);
  // The same blocked tile that was ignored above now has an effect, because a selection exists to
  // be dropped.
  game->Click(blocked);
  EXPECT_EQ(game->Selected(), 0);

  // A matching free partner removes both.
  game->Click(a);
  game->Click(b);
  EXPECT_FALSE(game->Tile(a).Present);
  EXPECT_FALSE(game->Tile(b).Present);
  EXPECT_EQ(game->Moves(), 1);
  EXPECT_EQ(game->Selected(), 0);
}

TEST_F(Mahjongg, AClickOnEmptySpaceIsNoTile) {
  // Tile 0 is the layout's sentinel: beside the board HitTest answers 0, and
  // clicking 0 must neither select it nor darken anything.
  EXPECT_EQ(game->HitTest(5, 5), 0);
  EXPECT_EQ(game->HitTest(639, 479), 0);
  EXPECT_FALSE(game->Tile(0).Free);
  const gdi::Bitmap board = game->Board();
  game->Click(0);
  EXPECT_EQ(game->Selected(), 0);
  // The whole picture is compared, so a stray darkened pixel anywhere would fail the test.
  EXPECT_TRUE(game->Board() == board);
  // With a tile selected, empty space clears the selection.
  const int a = FreePair().first;
  game->Click(a);
  game->Click(0);
  EXPECT_EQ(game->Selected(), 0);
  EXPECT_TRUE(game->Board() == board);
}

TEST_F(Mahjongg, HitTestPrefersTheHigherLayer) {
  const int top = TileAt(221, 175, 5);
  const gdi::TRect r = game->FaceRect(top);
  EXPECT_EQ(game->HitTest(r.Left + 1, r.Top + 1), top);
  const int corner = TileAt(34, 0, 1);
  const gdi::TRect c = game->FaceRect(corner);
  // The layout's origin lies at (80, 40) on the board, so the tile at (34, 0) shows its face from
  // (114, 40). The left and top edges belong to the face, as the hit on its corner shows next.
  EXPECT_EQ(c, gdi::Bounds(34 + 80, 0 + 40, 34, 50));
  EXPECT_EQ(game->HitTest(c.Left, c.Top), corner);
  game->RemoveTile(top);
  // With the top tile gone, the same point falls through to the layer 4 tile beneath it.
  EXPECT_EQ(game->Tile(game->HitTest(r.Left + 1, r.Top + 1)).Layer, 4);
}

TEST_F(Mahjongg, TwoHintsRemoveThePairAndOneCostsTenSeconds) {
  clock.Advance(3000);
  EXPECT_EQ(game->ElapsedMs(), 3000u);
  game->Hint();
  ASSERT_TRUE(game->HintShown());
  // 3000 ms on the clock plus the 10000 ms a hint costs. The second hint, which removes the pair,
  // adds nothing, so the time is still 13000 at the end.
  EXPECT_EQ(game->ElapsedMs(), 13000u);
  const auto [a, b] = game->HintTiles();
  EXPECT_TRUE(game->Tile(a).Free);
  EXPECT_TRUE(game->Tile(b).Free);
  EXPECT_TRUE(TMahjongg::FacesMatch(game->Tile(a).Face, game->Tile(b).Face));
  game->Hint();
  EXPECT_FALSE(game->Tile(a).Present);
  EXPECT_FALSE(game->Tile(b).Present);
  EXPECT_EQ(game->Moves(), 1);
  EXPECT_FALSE(game->HintShown());
  EXPECT_EQ(game->ElapsedMs(), 13000u);
}

TEST_F(Mahjongg, AClickAfterAHintDropsIt) {
  game->Hint();
  const auto [a, b] = game->HintTiles();
  game->Click(TileAt(68, 0, 1));  // blocked: no redraw, the hint stays
  EXPECT_TRUE(game->HintShown());
  // This click is on a free tile and so takes effect, which drops the hint. The next Hint starts
  // again at showing a pair and must leave both tiles in place.
  game->Click(a);
  EXPECT_FALSE(game->HintShown());
  game->Hint();  // a new hint, not the removal
  EXPECT_TRUE(game->Tile(a).Present && game->Tile(b).Present);
}

TEST_F(Mahjongg, WholeGamesByFirstHintEndFinishedOrWithoutMoves) {
  int finished = 0;
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    NewGame(seed);
    int reports = 0;
    // Set after NewGame, which replaces the model and its callbacks. The lambda refers to this
    // round's counter, so the model must not finish a game once the loop body has ended.
    game->OnFinished = [&] { ++reports; };
    for (int round = 0; round < 80 && !game->NoMoves(); ++round) {
      game->Hint();
      game->Hint();
    }
    ASSERT_TRUE(game->Finished() || game->NoMoves());
    if (game->Finished()) {
      ++finished;
      EXPECT_EQ(game->TileCount(), 0);
      // Each move takes two tiles, so clearing 144 takes 72 moves.
      EXPECT_EQ(game->Moves(), 72);
      EXPECT_EQ(reports, 1);
    } else {
      EXPECT_GT(game->TileCount(), 0);
      EXPECT_EQ(reports, 0);
      // Without moves the hint does nothing.
      const uint64_t t = game->ElapsedMs();
      game->Hint();
      EXPECT_FALSE(game->HintShown());
      EXPECT_EQ(game->ElapsedMs(), t);
    }
  }
  std::cout << finished << " of 4 games played out\n";
}

TEST_F(Mahjongg, TheSelectedTileIsDarkenedByTheMask) {
  const int a = FreePair().first;
  const gdi::TRect r = game->FaceRect(a);
  const gdi::TColor plain = game->Board().GetColor(r.Left + 17, r.Top + 45);
  game->Click(a);
  // The mask is a bitwise AND on the colour, so it can clear bits but not set them: 0x00FFFFFF
  // would become 0x00DFC8F4.
  EXPECT_EQ(game->Board().GetColor(r.Left + 17, r.Top + 45), plain & 0x00DFC8F4);
}

}  // namespace
}  // namespace ui::test
