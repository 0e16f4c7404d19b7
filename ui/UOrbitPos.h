#pragma once
// The built-in table of cities for the observer's site (the options dialog's
// Location box). Values are degrees.minutes: the integer part is degrees, the
// two decimals minutes (50.47 is 50 degrees 47 minutes). Latitude is north
// positive; longitude is east NEGATIVE, as DiSEqC.ini and the USALS
// computation take it.
#include <array>
#include <cmath>
#include <cstddef>

namespace ui {

struct TOrbitPos {
  const char* Name;
  double Latitude;
  double Longitude;
};

constexpr size_t kOrbitPosCount = 1199;
constexpr int kDefaultCity = 328;  // Eugene

extern const std::array<TOrbitPos, kOrbitPosCount> OrbitPos;

// A degrees.minutes value of the table as decimal degrees, as the site
// wants them: 50.47 gives 50.7833.
inline double OrbitPosDegrees(double degMin) {
  const long long total = std::llround(std::fabs(degMin) * 100);
  const double degrees = double(total / 100) + double(total % 100) / 60.0;
  return degMin < 0 ? -degrees : degrees;
}

}  // namespace ui
