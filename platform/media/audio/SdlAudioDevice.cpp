/*
 * Plays PCM through one SDL output: Write appends to a byte FIFO, and SDL's audio thread drains it
 * through SdlCallback and Pull. The lock in SdlAudio() guards the process-wide driver and the
 * count of open devices, while each device's m_ guards its FIFO and played count. Close waits for
 * the callback with the process lock held, and the callback takes m_, so the process lock must not
 * be taken under m_. SDL opens a device paused, so nothing is pulled until SetPaused(false).
 */
#include "platform/media/audio/SdlAudioDevice.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "platform/media/MediaLog.h"

namespace media {

namespace {

// SDL's audio subsystem is process-wide: one driver, started on first use.
struct TSdlAudio {
  std::mutex m;
  bool started = false;
  bool fallbackLogged = false;
  // SDL_AudioQuit closes whatever is open, so the driver is switched only while this is zero.
  int openDevices = 0;
};

TSdlAudio& SdlAudio() {
  static TSdlAudio a;
  return a;
}

bool IsDummyAudioDriver() {
  const char* d = SDL_GetCurrentAudioDriver();
  return d && std::strcmp(d, "dummy") == 0;
}

void LogAudioFallback(TSdlAudio& a, const std::string& why) {
  if (a.fallbackLogged) return;
  a.fallbackLogged = true;
  MediaLog("audio: no usable sound output (" + why + "); playing to SDL's dummy driver");
}

// a.m held.
bool StartSdlAudio(TSdlAudio& a) {
  if (a.started) return true;
  if (SDL_AudioInit(nullptr) == 0) return a.started = true;
  LogAudioFallback(a, SDL_GetError());
  // A failed start leaves started false, so the next caller tries again.
  return a.started = SDL_AudioInit("dummy") == 0;
}

// A negative length becomes 0 here; cast directly to size_t it would turn into a huge one.
void SdlCallback(void* user, Uint8* out, int bytes) {
  static_cast<TSdlAudioDevice*>(user)->Pull(out, size_t(std::max(bytes, 0)));
}

SDL_AudioFormat SdlFormatOf(const TPcmFormat& f) {
  if (f.Kind == TSampleKind::Float) return AUDIO_F32SYS;
  switch (f.Bits) {
    case 8: return AUDIO_U8;
    case 16: return AUDIO_S16SYS;
    default: return AUDIO_S32SYS;
  }
}

// About 20 ms, a power of two as some drivers want.
Uint16 BufferSamplesFor(uint32_t rate) {
  // At 48000 Hz, 256 and 512 fall short of a fiftieth of a second, so the result is 1024 frames
  // (21.3 ms). At 8000 Hz the starting 256 is already enough.
  Uint16 n = 256;
  while (n < 4096 && uint64_t(n) * 50 < rate) n = Uint16(n * 2);
  return n;
}

}  // namespace

TSdlAudioDevice::TSdlAudioDevice(std::string name) : name_(std::move(name)) {}

TSdlAudioDevice::~TSdlAudioDevice() { Close(); }

bool TSdlAudioDevice::Open(const TPcmFormat& format) {
  // Once the old device is closed no callback can read the FIFO while its frame size changes
  // below.
  Close();
  if (format.SampleRate == 0 || format.FrameBytes() == 0) return false;
  SDL_AudioSpec want{}, have{};
  want.freq = int(format.SampleRate);
  want.format = SdlFormatOf(format);
  want.channels = Uint8(format.Channels);
  want.samples = BufferSamplesFor(format.SampleRate);
  want.callback = SdlCallback;
  want.userdata = this;
  {
    std::lock_guard lock(m_);
    fifo_.clear();
    head_ = 0;
    played_ = 0;
    frameBytes_ = format.FrameBytes();
    // Unsigned 8-bit samples rest at 0x80, the other formats at zero.
    silence_ = format.Kind == TSampleKind::Int && format.Bits == 8 ? 0x80 : 0;
  }
  TSdlAudio& a = SdlAudio();
  std::lock_guard lock(a.m);
  if (!StartSdlAudio(a)) {
    MediaLog(std::string("audio: SDL audio does not start: ") + SDL_GetError());
    return false;
  }
  // No changes allowed: SDL converts what the device cannot take.
  SDL_AudioDeviceID id = SDL_OpenAudioDevice(name_.empty() ? nullptr : name_.c_str(), 0, &want, &have, 0);
  // Falling back restarts the whole driver, so it is left out while another device is open. The
  // dummy driver then opens its default output, as name_ belongs to the old driver.
  if (id == 0 && !IsDummyAudioDriver() && a.openDevices == 0) {
    LogAudioFallback(a, SDL_GetError());
    SDL_AudioQuit();
    a.started = SDL_AudioInit("dummy") == 0;
    if (a.started) id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  }
  if (id == 0) {
    MediaLog(std::string("audio: cannot open \"") + (name_.empty() ? "default" : name_) + "\": " + SDL_GetError());
    return false;
  }
  ++a.openDevices;
  device_ = id;
  bufferFrames_ = have.samples;
  channels_ = format.Channels;
  return true;
}

// Leaves the FIFO and played_ as they are; the next Open resets them.
void TSdlAudioDevice::Close() {
  if (device_ == 0) return;
  TSdlAudio& a = SdlAudio();
  std::lock_guard lock(a.m);
  // Waits for SDL's thread to leave the callback.
  SDL_CloseAudioDevice(device_);
  device_ = 0;
  channels_ = 0;
  --a.openDevices;
}

void TSdlAudioDevice::SetPaused(bool paused) {
  if (device_ != 0) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

void TSdlAudioDevice::Write(std::span<const uint8_t> frames, dshow::REFERENCE_TIME) {
  std::lock_guard lock(m_);
  if (frameBytes_ == 0) return;
  const size_t n = frames.size() / frameBytes_ * frameBytes_;
  // Played bytes are dropped once they make up at least half the FIFO, so an erase never moves
  // more bytes than it removes.
  if (head_ > 0 && head_ >= fifo_.size() / 2) {
    fifo_.erase(fifo_.begin(), fifo_.begin() + long(head_));
    head_ = 0;
  }
  fifo_.insert(fifo_.end(), frames.begin(), frames.begin() + long(n));
}

void TSdlAudioDevice::Discard() {
  std::lock_guard lock(m_);
  fifo_.clear();
  head_ = 0;
}

void TSdlAudioDevice::Pull(uint8_t* out, size_t bytes) {
  std::lock_guard lock(m_);
  const size_t n = std::min(bytes, fifo_.size() - head_);
  if (n > 0) std::memcpy(out, fifo_.data() + head_, n);
  std::memset(out + n, silence_, bytes - n);
  head_ += n;
  // Padding counts as played, so the count keeps advancing when the FIFO runs dry: a 4096-byte
  // request with 1000 bytes left adds 1024 four-byte frames.
  if (frameBytes_) played_ += bytes / frameBytes_;
}

uint64_t TSdlAudioDevice::Played() {
  std::lock_guard lock(m_);
  return played_;
}

uint64_t TSdlAudioDevice::Queued() {
  std::lock_guard lock(m_);
  return frameBytes_ ? (fifo_.size() - head_) / frameBytes_ : 0;
}

uint32_t TSdlAudioDevice::BufferFrames() { return bufferFrames_; }

uint16_t TSdlAudioDevice::DeviceChannels() { return channels_; }

std::vector<std::string> SdlOutputDevices() {
  TSdlAudio& a = SdlAudio();
  std::lock_guard lock(a.m);
  std::vector<std::string> names;
  if (!StartSdlAudio(a)) return names;
  // SDL returns -1 when it cannot list the devices; the loop then does not run.
  const int count = SDL_GetNumAudioDevices(0);
  for (int i = 0; i < count; ++i)
    if (const char* name = SDL_GetAudioDeviceName(i, 0)) names.emplace_back(name);
  return names;
}

std::string SdlAudioDriver() {
  TSdlAudio& a = SdlAudio();
  std::lock_guard lock(a.m);
  const char* d = a.started ? SDL_GetCurrentAudioDriver() : nullptr;
  return d ? d : "";
}

bool SelectSdlAudioDriver(const std::string& driver) {
  TSdlAudio& a = SdlAudio();
  std::lock_guard lock(a.m);
  if (a.openDevices > 0) return false;
  if (a.started) SDL_AudioQuit();
  // If the driver does not start, started stays false and the next use starts SDL's default
  // choice.
  a.started = SDL_AudioInit(driver.c_str()) == 0;
  return a.started;
}

}  // namespace media
