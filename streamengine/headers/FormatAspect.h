#pragma once
// Display aspect of a video format: the ratio, its class and the exact ratios
// that near-standard aspects are snapped to.
#include <cstdint>
#include <string_view>

#include "streamengine/headers/FormatInfo.h"

namespace streamengine {

enum TAspectClass : int { acNone = 0, ac4x3 = 1, ac14x9 = 2, ac16x9 = 3, ac221x100 = 4, ac235x100 = 5 };

// AspectX / AspectY when both are set and not 1:1; else width / height; else 4/3.
double DisplayAspectRatio(const TFormatInfo& info);
TAspectClass AspectClass(const TFormatInfo& info);
// Classes 1..5 become exactly 4:3, 14:9, 16:9, 221:100 or 235:100.
void NormalizeAspect(TFormatInfo& info);
// "4:3", "14:9", "16:9", "2.21:1", "2.35:1"; empty for acNone.
std::string_view AspectClassName(TAspectClass aspect);

}  // namespace streamengine
