#pragma once
// A stream format in words, as the property page shows it.
#include <string>

#include "streamengine/headers/FormatInfo.h"

namespace streamengine {

// "MPEG2 Video"; "AC3 Audio 5.1", "MPEG Audio J. Stereo", "AC3 Audio Stereo Surround"; empty for other kinds.
std::string FormatModeText(const TFormatInfo& info);
// "AC3 Audio 5.1, 48 khz, 448 kbps" (the rate only when the byte rate is known).
std::string AudioFormatText(const TFormatInfo& info);
// "MPEG2 Video, 16:9, 720x576, 25 fps" (the frame rate only when known).
std::string VideoFormatText(const TFormatInfo& info);

}  // namespace streamengine
