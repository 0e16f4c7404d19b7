/*
 * Stores an aspect product in 32-bit fields; terms that already fit are kept unreduced.
 */
#include "streamengine/headers/VideoHeader.h"

#include <limits>
#include <numeric>

namespace streamengine {

void SetAspect(TVideoHeader& h, int64_t x, int64_t y) {
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  if (x > kMax || y > kMax) {
    // Exact reduction comes first because halving can shift the ratio.
    const int64_t g = std::gcd(x, y);
    if (g > 1) x /= g, y /= g;
    while (x > kMax || y > kMax) x >>= 1, y >>= 1;
  }
  h.AspectX = int32_t(x);
  h.AspectY = int32_t(y);
}

}  // namespace streamengine
