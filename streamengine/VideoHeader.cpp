/*
 * Copies the picture fields of a video header into two kinds of info record and fits a 64-bit
 * aspect ratio into the header's 32-bit fields.
 */
#include "streamengine/VideoHeader.h"

#include <limits>
#include <numeric>

namespace streamengine {

void CopyPicture(const TVideoHeader& h, TFormatInfo& info) {
  info.Width = h.Width;
  info.Height = h.Height;
  info.BitRate = h.BitRate;
  info.AspectX = h.AspectX;
  info.AspectY = h.AspectY;
  info.FrameRate = h.FrameRate;
  info.Interlaced = h.Interlaced;
}

void CopyPicture(const TVideoHeader& h, TMpgInfo& info) {
  info.Width = h.Width;
  info.Height = h.Height;
  info.BitRate = h.BitRate;
  info.AspectX = h.AspectX;
  info.AspectY = h.AspectY;
  info.FrameRate = h.FrameRate;
  info.Interlaced = h.Interlaced;
}

void SetAspect(TVideoHeader& h, int64_t x, int64_t y) {
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  if (x > kMax || y > kMax) {
    // Dividing by the common divisor keeps the ratio exact, as 6000000000:4000000000 becomes 3:2;
    // only the halving that may follow loses low bits.
    const int64_t g = std::gcd(x, y);
    if (g > 1) x /= g, y /= g;
    while (x > kMax || y > kMax) x >>= 1, y >>= 1;
  }
  h.AspectX = int32_t(x);
  h.AspectY = int32_t(y);
}

}  // namespace streamengine
