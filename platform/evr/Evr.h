#pragma once
// Stand-in for the system's Enhanced Video Renderer with a custom presenter:
// a renderer filter with one input pin for uncompressed video, a default
// mixer (an IMFTransform with one stream and no mixing), an IMFClock over the
// graph clock, and an event sink that records every event and passes it on
// to the graph. InitializeRenderer hands the presenter the services through
// the topology service lookup; the graph's state changes reach it as clock
// calls and messages in the system renderer's order:
//   pause from stop:   BEGINSTREAMING, INVALIDATEMEDIATYPE (no output type yet), OnClockPause
//   run:               OnClockStart (first run after stop) or OnClockRestart
//   pause while run:   OnClockPause
//   flush (seek):      FLUSH
//   each frame:        PROCESSINPUTNOTIFY (the mixer holds the frame)
//   format change:     INVALIDATEMEDIATYPE, then PROCESSINPUTNOTIFY
//   end of stream:     ENDOFSTREAM
//   rate:              OnClockSetRate
//   stop:              OnClockStop, ENDSTREAMING
// A frame reaches the mixer at its time on the graph clock. EC_COMPLETE from
// the presenter is recorded only: the renderer sends its own at end of stream.
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/dshow/FilterMapper.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/dshow/Renderer.h"
#include "platform/evr/MFInterfaces.h"
#include "platform/evr/MFPresenter.h"
#include "platform/media/VideoFormat.h"

namespace evr {

constexpr com::CLSID CLSID_EnhancedVideoRenderer = {0xFA10746C, 0x9B63, 0x4B6C, {0xBC, 0x49, 0xFC, 0x30, 0x0E, 0xA5, 0xF2, 0x56}};

// The default mixer. Tests script the output types it offers and the codes
// of its next ProcessOutput calls.
class TEvrMixer final : public IMFTransform, public IMFVideoDeviceID, public IMFVideoProcessor, public com::TUnknown {
public:
  TEvrMixer();
  COM_DECLARE_UNKNOWN(IMFTransform)
  HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override;

  HRESULT GetStreamCount(DWORD* inputs, DWORD* outputs) override;
  HRESULT GetAttributes(IMFAttributes** attributes) override;
  HRESULT GetInputAvailableType(DWORD stream, DWORD index, IMFMediaType** type) override;
  HRESULT GetOutputAvailableType(DWORD stream, DWORD index, IMFMediaType** type) override;
  HRESULT SetInputType(DWORD stream, IMFMediaType* type, DWORD flags) override;
  HRESULT SetOutputType(DWORD stream, IMFMediaType* type, DWORD flags) override;
  HRESULT GetInputCurrentType(DWORD stream, IMFMediaType** type) override;
  HRESULT GetOutputCurrentType(DWORD stream, IMFMediaType** type) override;
  HRESULT ProcessMessage(MFT_MESSAGE_TYPE message, uintptr_t param) override;
  HRESULT ProcessInput(DWORD stream, IMFSample* sample, DWORD flags) override;
  HRESULT ProcessOutput(DWORD flags, DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers, DWORD* status) override;
  HRESULT GetDeviceID(IID* device) override;
  // One mode, the progressive one; none is set until a caller sets it.
  HRESULT GetAvailableVideoProcessorModes(UINT32* count, GUID** modes) override;
  HRESULT GetVideoProcessorMode(GUID* mode) override;
  HRESULT SetVideoProcessorMode(const GUID* mode) override;

  // Replaces the offered output types (default: RGB32 of the input's size and rate).
  void ScriptOutputTypes(std::vector<com::ComPtr<IMFMediaType>> types);
  // The next ProcessOutput calls answer these codes, in order, before any frame.
  void ScriptProcessOutput(std::vector<HRESULT> codes);
  // Subtypes SetOutputType refuses (MF_E_INVALIDMEDIATYPE).
  void RefuseSubtype(const GUID& subtype);

  // From the renderer: the stream's layout and one frame (the newest wins).
  void SetStream(const media::TVideoTarget& target, UINT32 rateNum, UINT32 rateDen);
  void PutFrame(const uint8_t* data, size_t size, LONGLONG time, LONGLONG duration);
  bool HasFrame();
  void Flush();
  int FramesDropped();

private:
  HRESULT WriteFrame(IMFSample* sample);  // lock_ held
  com::ComPtr<IMFMediaType> InputTypeLocked();

  std::mutex lock_;
  std::optional<media::TVideoTarget> stream_;
  UINT32 rateNum_ = 0, rateDen_ = 1;
  com::ComPtr<IMFMediaType> output_;
  std::optional<std::vector<com::ComPtr<IMFMediaType>>> scriptedTypes_;
  std::deque<HRESULT> scriptedCodes_;
  std::vector<GUID> refused_;
  std::vector<uint8_t> frame_;
  bool hasFrame_ = false;
  LONGLONG time_ = 0, duration_ = 0;
  int dropped_ = 0;
  com::ComPtr<IDirect3DDeviceManager9> deviceManager_;
  com::ComPtr<IMFAttributes> attributes_;
  com::ComPtr<d3d9::IDirect3DSurface9> staging_;
  GUID processorMode_ = com::GUID_NULL;
};

struct TEvrRendererLink;

class TEvrRenderer final : public dshow::TBCBaseRenderer, public IMFVideoRenderer, public IMFGetService {
public:
  TEvrRenderer();
  ~TEvrRenderer() override;
  COM_DECLARE_UNKNOWN(dshow::IBaseFilter)
  HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override;
  static dshow::TRegFilter Registration();

  HRESULT InitializeRenderer(IMFTransform* mixer, IMFVideoPresenter* presenter) override;
  // MR_VIDEO_RENDER_SERVICE and MR_VIDEO_MIXER_SERVICE: the presenter's and
  // the mixer's interfaces.
  HRESULT GetService(const GUID& service, const IID& iid, void** out) override;

  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(dshow::REFERENCE_TIME start) override;
  HRESULT CheckMediaType(const dshow::MediaType& mt) override;
  HRESULT SetMediaType(const dshow::MediaType& mt) override;
  HRESULT DoRenderSample(dshow::IMediaSample* sample) override;
  void OnEndOfStream() override;
  void OnBeginFlush() override;

  // A playback rate change (0: scrubbing).
  HRESULT SetRate(float rate);

  TEvrMixer* Mixer() { return mixer_.Get(); }
  struct TEvent {
    int32_t Code;
    intptr_t Param1, Param2;
  };
  std::vector<TEvent> Events();
  // The clock's stream time (100-ns units) as the presenter reads it.
  LONGLONG ClockTime();
  dshow::FILTER_STATE ClockState();
  MFTIME SystemTime();
  void RecordEvent(int32_t code, intptr_t p1, intptr_t p2);

private:
  com::ComPtr<IMFVideoPresenter> Presenter();
  void SendMessage(MFVP_MESSAGE_TYPE message, uintptr_t param = 0);
  static std::optional<media::TVideoTarget> Frame(const dshow::MediaType& mt, UINT32& num, UINT32& den);

  std::shared_ptr<TEvrRendererLink> link_;
  com::ComPtr<TEvrMixer> mixer_;
  com::ComPtr<IMFClock> clock_;
  com::ComPtr<dshow::IMediaEventSink> sink_;
  com::ComPtr<IMFTopologyServiceLookup> lookup_;

  std::mutex presenterLock_;  // leaf: presenter_ only
  com::ComPtr<IMFVideoPresenter> presenter_;

  std::mutex stateLock_;  // leaf
  std::vector<TEvent> events_;
  bool startedSinceStop_ = false;
  dshow::FILTER_STATE clockState_ = dshow::State_Stopped;
  LONGLONG pausedAt_ = 0;
  std::optional<media::TVideoTarget> target_;
};

// Enters both renderers in the class table and the filter mapper: the EVR
// class only while the profile has "evr.dll" and "mfplat.dll". Once per
// process; the entries follow later profile changes.
void RegisterVideoRenderers();

}  // namespace evr
