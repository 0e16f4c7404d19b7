#pragma once
// Sound through SDL2. Without a usable output (no sound card, no server) the
// first open falls back to SDL's "dummy" driver, so graphs still run; that is
// logged once.
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/audio/AudioDevice.h"

namespace media {

class TSdlAudioDevice final : public TAudioDevice {
public:
  // name empty: the default output; else one of SdlOutputDevices().
  explicit TSdlAudioDevice(std::string name = {});
  ~TSdlAudioDevice() override;

  bool Open(const TPcmFormat& format) override;
  void Close() override;
  void SetPaused(bool paused) override;
  void Write(std::span<const uint8_t> frames, dshow::REFERENCE_TIME streamTime) override;
  void Discard() override;
  uint64_t Played() override;
  uint64_t Queued() override;
  uint32_t BufferFrames() override;
  uint16_t DeviceChannels() override;

  // SDL's callback: fills out from the FIFO, silence past its end.
  void Pull(uint8_t* out, size_t bytes);

private:
  const std::string name_;
  std::mutex m_;  // the FIFO and counters, shared with SDL's thread
  std::vector<uint8_t> fifo_;
  size_t head_ = 0;
  uint64_t played_ = 0;
  uint32_t frameBytes_ = 0;
  uint8_t silence_ = 0;
  uint32_t device_ = 0;  // SDL_AudioDeviceID, 0 while closed
  uint32_t bufferFrames_ = 0;
  uint16_t channels_ = 0;
};

// The output devices of the current driver, by SDL's names.
std::vector<std::string> SdlOutputDevices();
// The driver in use ("" before the first use).
std::string SdlAudioDriver();
// Restarts SDL's audio on another driver (tests: "disk"); false while a
// device is open or when the driver does not start.
bool SelectSdlAudioDriver(const std::string& driver);

}  // namespace media
