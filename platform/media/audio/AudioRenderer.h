#pragma once
// The system's audio renderers: "Default DirectSound Device" and "Default
// WaveOut Device", both playing through SDL2 (the two names are kept because
// graphs choose between them), plus one entry of each kind per SDL output
// device in the audio renderer category. The renderer takes PCM and float
// in WAVEFORMATEX and WAVEFORMATEXTENSIBLE, 1 to 8 channels, applies
// volume and balance in software and is the graph's clock: its time is the
// sound the device has played.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/dshow/FilterMapper.h"
#include "platform/dshow/Renderer.h"
#include "platform/dshow/RefClock.h"
#include "platform/dshow/SeekingInterfaces.h"
#include "platform/media/audio/AudioDevice.h"
#include "platform/media/audio/AudioGain.h"

namespace media {

inline constexpr dshow::CLSID CLSID_DSoundRender = {0x79376820, 0x07D0, 0x11CF, {0xA2, 0x4D, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67}};
inline constexpr dshow::CLSID CLSID_AudioRender = {0xE30629D1, 0x27E5, 0x11CE, {0x87, 0x5D, 0x00, 0x60, 0x8C, 0xB7, 0x80, 0x66}};

// The PCM a type carries; nullopt for anything the renderer refuses.
std::optional<TPcmFormat> ReadRenderFormat(const dshow::MediaType& mt);

// What the renderer's clock reads: the device's played frames while it is
// open, the platform clock's ticks while it is not. Shared with the clock,
// which may outlive the renderer.
class TPlayedTime {
public:
  dshow::REFERENCE_TIME Now();
  void Opened(std::shared_ptr<TAudioDevice> device, uint32_t rate);
  void Closed();

private:
  dshow::REFERENCE_TIME NowLocked();
  std::mutex m_;
  std::shared_ptr<TAudioDevice> device_;
  uint32_t rate_ = 0;
  dshow::REFERENCE_TIME base_ = 0;
  uint64_t baseTick_ = 0;
  bool ticking_ = false;  // follows the platform clock
};

class TAudioClock final : public dshow::TBCBaseReferenceClock {
public:
  explicit TAudioClock(std::shared_ptr<TPlayedTime> time);
  ~TAudioClock() override;
  dshow::REFERENCE_TIME GetPrivateTime() override { return time_->Now(); }

private:
  std::shared_ptr<TPlayedTime> time_;
};

class TAudioRenderer final : public dshow::TBCBaseRenderer, public dshow::IBasicAudio {
public:
  // clsid: CLSID_DSoundRender or CLSID_AudioRender.
  TAudioRenderer(const dshow::CLSID& clsid, std::shared_ptr<TAudioDevice> device);
  ~TAudioRenderer() override;
  static dshow::TRegFilter Registration(const dshow::CLSID& clsid);

  COM_DECLARE_UNKNOWN(IBaseFilter)
  dshow::HRESULT NonDelegatingQueryInterface(const dshow::IID& iid, void** out) override;

  dshow::HRESULT Stop() override;
  dshow::HRESULT Pause() override;
  dshow::HRESULT Run(dshow::REFERENCE_TIME start) override;

  dshow::HRESULT CheckMediaType(const dshow::MediaType& mt) override;
  dshow::HRESULT SetMediaType(const dshow::MediaType& mt) override;
  dshow::HRESULT BreakConnect() override;
  dshow::HRESULT DoRenderSample(dshow::IMediaSample* sample) override;
  dshow::REFERENCE_TIME RenderAhead() override;
  // Holds end of stream until the device has played what it holds.
  dshow::HRESULT EndOfStream() override;
  dshow::HRESULT BeginFlush() override;

  // IBasicAudio
  dshow::HRESULT put_Volume(int32_t volume) override;
  dshow::HRESULT get_Volume(int32_t* volume) override;
  dshow::HRESULT put_Balance(int32_t balance) override;
  dshow::HRESULT get_Balance(int32_t* balance) override;

  TAudioDevice* Device() { return device_.get(); }

private:
  bool OpenDevice(const TPcmFormat& format);  // deviceLock_ held
  void CloseDevice();                         // deviceLock_ held
  void WaitUntilPlayed();

  const std::shared_ptr<TAudioDevice> device_;
  const std::shared_ptr<TPlayedTime> time_ = std::make_shared<TPlayedTime>();
  com::ComPtr<TAudioClock> clock_;
  std::mutex deviceLock_;  // after the filter lock: the device and the formats
  std::optional<TPcmFormat> format_;  // the connected stream's
  TPcmFormat deviceFormat_;           // what the device was opened with
  bool deviceOpen_ = false;
  bool openFailed_ = false;
  std::vector<uint8_t> scratch_;
  std::atomic<int32_t> volume_{0}, balance_{0};
};

// The class objects and the category: the two default renderers and the
// per-device entries. Called by RegisterMediaFilters.
void RegisterAudioRenderers();

}  // namespace media
