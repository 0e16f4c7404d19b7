#pragma once
// What changed between two formats of a stream, as the demultiplexer reports it.
#include <cstdint>

#include "streamengine/headers/FormatInfo.h"

namespace streamengine {

enum TFormatChange : uint32_t {
  fcSize = 0x1,
  fcAspect = 0x2,
  fcFrameRate = 0x4,
  fcSampleRate = 0x10,
  fcChannels = 0x20,
  fcByteRate = 0x40,
  fcKind = 0x100,
};

// 0 when equal, else the fcKind, fcSize, fcAspect and fcFrameRate bits that differ.
uint32_t CompareVideoFormat(const TFormatInfo& a, const TFormatInfo& b);
// 0 when equal, else the fcKind, fcSampleRate, fcChannels and fcByteRate bits that differ.
uint32_t CompareAudioFormat(const TFormatInfo& a, const TFormatInfo& b);

}  // namespace streamengine
