// The main window's side of the control bar.
#include "platform/vcl/forms/Forms.h"
#include "ui/shell/UfrmMain.h"

namespace ui {

void TfrmMain::ControlBarMouseMove(int, int y) {
  auto* bar = dynamic_cast<vcl::TControl*>(vcl::Application().FindComponent("frmControl"));
  if (!bar || bar->Parent() != this) return;
  // The teletext view, once built, keeps the bar hidden too.
  const gdi::TRect r = GetClientRect();
  const bool show = FullScreen && bar->Height > 0 && y >= r.Bottom - bar->Height && y < r.Bottom;
  if (show != bar->Visible) bar->SetVisible(show);
}

}  // namespace ui
