#pragma once
// Video formats on both sides of a decoder: what a compressed input type
// says (size, aspect, frame time, sequence header), and the uncompressed
// output types (NV12, YUY2, RGB32 in VIDEOINFOHEADER2 with the picture
// aspect ratio, or VIDEOINFOHEADER) with the buffer layout they mean.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/dshow/MediaType.h"

namespace media {

using dshow::MediaType;
using dshow::REFERENCE_TIME;

// What a compressed video type tells; zeros where it says nothing.
struct TVideoInput {
  int32_t Width = 0, Height = 0;
  uint32_t AspectX = 0, AspectY = 0;
  REFERENCE_TIME AvgTimePerFrame = 0;
  uint32_t Flags = 0;  // MPEG2VIDEOINFO dwFlags (the NAL length size of AVC1)
  std::vector<uint8_t> SequenceHeader;
};
// nullopt when the format block is missing its own announced bytes; a type
// without a format block reads as an empty input.
std::optional<TVideoInput> ReadVideoInput(const MediaType& mt);

// A decoded picture format.
struct TVideoFormat {
  int32_t Width = 0, Height = 0;
  uint32_t AspectX = 0, AspectY = 0;  // display aspect ratio, reduced
  REFERENCE_TIME FrameTime = 0;       // 100 ns per frame, 0 unknown
  bool operator==(const TVideoFormat&) const = default;
};
// The input's own size and aspect, else standard definition 4:3.
TVideoFormat VideoFormatOf(const TVideoInput& in);

enum class TPixelLayout { NV12, YUY2, RGB32 };
constexpr TPixelLayout kPixelLayouts[] = {TPixelLayout::NV12, TPixelLayout::YUY2, TPixelLayout::RGB32};

// Where a picture goes in an output buffer.
struct TVideoTarget {
  TPixelLayout Layout = TPixelLayout::NV12;
  int32_t Width = 0, Height = 0;  // the picture
  int32_t Stride = 0;             // pixels per line in the buffer
  bool BottomUp = false;          // RGB with a positive height
  bool operator==(const TVideoTarget&) const = default;
};
size_t ImageSize(const TVideoTarget& t);

// Output type n of the list (layouts in order, VIDEOINFOHEADER2 first, then
// VIDEOINFOHEADER); false past the end.
bool VideoOutputType(const TVideoFormat& f, int position, MediaType& mt);
MediaType VideoOutputType(const TVideoFormat& f, TPixelLayout layout, bool vih2);
// The layout an uncompressed type asks for; nullopt for anything else.
std::optional<TVideoTarget> ReadVideoTarget(const MediaType& mt);

}  // namespace media
