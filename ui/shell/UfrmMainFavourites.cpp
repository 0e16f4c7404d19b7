// The main window's side of the favourites pop-up: playing from it, stepping
// through it and switching between it and the channel list.
#include "platform/vcl/forms/Forms.h"
#include "ui/shell/UfrmMain.h"

namespace ui {

void TfrmMain::ConnectFavourites(TfrmFavourites& favourites) {
  favourites.PlayChannel = [this](core::TBaseChannel* channel, bool remember) {
    return PlayChannel(channel, remember);
  };
  favourites.CurrentChannel = [this] { return Channel(); };
  favourites.OnFavouritesCommand = [this] { SwitchSidePanel(); };
}

bool TfrmMain::StepFavourites(int step) {
  auto* favourites = dynamic_cast<TfrmFavourites*>(vcl::Application().FindComponent("frmFavourites"));
  return favourites && favourites->Step(step);
}

void TfrmMain::SwitchSidePanel() {
  ShowFavourites = !ShowFavourites;
  auto* favourites = dynamic_cast<TfrmFavourites*>(vcl::Application().FindComponent("frmFavourites"));
  const bool shown = tvChannels->Visible || (favourites && favourites->Visible);
  if (!shown) return;
  if (ShowFavourites && favourites) {
    tvChannels->SetVisible(false);
    favourites->Show();
  } else {
    if (favourites) favourites->SetVisible(false);
    tvChannels->SetVisible(true);
  }
  FormResize();
}

}  // namespace ui
