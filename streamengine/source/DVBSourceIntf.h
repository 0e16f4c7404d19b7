#pragma once
// The contract of the "DVB Source" filter with the players and its property
// page: stream selection (TSourcePids), statistics (TSourceStats), events and
// the two control interfaces. Times: PTS 90 kHz, PCR 27 MHz, DirectShow
// times 100 ns; kNoTime (TimeStamps.h) means no time.
#include <cstdint>
#include <string_view>

#include "platform/com/Unknown.h"
#include "platform/dshow/MediaType.h"
#include "platform/win/Messages.h"
#include "streamengine/headers/FormatInfo.h"

namespace streamengine {

using com::HRESULT;

// Pin positions of SetMediaType, GetMediaType and ReconnectPin: 0 and 4 the
// "Video" pin, 1, 2 and 5 "Audio", 3 "Data".
constexpr int32_t kMaxSourcePosition = 5;
enum TSourcePin : int32_t { pinVideo = 0, pinAudio = 1, pinData = 2 };
// The pin a position selects, -1 for a position out of range.
constexpr int32_t PinOfPosition(int32_t position) {
  constexpr int32_t pins[] = {pinVideo, pinAudio, pinAudio, pinData, pinVideo, pinAudio};
  return position < 0 || position > kMaxSourcePosition ? -1 : pins[position];
}

// TSourcePids::VideoPid / AudioPid: 13 bits of PID (or stream id), 3 bits of kind.
constexpr uint16_t kPidMask = 0x1FFF;
constexpr uint16_t kPidKindMask = 0xE000;
constexpr uint16_t kVideoKindH264 = 0x8000;
constexpr uint16_t kAudioKindAac = 0x4000;
constexpr uint16_t kAudioKindAc3 = 0x8000;
// A PID (or stream id) counts as given when its 13 bits lie in 1..8190.
constexpr bool PidGiven(uint16_t word) {
  const uint16_t pid = word & kPidMask;
  return pid >= 1 && pid <= 8190;
}

// TSourcePids::Flags.
enum : uint32_t {
  spTSFile = 0x2,
  spProgramStream = 0x4,
  spAudioES = 0x8,
  spSyncToRenderer = 0x100,
  spFileModeMask = spTSFile | spProgramStream | spAudioES,
};
// SetPids puts the filter version into the high 16 bits of Flags.
constexpr uint32_t kDVBSourceVersion = 0x0305;

struct TSourcePids {
  uint16_t VideoPid = 0;
  uint8_t VideoSelect = 0;      // TS file: 1 = payload only from transport-priority packets
  uint8_t VideoHeaderSkip = 0;  // bytes after each PES header that are not payload
  uint16_t AudioPid = 0;
  uint8_t AudioSelect = 0;  // PS: private-stream-1 substream (0 first AC-3, 0xFF whole); TS file: as VideoSelect
  uint8_t AudioHeaderSkip = 0;
  uint16_t PcrPid = 0;
  uint16_t Reserved = 0;
  uint32_t BufferCount = 0;  // pool buffers and queue capacity; 0 = DefaultBufferCount
  uint32_t BufferSize = 0;   // bytes per PES buffer; 0 = kDefaultBufferSize
  uint32_t Flags = 0;
};
constexpr uint32_t kDefaultBufferSize = 8192;
// 1, plus 100 with audio, plus 900 with video.
constexpr uint32_t DefaultBufferCount(bool audio, bool video) { return 1 + (audio ? 100 : 0) + (video ? 900 : 0); }

// TSourceStats::Flags.
enum : uint32_t {
  ssVideoConnected = 0x1,
  ssAudioConnected = 0x2,
  ssVideoReconnected = 0x10,
  ssAudioReconnected = 0x20,
  ssVideoDelivered = 0x100,
  ssAudioDelivered = 0x200,
  ssVideoPayload = 0x1000,
  ssAudioPayload = 0x2000,
  ssVideoStarted = 0x10000,
  ssAudioStarted = 0x20000,
  ssVideoDetected = 0x100000,
  ssAudioDetected = 0x200000,
};
// TSourceStats::ClockCorrection when the DVB clock does not steer.
constexpr int32_t kNoClockCorrection = INT32_MAX;

struct TSourceStats {
  uint32_t State = 0;  // 0 stopped, 1 paused, 2 running
  uint32_t LastEvent = 0;
  uint32_t Discontinuities = 0;
  uint32_t VideoQueued = 0;
  uint32_t AudioQueued = 0;
  uint32_t Allocated = 0;
  int64_t VideoPTS = 0;  // 90 kHz, wrap and jump offset applied
  int64_t AudioPTS = 0;
  int64_t VideoSampleTime = 0;  // 100 ns; kNoTime when the pin is not connected
  int64_t AudioSampleTime = 0;
  int64_t PCR = 0;  // 27 MHz, as read
  uint32_t Flags = 0;
  uint32_t VideoRate = 0;  // bytes per second
  uint32_t AudioRate = 0;
  uint32_t LastEventCount = 0;
  TFormatInfo VideoFormat;
  TFormatInfo AudioFormat;
  int32_t ClockCorrection = kNoClockCorrection;  // ms
};

// Event codes, posted as the message's first parameter.
enum TSourceEvent : uint32_t {
  seNone = 0,
  seBufferOverflow = 1,  // the pool had no free buffer: data lost
  seAudioMissing = 2,    // reserved, never raised
  sePcrPtsGap = 3,       // live input: PCR or PTS jumped by more than 3 s
  seGraphTooLate = 4,    // live input: a queue holds more bytes than its limit
};
constexpr uint32_t kLastSourceEvent = seGraphTooLate;
// Posted on the same message with the format changes as second parameter.
constexpr uint32_t kVideoFormatMessage = 128;
constexpr uint32_t kAudioFormatMessage = 129;
// The message the players ask for.
constexpr win::UINT WM_DVBSOURCE = 1335;
// The property page's text for a code; "None" for 0 and unknown codes.
std::string_view SourceEventText(uint32_t code);

// IDVBSourceSet::GetTime kinds.
enum TSourceTimeKind : int32_t {
  stAudioPts = 0,
  stVideoPts = 1,
  stPcrClock = 2,
  stStreamTime = 3,
  stReferenceTime = 4,
  stRunStart = 5,
  stStreamOffset = 6,
};

// WaitForFormats flags.
enum : uint32_t {
  wfVideo = 0x1,
  wfAudio = 0x2,
  wfKeepVideoPin = 0x10,
  wfKeepAudioPin = 0x20,
};

// Called on the feeder thread under the demultiplexer lock for each buffer a
// stream releases: data, length, PTS (90 kHz or kNoTime) and the stream clock
// (27 MHz). The pointer is valid only during the call.
using TSampleCallback = void (*)(const uint8_t* data, uint32_t length, int64_t pts, int64_t pcr);

// The players' control interface. Every operation needing the demultiplexer
// answers E_UNEXPECTED when the filter has none; "while stopped" operations
// answer E_FAIL and change nothing in any other state.
class IDVBSourceSet : public com::IUnknown {
public:
  // While stopped; position above 5: E_INVALIDARG; null type: E_POINTER.
  virtual HRESULT SetMediaType(const dshow::AM_MEDIA_TYPE* mt, int32_t position) = 0;
  // While stopped; sets Flags' high 16 bits to the filter version.
  virtual HRESULT SetPids(TSourcePids* pids) = 0;
  // Feeder thread; length 0 ends the current PES of each stream. May block in
  // file mode. E_FAIL when a packet of a selected PID was scrambled.
  virtual HRESULT AddData(const uint8_t* data, uint32_t length) = 0;
  // While stopped; S_FALSE when a requested format was not found in time.
  virtual HRESULT WaitForFormats(uint32_t* flags, uint32_t timeoutMs) = 0;
  // A copy of the selected pin's media type, taken under the pin's lock;
  // S_FALSE while that stream's format is not detected yet. Position above 5:
  // E_INVALIDARG and an empty type.
  virtual HRESULT GetMediaType(dshow::MediaType* out, int32_t position) = 0;
  virtual HRESULT GetStatistics(TSourceStats* stats) = 0;
  // A null callback removes that one.
  virtual HRESULT SetSampleCallbacks(TSampleCallback video, TSampleCallback audio) = 0;
  virtual HRESULT SetFileMode(bool on) = 0;
  virtual HRESULT ReconnectPin(int32_t position) = 0;
  // Bit 0 video, bit 1 audio: on or off from the stream's next sync point.
  virtual HRESULT EnableStreams(uint32_t flags) = 0;
  // Bytes per second; both 0 unless paused or running.
  virtual HRESULT GetBitrates(uint32_t* video, uint32_t* audio) = 0;
  // TSourceTimeKind; the time is kNoTime unless one is known.
  virtual HRESULT GetTime(int32_t kind, int64_t* time) = 0;
  // Each code whose bit (1 << code) is in mask is posted once until the next call.
  virtual HRESULT SetNotifyWindow(win::HWND window, win::UINT message, uint32_t mask, uint32_t reserved) = 0;
  // Only while paused: flush, stop and pause again, so everything starts afresh.
  virtual HRESULT Restart() = 0;
};
inline constexpr com::IID IID_IDVBSourceSet = {
    0x90F9BC40, 0x1F47, 0x4FC7, {0x8B, 0x94, 0xB0, 0x39, 0xCE, 0xA2, 0x50, 0x3F}};

// The property page's interface. The settings' getters and setters answer
// E_FAIL before the filter first joined a graph (no settings file yet).
// Booleans come back as -1 (true) or 0.
class IDVBSourceProperties : public com::IUnknown {
public:
  // Attaching while another page is attached: E_INVALIDARG; null detaches.
  virtual HRESULT SetPropertyPage(com::IUnknown* page) = 0;
  virtual HRESULT GetStatistics(TSourceStats* stats) = 0;
  virtual HRESULT GetMaxBufferMS(int32_t* tvRadioMs, int32_t* fileMs) = 0;
  virtual HRESULT SetMaxBufferMS(int32_t tvRadioMs, int32_t fileMs) = 0;
  virtual HRESULT GetLatency(int32_t* ms) = 0;
  virtual HRESULT SetLatency(int32_t ms) = 0;
  virtual HRESULT GetCheckTimeStamps(int32_t* on) = 0;
  virtual HRESULT SetCheckTimeStamps(int32_t on) = 0;
  virtual HRESULT GetUseDVBClock(int32_t* on) = 0;
  virtual HRESULT SetUseDVBClock(int32_t on) = 0;
  virtual HRESULT GetH264Aspect(int32_t* on) = 0;
  virtual HRESULT SetH264Aspect(int32_t on) = 0;
  virtual HRESULT GetMPEG2InDepth(int32_t* on) = 0;
  virtual HRESULT SetMPEG2InDepth(int32_t on) = 0;
};
inline constexpr com::IID IID_IDVBSourceProperties = {
    0xD240C382, 0x8295, 0x4D18, {0xB9, 0xAD, 0x9E, 0xFF, 0x5E, 0x6E, 0xFF, 0x22}};

}  // namespace streamengine
