/*
 * Works out a picture's display ratio, sorts it into a class by range and replaces near-standard
 * ratios with exact ones.
 */
#include "streamengine/headers/FormatAspect.h"

namespace streamengine {

namespace {

struct TAspectRange {
  int low, high;  // ratio x 100, inclusive
  int32_t x, y;
  std::string_view name;
};

// In the order of TAspectClass from ac4x3 on, so entry i belongs to class i + 1.
constexpr TAspectRange kAspects[] = {
    {130, 136, 4, 3, "4:3"},
    {152, 158, 14, 9, "14:9"},
    {173, 181, 16, 9, "16:9"},
    {218, 224, 221, 100, "2.21:1"},
    {232, 238, 235, 100, "2.35:1"},
};

}  // namespace

double DisplayAspectRatio(const TFormatInfo& info) {
  // An aspect of 1:1 says nothing about the picture shape here, so the size decides.
  if (info.AspectX != 0 && info.AspectY != 0 && info.AspectX != info.AspectY)
    return double(info.AspectX) / double(info.AspectY);
  if (info.Width > 0 && info.Height > 0) return double(info.Width) / double(info.Height);
  return 4.0 / 3.0;
}

TAspectClass AspectClass(const TFormatInfo& info) {
  if (info.AspectY <= 0) return acNone;
  const double c = DisplayAspectRatio(info) * 100.0;
  // Testing below high + 1 keeps fractions in the range: 136.9 is still 4:3, and 16/9 gives 177.8.
  for (size_t i = 0; i < std::size(kAspects); ++i)
    if (c >= kAspects[i].low && c < kAspects[i].high + 1) return TAspectClass(i + 1);
  return acNone;
}

void NormalizeAspect(TFormatInfo& info) {
  const TAspectClass aspect = AspectClass(info);
  if (aspect == acNone) return;
  info.AspectX = kAspects[aspect - 1].x;
  info.AspectY = kAspects[aspect - 1].y;
}

std::string_view AspectClassName(TAspectClass aspect) {
  return aspect >= ac4x3 && aspect <= ac235x100 ? kAspects[aspect - 1].name : std::string_view();
}

}  // namespace streamengine
