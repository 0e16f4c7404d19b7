/*
 * Connects mouse, menu and timer events to a TMahjongg game and shows the bitmap that game draws.
 * A press is scaled from view to board coordinates, then remembers and darkens a tile; the release
 * hands the remembered tile to the game. The game redraws its board and calls OnChange, which
 * invalidates PaintBox. Painting stretches the finished board over the view and writes the time on
 * top. The handlers use game_ without a null check, so it must exist before events arrive.
 */
#include "ui/about/UEasterEgg.h"

#include <cmath>
#include <cstdio>

#include "core/Globals.h"
#include "platform/gdi/Picture.h"
#include "platform/rtl/Clock.h"
#include "ui/res/UiResources.h"

namespace ui {

namespace {

gdi::Bitmap AboutResourcePicture(std::string_view name) {
  gdi::Bitmap bmp;
  gdi::DecodePng(FindUiResource(name, "PNG"), bmp);
  return bmp;
}

}  // namespace

gdi::Bitmap MahjonggDeckPicture() { return AboutResourcePicture("MAHJONGGDECK"); }
gdi::Bitmap MahjonggFramePicture() { return AboutResourcePicture("MAHJONGGFRAME"); }
gdi::Bitmap AboutLogoPicture() { return AboutResourcePicture("ABOUTLOGO"); }

TfrmEasterEgg::TfrmEasterEgg(vcl::TComponent* owner, std::optional<uint32_t> seed) : vcl::TForm(owner) {
  SetName("frmEasterEgg");
  SetCaption("EasterEgg");
  Position = vcl::TPosition::poOwnerFormCenter;
  SetBounds(0, 0, 602, 545);
  SetColor(gdi::clBlack);

  const core::TGlobals& globals = core::Globals();
  imgHeader = Create<vcl::TImage>();
  imgHeader->SetName("imgHeader");
  imgHeader->SetParent(this);
  imgHeader->SetBounds(0, 0, Width, 62);
  imgHeader->SetAlign(vcl::TAlign::alTop);
  imgHeader->Stretch = true;
  imgHeader->SetPicture(globals.DividerBitmap);

  lblHeader = Create<vcl::TLabel>();
  lblHeader->SetName("lblHeader");
  lblHeader->SetParent(this);
  lblHeader->SetBounds(12, 1, 120, 30);
  lblHeader->Transparent = true;
  gdi::TFont headerFont;
  headerFont.Name = "Arial Narrow";
  headerFont.Height = 24;
  headerFont.Color = globals.DialogHeaderTextColor;
  lblHeader->SetFont(headerFont);
  lblHeader->SetCaption("Mahjongg");

  PaintBox = Create<vcl::TPaintBox>();
  PaintBox->SetName("PaintBox");
  PaintBox->SetParent(this);
  // Takes the space that the alTop header leaves, so the scale of the board follows the window
  // size.
  PaintBox->SetAlign(vcl::TAlign::alClient);
  PaintBox->SetColor(gdi::clBlack);

  PopupMenu1 = Create<vcl::TPopupMenu>();
  PopupMenu1->SetName("PopupMenu1");
  Hint1 = PopupMenu1->Items()->AddNew("&Hint", [this] { game_->Hint(); });
  Hint1->SetName("Hint1");
  PopupMenu1->Items()->AddNew("-");
  Exit2 = PopupMenu1->Items()->AddNew("&Exit", [this] { Close(); });
  Exit2->SetName("Exit2");
  PaintBox->PopupMenu = PopupMenu1;
  PopupMenu = PopupMenu1;

  Timer1 = Create<vcl::TTimer>();
  Timer1->SetName("Timer1");
  // The time text changes without a move, so the timer has to ask for the repaints.
  Timer1->OnTimer = [this] { PaintBox->Invalidate(); };

  OnDblClick = [this] { FormDblClick(); };
  PaintBox->OnDblClick = [this] { FormDblClick(); };
  PaintBox->OnMouseDown = [this](vcl::TMouseButton b, vcl::TShiftState, int x, int y) { PaintBoxMouseDown(b, x, y); };
  PaintBox->OnMouseUp = [this](vcl::TMouseButton b, vcl::TShiftState, int x, int y) { PaintBoxMouseUp(b, x, y); };
  PaintBox->OnPaint = [this](gdi::TCanvas& canvas) { PaintBoxPaint(canvas); };
  OnResize = [this] { PaintBox->Invalidate(); };

  // The empty third bitmap makes the game fill in its own plain background.
  game_ = std::make_unique<TMahjongg>(MahjonggDeckPicture(), MahjonggFramePicture(), gdi::Bitmap());
  // The cast keeps the low 32 bits of the tick count. Seeding has to come before NewGame, which
  // takes its random numbers from this generator.
  game_->Randomize(seed ? *seed : uint32_t(rtl::Clock().TickCount64()));
  // Set before NewGame, so that the first drawing also requests a repaint.
  game_->OnChange = [this] { PaintBox->Invalidate(); };
  game_->NewGame();
}

TfrmEasterEgg::~TfrmEasterEgg() {
  // The game's callback points at the view, which goes with the form.
  if (game_) game_->OnChange = nullptr;
}

// Undoes the stretching done in PaintBoxPaint: in a view 1280 wide, x 300 becomes 300 * 640 / 1280
// = 150. A view without width gives 0 instead of a division by zero.
int TfrmEasterEgg::BoardX(int viewX) const {
  const int w = PaintBox->Width;
  return w > 0 ? int(std::lround(double(viewX) * kBoardWidth / w)) : 0;
}

int TfrmEasterEgg::BoardY(int viewY) const {
  const int h = PaintBox->Height;
  return h > 0 ? int(std::lround(double(viewY) * kBoardHeight / h)) : 0;
}

void TfrmEasterEgg::FormDblClick() {
  SetWindowState(WindowState() == vcl::TWindowState::wsMaximized ? vcl::TWindowState::wsNormal
                                                                  : vcl::TWindowState::wsMaximized);
}

void TfrmEasterEgg::PaintBoxMouseDown(vcl::TMouseButton button, int x, int y) {
  // The right button opens the pop-up menu.
  if (game_->Finished() || button != vcl::TMouseButton::mbLeft) return;
  // A press on empty space stores 0, which later reaches Click as "no tile" and drops the
  // selection.
  pressed_ = game_->HitTest(BoardX(x), BoardY(y));
  if (pressed_ != 0) {
    game_->Darken(pressed_);
    PaintBox->Invalidate();
  }
}

void TfrmEasterEgg::PaintBoxMouseUp(vcl::TMouseButton button, int x, int y) {
  if (game_->Finished() || button != vcl::TMouseButton::mbLeft) return;
  // The tile of the press counts, not the point of release, so moving the mouse off the tile does
  // not cancel the click.
  const int tile = pressed_;
  pressed_ = 0;
  game_->Click(tile);
}

// Minutes do not roll over into hours: 3725000 ms is 3725 seconds and gives "Time: 62:05".
std::string TfrmEasterEgg::TimeText() const {
  const uint64_t seconds = game_->ElapsedMs() / 1000;
  char buf[48];
  std::snprintf(buf, sizeof buf, "Time: %02d:%02d", int(seconds / 60), int(seconds % 60));
  return buf;
}

void TfrmEasterEgg::PaintBoxPaint(gdi::TCanvas& canvas) {
  // The text goes on the canvas after the stretch, so its size does not grow with the window and
  // the game's board stays without it.
  canvas.Target().StretchDraw(PaintBox->ClientRect(), game_->Board());
  canvas.Font.Name = "Tahoma";
  canvas.Font.SetSize(12);
  canvas.Font.Style = 0;
  canvas.Brush.Style = gdi::TBrushStyle::bsClear;
  const std::string text = TimeText();
  canvas.Font.Color = gdi::clBlack;
  // Black copies shifted by 2 pixels around the position form an outline, which keeps the white
  // text readable on light tiles.
  for (int dy = -2; dy <= 2; dy += 2)
    for (int dx = -2; dx <= 2; dx += 2) canvas.TextOut(10 + dx, 10 + dy, text);
  canvas.Font.Color = gdi::clWhite;
  canvas.TextOut(10, 10, text);
}

}  // namespace ui
