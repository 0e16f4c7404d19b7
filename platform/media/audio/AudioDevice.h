#pragma once
// The sound output behind the audio renderers: a FIFO of whole frames that a
// device plays in order. While running the device keeps pulling, silence
// when the FIFO is empty, so the frames it has pulled are its clock.
// TSdlAudioDevice plays through SDL2; TCaptureAudioDevice is a stand-in
// that plays at the platform clock's pace and keeps what it played.
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/dshow/DShowTypes.h"

namespace media {

enum class TSampleKind : uint8_t { Int, Float };

// Interleaved PCM as the renderer hands it to a device.
struct TPcmFormat {
  uint32_t SampleRate = 0;
  uint16_t Channels = 0;
  uint16_t Bits = 0;  // 8 (unsigned), 16, 32; float: 32
  TSampleKind Kind = TSampleKind::Int;
  uint32_t ChannelMask = 0;
  uint32_t FrameBytes() const { return uint32_t(Channels) * Bits / 8; }
  bool operator==(const TPcmFormat&) const = default;
};

class TAudioDevice {
public:
  virtual ~TAudioDevice() = default;
  // Opens paused in the format (converted by the device where it must).
  // False when the device cannot be opened.
  virtual bool Open(const TPcmFormat& format) = 0;
  virtual void Close() = 0;
  virtual void SetPaused(bool paused) = 0;
  // Appends whole frames of the open format.
  virtual void Write(std::span<const uint8_t> frames, dshow::REFERENCE_TIME streamTime) = 0;
  // Drops what has not been played yet.
  virtual void Discard() = 0;
  // Frames pulled since Open, silence included.
  virtual uint64_t Played() = 0;
  // Frames written and not pulled yet.
  virtual uint64_t Queued() = 0;
  // The device's own buffer in frames (what it pulls at once).
  virtual uint32_t BufferFrames() { return 0; }
  // The channels the device was opened with (0 while closed).
  virtual uint16_t DeviceChannels() = 0;
};

// One write as the capture device played it.
struct TCapturedBlock {
  uint64_t Frame = 0;                    // device position where it started
  dshow::REFERENCE_TIME HeardAt = 0;     // that position as time since the open
  dshow::REFERENCE_TIME StreamTime = 0;  // the sample time the renderer gave
  uint64_t Ahead = 0;                    // frames still to play, this block's included, when written
  std::vector<uint8_t> Data;
};

class TCaptureAudioDevice final : public TAudioDevice {
public:
  bool Open(const TPcmFormat& format) override;
  void Close() override;
  void SetPaused(bool paused) override;
  void Write(std::span<const uint8_t> frames, dshow::REFERENCE_TIME streamTime) override;
  void Discard() override;
  uint64_t Played() override;
  uint64_t Queued() override;
  uint16_t DeviceChannels() override;

  // A device that refuses to open (error paths).
  void FailOpen(bool fail);
  // A device that stops pulling while running (a hung driver).
  void Stall(bool stall);
  std::vector<TCapturedBlock> Blocks();
  // The frames heard since the open, the silence between blocks included.
  std::vector<uint8_t> Heard();
  TPcmFormat Format();
  int Opens();
  bool IsOpen();
  bool IsPaused();

private:
  uint64_t PlayedLocked();

  std::mutex m_;
  TPcmFormat format_;
  bool open_ = false, paused_ = true, failOpen_ = false, stalled_ = false;
  int opens_ = 0;
  uint64_t playedAtPause_ = 0;
  uint64_t resumedTick_ = 0;
  uint64_t written_ = 0;  // device position where the FIFO ends
  uint64_t discarded_ = 0;
  std::vector<TCapturedBlock> blocks_;
};

}  // namespace media
