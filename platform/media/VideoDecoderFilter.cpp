/*
 * Connects decoded pictures to the output pin: it answers type negotiation from the stream's
 * format and sends each frame through the converter. DeliverFrame compares every picture with
 * format_, offers the renderer a new type when size or aspect differs, and writes in the layout
 * held in target_. SetInputType and SetOutputType must have run before frames arrive, since they
 * set these two.
 */
#include "platform/media/VideoDecoderFilter.h"

#include "platform/dshow/MediaGuids.h"

extern "C" {
#include <libavutil/rational.h>
}

namespace media {

using namespace dshow;

// An unreadable type is treated like one without a size, so VideoFormatOf supplies its defaults.
void TVideoDecoderFilter::SetInputType(const MediaType& mt) {
  inputFormat_ = VideoFormatOf(ReadVideoInput(mt).value_or(TVideoInput{}));
  format_ = inputFormat_;
}

HRESULT TVideoDecoderFilter::GetOutputType(int position, MediaType* mt) {
  return VideoOutputType(format_, position, *mt) ? com::S_OK : com::VFW_S_NO_MORE_ITEMS;
}

HRESULT TVideoDecoderFilter::CheckOutputType(const MediaType& mt) {
  return ReadVideoTarget(mt) ? com::S_OK : com::VFW_E_TYPE_NOT_ACCEPTED;
}

void TVideoDecoderFilter::SetOutputType(const MediaType& mt) {
  if (auto t = ReadVideoTarget(mt)) target_ = *t;
  connectedVih2_ = mt.formattype == FORMAT_VideoInfo2;
}

ALLOCATOR_PROPERTIES TVideoDecoderFilter::OutputBuffers() {
  return {3, int32_t(ImageSize(target_)), 16, 0};
}

void TVideoDecoderFilter::ResetTimes() { haveNext_ = false; }

TVideoFormat TVideoDecoderFilter::FormatOf(const AVFrame& frame) const {
  TVideoFormat f;
  f.Width = frame.width;
  f.Height = frame.height;
  AVRational sar = frame.sample_aspect_ratio;
  if (sar.num <= 0 || sar.den <= 0) sar = {1, 1};
  int x = 0, y = 0;
  av_reduce(&x, &y, int64_t(frame.width) * sar.num, int64_t(frame.height) * sar.den, 1 << 30);
  f.AspectX = uint32_t(x);
  f.AspectY = uint32_t(y);
  const AVCodecContext* ctx = Decoder().Context();
  f.FrameTime = inputFormat_.FrameTime;
  if (ctx && ctx->framerate.num > 0 && ctx->framerate.den > 0)
    f.FrameTime = av_rescale(UNITS, ctx->framerate.den, ctx->framerate.num);
  return f;
}

std::optional<MediaType> TVideoDecoderFilter::FollowFormat(const TVideoFormat& f) {
  // Stored before the renderer is asked, so a format it refuses is not offered again with every
  // following picture.
  format_ = f;
  MediaType mt = VideoOutputType(f, target_.Layout, connectedVih2_);
  if (!DownstreamAccepts(mt)) return std::nullopt;  // the converter scales to the old size
  return mt;
}

void TVideoDecoderFilter::DeliverFrame(AVFrame& frame) {
  const TVideoFormat f = FormatOf(frame);
  const TVideoFormat oldFormat = format_;
  const TVideoTarget oldTarget = target_;
  std::optional<MediaType> changed;
  if (f.Width != format_.Width || f.Height != format_.Height || f.AspectX != format_.AspectX ||
      f.AspectY != format_.AspectY)
    changed = FollowFormat(f);
  else
    format_.FrameTime = f.FrameTime;
  if (changed) {
    if (auto t = ReadVideoTarget(*changed)) target_ = *t;
  }

  TOutput out;
  const REFERENCE_TIME pts = frame.best_effort_timestamp;
  REFERENCE_TIME duration = f.FrameTime > 0 ? f.FrameTime : 40 * MILLISECONDS;
  // repeat_pict counts extra half frames: 400000 with a value of 1 becomes 600000.
  duration += duration * frame.repeat_pict / 2;
  if (pts != AV_NOPTS_VALUE) {
    out.HasTime = true;
    out.Start = pts;
  } else if (haveNext_) {
    out.HasTime = true;
    out.Start = next_;
  }
  out.Stop = out.Start + duration;
  // Without a time stamp or a predecessor the picture goes out untimed, and so do those after it
  // until a stamp comes.
  haveNext_ = out.HasTime;
  next_ = out.Stop;
  out.Size = ImageSize(target_);
  const TVideoTarget target = target_;
  out.Fill = [&](uint8_t* buffer, size_t capacity) { return converter_.Convert(frame, target, buffer, capacity); };
  out.NewType = changed ? &*changed : nullptr;
  // Restoring format_ makes the next comparison differ again; target_ must go back with it, as the
  // renderer still expects the old layout.
  if (!Deliver(out) && changed) {
    // The change did not reach the renderer: the next picture tries again.
    format_ = oldFormat;
    target_ = oldTarget;
  }
}

}  // namespace media
