#pragma once
// MPEG-2 video sequence header (with its sequence extension) into the stream
// information records. The buffer starts at the 00 00 01 B3 start code.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "streamengine/headers/FormatInfo.h"
#include "streamengine/headers/MpgInfo.h"
#include "streamengine/headers/VideoHeader.h"

namespace streamengine {

// The header's fields; the sequence extension is read, and the raw bytes kept,
// only with keepHeader. The caller's buffer is never written.
std::optional<TVideoHeader> DecodeMpeg2SequenceHeader(std::span<const uint8_t> buffer, bool keepHeader);

// On success the record takes the header (kind MPEG-2 video, aspect
// normalised); on failure it is left as it was. TFormatInfo::Flags bit 0 asks
// for the raw header.
bool ParseMpeg2SequenceHeader(std::span<const uint8_t> buffer, TFormatInfo& info);
// Offset of the first sequence header that parses, or -1.
ptrdiff_t FindMpeg2SequenceHeader(std::span<const uint8_t> buffer, TFormatInfo& info);

// The same into TMpgInfo; KeepSequenceHeader asks for the raw header.
bool MpgParseMpeg2SequenceHeader(std::span<const uint8_t> buffer, TMpgInfo& info);
ptrdiff_t MpgFindMpeg2SequenceHeader(std::span<const uint8_t> buffer, TMpgInfo& info);

}  // namespace streamengine
