#pragma once
// AAC frame headers: LATM in LOAS framing (AudioSyncStream) and ADTS.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "streamengine/headers/FormatInfo.h"
#include "streamengine/headers/HeaderSearch.h"
#include "streamengine/headers/MpgInfo.h"

namespace streamengine {

struct TLatmHeader {
  int32_t FrameLength = 0;       // audioMuxLengthBytes + 3
  bool SameStreamMux = false;    // no configuration in this frame
  bool UnknownMuxVersion = false;  // audioMuxVersionA 1: the configuration cannot be read
  uint8_t ObjectType = 0;
  uint8_t FrequencyIndex = 0;
  int32_t SampleRate = 0;
  uint8_t ChannelConfig = 0;
};

// The frame start (0x56, 3 sync bits, length above 4) and, when the frame
// carries one, its stream configuration. Reading past the end fails.
std::optional<TLatmHeader> DecodeLatmHeader(std::span<const uint8_t> frame);

struct TAdtsHeader {
  uint8_t Profile = 0;
  uint8_t FrequencyIndex = 0;
  int32_t SampleRate = 0;
  uint8_t ChannelConfig = 0;
  int32_t FrameLength = 0;
};

std::optional<TAdtsHeader> DecodeAdtsHeader(std::span<const uint8_t> frame);

// On failure the records are left as they were. A LATM frame without its own
// configuration keeps the record's earlier configuration.
bool ParseLatmFormat(std::span<const uint8_t> frame, TFormatInfo& info);
// With TFormatInfo::Flags bit 0 the found frame's bytes become SequenceData
// when the whole frame lies in the buffer.
ptrdiff_t FindLatmFormat(std::span<const uint8_t> buffer, TFormatInfo& info);
// The same search going on where the last one on this growing buffer left off.
ptrdiff_t FindLatmFormat(std::span<const uint8_t> buffer, TFormatInfo& info, TScanResume& resume);
bool ParseAdtsFormat(std::span<const uint8_t> frame, TFormatInfo& info);
ptrdiff_t FindAdtsFormat(std::span<const uint8_t> buffer, TFormatInfo& info);
// The same search going on where the last one on this growing buffer left off.
ptrdiff_t FindAdtsFormat(std::span<const uint8_t> buffer, TFormatInfo& info, TScanResume& resume);

// The found frame is copied into TMpgInfo::AudioConfig.
bool MpgParseLatmHeader(std::span<const uint8_t> frame, TMpgInfo& info);
ptrdiff_t MpgFindLatmFrame(std::span<const uint8_t> buffer, TMpgInfo& info);

}  // namespace streamengine
