/*
 * Carries bytes from the feeder through the parser that SetPids chose into the video, audio and
 * data streams, and moves the whole between stopped, detecting, paused and running. SetPids makes
 * the selection, Pause routes the connected pins and starts the queues, Run lets a held feeder go,
 * and Stop wakes the waiting threads before it resets. Parsing and selection happen under one
 * lock, but the state and the file-mode flags are also read without it, so the order in which they
 * change matters. Streams, parsers, pool and time base meet in one shared context.
 */
#include "streamengine/demux/TSDemuxer.h"

#include <algorithm>
#include <exception>

#include "platform/rtl/Clock.h"
#include "platform/win/Messages.h"
#include "streamengine/headers/MediaTypePresets.h"
#include "streamengine/headers/MediaTypes.h"

namespace streamengine {
namespace {

constexpr uint32_t kFormatPollMs = 10;

// The kind a PID word's top three bits select.
uint8_t AudioKindOf(uint16_t word) {
  switch (word & kPidKindMask) {
    case 0: return kindMpegAudio;
    case kAudioKindAac: return kindAac;
    case kAudioKindAc3: return kindAc3;
    default: return kindNoAudio;
  }
}
uint8_t VideoKindOf(uint16_t word) {
  switch (word & kPidKindMask) {
    case 0: return kindMpeg2;
    case kVideoKindH264: return kindH264;
    default: return kindOtherVideo;
  }
}

}  // namespace

// Members are built in the order the header declares them, whatever the order here: events, pool
// and time base must exist before the context, and the context and streams before the parsers.
TTSDemuxer::TTSDemuxer(IDemuxHost& host)
    : host_(host),
      timeBase_(host, events_),
      context_(host, pool_, timeBase_, events_),
      data_(context_),
      video_(context_),
      audio_(context_),
      ts_(context_, video_, audio_, data_),
      ps_(context_, video_, audio_),
      es_(context_, audio_) {
  ApplySettings(TDVBSourceSettings{});
  Reset();
}

TTSDemuxer::~TTSDemuxer() = default;

void TTSDemuxer::ApplySettings(const TDVBSourceSettings& settings) {
  std::lock_guard lock(lock_);
  // Negative times count as 0; cast unclamped, -1 would become 4294967295 ms.
  context_.tvRadioMs = uint32_t(std::max(settings.MaxTVRadioMS, 0));
  context_.fileMs = uint32_t(std::max(settings.MaxFileMS, 0));
  context_.h264Aspect = settings.H264Aspect;
  context_.mpeg2InDepth = settings.MPEG2InDepth;
  timeBase_.SetCheckTimeStamps(settings.CheckTimeStamps);
}

// Called with lock_ held. Bit 0 is video, bit 1 audio, bit 2 the remaining transport packets; a
// program stream has no such remainder, so 0x7 becomes 0x3 there.
void TTSDemuxer::SetRouting(uint8_t routing) {
  routing_ = routing & 0x7;
  ts_.routing = routing_;
  ps_.routing = routing_ & 0x3;
}

HRESULT TTSDemuxer::SetPids(const TSourcePids& pids) {
  dshow::MediaType presets[2];  // given to the pins once the lock is left
  HRESULT result = com::S_OK;
  {
    std::lock_guard lock(lock_);
    // A PID or stream id read from the input is never negative, so a stream left at -1 matches
    // nothing.
    ts_.videoPid = ts_.audioPid = ts_.pcrPid = -1;
    ps_.videoId = ps_.audioId = -1;
    ps_.substreamId = 0;
    ps_.substreamSearch = true;
    ResetLocked();
    events_.ClearCounters();
    video_.SetPriorityOnly(false);
    audio_.SetPriorityOnly(false);

    syncToRenderer_ = (pids.Flags & spSyncToRenderer) != 0;
    audio_.SetHeaderSkip(pids.AudioHeaderSkip);
    video_.SetHeaderSkip(pids.VideoHeaderSkip);

    uint16_t audioWord = pids.AudioPid;
    if (pids.Flags & spProgramStream) {
      context_.input = diProgram;
      ps_.substreamId = pids.AudioSelect;
      // 0xFF takes private stream 1 whole: with the search off and the id 0, ReadHeader accepts
      // its packets without looking at a substream byte.
      if (pids.AudioSelect == 0xFF) {
        ps_.substreamSearch = false;
        ps_.substreamId = 0;
      }
    } else if (pids.Flags & spAudioES) {
      context_.input = diAudioES;
      // An elementary stream has no PID. The kind bits are kept and a fixed number fills the rest,
      // so the word can go through the same selection code below.
      audioWord = uint16_t((audioWord & kPidKindMask) | 100);
    } else {
      context_.input = diTransport;
      if (pids.Flags & spTSFile) {
        audio_.SetPriorityOnly(pids.AudioSelect == 1);
        video_.SetPriorityOnly(pids.VideoSelect == 1);
      }
    }

    const bool audio = PidGiven(audioWord), video = PidGiven(pids.VideoPid);
    if (audio) {
      ts_.audioPid = ps_.audioId = audioWord & kPidMask;
      const uint8_t kind = AudioKindOf(audioWord);
      if (kind != context_.audioKind) presets[pinAudio] = PresetMediaType(kind);
      // A kind counts as changed only against an earlier nonzero one, while the preset is given
      // out on the first selection too.
      audioKindChanged_ = context_.audioKind != 0 && kind != context_.audioKind;
      context_.audioKind = kind;
      // Makes the next detection try both AAC framings again.
      context_.aacFraming = aacUnknown;
    }
    if (video) {
      ts_.videoPid = ps_.videoId = pids.VideoPid & kPidMask;
      const uint8_t kind = VideoKindOf(pids.VideoPid);
      if (kind != context_.videoKind) presets[pinVideo] = PresetMediaType(kind);
      videoKindChanged_ = context_.videoKind != 0 && kind != context_.videoKind;
      context_.videoKind = kind;
    }
    // A separate clock PID is kept only when it differs from video and audio, because Route reads
    // the clock from those packets anyway.
    const int32_t pcr = pids.PcrPid & kPidMask;
    if (context_.input == diTransport && PidGiven(pids.PcrPid) && pcr != ts_.videoPid && pcr != ts_.audioPid)
      ts_.pcrPid = pcr;

    const uint32_t count = pids.BufferCount ? pids.BufferCount : DefaultBufferCount(audio, video);
    const uint32_t size = pids.BufferSize ? pids.BufferSize : kDefaultBufferSize;
    bool ok = true;
    // The call stands before "&& ok", so the remaining queues and the pool are still sized after
    // one has failed.
    for (TStreamData* s : {static_cast<TStreamData*>(&video_), static_cast<TStreamData*>(&audio_), &data_})
      ok = s->Queue().SetCapacity(count) && ok;
    ok = pool_.Resize(count, size) && ok;
    if (!ok) result = com::E_OUTOFMEMORY;
  }
  // SetFileMode takes lock_ itself, which is not recursive, so the block above must be left first.
  // It also reads the sync flag and video PID set there.
  SetFileMode((pids.Flags & spFileModeMask) != 0);
  // The pins take their presets outside the demultiplexer lock: the filter's
  // own locks come first.
  for (int32_t pin : {pinVideo, pinAudio})
    if (presets[pin].IsValid()) host_.SetMediaType(presets[pin], pin);
  return result;
}

void TTSDemuxer::SetFileMode(bool on) {
  std::shared_ptr<rtl::TEvent> closing;
  {
    std::lock_guard lock(lock_);
    context_.fileMode = on;
    // A copy for AddData, which decides on waiting before it has the lock.
    fileMode_ = on;
    timeBase_.SetFileMode(on);
    pool_.SetBlocking(on);
    audio_.Queue().SetBlocking(on);
    std::lock_guard wait(waitLock_);
    if (on && syncToRenderer_ && ts_.videoPid >= 0) {
      if (!rendererSync_) rendererSync_ = std::make_shared<rtl::TEvent>(true, true);
    } else {
      // Moving leaves rendererSync_ null, so the video stream loses the event as well. A waiting
      // feeder holds its own reference, and the signal is given once both locks are free.
      closing = std::move(rendererSync_);
    }
    video_.SetRendererSync(rendererSync_);
  }
  if (closing) closing->SetEvent();  // a feeder waiting on it goes on
}

// Returns a shared reference, so the feeder can wait on the event without a lock even if
// SetFileMode drops it meanwhile.
std::shared_ptr<rtl::TEvent> TTSDemuxer::RendererSyncEvent() {
  std::lock_guard wait(waitLock_);
  return rendererSync_;
}

HRESULT TTSDemuxer::AddData(const uint8_t* data, uint32_t length) {
  if (length > 0 && !data) return com::E_POINTER;
  // Only file input waits (for the renderer, for room in the audio queue);
  // live input goes straight on.
  if (fileMode_) {
    // Read once, so that both tests below judge the same state. While paused with a sync event the
    // feeder waits without limit, until Run or a reset sets the event.
    const uint8_t state = context_.state;
    const std::shared_ptr<rtl::TEvent> sync = RendererSyncEvent();
    if (sync && state == dsPaused)
      sync->WaitFor(rtl::INFINITE_WAIT);
    else if (state >= dsPaused)
      audio_.Queue().WaitNotFull(syncToRenderer_ ? rtl::INFINITE_WAIT : kQueueWaitMs);
  }
  if (context_.state == dsStopped) return com::S_OK;

  std::lock_guard lock(lock_);
  // A stop that came while this call waited has reset everything: keep it so.
  if (context_.state == dsStopped) return com::S_OK;
  try {
    if (length == 0) {
      // Flush sends out what has been gathered and queues an end-of-stream marker behind it.
      if (routing_ & 0x1) video_.Flush();
      if (routing_ & 0x2) audio_.Flush();
      return com::S_OK;
    }
    switch (context_.input) {
      case diTransport: return ts_.AddData(data, length) ? com::S_OK : com::E_FAIL;
      case diProgram: ps_.AddData(data, length); break;
      default: es_.AddData(data, length); break;
    }
  } catch (const std::exception&) {
    // Out of memory for a format record: the rest of this call is lost, the stream goes on.
  }
  return com::S_OK;
}

// Called with lock_ held. Where a pin's media type cannot be turned into a format, the kind from
// the PID word stands in.
void TTSDemuxer::PresetFormats() {
  TFormatInfo audio;
  if (!AudioTypeToFormatInfo(host_.PinMediaType(pinAudio).Get(), audio)) audio.Kind = context_.audioKind;
  if (context_.input == diAudioES) {
    context_.esFormat = audio;
    // Elementary audio carries no clock: AddData in the parser counts one up from this zero, frame
    // by frame.
    timeBase_.SetLastPcr(0);
    if (audio.Kind == kindMp3) {
      context_.audioKind = kindMp3;
      context_.esFormat.Flags |= ffAcceptLayer3;
    }
  }
  TFormatInfo video;
  if (!VideoTypeToFormatInfo(host_.PinMediaType(pinVideo).Get(), video)) video.Kind = context_.videoKind;
  audio_.PresetFormat(audio);
  video_.PresetFormat(video);
}

HRESULT TTSDemuxer::WaitForFormats(uint32_t* flags, uint32_t timeoutMs) {
  if (!flags) return com::E_POINTER;
  // Saved first, because flags is also the output and loses bits below.
  const uint32_t wanted = *flags & (wfVideo | wfAudio);
  {
    std::lock_guard lock(lock_);
    SetRouting(0x3);
    PresetFormats();
    video_.SetFormatFlags(video_.Format().Flags | ffKeepHeader);
    audio_.SetFormatFlags(audio_.Format().Flags | ffKeepHeader);
    // In this state the streams assemble and detect, but ReadyToDeliver refuses their buffers,
    // which go back to the pool.
    context_.state = dsDetecting;
  }
  uint32_t found = 0;
  uint32_t waited = 0;
  do {
    // Sleeps without the lock, since the feeder needs it to bring the data being waited for.
    rtl::Clock().Sleep(kFormatPollMs);
    win::ProcessMessages();
    std::lock_guard lock(lock_);
    if (video_.FormatDetected()) found |= wfVideo;
    if (audio_.FormatDetected()) found |= wfAudio;
    // Counts sleeps, not elapsed time: a timeout of 25 ms gives three rounds, and 0 still gives
    // one.
    waited += kFormatPollMs;
  } while (waited < timeoutMs && (found & wanted) != wanted);

  std::lock_guard lock(lock_);
  // Must come before ResetLocked, which clears the new-format marks.
  if (!video_.NewFormat()) *flags &= ~wfVideo;
  if (!audio_.NewFormat()) *flags &= ~wfAudio;
  context_.state = dsStopped;
  ResetLocked();
  return (found & wanted) == wanted ? com::S_OK : com::S_FALSE;
}

void TTSDemuxer::Pause() {
  if (context_.state != dsStopped) return;
  std::lock_guard lock(lock_);
  const uint32_t pins = host_.ConnectedPins();
  SetRouting(uint8_t(pins & 0x7));
  // The PID of an unconnected pin is forgotten until the next SetPids; its transport packets then
  // count as remaining ones for the data pin.
  if (!(pins & (1u << pinVideo))) ts_.videoPid = ps_.videoId = -1;
  if (!(pins & (1u << pinAudio))) ts_.audioPid = ps_.audioId = -1;
  PresetFormats();
  for (TStreamData* s : {static_cast<TStreamData*>(&video_), static_cast<TStreamData*>(&audio_), &data_})
    s->Queue().Start();
  // Set last, when routing, formats and queues are ready, because PopBuffer tests the state
  // without the lock.
  context_.state = dsPaused;
}

void TTSDemuxer::Run() {
  // The state changes before the event is set: CheckBuffer resets the event only while paused, and
  // a feeder let go should find the stream running.
  context_.state = dsRunning;
  events_.SetRunning(true);
  if (const auto sync = RendererSyncEvent()) sync->SetEvent();
}

void TTSDemuxer::Stop() {
  if (context_.state == dsStopped) return;
  // Changed before the lock is taken, so that the threads woken below find the stop and leave. The
  // feeder may hold lock_ while it waits for a pool buffer, so locking first would make Stop wait
  // for it.
  context_.state = dsStopped;
  events_.SetRunning(false);
  // Wake the pins waiting for data, a feeder waiting for room or for a buffer.
  for (TStreamData* s : {static_cast<TStreamData*>(&video_), static_cast<TStreamData*>(&audio_), &data_})
    s->Queue().Stop();
  pool_.Signal();
  std::lock_guard lock(lock_);
  ResetLocked();
}

void TTSDemuxer::Reset() {
  std::lock_guard lock(lock_);
  ResetLocked();
}

void TTSDemuxer::ResetLocked() {
  timeBase_.Reset();
  context_.continuityErrors = 0;
  events_.ResetPosted();
  ClearFormatInfo(context_.esFormat);
  ts_.Reset();
  ps_.Reset();
  es_.Reset();
  video_.Reset();  // sets the renderer-sync event: a waiting feeder goes on
  audio_.Reset();
  data_.Reset();
  // Comes after the streams, which hand their current buffers back to the pool. Cleared earlier,
  // the pool would keep those buffers while counting none as allocated.
  pool_.Clear();
}

void TTSDemuxer::EnableStreams(uint32_t flags) {
  std::lock_guard lock(lock_);
  video_.SetEnabled(flags & 0x1);
  audio_.SetEnabled(flags & 0x2);
}

void TTSDemuxer::SetCallbacks(TSampleCallback video, TSampleCallback audio) {
  std::lock_guard lock(lock_);
  video_.SetCallback(video);
  audio_.SetCallback(audio);
}

HRESULT TTSDemuxer::FormatKnown(int32_t pin) {
  std::lock_guard lock(lock_);
  if (pin == pinVideo) return video_.FormatDetected() ? com::S_OK : com::S_FALSE;
  if (pin == pinAudio) return audio_.FormatDetected() ? com::S_OK : com::S_FALSE;
  return com::S_OK;
}

void TTSDemuxer::GetBitrates(uint32_t* video, uint32_t* audio) {
  uint32_t v = 0, a = 0;
  if (context_.state >= dsPaused) {
    std::lock_guard lock(lock_);
    v = uint32_t(std::max(video_.Rate(), 0));
    a = uint32_t(std::max(audio_.Format().ByteRate, 0));
  }
  if (video) *video = v;
  if (audio) *audio = a;
}

TBufferQueue* TTSDemuxer::QueueOf(int32_t pin) {
  switch (pin) {
    case pinVideo: return &video_.Queue();
    case pinAudio: return &audio_.Queue();
    case pinData: return &data_.Queue();
    default: return nullptr;
  }
}

TPESBufferPtr TTSDemuxer::PopBuffer(int32_t pin) {
  TBufferQueue* queue = QueueOf(pin);
  if (!queue || context_.state < dsPaused) return nullptr;
  return queue->Pop();
}

void TTSDemuxer::ReturnBuffer(TPESBufferPtr buffer) { pool_.Put(std::move(buffer)); }

int32_t TTSDemuxer::Queued(int32_t pin) {
  TBufferQueue* queue = QueueOf(pin);
  return queue ? queue->Count() : 0;
}

HRESULT TTSDemuxer::GetTime(int32_t kind, int64_t* time) {
  if (!time) return com::E_POINTER;
  std::lock_guard lock(lock_);
  return timeBase_.GetTime(kind, time);
}

HRESULT TTSDemuxer::SetNotifyWindow(win::HWND window, win::UINT message, uint32_t mask) {
  events_.SetNotifyWindow(window, message, mask);
  return com::S_OK;
}

void TTSDemuxer::GetStatistics(TSourceStats& stats) {
  std::lock_guard lock(lock_);
  stats.Discontinuities = context_.continuityErrors;
  stats.VideoQueued = uint32_t(video_.Queue().Count());
  stats.AudioQueued = uint32_t(audio_.Queue().Count());
  stats.Allocated = uint32_t(pool_.Allocated());
  timeBase_.FillStats(stats);
  events_.FillStats(stats);
  stats.Flags = 0;
  // Pairs each stream with its flag bits and output format. The format is written only once the
  // stream has started.
  const struct {
    const TPESData& stream;
    uint32_t payload, started, detected, delivered;
    TFormatInfo& format;
  } streams[] = {
      {video_, ssVideoPayload, ssVideoStarted, ssVideoDetected, ssVideoDelivered, stats.VideoFormat},
      {audio_, ssAudioPayload, ssAudioStarted, ssAudioDetected, ssAudioDelivered, stats.AudioFormat},
  };
  for (const auto& s : streams) {
    if (s.stream.PayloadSeen()) stats.Flags |= s.payload;
    if (s.stream.Started()) {
      stats.Flags |= s.started;
      s.format = s.stream.Format();
      if (s.stream.FormatDetected()) stats.Flags |= s.detected;
    }
    const uint8_t enable = s.stream.EnableState();
    // A stream being switched off still delivers until its next sync point; one being switched on
    // does not yet.
    if (enable == TPESData::enOn || enable == TPESData::enSwitchingOff) stats.Flags |= s.delivered;
  }
  stats.VideoRate = uint32_t(std::max(video_.Rate(), 0));
  stats.AudioRate = uint32_t(std::max(audio_.Format().ByteRate, 0));
}

TTSDemuxer::TSelection TTSDemuxer::Selection() {
  std::lock_guard lock(lock_);
  TSelection s;
  s.Input = context_.input;
  s.VideoPid = context_.input == diProgram ? ps_.videoId : ts_.videoPid;
  s.AudioPid = context_.input == diProgram ? ps_.audioId : ts_.audioPid;
  // Becomes -1 once a clock has arrived on the video or audio PID.
  s.PcrPid = ts_.pcrPid;
  s.VideoKind = context_.videoKind;
  s.AudioKind = context_.audioKind;
  s.VideoKindChanged = videoKindChanged_;
  s.AudioKindChanged = audioKindChanged_;
  s.FileMode = context_.fileMode;
  s.SyncToRenderer = syncToRenderer_;
  s.BufferCount = uint32_t(pool_.Capacity());
  s.BufferSize = pool_.BufferSize();
  return s;
}

}  // namespace streamengine
