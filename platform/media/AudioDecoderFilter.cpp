/*
 * The part shared by the audio decoders: it checks and stores the connected types and delivers
 * decoded frames as PCM. format_ follows the stream, while target_ is what the next filter has
 * agreed to, and the converter bridges any difference. DeliverFrame also keeps a running clock for
 * frames without a time of their own.
 */
#include "platform/media/AudioDecoderFilter.h"

#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"

namespace media {

using namespace dshow;

namespace {

// Enough for the longest block of the codecs here (E-AC-3: 6 x 256, AAC: 2048
// with SBR) in eight channels.
constexpr int32_t kBufferSamples = 8192;

}  // namespace

HRESULT TAudioDecoderFilter::CheckAudioInput(const MediaType& mt, std::span<const GUID> subtypes) {
  const bool ok = mt.majortype == MEDIATYPE_Audio && IsOneOf(mt.subtype, subtypes) && ReadAudioInput(mt);
  return ok ? com::S_OK : com::VFW_E_TYPE_NOT_ACCEPTED;
}

// An unreadable type gives the format of an empty TAudioInput instead of keeping the previous one.
void TAudioDecoderFilter::SetInputType(const MediaType& mt) {
  format_ = AudioFormatOf(ReadAudioInput(mt).value_or(TAudioInput{}));
}

HRESULT TAudioDecoderFilter::GetOutputType(int position, MediaType* mt) {
  return PcmOutputType(format_, position, *mt) ? com::S_OK : com::VFW_S_NO_MORE_ITEMS;
}

HRESULT TAudioDecoderFilter::CheckOutputType(const MediaType& mt) {
  return ReadPcmType(mt) ? com::S_OK : com::VFW_E_TYPE_NOT_ACCEPTED;
}

void TAudioDecoderFilter::SetOutputType(const MediaType& mt) {
  if (auto f = ReadPcmType(mt)) target_ = *f;
  const auto wfx = ReadWaveFormatEx(mt.Format());
  // Kept so that a later format change is proposed in the same kind of block.
  connectedExtensible_ = wfx && wfx->FormatTag == WAVE_FORMAT_EXTENSIBLE;
}

ALLOCATOR_PROPERTIES TAudioDecoderFilter::OutputBuffers() {
  // For stereo this gives 8192 x 2 x 2 = 32768 bytes in each of eight buffers.
  return {8, int32_t(kBufferSamples * target_.Channels * kPcmBytesPerSample), 16, 0};
}

// Until a frame with its own timestamp arrives, frames go out without a time.
void TAudioDecoderFilter::ResetTimes() { haveNext_ = false; }

TAudioFormat TAudioDecoderFilter::FormatOf(const AVFrame& frame) const {
  TAudioFormat f;
  f.SampleRate = uint32_t(std::max(frame.sample_rate, 0));
  f.Channels = uint16_t(std::clamp(frame.ch_layout.nb_channels, 0, 8));
  f.ChannelMask = frame.ch_layout.order == AV_CHANNEL_ORDER_NATIVE && frame.ch_layout.u.mask <= UINT32_MAX
                      ? uint32_t(frame.ch_layout.u.mask)
                      : DefaultChannelMask(f.Channels);
  return f;
}

void TAudioDecoderFilter::DeliverFrame(AVFrame& frame) {
  const TAudioFormat f = FormatOf(frame);
  if (f.SampleRate == 0 || f.Channels == 0) return;
  const TAudioFormat oldFormat = format_, oldTarget = target_;
  std::optional<MediaType> changed;
  if (!(f == format_)) {
    // Updated even if the new type is refused, so the next filter is not asked again for each
    // frame. The sound is then converted to the old target.
    format_ = f;
    MediaType mt = PcmOutputType(f, connectedExtensible_ || f.Channels > 2);
    if (DownstreamAccepts(mt)) {
      changed = std::move(mt);
      target_ = f;
    }
  }
  const int maxSamples = converter_.MaxSamples(frame, target_);
  int samples = 0;
  TOutput out;
  out.Size = size_t(maxSamples) * target_.Channels * kPcmBytesPerSample;
  const TAudioFormat target = target_;
  out.Fill = [&](uint8_t* buffer, size_t capacity) -> size_t {
    samples = converter_.Convert(frame, target, buffer, capacity);
    return size_t(samples) * target.Channels * kPcmBytesPerSample;
  };
  // The time is known before the block is converted; its end only after.
  const REFERENCE_TIME pts = frame.best_effort_timestamp;
  out.HasTime = pts != AV_NOPTS_VALUE || haveNext_;
  out.Start = pts != AV_NOPTS_VALUE ? pts : next_;
  const int64_t expected = av_rescale(frame.nb_samples, target.SampleRate, std::max(frame.sample_rate, 1));
  // An estimate from the frame's length: 1024 samples at 48000 Hz last 213333 units of 100 ns.
  out.Stop = out.Start + av_rescale(expected, UNITS, target.SampleRate);
  out.NewType = changed ? &*changed : nullptr;
  if (!Deliver(out)) {
    // The change did not get through, so both formats go back and the next frame proposes it
    // again.
    if (changed) {
      format_ = oldFormat;
      target_ = oldTarget;
    }
    return;
  }
  haveNext_ = out.HasTime;
  // Counts the samples really written, not the estimate, so what the resampler held back does not
  // shift the clock.
  next_ = out.Start + av_rescale(samples, UNITS, target.SampleRate);
}

}  // namespace media
