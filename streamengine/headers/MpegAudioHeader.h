#pragma once
// MPEG-1/2/2.5 audio frame headers (layers I to III).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "streamengine/headers/FormatInfo.h"
#include "streamengine/headers/HeaderSearch.h"
#include "streamengine/headers/MpgInfo.h"

namespace streamengine {

struct TMpegAudioHeader {
  uint8_t Version = 0;  // 1 MPEG-1, 2 MPEG-2, 3 MPEG-2.5
  uint8_t Layer = 0;    // 1..3
  int32_t BitRate = 0;  // kbit/s
  int32_t SampleRate = 0;
  uint8_t ChannelMode = 0;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
  bool Padding = false;
  int32_t FrameLength = 0;  // bytes, padding included
};

// Any valid version and layer; free format and the reserved bit-rate and
// sample-rate codes are not frame headers.
std::optional<TMpegAudioHeader> DecodeMpegAudioHeader(std::span<const uint8_t> frame);

// TFormatInfo::Flags choose the accepted layers: bit 2 any, bit 3 layer III
// too, else MPEG-1 layer II only. On failure the record is left as it was.
bool ParseMpegAudioFormat(std::span<const uint8_t> frame, TFormatInfo& info);
// Offset of the first confirmed frame, or -1; the record is written only when found.
ptrdiff_t FindMpegAudioFormat(std::span<const uint8_t> buffer, TFormatInfo& info);
// The same search going on where the last one on this growing buffer left off.
ptrdiff_t FindMpegAudioFormat(std::span<const uint8_t> buffer, TFormatInfo& info, TScanResume& resume);

// MPEG-1 layer II only.
bool MpgParseMpegAudioHeader(std::span<const uint8_t> frame, TMpgInfo& info);
ptrdiff_t MpgFindMpegAudioFrame(std::span<const uint8_t> buffer, TMpgInfo& info);

}  // namespace streamengine
