#pragma once
// The media types the "Video" and "Audio" pins are preset with when a stream
// kind is selected, before its format is detected.
#include <cstdint>

#include "platform/dshow/MediaType.h"

namespace streamengine {

// The preset of a video or audio kind (kindMpeg2, kindH264, kindMpegAudio,
// kindAc3, kindAac as LATM); an empty type (not IsValid) for any other kind.
dshow::MediaType PresetMediaType(uint8_t kind);

}  // namespace streamengine
