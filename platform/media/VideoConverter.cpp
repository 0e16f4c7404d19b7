#include "platform/media/VideoConverter.h"

#include <string>

#include "platform/media/MediaLog.h"

namespace media {

namespace {

AVPixelFormat PixelFormatOf(TPixelLayout l) {
  switch (l) {
    case TPixelLayout::NV12: return AV_PIX_FMT_NV12;
    case TPixelLayout::YUY2: return AV_PIX_FMT_YUYV422;
    case TPixelLayout::RGB32: return AV_PIX_FMT_BGRA;
  }
  return AV_PIX_FMT_NONE;
}

}  // namespace

size_t TVideoConverter::Convert(const AVFrame& frame, const TVideoTarget& t, uint8_t* buffer, size_t capacity) {
  const size_t size = ImageSize(t);
  if (!buffer || capacity < size || t.Width <= 0 || t.Height <= 0) return 0;
  const auto format = AVPixelFormat(frame.format);
  if (frame.width <= 0 || frame.height <= 0 || !sws_isSupportedInput(format)) {
    MediaLog(std::string("picture format not convertible: ") + std::to_string(frame.format));
    return 0;
  }
  // The same flags as ffmpeg's own command line, so pictures agree with it.
  // A context of another geometry is freed by FFmpeg and a new one returned.
  sws_.reset(sws_getCachedContext(sws_.release(), frame.width, frame.height, format, t.Width, t.Height,
                                  PixelFormatOf(t.Layout), SWS_BICUBIC, nullptr, nullptr, nullptr));
  if (!sws_) {
    MediaLog("no picture converter for this format");
    return 0;
  }
  uint8_t* planes[4] = {buffer, nullptr, nullptr, nullptr};
  int strides[4] = {0, 0, 0, 0};
  switch (t.Layout) {
    case TPixelLayout::NV12:
      strides[0] = strides[1] = t.Stride;
      planes[1] = buffer + size_t(t.Stride) * size_t(t.Height);
      break;
    case TPixelLayout::YUY2: strides[0] = t.Stride * 2; break;
    case TPixelLayout::RGB32:
      strides[0] = t.Stride * 4;
      if (t.BottomUp) {  // the first line in memory is the picture's last
        planes[0] = buffer + size_t(strides[0]) * size_t(t.Height - 1);
        strides[0] = -strides[0];
      }
      break;
  }
  const int lines = sws_scale(sws_.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
  return lines > 0 ? size : 0;
}

}  // namespace media
