// The audio filter: channel selection, pre-amp and equalizer in place.
#include "playback/audio/UAudioFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/ULog.h"
#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"

namespace playback::audio {

using com::HRESULT;

namespace {

void AudioFilterLog(const std::string& text) { core::GetLog().LogText(-1, "Audio Filter", text); }

}  // namespace

TAudioFilter::TAudioFilter() : TBCTransInPlaceFilter("Audio Filter", CLSID_AudioFilter) {}

TAudioFilter::~TAudioFilter() = default;

HRESULT TAudioFilter::NonDelegatingQueryInterface(const com::IID& iid, void** out) {
  // The cast selects the IAudioFilter part of the object, whose address can differ from that of
  // the filter base.
  if (iid == IID_IAudioFilter) return com::GetInterface(static_cast<IAudioFilter*>(this), out);
  return TBCTransInPlaceFilter::NonDelegatingQueryInterface(iid, out);
}

HRESULT TAudioFilter::CheckInputType(const dshow::MediaType&) {
  // Everything goes through; what cannot be processed passes unchanged.
  return com::S_OK;
}

HRESULT TAudioFilter::SetMediaType(dshow::PIN_DIRECTION dir, const dshow::MediaType& mt) {
  // The stored format comes from the input side alone, so a type set on the output changes
  // nothing.
  if (dir != dshow::PINDIR_INPUT) return com::S_OK;
  return AnalyseFormat(&mt);
}

HRESULT TAudioFilter::AnalyseFormat(const dshow::AM_MEDIA_TYPE* mt) {
  // Keeps the format from changing while Transform works on a buffer. Transform holds this lock
  // already and calls AnalyseFormatLocked directly.
  std::lock_guard lock(recvLock_);
  return AnalyseFormatLocked(mt);
}

HRESULT TAudioFilter::AnalyseFormatLocked(const dshow::AM_MEDIA_TYPE* mt) {
  // The old format is dropped first, so the early returns leave nothing usable behind.
  // DualMonoPossible is not part of this reset; each way out of the function has to store it.
  FormatUsable = false;
  EqualizerFits = false;
  LastLength = SampleRate = Channels = BitsPerSample = BlockAlign = 0;
  IsFloat = false;
  if (!mt) {
    DualMonoPossible.exchange(false);
    return com::E_POINTER;
  }
  bool usable = false, isFloat = false;
  std::optional<dshow::WaveFormatEx> wfx;
  // An unset subtype is accepted as well, because the format tag below decides what the samples
  // are.
  if (mt->majortype == dshow::MEDIATYPE_Audio &&
      (mt->subtype == dshow::MEDIASUBTYPE_PCM || mt->subtype == dshow::MEDIASUBTYPE_IEEE_FLOAT ||
       mt->subtype == com::GUID_NULL) &&
      mt->formattype == dshow::FORMAT_WaveFormatEx) {
    if (!mt->pbFormat) {
      DualMonoPossible.exchange(false);
      return com::E_POINTER;
    }
    const std::span<const uint8_t> block(mt->pbFormat, mt->cbFormat);
    wfx = dshow::ReadWaveFormatEx(block);
    // wfx is empty when the block could not be read. bits is then 0 and fails the next test, so
    // wfx is dereferenced only when it holds a value.
    const int bits = wfx ? wfx->BitsPerSample : 0;
    if (bits == 8 || bits == 16 || bits == 24 || bits == 32) {
      switch (wfx->FormatTag) {
        case dshow::WAVE_FORMAT_PCM: usable = true; break;
        case dshow::WAVE_FORMAT_IEEE_FLOAT: usable = isFloat = true; break;
        case dshow::WAVE_FORMAT_EXTENSIBLE:
          // WAVEFORMATEXTENSIBLE adds 22 bytes behind the basic structure; with fewer there is no
          // complete subformat to read.
          if (wfx->ExtraSize >= 22) {
            // A block shorter than its cbSize promises is not read past.
            if (auto ext = dshow::ReadWaveFormatExtensible(block)) {
              isFloat = ext->SubFormat == dshow::MEDIASUBTYPE_IEEE_FLOAT;
              usable = isFloat || ext->SubFormat == dshow::MEDIASUBTYPE_PCM;
            }
          }
          break;
        default: break;
      }
    }
  }
  // A frame must be exactly one whole-byte sample per channel: six channels of 16 bits need a
  // block align of 12.
  if (usable && (wfx->Channels == 0 || wfx->BlockAlign != wfx->Channels * (wfx->BitsPerSample / 8))) {
    // Frames could not be walked safely: pass the stream through.
    if (!warnedLayout_)
      AudioFilterLog("TAudioFilter.SetMediaType - " + std::to_string(wfx->Channels) + " channels with block align " +
                     std::to_string(wfx->BlockAlign) + " - passed through");
    warnedLayout_ = true;
    usable = false;
  }
  if (usable) {
    // A rate of zero is taken as 48000 Hz.
    SampleRate = wfx->SamplesPerSec == 0 ? 48000 : int32_t(wfx->SamplesPerSec);
    Channels = wfx->Channels;
    BitsPerSample = wfx->BitsPerSample;
    BlockAlign = wfx->BlockAlign;
    // A float subtype marks the samples as float even when the format tag says PCM.
    IsFloat = isFloat || mt->subtype == dshow::MEDIASUBTYPE_IEEE_FLOAT;
    EqualizerFits = Channels <= kEqMaxChannels;
    if (!EqualizerFits && !warnedChannels_)
      AudioFilterLog("TAudioFilter.SetMediaType - " + std::to_string(Channels) +
                     " channels are more than the equalizer holds - not equalized");
    warnedChannels_ = warnedChannels_ || !EqualizerFits;
    const int ba = BlockAlign;
    // These block sizes are two samples of 8, 16, 24 or 32 bits; Transform splits such a frame
    // into two equal halves.
    DualMonoPossible.exchange(Channels == 2 && (ba == 2 || ba == 4 || ba == 6 || ba == 8));
    // Tails of another format would only add noise to this one.
    eq_.ClearTails();
    // GetFormatUsable reads this without the lock, so it turns true only after the fields above
    // are filled.
    FormatUsable = true;
  } else {
    DualMonoPossible.exchange(false);
  }
  // An unusable format is not an error: the type is accepted and its samples pass through
  // unprocessed.
  return com::S_OK;
}

HRESULT TAudioFilter::Transform(dshow::IMediaSample* sample) {
  if (!sample) return com::E_POINTER;
  std::lock_guard lock(recvLock_);
  // Called before any processing, so the callback gets the sample as it arrived.
  if (SampleCallback) SampleCallback(sample);
  dshow::AM_MEDIA_TYPE* mt = nullptr;
  // A sample may announce a new format, which has to be analysed before its data is touched. The
  // returned type belongs to the caller and is freed here.
  if (sample->GetMediaType(&mt) == com::S_OK && mt) {
    AnalyseFormatLocked(mt);
    dshow::DeleteMediaType(mt);
  }
  const bool equalize = EqualizerOn && FormatUsable;
  const bool select = ChannelSelect && DualMonoPossible;
  if (!equalize && !select) return com::S_OK;
  uint8_t* data = nullptr;
  if (com::FAILED(sample->GetPointer(&data)) || !data) return com::S_OK;
  // Keeps the length within the buffer: 5000 bytes reported for a buffer of 4096 count as 4096, a
  // negative length as 0. The inner max keeps the upper bound from falling below the lower one,
  // which std::clamp requires.
  const int32_t length = std::clamp(sample->GetActualDataLength(), 0, std::max(sample->GetSize(), 0));
  if (select && BlockAlign > 0) {
    const int mode = ChannelMode.load() & 0xFF;
    const size_t width = size_t(BlockAlign / 2);
    // The division drops an incomplete last frame, which stays untouched: 10 bytes at block align
    // 4 are two frames.
    const size_t frames = size_t(length) / size_t(BlockAlign);
    if (mode != 0) {
      // Mode 1 copies the first half of the frame over the second; every other non-zero mode
      // copies the second over the first.
      const size_t from = mode == 1 ? 0 : width, to = mode == 1 ? width : 0;
      for (size_t f = 0; f < frames; ++f) {
        uint8_t* frame = data + f * size_t(BlockAlign);
        std::memmove(frame + to, frame + from, width);
      }
    }
  }
  // Runs after the channel choice, so gain and equalizer see the duplicated channel. A format with
  // too many channels is usable yet skipped here.
  if (equalize && EqualizerFits) {
    LastLength = length;
    if (Volume != 10000) ApplyGain(data, size_t(length), BitsPerSample, Volume, IsFloat, Channels);
    ApplyEqualizer(eq_, data, size_t(length), BitsPerSample, KernelDirty, BandGains, IsFloat, Channels);
    sample->SetActualDataLength(LastLength);
  }
  return com::S_OK;
}

uint8_t TAudioFilter::GetChannel() { return uint8_t(ChannelMode.load()); }

bool TAudioFilter::GetChannelSelectActive() { return ChannelSelect.load() && DualMonoPossible.load(); }

bool TAudioFilter::GetFormatUsable() { return FormatUsable.load(); }

HRESULT TAudioFilter::SetSampleCallback(TAudioSampleCallback callback) {
  std::lock_guard lock(recvLock_);
  SampleCallback = callback;
  return com::S_OK;
}

HRESULT TAudioFilter::GetVolume(uint16_t* volume) {
  if (!volume) return com::E_POINTER;
  std::lock_guard lock(recvLock_);
  *volume = Volume;
  return com::S_OK;
}

HRESULT TAudioFilter::SetVolume(uint16_t volume) {
  std::lock_guard lock(recvLock_);
  Volume = volume;
  return com::S_OK;
}

HRESULT TAudioFilter::GetBands(int8_t* bands) {
  if (!bands) return com::E_POINTER;
  std::lock_guard lock(recvLock_);
  // The settings are not stored as such: each one is recovered from the single gain at its band's
  // edge index.
  for (int b = 0; b < kEqBandCount; ++b) bands[b] = BandValueFromGain(BandGains[size_t(kEqBandEdges[b])]);
  return com::S_OK;
}

HRESULT TAudioFilter::SetBands(const int8_t* bands) {
  if (!bands) return com::E_POINTER;
  std::lock_guard lock(recvLock_);
  SetBandGains(BandGains, bands);
  // Set under the same lock as the gains, so the next ApplyEqualizer call gets both together.
  KernelDirty = true;
  return com::S_OK;
}

// On is reported as -1, not 1, so callers should test for non-zero.
HRESULT TAudioFilter::GetEqualizerOn(int32_t* on) {
  if (!on) return com::E_POINTER;
  std::lock_guard lock(recvLock_);
  *on = EqualizerOn ? -1 : 0;
  return com::S_OK;
}

// The channel settings are atomics and skip the receive lock, so this call does not wait for a
// buffer in progress. Transform loads the mode once per buffer, so a change cannot split one.
uint8_t TAudioFilter::SetChannel(uint8_t mode) { return uint8_t(ChannelMode.exchange(mode)); }

uint8_t TAudioFilter::SetChannelSelect(uint8_t select) { return ChannelSelect.exchange(select != 0) ? 1 : 0; }

HRESULT TAudioFilter::SetEqualizerOn(bool on) {
  std::lock_guard lock(recvLock_);
  EqualizerOn = on;
  return com::S_OK;
}

com::ComPtr<dshow::IBaseFilter> CreateAudioFilter() {
  auto filter = com::Make<TAudioFilter>();
  return com::ComPtr<dshow::IBaseFilter>(static_cast<dshow::IBaseFilter*>(filter.Get()));
}

}  // namespace playback::audio
