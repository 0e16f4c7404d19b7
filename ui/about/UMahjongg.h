#pragma once
// The hidden game's model and renderer: a 144-tile layout in five layers on
// a 640 x 480 board, dealt so that it can usually be played out, drawn from
// a deck picture (34 x 50 cells), a frame picture and a background tile.
#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "platform/gdi/Bitmap.h"

namespace ui {

constexpr int kMahjonggTiles = 144;
constexpr int kMahjonggFaces = 42;
constexpr int kBoardWidth = 640, kBoardHeight = 480;
constexpr int kTileWidth = 34, kTileHeight = 50;
constexpr uint32_t kHintPenaltyMs = 10000;

struct TMahjonggTile {
  bool Present = false;
  int X = 0, Y = 0;
  int Layer = 0;  // 1..5
  int Face = 0;   // 0 before dealing, 1..42 after
  bool Free = false;
  bool Placed = false;  // while dealing
};

class TMahjongg {
public:
  // The pictures are copied; the board is drawn at once on NewGame.
  TMahjongg(const gdi::Bitmap& deck, const gdi::Bitmap& frame, const gdi::Bitmap& background);

  // The random generator of the deals (seeded from the clock by the window).
  void Randomize(uint32_t seed) { random_.seed(seed); }

  void NewGame();
  // A click on a tile number; 0 (empty space) is no tile and only clears a selection.
  void Click(int tile);
  void Hint();
  // The present tile whose face rectangle holds the board point, the higher
  // layer first; 0 for none.
  int HitTest(int x, int y) const;
  uint64_t ElapsedMs() const;

  // Darkens a tile's face on the board (a press on it).
  void Darken(int tile);

  std::function<void()> OnChange;    // after every redraw and hint
  std::function<void()> OnFinished;  // once, when the last pair is gone

  const gdi::Bitmap& Board() const { return board_; }
  const TMahjonggTile& Tile(int n) const { return tiles_.at(size_t(n)); }
  // The highest tile number still present (0 when none is).
  int TileCount() const { return count_; }
  int Selected() const { return selected_; }
  int Moves() const { return moves_; }
  int Pairs() const { return pairs_; }
  bool NoMoves() const { return noMoves_; }
  bool Finished() const { return finished_; }
  bool HintShown() const { return hintShown_; }
  std::array<int, 2> HintTiles() const { return hint_; }
  // Whether a dealt face can pair with another.
  static bool FacesMatch(int a, int b);
  // Top-left of a face in the deck picture.
  struct TCell {
    int X = 0, Y = 0;
  };
  static TCell FacePosition(int face);
  // Where a tile's face is drawn on the board.
  gdi::TRect FaceRect(int tile) const;

  // For tests: a face assignment of their own (faces[n] for tile n, 1..144).
  void SetFaces(const std::vector<int>& faces);
  // For tests: takes a tile off the board as a removal would.
  void RemoveTile(int tile);

private:
  void ResetCounts();
  void BuildLayout();
  void AddTile(int x, int y, int layer);
  bool DealSolvable();
  void DealRandom();
  int PickSlot();
  int DrawFace(int first);
  void UpdateFree();
  bool IsFree(int n) const;
  void RemovePair(int a, int b);
  void Draw();
  void DarkenRect(const gdi::TRect& r);
  int RandomInt(int n);

  gdi::Bitmap deck_, frame_, background_, board_, mask_;
  std::array<TMahjonggTile, kMahjonggTiles + 1> tiles_{};
  std::array<int, kMahjonggFaces + 1> counts_{};
  int count_ = 0;
  int built_ = 0;  // tiles of the layout
  int selected_ = 0;
  int moves_ = 0;
  int pairs_ = 0;
  bool noMoves_ = false, finished_ = false, finishedReported_ = false;
  bool hintShown_ = false;
  std::array<int, 2> hint_{};
  uint64_t startTick_ = 0;
  uint64_t offset_ = 0;
  std::mt19937 random_;
};

}  // namespace ui
