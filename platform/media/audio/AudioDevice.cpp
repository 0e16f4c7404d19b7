/*
 * Simulates a sound output against the platform's millisecond tick. Write places blocks at
 * positions in a frame count that PlayedLocked advances from the tick while the device is open,
 * running and not stalled; Discard, Queued and Heard compare the blocks with that same count. One
 * mutex covers the state, and the public methods take it before calling PlayedLocked, which must
 * not lock again. Position and blocks outlast Close until the next successful Open.
 */
#include "platform/media/audio/AudioDevice.h"

#include <algorithm>

#include "platform/rtl/Clock.h"

namespace media {

bool TCaptureAudioDevice::Open(const TPcmFormat& format) {
  std::lock_guard lock(m_);
  if (failOpen_ || format.SampleRate == 0 || format.FrameBytes() == 0) return false;
  format_ = format;
  open_ = true;
  paused_ = true;
  ++opens_;
  playedAtPause_ = written_ = discarded_ = 0;
  blocks_.clear();
  return true;
}

void TCaptureAudioDevice::Close() {
  std::lock_guard lock(m_);
  if (!open_) return;
  // Taken while open_ is still true: once the device is closed, PlayedLocked returns the stored
  // value, and the stretch since the last resume would be lost.
  playedAtPause_ = PlayedLocked();
  paused_ = true;
  open_ = false;
}

void TCaptureAudioDevice::SetPaused(bool paused) {
  std::lock_guard lock(m_);
  if (!open_ || paused == paused_) return;
  if (paused) playedAtPause_ = PlayedLocked();
  else resumedTick_ = rtl::Clock().TickCount64();
  paused_ = paused;
}

uint64_t TCaptureAudioDevice::PlayedLocked() {
  if (!open_ || paused_ || stalled_) return playedAtPause_;
  const uint64_t ms = rtl::Clock().TickCount64() - resumedTick_;
  // At 48000 Hz, 20 ms after a resume add 20 * 48000 / 1000 = 960 frames; part frames are rounded
  // down.
  return playedAtPause_ + ms * format_.SampleRate / 1000;
}

void TCaptureAudioDevice::Write(std::span<const uint8_t> frames, dshow::REFERENCE_TIME streamTime) {
  std::lock_guard lock(m_);
  const uint32_t frameBytes = format_.FrameBytes();
  if (!open_ || frameBytes == 0 || frames.size() < frameBytes) return;
  const size_t n = frames.size() / frameBytes;
  TCapturedBlock b;
  // Behind the device: it played silence up to now.
  const uint64_t played = PlayedLocked();
  // With 480 frames written but 1000 played, the block lands at 1000 and the 520 frames between
  // stay silent. Otherwise it joins the end of the FIFO.
  b.Frame = std::max(written_, played);
  b.HeardAt = dshow::REFERENCE_TIME(b.Frame * 10'000'000 / format_.SampleRate);
  b.StreamTime = streamTime;
  b.Data.assign(frames.begin(), frames.begin() + long(n * frameBytes));
  written_ = b.Frame + n;
  b.Ahead = written_ - played;
  blocks_.push_back(std::move(b));
}

void TCaptureAudioDevice::Discard() {
  std::lock_guard lock(m_);
  const uint64_t played = PlayedLocked();
  const uint32_t frameBytes = format_.FrameBytes();
  while (!blocks_.empty()) {
    TCapturedBlock& b = blocks_.back();
    if (b.Frame >= played) {
      blocks_.pop_back();
      continue;
    }
    // A block at 1000 holding 480 frames, with 1200 played, keeps its first 200.
    const uint64_t keep = played - b.Frame;
    if (b.Data.size() > keep * frameBytes) b.Data.resize(size_t(keep * frameBytes));
    break;
  }
  written_ = std::min(written_, played);
}

uint64_t TCaptureAudioDevice::Played() {
  std::lock_guard lock(m_);
  return PlayedLocked();
}

uint64_t TCaptureAudioDevice::Queued() {
  std::lock_guard lock(m_);
  const uint64_t played = PlayedLocked();
  return written_ > played ? written_ - played : 0;
}

uint16_t TCaptureAudioDevice::DeviceChannels() {
  std::lock_guard lock(m_);
  return open_ ? format_.Channels : 0;
}

void TCaptureAudioDevice::FailOpen(bool fail) {
  std::lock_guard lock(m_);
  failOpen_ = fail;
}

void TCaptureAudioDevice::Stall(bool stall) {
  std::lock_guard lock(m_);
  if (stall == stalled_) return;
  // Freezing the count here and restarting the tick on release keeps stalled time out of the
  // position, as SetPaused does for pauses.
  if (stall) playedAtPause_ = PlayedLocked();
  else resumedTick_ = rtl::Clock().TickCount64();
  stalled_ = stall;
}

std::vector<TCapturedBlock> TCaptureAudioDevice::Blocks() {
  std::lock_guard lock(m_);
  return blocks_;
}

std::vector<uint8_t> TCaptureAudioDevice::Heard() {
  std::lock_guard lock(m_);
  const uint32_t frameBytes = format_.FrameBytes();
  const uint64_t played = PlayedLocked();
  const uint8_t silence = format_.Kind == TSampleKind::Int && format_.Bits == 8 ? 0x80 : 0;
  std::vector<uint8_t> out(size_t(played * frameBytes), silence);
  for (const TCapturedBlock& b : blocks_) {
    const size_t at = size_t(b.Frame * frameBytes);
    // Write places no block before the end of the previous one, so the blocks after this one start
    // past the end too.
    if (at >= out.size()) break;
    const size_t n = std::min(b.Data.size(), out.size() - at);
    std::copy_n(b.Data.begin(), n, out.begin() + long(at));
  }
  return out;
}

TPcmFormat TCaptureAudioDevice::Format() {
  std::lock_guard lock(m_);
  return format_;
}

int TCaptureAudioDevice::Opens() {
  std::lock_guard lock(m_);
  return opens_;
}

bool TCaptureAudioDevice::IsOpen() {
  std::lock_guard lock(m_);
  return open_;
}

bool TCaptureAudioDevice::IsPaused() {
  std::lock_guard lock(m_);
  return paused_;
}

}  // namespace media
