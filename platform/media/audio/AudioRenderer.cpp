/*
 * Plays audio samples through a TAudioDevice and offers a reference clock driven by the frames
 * that device has pulled. Pause opens the device, Run starts it and Stop closes it; DoRenderSample
 * converts and scales a sample in scratch_ and writes it to the FIFO, while EndOfStream and a
 * format change first wait for the FIFO to play out. TPlayedTime carries the clock across opens
 * and closes, using the tick count in between. deviceLock_ guards the device and format; where
 * FilterLock is also needed, it is taken first.
 */
#include "platform/media/audio/AudioRenderer.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/com/ClassFactory.h"
#include "platform/com/SysDevEnum.h"
#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/media/AudioFormat.h"
#include "platform/media/MediaLog.h"
#include "platform/media/audio/SdlAudioDevice.h"
#include "platform/rtl/Clock.h"

namespace media {

namespace {

constexpr uint32_t kMaxAudioRate = 768000;
// Queued ahead of its time, so the device never waits for the next block;
// with a block of up to 40 ms that holds at most 100 ms.
constexpr dshow::REFERENCE_TIME kRenderAhead = 60 * dshow::MILLISECONDS;
constexpr uint32_t kPlayedPollMs = 5;
constexpr uint64_t kStalledMs = 2000;

const char* DefaultRendererName(const dshow::CLSID& clsid) {
  return clsid == CLSID_AudioRender ? "Default WaveOut Device" : "Default DirectSound Device";
}

// 24-bit samples go to the device as 32-bit, which SDL takes.
TPcmFormat AudioDeviceFormatOf(TPcmFormat f) {
  if (f.Kind == TSampleKind::Int && f.Bits == 24) f.Bits = 32;
  return f;
}

com::HRESULT CreateAudioRenderer(const dshow::CLSID& clsid, const std::string& device, const com::IID& iid, void** out) {
  return com::Make<TAudioRenderer>(clsid, std::make_shared<TSdlAudioDevice>(device))->QueryInterface(iid, out);
}

std::vector<com::TDeviceInfo> OutputDeviceEntries() {
  std::vector<com::TDeviceInfo> devices;
  const std::string category = com::GUIDToString(dshow::CLSID_AudioRendererCategory);
  for (const std::string& name : SdlOutputDevices()) {
    for (const dshow::CLSID& clsid : {CLSID_DSoundRender, CLSID_AudioRender}) {
      const bool dsound = clsid == CLSID_DSoundRender;
      std::string friendly = dsound ? "DirectSound: " + name : name;
      com::TDeviceInfo info = com::TDeviceInfo::Make(
          friendly, "", clsid, [clsid, name](const com::IID& iid, void** out) { return CreateAudioRenderer(clsid, name, iid, out); });
      info.DisplayName = "@device:cm:" + category + "\\" + (dsound ? "DSound: " : "WaveOut: ") + name;
      devices.push_back(std::move(info));
    }
  }
  return devices;
}

}  // namespace

// CheckMediaType, SetMediaType and format changes in mid-stream go through here, so they accept
// the same set of types, and an unplayable one is refused before the device is touched.
std::optional<TPcmFormat> ReadRenderFormat(const dshow::MediaType& mt) {
  using namespace dshow;
  if (mt.majortype != MEDIATYPE_Audio || mt.formattype != FORMAT_WaveFormatEx) return std::nullopt;
  if (mt.subtype != MEDIASUBTYPE_PCM && mt.subtype != MEDIASUBTYPE_IEEE_FLOAT) return std::nullopt;
  const auto wfx = ReadWaveFormatEx(mt.Format());
  if (!wfx) return std::nullopt;
  TPcmFormat f;
  uint16_t tag = wfx->FormatTag;
  f.ChannelMask = DefaultChannelMask(wfx->Channels);
  if (tag == WAVE_FORMAT_EXTENSIBLE) {
    const auto ext = ReadWaveFormatExtensible(mt.Format());
    if (!ext) return std::nullopt;
    // The extensible tag is replaced by the plain one it wraps, so one set of width checks below
    // serves both forms.
    if (ext->SubFormat == MEDIASUBTYPE_PCM) tag = WAVE_FORMAT_PCM;
    else if (ext->SubFormat == MEDIASUBTYPE_IEEE_FLOAT) tag = WAVE_FORMAT_IEEE_FLOAT;
    else return std::nullopt;
    if (ext->ChannelMask != 0) f.ChannelMask = ext->ChannelMask;
  }
  f.SampleRate = wfx->SamplesPerSec;
  f.Channels = wfx->Channels;
  f.Bits = wfx->BitsPerSample;
  if (tag == WAVE_FORMAT_PCM) {
    f.Kind = TSampleKind::Int;
    if (f.Bits != 8 && f.Bits != 16 && f.Bits != 24 && f.Bits != 32) return std::nullopt;
  } else if (tag == WAVE_FORMAT_IEEE_FLOAT) {
    f.Kind = TSampleKind::Float;
    if (f.Bits != 32) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (f.Channels < 1 || f.Channels > kMaxAudioChannels) return std::nullopt;
  if (f.SampleRate == 0 || f.SampleRate > kMaxAudioRate) return std::nullopt;
  // Samples must be tightly packed, since DoRenderSample steps by FrameBytes: 24-bit stereo needs
  // 2 * 24 / 8 = 6 bytes per frame, and a BlockAlign of 8 is refused.
  if (wfx->BlockAlign != f.FrameBytes()) return std::nullopt;
  return f;
}

// --- the clock

dshow::REFERENCE_TIME TPlayedTime::NowLocked() {
  // With a device, time follows its frame count: 24000 frames at 48000 Hz add 5,000,000 units of
  // 100 ns, half a second.
  if (device_ && rate_) return base_ + dshow::REFERENCE_TIME(device_->Played() * 10'000'000 / rate_);
  if (!ticking_) {
    ticking_ = true;
    baseTick_ = rtl::Clock().TickCount64();
  }
  return base_ + dshow::REFERENCE_TIME(rtl::Clock().TickCount64() - baseTick_) * dshow::MILLISECONDS;
}

dshow::REFERENCE_TIME TPlayedTime::Now() {
  std::lock_guard lock(m_);
  return NowLocked();
}

void TPlayedTime::Opened(std::shared_ptr<TAudioDevice> device, uint32_t rate) {
  std::lock_guard lock(m_);
  // Read before device_ changes, so the clock goes on from the value it last showed. The new
  // device counts from its Open, and base_ supplies the time before that.
  base_ = NowLocked();
  device_ = std::move(device);
  rate_ = rate;
}

void TPlayedTime::Closed() {
  std::lock_guard lock(m_);
  if (!device_) return;
  // The device's last position becomes the new base and ticks continue from there, so closing the
  // device does not throw the clock back.
  base_ = NowLocked();
  device_.reset();
  rate_ = 0;
  ticking_ = true;
  baseTick_ = rtl::Clock().TickCount64();
}

TAudioClock::TAudioClock(std::shared_ptr<TPlayedTime> time) : TBCBaseReferenceClock("Audio clock"), time_(std::move(time)) {
  StartAdviseThread();
}

// The thread is ended here while time_ still exists; members are destroyed after this body.
TAudioClock::~TAudioClock() { StopAdviseThread(); }

// --- the renderer

TAudioRenderer::TAudioRenderer(const dshow::CLSID& clsid, std::shared_ptr<TAudioDevice> device)
    : TBCBaseRenderer(DefaultRendererName(clsid), clsid, u"Audio Input pin (rendered)"), device_(std::move(device)),
      clock_(com::Make<TAudioClock>(time_)) {}

TAudioRenderer::~TAudioRenderer() {
  std::lock_guard lock(deviceLock_);
  CloseDevice();
}

dshow::TRegFilter TAudioRenderer::Registration(const dshow::CLSID& clsid) {
  dshow::TRegFilter f;
  f.Clsid = clsid;
  f.Name = DefaultRendererName(clsid);
  f.Merit = clsid == CLSID_DSoundRender ? dshow::MERIT_PREFERRED : dshow::MERIT_NORMAL;
  f.Category = dshow::CLSID_AudioRendererCategory;
  dshow::TRegFilterPin in;
  in.Direction = dshow::PINDIR_INPUT;
  in.Rendered = true;
  in.Types = {{dshow::MEDIATYPE_Audio, dshow::MEDIASUBTYPE_PCM}, {dshow::MEDIATYPE_Audio, dshow::MEDIASUBTYPE_IEEE_FLOAT}};
  f.Pins = {in};
  return f;
}

dshow::HRESULT TAudioRenderer::NonDelegatingQueryInterface(const dshow::IID& iid, void** out) {
  if (iid == dshow::IID_IBasicAudio) return com::GetInterface(static_cast<dshow::IBasicAudio*>(this), out);
  if (iid == dshow::IID_IReferenceClock) return clock_->QueryInterface(iid, out);
  return TBCBaseRenderer::NonDelegatingQueryInterface(iid, out);
}

bool TAudioRenderer::OpenDevice(const TPcmFormat& format) {
  // The caller holds deviceLock_. Closing first also detaches the device from time_; otherwise
  // Opened would read a count that Open had just restarted, and the clock would fall back.
  CloseDevice();
  deviceFormat_ = AudioDeviceFormatOf(format);
  deviceOpen_ = device_->Open(deviceFormat_);
  openFailed_ = !deviceOpen_;
  if (deviceOpen_) time_->Opened(device_, deviceFormat_.SampleRate);
  return deviceOpen_;
}

void TAudioRenderer::CloseDevice() {
  if (!deviceOpen_) return;
  time_->Closed();
  device_->Close();
  deviceOpen_ = false;
}

dshow::HRESULT TAudioRenderer::Pause() {
  std::lock_guard filter(FilterLock());
  bool failed = false;
  {
    std::lock_guard lock(deviceLock_);
    // Leaving the stopped state opens the device, and Open leaves it paused, so samples can queue
    // before Run. This precedes the base Pause so that the device is there when samples arrive.
    if (State() == dshow::State_Stopped && format_) failed = !OpenDevice(*format_);
    else if (deviceOpen_) device_->SetPaused(true);
  }
  // Sent after deviceLock_ is released. The pause still goes ahead; samples then fail with E_FAIL
  // through openFailed_.
  if (failed) NotifyEvent(dshow::EC_ERRORABORT, com::E_FAIL, 0);
  return TBCBaseRenderer::Pause();
}

dshow::HRESULT TAudioRenderer::Run(dshow::REFERENCE_TIME start) {
  std::lock_guard filter(FilterLock());
  const dshow::HRESULT hr = TBCBaseRenderer::Run(start);
  if (com::FAILED(hr)) return hr;
  std::lock_guard lock(deviceLock_);
  if (deviceOpen_) device_->SetPaused(false);
  return hr;
}

dshow::HRESULT TAudioRenderer::Stop() {
  std::lock_guard filter(FilterLock());
  const dshow::HRESULT hr = TBCBaseRenderer::Stop();
  std::lock_guard lock(deviceLock_);
  CloseDevice();
  openFailed_ = false;
  return hr;
}

dshow::HRESULT TAudioRenderer::CheckMediaType(const dshow::MediaType& mt) {
  return ReadRenderFormat(mt) ? com::S_OK : com::VFW_E_TYPE_NOT_ACCEPTED;
}

dshow::HRESULT TAudioRenderer::SetMediaType(const dshow::MediaType& mt) {
  std::lock_guard lock(deviceLock_);
  format_ = ReadRenderFormat(mt);
  return format_ ? com::S_OK : com::VFW_E_TYPE_NOT_ACCEPTED;
}

dshow::HRESULT TAudioRenderer::BreakConnect() {
  std::lock_guard lock(deviceLock_);
  CloseDevice();
  format_.reset();
  return com::S_OK;
}

dshow::REFERENCE_TIME TAudioRenderer::RenderAhead() { return kRenderAhead; }

void TAudioRenderer::WaitUntilPlayed() {
  // What the device still holds in its own buffer once the FIFO is empty.
  uint64_t until = 0;
  uint64_t lastPlayed = 0, lastMoved = rtl::Clock().TickCount64();
  // The lock is dropped for each sleep so that Stop, Pause and BeginFlush can get in, and the
  // state is read anew on each pass to notice them.
  for (;;) {
    if (State() == dshow::State_Stopped || InputPin()->IsFlushing()) return;
    {
      std::lock_guard lock(deviceLock_);
      if (!deviceOpen_) return;
      const uint64_t played = device_->Played();
      if (device_->Queued() == 0) {
        // With 48000 played and a buffer of 1024, until is 49025 and the wait ends at 49024
        // played. The extra 1 keeps until from being 0, which means not set yet; with no buffer
        // the wait ends at once.
        if (until == 0) until = played + device_->BufferFrames() + 1;
        if (played + 1 >= until) return;
      }
      // A running device that stopped pulling would hold the stream forever.
      const uint64_t now = rtl::Clock().TickCount64();
      // Time spent paused does not count as a stall: lastMoved is pushed forward unless the filter
      // is running.
      if (played != lastPlayed || State() != dshow::State_Running) {
        lastPlayed = played;
        lastMoved = now;
      } else if (now - lastMoved > kStalledMs) {
        MediaLog("audio: the device stopped playing; ending the stream");
        return;
      }
    }
    rtl::Clock().Sleep(kPlayedPollMs);
  }
}

dshow::HRESULT TAudioRenderer::DoRenderSample(dshow::IMediaSample* sample) {
  dshow::AM_MEDIA_TYPE* changed = nullptr;
  if (sample->GetMediaType(&changed) == com::S_OK && changed) {
    const dshow::MediaType mt(*changed);
    dshow::DeleteMediaType(changed);
    const auto format = ReadRenderFormat(mt);
    if (!format) return com::VFW_E_TYPE_NOT_ACCEPTED;
    bool same;
    {
      std::lock_guard lock(deviceLock_);
      same = deviceOpen_ && format_ == format;
    }
    if (!same) {
      // The old format plays out before the device changes.
      WaitUntilPlayed();
      std::lock_guard lock(deviceLock_);
      format_ = format;
      // Stop may have run while the lock was free during the wait; opening now would leave a
      // device open on a stopped filter.
      if (State() == dshow::State_Stopped) return com::VFW_E_WRONG_STATE;
      if (!OpenDevice(*format_)) {
        NotifyEvent(dshow::EC_ERRORABORT, com::E_FAIL, 0);
        return com::E_FAIL;
      }
      // Open leaves the device paused, and a filter that is already running gets no new Run to
      // start it.
      if (State() == dshow::State_Running) device_->SetPaused(false);
    }
  }
  std::lock_guard lock(deviceLock_);
  if (!deviceOpen_ || !format_) return openFailed_ ? com::E_FAIL : com::VFW_E_WRONG_STATE;
  uint8_t* data = nullptr;
  if (com::FAILED(sample->GetPointer(&data)) || !data) return com::S_OK;
  const uint32_t inFrame = format_->FrameBytes();
  // A short or odd-sized sample plays the whole frames it holds.
  const size_t frames = size_t(std::max(sample->GetActualDataLength(), int32_t(0))) / inFrame;
  if (frames == 0) return com::S_OK;
  const size_t samples = frames * format_->Channels;
  if (format_->Kind == TSampleKind::Int && format_->Bits == 24) {
    scratch_.resize(samples * 4);
    for (size_t i = 0; i < samples; ++i) {
      // The three little-endian bytes go to the top of the 32-bit value, which keeps sign and
      // scale: 00 00 80, the lowest 24-bit sample, becomes 0x80000000, the lowest 32-bit one.
      const uint32_t v = uint32_t(data[3 * i]) << 8 | uint32_t(data[3 * i + 1]) << 16 | uint32_t(data[3 * i + 2]) << 24;
      std::memcpy(scratch_.data() + 4 * i, &v, 4);
    }
  } else {
    scratch_.assign(data, data + frames * inFrame);
  }
  // Gains are worked out per sample, so a new volume is heard once the frames already queued have
  // played.
  ApplyGains(scratch_, deviceFormat_,
             ChannelGains(volume_.load(), balance_.load(), deviceFormat_.Channels, deviceFormat_.ChannelMask));
  dshow::REFERENCE_TIME start = 0, stop = 0;
  // -1 marks a sample without a time stamp.
  if (com::FAILED(sample->GetTime(&start, &stop))) start = -1;
  device_->Write(scratch_, start);
  return com::S_OK;
}

dshow::HRESULT TAudioRenderer::EndOfStream() {
  // The end is passed on after the queued frames have played, or after the wait has given up.
  WaitUntilPlayed();
  return TBCBaseRenderer::EndOfStream();
}

dshow::HRESULT TAudioRenderer::BeginFlush() {
  // The base goes first so that WaitUntilPlayed can see the flush and leave; discarding afterwards
  // also drops a sample written in the meantime.
  const dshow::HRESULT hr = TBCBaseRenderer::BeginFlush();
  std::lock_guard lock(deviceLock_);
  if (deviceOpen_) device_->Discard();
  return hr;
}

dshow::HRESULT TAudioRenderer::put_Volume(int32_t volume) {
  if (volume < -10000 || volume > 0) return com::E_INVALIDARG;
  // Stored without deviceLock_, so the call does not wait for a sample being written;
  // DoRenderSample picks the value up with the next one.
  volume_ = volume;
  return com::S_OK;
}

dshow::HRESULT TAudioRenderer::get_Volume(int32_t* volume) {
  if (!volume) return com::E_POINTER;
  *volume = volume_;
  return com::S_OK;
}

dshow::HRESULT TAudioRenderer::put_Balance(int32_t balance) {
  if (balance < -10000 || balance > 10000) return com::E_INVALIDARG;
  balance_ = balance;
  return com::S_OK;
}

dshow::HRESULT TAudioRenderer::get_Balance(int32_t* balance) {
  if (!balance) return com::E_POINTER;
  *balance = balance_;
  return com::S_OK;
}

void RegisterAudioRenderers() {
  for (const dshow::CLSID& clsid : {CLSID_DSoundRender, CLSID_AudioRender}) {
    com::RegisterClassObject(clsid, [clsid](com::IUnknown* outer, const com::IID& iid, void** out) -> com::HRESULT {
      // CreateAudioRenderer has no way to pass an outer object on, so aggregation is refused.
      if (outer) return com::CLASS_E_NOAGGREGATION;
      return CreateAudioRenderer(clsid, {}, iid, out);
    }).Keep();
    dshow::RegisterFilter(TAudioRenderer::Registration(clsid)).Keep();
  }
  com::RegisterDeviceProvider(dshow::CLSID_AudioRendererCategory, OutputDeviceEntries).Keep();
}

}  // namespace media
