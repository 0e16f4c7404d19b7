#pragma once
// PES, adaptation-field and pack-header clock fields.
#include <cstdint>
#include <limits>
#include <span>

namespace streamengine {

// "No time" wherever a 64-bit time is stored or returned.
constexpr int64_t kNoTime = std::numeric_limits<int64_t>::min();

// The 33-bit PTS/DTS (90 kHz) of the five bytes of a PES header field; kNoTime
// when fewer than five bytes are given, the two top bits are not 0 or a marker
// bit is not 1.
int64_t DecodePts(std::span<const uint8_t> field);
// program_clock_reference base x 300 + extension (27 MHz) from six bytes.
int64_t DecodePcr(std::span<const uint8_t> field);
// system_clock_reference base x 300 + extension (27 MHz) from the six bytes of
// an MPEG-2 pack header; markers are not tested.
int64_t DecodeScr(std::span<const uint8_t> field);

}  // namespace streamengine
