/*
 * Turns the wave format block of a compressed input type into a rate and channel count, and those
 * into 16-bit PCM media types. ReadAudioInput extracts the raw values, AudioFormatOf makes a
 * usable format of them, and PcmOutputType writes that format as a media type. ReadPcmType goes
 * the opposite way, from a PCM type back to a format. The functions keep no state between calls.
 */
#include "platform/media/AudioFormat.h"

#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"

namespace media {

using namespace dshow;

// A type with no block, or with another format type, still succeeds with rate and channels at
// zero.
std::optional<TAudioInput> ReadAudioInput(const MediaType& mt) {
  TAudioInput in;
  const auto block = mt.Format();
  if (block.empty() || mt.formattype != FORMAT_WaveFormatEx) return in;
  const auto wfx = ReadWaveFormatEx(block);
  // The extra bytes the header claims must lie inside the block: a claim of 10 needs 28 bytes in
  // all.
  if (!wfx || WAVEFORMATEX_SIZE + wfx->ExtraSize > block.size()) return std::nullopt;
  in.SampleRate = wfx->SamplesPerSec;
  in.Channels = wfx->Channels;
  const auto extra = WaveFormatExtra(block);
  in.ExtraData.assign(extra.begin(), extra.end());
  if (wfx->FormatTag == WAVE_FORMAT_MPEG)
    if (const auto mpeg = ReadMpeg1WaveFormat(block)) in.HeadLayer = mpeg->HeadLayer;
  return in;
}

uint32_t DefaultChannelMask(uint16_t channels) {
  // The masks the stream formats of the DVB Source assume, and 7.1 beyond.
  static constexpr uint32_t kMasks[] = {0x3, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0xF7, 0x63F};
  return channels < std::size(kMasks) ? kMasks[channels] : 0;
}

TAudioFormat AudioFormatOf(const TAudioInput& in) {
  TAudioFormat f;
  // Rate and channels stand or fall together: 44100 Hz with 0 channels becomes 48000 Hz stereo,
  // not 44100 Hz stereo.
  const bool known = in.SampleRate > 0 && in.SampleRate <= 768000 && in.Channels > 0 && in.Channels <= 8;
  f.SampleRate = known ? in.SampleRate : 48000;
  f.Channels = known ? in.Channels : 2;
  f.ChannelMask = DefaultChannelMask(f.Channels);
  return f;
}

MediaType PcmOutputType(const TAudioFormat& f, bool extensible) {
  WaveFormatEx w;
  w.FormatTag = WAVE_FORMAT_PCM;
  w.Channels = f.Channels;
  w.SamplesPerSec = f.SampleRate;
  // Six channels at 48000 Hz give 12 bytes per block and 576000 bytes a second.
  w.BlockAlign = uint16_t(f.Channels * kPcmBytesPerSample);
  w.AvgBytesPerSec = f.SampleRate * w.BlockAlign;
  w.BitsPerSample = 16;
  Bytes block;
  if (extensible) {
    WaveFormatExtensible x;
    x.Wfx = w;
    x.Wfx.FormatTag = WAVE_FORMAT_EXTENSIBLE;
    x.Wfx.ExtraSize = WAVEFORMATEXTENSIBLE_SIZE - WAVEFORMATEX_SIZE;
    x.ValidBitsPerSample = 16;
    x.ChannelMask = f.ChannelMask;
    x.SubFormat = MEDIASUBTYPE_PCM;
    block = BuildWaveFormatExtensible(x);
  } else {
    block = BuildWaveFormatEx(w);
  }
  MediaType mt(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, block);
  mt.bFixedSizeSamples = 1;
  mt.lSampleSize = w.BlockAlign;
  return mt;
}

bool PcmOutputType(const TAudioFormat& f, int position, MediaType& mt) {
  const bool multichannel = f.Channels > 2;
  // Up to two channels there is position 0 alone, the plain type; above that, position 1 is the
  // plain one.
  if (position < 0 || position > (multichannel ? 1 : 0)) return false;
  mt = PcmOutputType(f, multichannel && position == 0);
  return true;
}

std::optional<TAudioFormat> ReadPcmType(const MediaType& mt) {
  if (mt.majortype != MEDIATYPE_Audio || mt.subtype != MEDIASUBTYPE_PCM || mt.formattype != FORMAT_WaveFormatEx)
    return std::nullopt;
  const auto wfx = ReadWaveFormatEx(mt.Format());
  if (!wfx || wfx->BitsPerSample != 16 || wfx->Channels == 0 || wfx->Channels > 8 || wfx->SamplesPerSec == 0 ||
      wfx->SamplesPerSec > 768000)
    return std::nullopt;
  // A plain header carries no speaker mask, so the default applies; an extensible header replaces
  // it unless its mask is zero.
  TAudioFormat f{wfx->SamplesPerSec, wfx->Channels, DefaultChannelMask(wfx->Channels)};
  if (wfx->FormatTag == WAVE_FORMAT_EXTENSIBLE) {
    const auto x = ReadWaveFormatExtensible(mt.Format());
    if (!x || x->SubFormat != MEDIASUBTYPE_PCM) return std::nullopt;
    if (x->ChannelMask) f.ChannelMask = x->ChannelMask;
  } else if (wfx->FormatTag != WAVE_FORMAT_PCM) {
    return std::nullopt;
  }
  return f;
}

}  // namespace media
