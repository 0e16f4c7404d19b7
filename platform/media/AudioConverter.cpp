/*
 * Converts decoded frames to interleaved 16-bit PCM through libswresample. The caller sizes its
 * buffer with MaxSamples and then calls Convert, which has Configure build a resampler or keep the
 * present one. The resampler holds samples back between blocks, so it is rebuilt only when the
 * input or target format changes.
 */
#include "platform/media/AudioConverter.h"

#include <string>

#include "platform/media/MediaLog.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace media {

namespace {

// The mask counts only if it names exactly f.Channels speakers. A stereo mask with six channels
// falls back to the default six-channel layout.
AVChannelLayout LayoutOf(const TAudioFormat& f) {
  AVChannelLayout layout{};
  if (!f.ChannelMask || av_channel_layout_from_mask(&layout, f.ChannelMask) < 0 ||
      layout.nb_channels != f.Channels)
    av_channel_layout_default(&layout, f.Channels);
  return layout;
}

AVChannelLayout LayoutOf(const AVFrame& frame) {
  AVChannelLayout layout{};
  if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_copy(&layout, &frame.ch_layout) < 0)
    av_channel_layout_default(&layout, frame.ch_layout.nb_channels);
  return layout;
}

}  // namespace

void TAudioConverter::Reset() {
  swr_.reset();
  av_channel_layout_uninit(&inLayout_);
  inFormat_ = -1;
}

bool TAudioConverter::Configure(const AVFrame& frame, const TAudioFormat& target) {
  AVChannelLayout in = LayoutOf(frame);
  if (swr_ && av_channel_layout_compare(&in, &inLayout_) == 0 && inFormat_ == frame.format &&
      inRate_ == frame.sample_rate && out_ == target) {
    // The copy made for the comparison must be released here, since inLayout_ already holds an
    // equal one.
    av_channel_layout_uninit(&in);
    return true;
  }
  Reset();
  AVChannelLayout out = LayoutOf(target);
  SwrContext* swr = nullptr;
  int rc = swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, int(target.SampleRate), &in,
                               AVSampleFormat(frame.format), frame.sample_rate, 0, nullptr);
  // Taken over before the result is checked, so a context that fails in swr_init is still freed.
  swr_.reset(swr);
  if (rc >= 0) rc = swr_init(swr_.get());
  av_channel_layout_uninit(&out);
  if (rc < 0) {
    char text[128];
    MediaLog(std::string("no sound converter for this format: ") + std::string(FFmpegError(rc, text)));
    av_channel_layout_uninit(&in);
    swr_.reset();
    return false;
  }
  inLayout_ = in;  // ownership moves here
  inFormat_ = frame.format;
  inRate_ = frame.sample_rate;
  out_ = target;
  return true;
}

int TAudioConverter::MaxSamples(const AVFrame& frame, const TAudioFormat& target) {
  if (frame.sample_rate <= 0 || frame.nb_samples <= 0) return 0;
  // Resampling may give out what it held back from the block before.
  const int64_t n = av_rescale_rnd(frame.nb_samples, target.SampleRate, frame.sample_rate, AV_ROUND_UP);
  // 1024 samples from 44100 to 48000 Hz round up to 1115, and the margin makes 1371. The cap keeps
  // the result within an int.
  return int(std::min<int64_t>(n + 256, 1 << 20));
}

int TAudioConverter::Convert(const AVFrame& frame, const TAudioFormat& target, uint8_t* buffer, size_t capacity) {
  if (!buffer || target.Channels == 0 || frame.nb_samples <= 0 || frame.sample_rate <= 0 ||
      frame.ch_layout.nb_channels <= 0 || !Configure(frame, target))
    return 0;
  // Bytes become samples per channel, the unit swr_convert counts in. Input that does not fit
  // stays in the resampler for the next call.
  const int room = int(std::min<size_t>(capacity / (target.Channels * kPcmBytesPerSample), 1 << 20));
  uint8_t* planes[1] = {buffer};
  const int got = swr_convert(swr_.get(), planes, room, const_cast<const uint8_t**>(frame.extended_data),
                              frame.nb_samples);
  if (got < 0) {
    char text[128];
    MediaLog(std::string("sound block dropped: ") + std::string(FFmpegError(got, text)));
    return 0;
  }
  return got;
}

}  // namespace media
