#pragma once
// The demultiplexer's stream assemblers: TStreamData (the "Data" pin's plain
// packet stream) and TPESData with its video and audio forms, which gather the
// PES of one elementary stream into pooled buffers, detect the stream's format
// and queue the buffers for their pin. Everything runs on the feeder thread
// under the demultiplexer lock.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/rtl/Sync.h"
#include "streamengine/demux/BufferQueue.h"
#include "streamengine/demux/DemuxHost.h"
#include "streamengine/demux/DemuxTimeBase.h"
#include "streamengine/headers/FormatInfo.h"
#include "streamengine/headers/HeaderSearch.h"
#include "streamengine/demux/PESPool.h"
#include "streamengine/source/SourceEvents.h"

namespace streamengine {

// Demultiplexer states.
enum TDemuxState : uint8_t { dsStopped = 0, dsDetecting = 1, dsPaused = 2, dsRunning = 3 };
// Input modes.
enum TDemuxInput : uint8_t { diTransport = 0, diProgram = 1, diAudioES = 2 };
// Video and audio kinds of the stream selection (TFormatInfo.Kind codes).
enum : uint8_t {
  kindOtherVideo = 5,
  kindNoAudio = 6,
  kindMpeg2 = 10,
  kindH264 = 11,
  kindMpegAudio = 13,
  kindAc3 = 14,
  kindAac = 15,
  kindMp3 = 17,
};
// AAC framing.
enum : uint8_t { aacUnknown = 0, aacAdts = 1, aacLatm = 2 };

// What the assemblers share with the demultiplexer that owns them.
struct TDemuxContext {
  TDemuxContext(IDemuxHost& h, TAllocator& p, TTimeBase& t, TSourceEvents& e)
      : host(h), pool(p), timeBase(t), events(e) {}
  IDemuxHost& host;
  TAllocator& pool;
  TTimeBase& timeBase;
  TSourceEvents& events;
  // Read without the demultiplexer lock by the feeder's waits and the pins.
  std::atomic<uint8_t> state = dsStopped;
  uint8_t input = diTransport;
  uint8_t videoKind = 0;
  uint8_t audioKind = 0;
  uint8_t aacFraming = aacUnknown;
  bool fileMode = false;
  bool h264Aspect = false;
  bool mpeg2InDepth = false;
  bool substreamConfigured = false;  // program stream: private stream 1 carries a 4-byte substream header
  uint32_t tvRadioMs = 0;
  uint32_t fileMs = 0;
  uint32_t continuityErrors = 0;
  TFormatInfo esFormat;  // found by the elementary-stream framer
};

class TStreamData {
public:
  explicit TStreamData(TDemuxContext& demux) : demux_(demux) {}
  TStreamData(const TStreamData&) = delete;
  TStreamData& operator=(const TStreamData&) = delete;
  virtual ~TStreamData() = default;

  // The current buffer goes back to the pool and the queue is emptied.
  virtual void Reset();
  // A whole transport packet for the "Data" pin; buffers are queued when
  // another packet would not fit.
  void AddPacket(std::span<const uint8_t> packet);
  TBufferQueue& Queue() { return queue_; }
  const TPESBuffer* Current() const { return current_.get(); }

protected:
  void ReturnCurrent();

  TDemuxContext& demux_;
  TBufferQueue queue_;
  TPESBufferPtr current_;
};

class TPESData : public TStreamData {
public:
  static constexpr int32_t kOpen = 2147483647;  // PES bytes left of a PES without length
  enum TEnable : uint8_t { enOn = 0, enSwitchingOn = 1, enOff = 2, enSwitchingOff = 3 };

  TPESData(TDemuxContext& demux, int32_t pin);

  // One 188-byte transport packet of the stream; false only when scrambled.
  bool AddPacket(std::span<const uint8_t> packet);
  // PES bytes; start marks the first byte of a PES header.
  void AddPayload(const uint8_t* data, size_t length, bool start);
  // One elementary-stream frame as a PES of its own.
  void AddFrame(const uint8_t* frame, size_t length, int64_t pts);
  void CopyPayload(const uint8_t* data, size_t length, int64_t pts, bool sync);
  void Deliver();
  // End of input: the current buffer, then an end-of-stream marker.
  void Flush();
  void SetEnabled(bool on);
  void Reset() override;

  void SetPriorityOnly(bool on) { priorityOnly_ = on; }
  void SetHeaderSkip(uint8_t skip) { headerSkip_ = skip; }
  void SetCallback(TSampleCallback callback) { callback_ = callback; }
  // Keep the raw header bytes when detecting (WaitForFormats).
  void SetFormatFlags(uint8_t flags) { format_.Flags = flags; }
  void PresetFormat(const TFormatInfo& info) { format_ = info; }

  const TFormatInfo& Format() const { return format_; }
  bool FormatDetected() const { return detected_; }
  bool NewFormat() const { return newFormat_; }
  bool Started() const { return started_; }
  bool PayloadSeen() const { return payloadSeen_; }
  uint8_t EnableState() const { return enable_; }

protected:
  virtual bool ReadyToDeliver(TPESBuffer& buffer) = 0;
  virtual bool CheckBuffer() = 0;
  // Writes a detected format into the pin's media type and posts the change.
  void TakeFormat(const TFormatInfo& candidate, uint32_t changes, uint32_t message);

  const int32_t pin_;
  bool priorityOnly_ = false;
  uint8_t headerSkip_ = 0;
  std::array<uint8_t, 14> header_{};
  uint32_t headerBytes_ = 0;
  bool firstBuffer_ = true;
  bool started_ = false;
  bool detected_ = false;
  bool newFormat_ = false;
  int32_t pesLeft_ = kOpen;
  TSampleCallback callback_ = nullptr;
  uint8_t enable_ = enOn;
  uint8_t lastContinuity_ = 0xFF;
  bool discontinuityPending_ = false;
  bool payloadSeen_ = false;
  TFormatInfo format_;

private:
  // A continuity gap or a damaged packet: the PES being built ends there.
  void Break();
};

class TVideoData : public TPESData {
public:
  explicit TVideoData(TDemuxContext& demux) : TPESData(demux, pinVideo) {}
  void Reset() override;
  // -1 stop, 0 nothing new, 1 taken.
  int DetectFormat();
  // Bytes per second over the rate window.
  int32_t Rate() const;
  // File mode with sync to renderer: reset once the paused renderer is
  // ready, so that the feeder waits before its next call until the run.
  void SetRendererSync(std::shared_ptr<rtl::TEvent> event) { rendererSync_ = std::move(event); }

protected:
  bool ReadyToDeliver(TPESBuffer& buffer) override;
  bool CheckBuffer() override;

private:
  void CountRate(const TPESBuffer& buffer);

  struct TRateEntry {
    int64_t Bytes = 0;
    int64_t Clock = kNoTime;
  };
  static constexpr int kRateEntries = 101;
  std::array<TRateEntry, kRateEntries> rate_{};
  int rateIndex_ = -1;
  int64_t rateSum_ = 0;
  bool rateWrapped_ = false;
  std::shared_ptr<rtl::TEvent> rendererSync_;
};

class TAudioData : public TPESData {
public:
  explicit TAudioData(TDemuxContext& demux) : TPESData(demux, pinAudio) {}
  int DetectFormat();

protected:
  bool ReadyToDeliver(TPESBuffer& buffer) override;
  bool CheckBuffer() override;
};

// Transport-stream input: packets go by PID to the video and audio
// assemblers, their PCR to the time base, all others to the "Data" stream.
// Live input is taken as whole packets; file input is resynchronised.
class TTSInput {
public:
  static constexpr size_t kGather = 43 * 188;

  TTSInput(TDemuxContext& demux, TVideoData& video, TAudioData& audio, TStreamData& data)
      : demux_(demux), video_(video), audio_(audio), data_(data) {}

  // False when a packet of a selected stream was scrambled.
  bool AddData(const uint8_t* data, size_t length);
  void Reset() { fill_ = 0; }

  int32_t videoPid = -1;
  int32_t audioPid = -1;
  int32_t pcrPid = -1;
  uint8_t routing = 0x7;  // bit 0 video, 1 audio, 2 data

private:
  bool Route(const uint8_t* packet);
  bool Resync(const uint8_t* data, size_t length);

  TDemuxContext& demux_;
  TVideoData& video_;
  TAudioData& audio_;
  TStreamData& data_;
  std::array<uint8_t, kGather> gathered_{};
  size_t fill_ = 0;
};

// Program-stream input: packs and system headers set the clock or are
// skipped; the PES of the chosen video and audio stream ids go to their
// assemblers. Every skip is counted off the bytes as they arrive, so a length
// from the input never moves the parser past the data it holds.
class TPSInput {
public:
  TPSInput(TDemuxContext& demux, TVideoData& video, TAudioData& audio)
      : demux_(demux), video_(video), audio_(audio) {}

  void AddData(const uint8_t* data, size_t length);
  void Reset() {
    fill_ = 0;
    left_ = 0;
    kind_ = 0;
  }

  int32_t videoId = -1;
  int32_t audioId = -1;
  uint8_t routing = 0x3;
  uint8_t substreamId = 0;
  bool substreamSearch = true;

private:
  // False when more input is needed.
  bool ReadHeader(size_t& pos);

  TDemuxContext& demux_;
  TVideoData& video_;
  TAudioData& audio_;
  std::array<uint8_t, 8192> gathered_{};
  size_t fill_ = 0;
  size_t left_ = 0;   // bytes of the current PES (or skip) not yet consumed
  uint8_t kind_ = 0;  // 0 skip, 1 video, 2 audio
  bool start_ = false;
};

// Audio elementary-stream input: frames are found and cut by their headers
// and handed on as PES of their own, timed by a clock that advances by each
// frame's duration.
class TESInput {
public:
  TESInput(TDemuxContext& demux, TAudioData& audio) : demux_(demux), audio_(audio) {}

  void AddData(const uint8_t* data, size_t length);
  void Reset() {
    fill_ = 0;
    locked_ = false;
    resume_ = adtsResume_ = {};
  }
  bool Locked() const { return locked_; }

private:
  // Offset of the first frame in the gathered bytes, negative when none.
  ptrdiff_t Search(std::span<const uint8_t> bytes);
  // Length of the frame at the start of bytes, 0 when its header does not parse.
  size_t Parse(std::span<const uint8_t> bytes);

  TDemuxContext& demux_;
  TAudioData& audio_;
  std::array<uint8_t, 8192> gathered_{};
  size_t fill_ = 0;
  bool locked_ = false;
  // How far the gathered bytes were searched, valid for the stream settings it was found with.
  TScanResume resume_;
  TScanResume adtsResume_;  // while the AAC framing is still unknown, for the ADTS search
  uint8_t resumeKind_ = 0;
  uint8_t resumeFraming_ = 0;
  uint8_t resumeFlags_ = 0;
};

}  // namespace streamengine
