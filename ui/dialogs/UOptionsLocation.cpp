// The options dialog's Location box: the observer's site from the city table.
#include <string>
#include <vector>

#include "core/USettings.h"
#include "hardware/diseqc/UDiSEqC.h"
#include "ui/UOrbitPos.h"
#include "ui/dialogs/UOptions.h"

namespace ui {

void TfrmOptions::FillLocations() {
  std::vector<std::string> names;
  names.reserve(OrbitPos.size());
  for (const TOrbitPos& city : OrbitPos) names.emplace_back(city.Name);
  cbLocation->SetItems(rtl::TStringList(std::move(names)));
}

void TfrmOptions::LoadLocation() {
  cbLocation->SetItemIndex(core::GetSettings().ReadInteger("DiSEqC", "City", kDefaultCity));
  cbLocationChange();
}

void TfrmOptions::SaveLocation() { core::GetSettings().WriteInteger("DiSEqC", "City", cbLocation->ItemIndex()); }

void TfrmOptions::cbLocationChange() {
  if (cbLocation->Text.empty()) return;
  const int i = cbLocation->Items().IndexOf(cbLocation->Text);
  if (i < 0 || size_t(i) >= OrbitPos.size()) return;
  // The table holds degrees.minutes; the USALS angle wants decimal degrees.
  const TOrbitPos& city = OrbitPos[size_t(i)];
  hardware::DiSEqCIni().SetSite({OrbitPosDegrees(city.Latitude), OrbitPosDegrees(city.Longitude)});
}

}  // namespace ui
