// The options dialog's Location box: the observer's site from the city table.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/ULog.h"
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
  const auto& ini = core::GetSettings().Ini();
  int32_t city = kDefaultCity;
  if (ini.ValueExists("DiSEqC", "City")) {
    // A number outside the table is kept as "no city"; text that is no number is the default.
    const int32_t a = ini.ReadInteger("DiSEqC", "City", std::numeric_limits<int32_t>::min());
    const int32_t b = ini.ReadInteger("DiSEqC", "City", std::numeric_limits<int32_t>::max());
    if (a == b)
      city = a;
    else
      core::GetLog().LogText(core::TLog::kThreshold, "Options",
                             "[DiSEqC] City \"" + ini.ReadString("DiSEqC", "City", "") + "\" is not valid - " +
                                 std::to_string(kDefaultCity) + " used");
  }
  cbLocation->SetItemIndex(city);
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
