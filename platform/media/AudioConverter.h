#pragma once
// TAudioConverter: turns a decoded sound block into interleaved 16-bit PCM
// of the connected format, over libswresample (resampling and remixing too,
// when the stream no longer has the connected rate or channels).
#include <cstddef>
#include <cstdint>

#include "platform/media/AudioFormat.h"
#include "platform/media/FFmpegPtr.h"

namespace media {

class TAudioConverter {
public:
  TAudioConverter() = default;
  TAudioConverter(const TAudioConverter&) = delete;
  TAudioConverter& operator=(const TAudioConverter&) = delete;
  ~TAudioConverter() { Reset(); }

  // Output samples (per channel) a block may give, for the buffer size.
  int MaxSamples(const AVFrame& frame, const TAudioFormat& target);
  // Samples per channel written, or 0 (logged) when nothing could be converted.
  int Convert(const AVFrame& frame, const TAudioFormat& target, uint8_t* buffer, size_t capacity);
  void Reset();

private:
  bool Configure(const AVFrame& frame, const TAudioFormat& target);

  TSwrPtr swr_;
  // What swr_ was made for.
  AVChannelLayout inLayout_{};
  int inFormat_ = -1, inRate_ = 0;
  TAudioFormat out_;
};

}  // namespace media
