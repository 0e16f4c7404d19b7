/*
 * Keeps the tiles in an array numbered from 1 and renders them into a bitmap. NewGame builds the
 * layout, deals faces in matching pairs, works out which tiles are free and draws. Click and Hint
 * take pairs off through RemovePair, which calls UpdateFree to refresh the free flags, the pair
 * count and the end-of-game state; Draw then repaints the whole board. Darkening is written
 * straight into the board bitmap, so it lasts until the next Draw. FaceRect, HitTest and Draw have
 * to agree on the same pixel offsets.
 */
#include "ui/about/UMahjongg.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "platform/rtl/Clock.h"

namespace ui {

namespace {

constexpr gdi::TColor kMahjonggBackground = 0x00505070;
constexpr gdi::TColor kMahjonggSelectionMask = 0x00DFC8F4;
constexpr int kMahjonggSlotTries = 101;
constexpr int kMahjonggDealAttempts = 9;

// The first and last face of a face's matching group.
std::pair<int, int> MahjonggFaceGroup(int face) {
  if (face >= 35 && face <= 38) return {35, 38};
  if (face >= 39 && face <= 42) return {39, 42};
  return {face, face};
}

// Copies a w x h block of src at (sx, sy) to dst at (dx, dy), clipped to both.
void CopyTileBlock(gdi::Bitmap& dst, int dx, int dy, const gdi::Bitmap& src, int sx, int sy, int w, int h) {
  for (int y = 0; y < h; ++y) {
    const int ty = dy + y, fy = sy + y;
    if (ty < 0 || ty >= dst.Height() || fy < 0 || fy >= src.Height()) continue;
    for (int x = 0; x < w; ++x) {
      const int tx = dx + x, fx = sx + x;
      if (tx < 0 || tx >= dst.Width() || fx < 0 || fx >= src.Width()) continue;
      dst.ScanLine(ty)[tx] = src.ScanLine(fy)[fx];
    }
  }
}

}  // namespace

TMahjongg::TMahjongg(const gdi::Bitmap& deck, const gdi::Bitmap& frame, const gdi::Bitmap& background)
    : deck_(deck), frame_(frame), background_(background) {
  // Black pixels of the frame picture are left out when it is drawn over the board.
  frame_.Transparent = true;
  frame_.TransparentColor = gdi::clBlack;
  board_.SetSize(kBoardWidth, kBoardHeight);
  mask_.SetSize(kTileWidth, kTileHeight);
  mask_.Fill(kMahjonggSelectionMask);
  // Draw steps by the background's width and height, so an empty picture would keep its loops from
  // ever advancing.
  if (background_.Empty()) {
    background_.SetSize(129, 129);
    background_.Fill(kMahjonggBackground);
  }
}

// Faces 35 to 38 match one another, and so do 39 to 42; another face matches only itself. So 35
// pairs with 37 but not with 34, and the 0 of an undealt tile matches nothing.
bool TMahjongg::FacesMatch(int a, int b) {
  if (a < 1 || a > kMahjonggFaces || b < 1 || b > kMahjonggFaces) return false;
  const auto [lo, hi] = MahjonggFaceGroup(a);
  return b >= lo && b <= hi;
}

TMahjongg::TCell TMahjongg::FacePosition(int face) {
  if (face >= 1 && face <= 9) return {(face - 1) * kTileWidth, 50};
  if (face >= 10 && face <= 18) return {(face - 10) * kTileWidth, 0};
  if (face >= 19 && face <= 27) return {(face - 19) * kTileWidth, 100};
  if (face >= 28 && face <= 31) return {136 + (face - 28) * kTileWidth, 150};
  if (face >= 32 && face <= 34) return {136 + (face - 32) * kTileWidth, 200};
  if (face >= 35 && face <= 38) return {(face - 35) * kTileWidth, 150};
  if (face >= 39 && face <= 42) return {(face - 39) * kTileWidth, 200};
  // Other values, such as 0, get the cell just right of face 34, which starts at 136 + 2 * 34 =
  // 204.
  return {238, 200};
}

// Each layer is shifted 5 pixels right and 5 up to look raised. The top tile at (221, 175) on
// layer 5 has a lift of 20, so its face starts at (321, 195). An index outside the array throws.
gdi::TRect TMahjongg::FaceRect(int tile) const {
  const TMahjonggTile& t = tiles_.at(size_t(tile));
  const int lift = 5 * (t.Layer - 1);
  return gdi::Bounds(t.X + lift + 80, t.Y - lift + 40, kTileWidth, kTileHeight);
}

int TMahjongg::RandomInt(int n) { return n <= 1 ? 0 : int(std::uniform_int_distribution<int>(0, n - 1)(random_)); }

// Hints add to offset_, so each one shown puts the clock 10 seconds ahead.
uint64_t TMahjongg::ElapsedMs() const { return rtl::Clock().TickCount64() + offset_ - startTick_; }

void TMahjongg::ResetCounts() {
  // 34 faces with four copies and 8 single ones make 136 + 8 = 144, one for each tile of the
  // layout.
  for (int f = 1; f <= kMahjonggFaces; ++f) counts_[size_t(f)] = f <= 34 ? 4 : 1;
  counts_[0] = 0;
}

void TMahjongg::AddTile(int x, int y, int layer) {
  if (count_ >= kMahjonggTiles) return;
  TMahjonggTile& t = tiles_[size_t(++count_)];
  t = TMahjonggTile{};
  t.Present = true;
  t.X = x;
  t.Y = y;
  t.Layer = layer;
}

// Lays out 87 tiles on layer 1, then 36, 16, 4 and 1. Numbers rise with the layer, and within a
// row they run from right to left. Y positions such as 175 place a tile halfway between two rows,
// so it borders both.
void TMahjongg::BuildLayout() {
  count_ = 0;
  // Tile 0 stays present as the sentinel, but is never free nor clickable.
  tiles_[0] = TMahjonggTile{};
  tiles_[0].Present = true;
  auto row = [this](int y, int fromX, int toX, int layer) {
    for (int x = toX; x >= fromX; x -= kTileWidth) AddTile(x, y, layer);
  };
  row(0, 34, 408, 1);
  row(50, 102, 340, 1);
  row(100, 68, 374, 1);
  row(150, 34, 408, 1);
  AddTile(476, 175, 1);
  AddTile(442, 175, 1);
  row(200, 34, 408, 1);
  AddTile(0, 175, 1);
  row(250, 68, 374, 1);
  row(300, 102, 340, 1);
  row(350, 34, 408, 1);
  for (int y = 50; y <= 300; y += 50) row(y, 136, 306, 2);
  for (int y = 100; y <= 250; y += 50) row(y, 170, 272, 3);
  for (int y = 150; y <= 200; y += 50) row(y, 204, 238, 4);
  AddTile(221, 175, 5);
  // count_ shrinks during play, while built_ keeps the size of the layout for dealing.
  built_ = count_;
}

// Picks a random unplaced slot that can be filled now, or 0 when none is left or the tries run
// out. Tries may hit the same slot again, so 0 does not prove that no slot fits.
int TMahjongg::PickSlot() {
  std::vector<int> unplaced;
  for (int n = 1; n <= built_; ++n)
    if (!tiles_[size_t(n)].Placed) unplaced.push_back(n);
  if (unplaced.empty()) return 0;
  for (int attempt = 0; attempt < kMahjonggSlotTries; ++attempt) {
    const int n = unplaced[size_t(RandomInt(int(unplaced.size())))];
    const TMahjonggTile& t = tiles_[size_t(n)];
    bool supported = true, inRow = false, neighbour = false;
    for (int m = 1; m <= built_; ++m) {
      const TMahjonggTile& o = tiles_[size_t(m)];
      if (m == n) continue;
      const int dx = std::abs(o.X - t.X), dy = std::abs(o.Y - t.Y);
      // Every slot that this one overlaps on a lower layer has to be filled first.
      if (o.Layer < t.Layer && dx < kTileWidth && dy < kTileHeight && !o.Placed) supported = false;
      if (o.Layer == t.Layer && o.Placed && dy < kTileHeight) {
        // A row grows outwards from its first placed tile. The limit of 50 on dy also ties in
        // half-row tiles: the one at y 175 is 25 away from the rows at 150 and 200.
        inRow = true;
        if (dx <= kTileWidth) neighbour = true;
      }
    }
    if (supported && (neighbour || !inRow)) return n;
  }
  return 0;
}

// With first 0 any face with copies left may come; otherwise only one from first's matching group.
// The choice is even among faces, not weighted by copies left. Taking 35 uses up its only copy, so
// its partner comes from 36 to 38.
int TMahjongg::DrawFace(int first) {
  int lo = 1, hi = kMahjonggFaces;
  if (first > 0) std::tie(lo, hi) = MahjonggFaceGroup(first);
  std::vector<int> candidates;
  for (int f = lo; f <= hi; ++f)
    if (counts_[size_t(f)] > 0) candidates.push_back(f);
  if (candidates.empty()) return 0;
  const int face = candidates[size_t(RandomInt(int(candidates.size())))];
  --counts_[size_t(face)];
  return face;
}

// Fills the layout two slots at a time with matching faces. It returns false as soon as a slot or
// face cannot be found; the partial deal does no harm, because the next attempt resets the counts
// and the Placed flags.
bool TMahjongg::DealSolvable() {
  ResetCounts();
  for (int n = 1; n <= built_; ++n) tiles_[size_t(n)].Placed = false;
  for (int placed = 0; placed < built_; placed += 2) {
    const int a = PickSlot();
    if (a == 0) return false;
    const int faceA = DrawFace(0);
    // The first slot counts as placed for the second pick, so the pair is two tiles.
    tiles_[size_t(a)].Placed = true;
    const int b = PickSlot();
    if (b == 0 || faceA == 0) return false;
    const int faceB = DrawFace(faceA);
    if (faceB == 0) return false;
    tiles_[size_t(a)].Face = faceA;
    tiles_[size_t(b)].Face = faceB;
    tiles_[size_t(b)].Placed = true;
  }
  return true;
}

void TMahjongg::DealRandom() {
  ResetCounts();
  // Rebuilding clears the faces and flags that failed attempts left behind.
  BuildLayout();
  for (int n = 1; n <= built_; ++n) tiles_[size_t(n)].Face = DrawFace(0);
}

void TMahjongg::NewGame() {
  ResetCounts();
  count_ = 0;
  moves_ = 0;
  selected_ = 0;
  noMoves_ = finished_ = finishedReported_ = hintShown_ = false;
  hint_ = {};
  startTick_ = rtl::Clock().TickCount64();
  offset_ = 0;
  BuildLayout();
  bool dealt = false;
  // PickSlot can run into a dead end by chance, so the deal is retried before faces are handed out
  // without regard to order.
  for (int attempt = 0; attempt < kMahjonggDealAttempts && !dealt; ++attempt) dealt = DealSolvable();
  if (!dealt) DealRandom();
  UpdateFree();
  Draw();
}

// Entry 0 is ignored, and tiles beyond the end of a short vector keep their faces.
void TMahjongg::SetFaces(const std::vector<int>& faces) {
  for (int n = 1; n <= built_ && size_t(n) < faces.size(); ++n) tiles_[size_t(n)].Face = faces[size_t(n)];
  selected_ = 0;
  UpdateFree();
  Draw();
}

// A tile is free when nothing lies on it and its left or right side is open. The top tile at (221,
// 175) covers all four on layer 4, being 17 away in x and 25 in y from each.
bool TMahjongg::IsFree(int n) const {
  const TMahjonggTile& t = tiles_[size_t(n)];
  if (n == 0 || !t.Present) return false;
  bool left = false, right = false;
  for (int m = 1; m <= count_; ++m) {
    const TMahjonggTile& o = tiles_[size_t(m)];
    if (m == n || !o.Present) continue;
    const int dx = std::abs(o.X - t.X), dy = std::abs(o.Y - t.Y);
    if (o.Layer > t.Layer && dx < kTileWidth && dy < kTileWidth) return false;
    if (o.Layer == t.Layer && dy < kTileWidth) {
      // Distance does not matter here: any present tile further along the row blocks that side.
      if (o.X <= t.X - kTileWidth) left = true;
      if (o.X >= t.X + kTileWidth) right = true;
    }
  }
  return !left || !right;
}

void TMahjongg::UpdateFree() {
  while (count_ > 0 && !tiles_[size_t(count_)].Present) --count_;
  // Runs past count_ too, so that numbers just trimmed off the end lose an old Free flag.
  for (int n = 0; n <= kMahjonggTiles; ++n) tiles_[size_t(n)].Free = n <= count_ && IsFree(n);
  int ordered = 0;
  for (int a = 1; a <= count_; ++a) {
    if (!tiles_[size_t(a)].Free) continue;
    for (int b = 1; b <= count_; ++b)
      if (b != a && tiles_[size_t(b)].Free && FacesMatch(tiles_[size_t(a)].Face, tiles_[size_t(b)].Face)) ++ordered;
  }
  // Each pair was counted from both sides: four free tiles of one face give 12 ordered matches, so
  // 6 pairs.
  pairs_ = ordered / 2;
  noMoves_ = pairs_ == 0;
  if (pairs_ == 0 && count_ == 0) {
    finished_ = true;
    // UpdateFree can run again on an empty board, and the flag keeps OnFinished to one call per
    // game. The call comes before the caller's Draw.
    if (!finishedReported_) {
      finishedReported_ = true;
      if (OnFinished) OnFinished();
    }
  }
}

void TMahjongg::RemoveTile(int tile) {
  if (tile < 1 || tile > kMahjonggTiles) return;
  tiles_[size_t(tile)].Present = false;
  if (selected_ == tile) selected_ = 0;
  UpdateFree();
}

// Does not draw; the callers do that once the state is complete. Both numbers must be valid tiles.
void TMahjongg::RemovePair(int a, int b) {
  tiles_[size_t(a)].Present = false;
  tiles_[size_t(b)].Present = false;
  if (selected_ == a || selected_ == b) selected_ = 0;
  ++moves_;
  UpdateFree();
}

// With a selection, a free matching tile removes the pair and a free tile that does not match
// becomes the new selection. The selected tile itself, a blocked tile or empty space clears it.
void TMahjongg::Click(int tile) {
  if (tile < 0 || tile > kMahjonggTiles) return;
  const bool free = tile != 0 && tiles_[size_t(tile)].Present && tiles_[size_t(tile)].Free;
  if (selected_ != 0) {
    if (tile != selected_ && free) {
      if (FacesMatch(tiles_[size_t(selected_)].Face, tiles_[size_t(tile)].Face)) RemovePair(selected_, tile);
      else selected_ = tile;
    } else {
      selected_ = 0;
    }
  } else {
    if (!free) return;
    selected_ = tile;
  }
  Draw();
}

// The first call darkens a pair and charges the time penalty; a second call removes that pair. A
// Draw in between wipes the marks and resets hintShown_, so the next call searches afresh and
// charges again.
void TMahjongg::Hint() {
  if (noMoves_) return;
  if (hintShown_) {
    const auto [a, b] = hint_;
    hintShown_ = false;
    if (a && b && tiles_[size_t(a)].Present && tiles_[size_t(b)].Present) RemovePair(a, b);
    Draw();
    return;
  }
  // Counting down tries tiles on higher layers first.
  for (int a = count_; a >= 1; --a) {
    if (!tiles_[size_t(a)].Free) continue;
    for (int b = 1; b <= count_; ++b) {
      if (b == a || !tiles_[size_t(b)].Free || !FacesMatch(tiles_[size_t(a)].Face, tiles_[size_t(b)].Face)) continue;
      Darken(a);
      Darken(b);
      hint_ = {a, b};
      hintShown_ = true;
      offset_ += kHintPenaltyMs;
      // Draw is not used here, as it would erase the marks just made.
      if (OnChange) OnChange();
      return;
    }
  }
}

// The AND only clears bits, so darkening a tile twice looks the same as once; the OR keeps the top
// byte of each pixel. The rectangle must not be larger than the mask, which is one tile in size.
void TMahjongg::DarkenRect(const gdi::TRect& r) {
  for (int y = std::max(r.Top, 0); y < std::min(r.Bottom, board_.Height()); ++y)
    for (int x = std::max(r.Left, 0); x < std::min(r.Right, board_.Width()); ++x)
      board_.ScanLine(y)[x] &= mask_.ScanLine(y - r.Top)[x - r.Left] | 0xFF000000u;
}

void TMahjongg::Darken(int tile) {
  if (tile < 1 || tile > kMahjonggTiles || !tiles_[size_t(tile)].Present) return;
  DarkenRect(FaceRect(tile));
}

int TMahjongg::HitTest(int x, int y) const {
  int best = 0;
  for (int n = 1; n <= count_; ++n) {
    const TMahjonggTile& t = tiles_[size_t(n)];
    if (!t.Present || !FaceRect(n).Contains(x, y)) continue;
    // Raised faces overlap those below, so the higher layer wins.
    if (best == 0 || t.Layer > tiles_[size_t(best)].Layer) best = n;
  }
  return best;
}

void TMahjongg::Draw() {
  for (int y = 0; y < board_.Height(); y += background_.Height())
    for (int x = 0; x < board_.Width(); x += background_.Width()) board_.Draw(x, y, background_);
  int top = 0;
  for (int n = 1; n <= count_; ++n)
    if (tiles_[size_t(n)].Present) top = std::max(top, tiles_[size_t(n)].Layer);
  for (int layer = 1; layer <= top; ++layer) {
    const int lift = 5 * (layer - 1);
    // All frames of a layer come before its faces. A frame starts 5 pixels left of its own face
    // and would otherwise cover the right edge of its left neighbour's face.
    for (int n = 1; n <= count_; ++n) {
      const TMahjonggTile& t = tiles_[size_t(n)];
      if (t.Present && t.Layer == layer) board_.Draw(t.X + lift + 75, t.Y - lift + 39, frame_);
    }
    for (int n = 1; n <= count_; ++n) {
      const TMahjonggTile& t = tiles_[size_t(n)];
      if (!t.Present || t.Layer != layer) continue;
      const TCell cell = FacePosition(t.Face);
      CopyTileBlock(board_, t.X + lift + 80, t.Y - lift + 40, deck_, cell.X, cell.Y, kTileWidth, kTileHeight);
    }
  }
  if (selected_ != 0) Darken(selected_);
  hintShown_ = false;
  if (OnChange) OnChange();
}

}  // namespace ui
