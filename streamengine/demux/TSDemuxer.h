#pragma once
// TTSDemuxer: the "DVB Source" filter's demultiplexer. The feeder thread
// pushes transport stream, program stream or an audio elementary stream
// through AddData; the chosen video and audio streams are assembled into
// pooled buffers and queued, with every other transport packet, for the
// three pins, whose threads take them with PopBuffer.
//
// Threads: AddData on the feeder; SetPids, the state changes and the queries
// on the UI thread; PopBuffer and ReturnBuffer on the pin threads. The
// feeder's waits come before the demultiplexer lock; the queue and pool locks
// are innermost; PopBuffer takes only its queue's.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "streamengine/source/DVBSourceIntf.h"
#include "streamengine/source/DVBSourceSettings.h"
#include "streamengine/demux/DemuxHost.h"
#include "streamengine/demux/UTSDemuxer.h"

namespace streamengine {

class TTSDemuxer {
public:
  explicit TTSDemuxer(IDemuxHost& host);
  ~TTSDemuxer();
  TTSDemuxer(const TTSDemuxer&) = delete;
  TTSDemuxer& operator=(const TTSDemuxer&) = delete;

  // The settings the demultiplexer acts on (queue spans, time-stamp checks,
  // format detection depth).
  void ApplySettings(const TDVBSourceSettings& settings);

  // New stream selection (filter stopped): everything is reset, kinds and
  // presets follow the PID words, the pool and queues are sized.
  // E_OUTOFMEMORY when they cannot be.
  HRESULT SetPids(const TSourcePids& pids);
  // File input: the pool and the audio queue hold the feeder back instead of
  // dropping data, and with sync to renderer the feeder waits for the run.
  void SetFileMode(bool on);
  // Feeder thread. Length 0 ends the current PES of each routed stream.
  // E_FAIL when a packet of a selected stream was scrambled.
  HRESULT AddData(const uint8_t* data, uint32_t length);
  // Filter stopped: assembles without queueing until the formats of flags
  // (wfVideo, wfAudio) are found or timeoutMs passed; S_FALSE when not all
  // were. On return a flag is set only where the format differs from the
  // pin's preset.
  HRESULT WaitForFormats(uint32_t* flags, uint32_t timeoutMs);

  void Pause();  // only from stopped: routes the connected pins, presets formats, starts the queues
  void Run();
  void Stop();  // releases every waiting thread, then resets
  void Reset();

  // Bit 0 video, bit 1 audio: on or off from the next sync point.
  void EnableStreams(uint32_t flags);
  void SetCallbacks(TSampleCallback video, TSampleCallback audio);
  // S_FALSE for the video (audio) pin until its format is detected.
  HRESULT FormatKnown(int32_t pin);
  // Bytes per second; both 0 unless paused or running.
  void GetBitrates(uint32_t* video, uint32_t* audio);
  // Pin threads: the pin's next buffer (waits up to kQueueWaitMs); none below paused.
  TPESBufferPtr PopBuffer(int32_t pin);
  void ReturnBuffer(TPESBufferPtr buffer);
  // Buffers waiting in a pin's queue.
  int32_t Queued(int32_t pin);

  HRESULT GetTime(int32_t kind, int64_t* time);
  HRESULT SetNotifyWindow(win::HWND window, win::UINT message, uint32_t mask);
  // The demultiplexer's part; the filter adds pins, sample times and state.
  void GetStatistics(TSourceStats& stats);

  uint8_t State() const { return context_.state; }
  // Stream selection as SetPids left it (stream ids in program-stream mode).
  struct TSelection {
    int32_t VideoPid = -1, AudioPid = -1, PcrPid = -1;
    uint8_t Input = diTransport;
    uint8_t VideoKind = 0, AudioKind = 0;
    bool VideoKindChanged = false, AudioKindChanged = false;
    bool FileMode = false;
    bool SyncToRenderer = false;
    uint32_t BufferCount = 0;
    uint32_t BufferSize = kDefaultBufferSize;
  };
  TSelection Selection();

private:
  void ResetLocked();
  // The pins' formats from their media types (Pause and WaitForFormats).
  void PresetFormats();
  TBufferQueue* QueueOf(int32_t pin);
  void SetRouting(uint8_t routing);
  std::shared_ptr<rtl::TEvent> RendererSyncEvent();

  IDemuxHost& host_;
  std::mutex lock_;  // the demultiplexer lock
  TSourceEvents events_;
  TAllocator pool_;
  TTimeBase timeBase_;
  TDemuxContext context_;
  TStreamData data_;
  TVideoData video_;
  TAudioData audio_;
  TTSInput ts_;
  TPSInput ps_;
  TESInput es_;
  uint8_t routing_ = 0x7;
  bool videoKindChanged_ = false;
  bool audioKindChanged_ = false;
  // Read by the feeder before it takes the lock.
  std::atomic<bool> syncToRenderer_ = false;
  std::atomic<bool> fileMode_ = false;
  std::mutex waitLock_;  // guards rendererSync_, a leaf lock
  std::shared_ptr<rtl::TEvent> rendererSync_;
};

}  // namespace streamengine
