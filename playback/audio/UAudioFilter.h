#pragma once
// TAudioFilter: the program's own in-place audio filter between a decoder and
// the audio renderer. On PCM and float audio it plays one channel of a stereo
// stream on both outputs, applies the pre-amp gain and runs the ten-band
// equalizer; other formats pass through untouched. Driven through IAudioFilter.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/dshow/MediaType.h"
#include "platform/dshow/TransInPlace.h"
#include "playback/audio/IAudioFilter.h"
#include "playback/audio/dspAudioFunctions.h"

namespace playback::audio {

inline constexpr com::GUID CLSID_AudioFilter = {0x329DAE72, 0xA476, 0x46AB, {0x83, 0x0A, 0xA0, 0x41, 0xAA, 0x34, 0x3C, 0x28}};

class TAudioFilter final : public dshow::TBCTransInPlaceFilter, public IAudioFilter {
public:
  TAudioFilter();
  ~TAudioFilter() override;

  COM_DECLARE_UNKNOWN(dshow::IBaseFilter)
  com::HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override;

  com::HRESULT CheckInputType(const dshow::MediaType& mt) override;
  com::HRESULT SetMediaType(dshow::PIN_DIRECTION dir, const dshow::MediaType& mt) override;
  com::HRESULT Transform(dshow::IMediaSample* sample) override;

  // IAudioFilter
  uint8_t GetChannel() override;
  bool GetChannelSelectActive() override;
  bool GetFormatUsable() override;
  com::HRESULT SetSampleCallback(TAudioSampleCallback callback) override;
  com::HRESULT GetVolume(uint16_t* volume) override;
  com::HRESULT SetVolume(uint16_t volume) override;
  com::HRESULT GetBands(int8_t* bands) override;
  com::HRESULT SetBands(const int8_t* bands) override;
  com::HRESULT GetEqualizerOn(int32_t* on) override;
  uint8_t SetChannel(uint8_t mode) override;
  uint8_t SetChannelSelect(uint8_t select) override;
  com::HRESULT SetEqualizerOn(bool on) override;

  // The input format analysis, as the input pin's type and a sample's new type run it.
  com::HRESULT AnalyseFormat(const dshow::AM_MEDIA_TYPE* mt);

private:
  com::HRESULT AnalyseFormatLocked(const dshow::AM_MEDIA_TYPE* mt);

  // The receive lock: held for a whole buffer, and by the settings calls so a
  // change never lands inside one. Recursive: the sample callback runs under
  // it and may call back into the filter.
  std::recursive_mutex recvLock_;
  int32_t LastLength = 0;
  int32_t SampleRate = 0;
  int32_t Channels = 0;
  int32_t BitsPerSample = 0;
  int32_t BlockAlign = 0;
  bool IsFloat = false;
  bool EqualizerOn = false;
  std::atomic<bool> FormatUsable{false};
  bool KernelDirty = true;
  uint16_t Volume = 10000;
  TBandGains BandGains = FlatBandGains();
  TAudioSampleCallback SampleCallback = nullptr;
  std::atomic<bool> DualMonoPossible{false};
  std::atomic<bool> ChannelSelect{true};
  std::atomic<int32_t> ChannelMode{0};
  // Usable formats the equalizer cannot take (more channels than its store).
  bool EqualizerFits = false;
  bool warnedLayout_ = false, warnedChannels_ = false;
  TEqualizerState eq_;
};

// A new filter as the graph builder adds it.
com::ComPtr<dshow::IBaseFilter> CreateAudioFilter();

}  // namespace playback::audio
