#pragma once
// The hidden game's window: a header, the board view, a pop-up menu with
// Hint and Exit, and a timer that keeps the time text current.
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/vcl/controls/Image.h"
#include "platform/vcl/controls/Label.h"
#include "platform/vcl/controls/PaintBox.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/forms/Timer.h"
#include "platform/vcl/menus/Menus.h"
#include "ui/about/UMahjongg.h"

namespace ui {

class TfrmEasterEgg : public vcl::TForm {
public:
  // seed: the deal's random seed; the clock's tick count when none.
  explicit TfrmEasterEgg(vcl::TComponent* owner, std::optional<uint32_t> seed = std::nullopt);
  ~TfrmEasterEgg() override;

  vcl::TImage* imgHeader;
  vcl::TLabel* lblHeader;
  vcl::TPaintBox* PaintBox;
  vcl::TPopupMenu* PopupMenu1;
  vcl::TMenuItem* Hint1;
  vcl::TMenuItem* Exit2;
  vcl::TTimer* Timer1;

  TMahjongg& Game() { return *game_; }

  // A view point on the board (x * 640 / view width, y * 480 / view height, rounded).
  int BoardX(int viewX) const;
  int BoardY(int viewY) const;

  void FormDblClick();
  void PaintBoxMouseDown(vcl::TMouseButton button, int x, int y);
  void PaintBoxMouseUp(vcl::TMouseButton button, int x, int y);
  void PaintBoxPaint(gdi::TCanvas& canvas);
  // "Time: mm:ss" of the game's clock.
  std::string TimeText() const;

private:
  std::unique_ptr<TMahjongg> game_;
  int pressed_ = 0;
};

// The game's pictures, built into the program.
gdi::Bitmap MahjonggDeckPicture();
gdi::Bitmap MahjonggFramePicture();
gdi::Bitmap AboutLogoPicture();

}  // namespace ui
