#pragma once
// H.264 sequence parameter set (with its VUI) into the stream information
// records. The buffer starts at a four-byte start code 00 00 00 01.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "streamengine/headers/FormatInfo.h"
#include "streamengine/headers/MpgInfo.h"
#include "streamengine/headers/VideoHeader.h"

namespace streamengine {

// The two readers differ in a few rules: the probes' reader refuses scaling
// lists, knows the sample aspects 1..13 only, and takes its frame rate from
// the field rate, halved when it looks like one.
enum class TSpsRules { FormatInfo, MpgInfo };

// Profile holds profile_idc and Level level_idc; FrameRate may be the field
// rate for the probes' rules (see MpgParseH264Sps).
std::optional<TVideoHeader> DecodeH264Sps(std::span<const uint8_t> buffer, TSpsRules rules);

// On success the record takes the SPS (kind H.264 video, aspect normalised);
// on failure it is left as it was.
bool ParseH264Sps(std::span<const uint8_t> buffer, TFormatInfo& info);
// Offset of the first four-byte start code whose NAL unit parses, or -1.
ptrdiff_t FindH264Sps(std::span<const uint8_t> buffer, TFormatInfo& info);

bool MpgParseH264Sps(std::span<const uint8_t> buffer, TMpgInfo& info);
ptrdiff_t MpgFindH264Sps(std::span<const uint8_t> buffer, TMpgInfo& info);

}  // namespace streamengine
