#pragma once
// TVideoConverter: puts a decoded picture into an output buffer in the
// layout the renderer connected with, over libswscale (scaling too, when the
// picture no longer has the connected size).
#include <cstddef>
#include <cstdint>

#include "platform/media/FFmpegPtr.h"
#include "platform/media/VideoFormat.h"

namespace media {

class TVideoConverter {
public:
  // Bytes written: ImageSize(target), or 0 (logged) when the buffer is too
  // small or the picture's format cannot be converted.
  size_t Convert(const AVFrame& frame, const TVideoTarget& target, uint8_t* buffer, size_t capacity);

private:
  TSwsPtr sws_;
};

}  // namespace media
