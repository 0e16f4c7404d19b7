#pragma once
// The private interface of the program's audio filter: dual-mono channel
// choice, pre-amplifier gain and the ten-band equalizer. The players and the
// equalizer dialog find the filter in a graph by its class id.
#include <cstdint>

#include "platform/com/Unknown.h"
#include "platform/dshow/SampleInterfaces.h"

namespace playback::audio {

using TAudioSampleCallback = void (*)(dshow::IMediaSample* sample);

class IAudioFilter : public com::IUnknown {
public:
  virtual uint8_t GetChannel() = 0;  // 0 both channels, 1 left, 2 right
  virtual bool GetChannelSelectActive() = 0;
  virtual bool GetFormatUsable() = 0;
  virtual com::HRESULT SetSampleCallback(TAudioSampleCallback callback) = 0;
  virtual com::HRESULT GetVolume(uint16_t* volume) = 0;
  virtual com::HRESULT SetVolume(uint16_t volume) = 0;
  virtual com::HRESULT GetBands(int8_t* bands) = 0;  // ten values
  virtual com::HRESULT SetBands(const int8_t* bands) = 0;
  virtual com::HRESULT GetEqualizerOn(int32_t* on) = 0;
  virtual uint8_t SetChannel(uint8_t mode) = 0;  // returns the previous mode
  virtual uint8_t SetChannelSelect(uint8_t select) = 0;
  virtual com::HRESULT SetEqualizerOn(bool on) = 0;
};
inline constexpr com::IID IID_IAudioFilter = {0xE830B320, 0x412D, 0x4725, {0x98, 0x52, 0xAC, 0x2E, 0xED, 0x85, 0x6B, 0x65}};

}  // namespace playback::audio
