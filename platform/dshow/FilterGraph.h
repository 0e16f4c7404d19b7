#pragma once
// TFilterGraph: the filter graph manager. It holds the filters (unique
// names), connects pins directly or through registered intermediate filters,
// renders output pins, moves every filter through stop, pause and run with
// the renderers first (downstream before upstream), picks and hands out the
// reference clock, queues the filters' events for the application and
// answers seeking, position and volume for the whole graph. Its last release
// stops it and lets go of the filters.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/dshow/ClockInterfaces.h"
#include "platform/dshow/GraphEvents.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/dshow/SeekingInterfaces.h"

namespace dshow {

inline constexpr CLSID CLSID_FilterGraph = {0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr CLSID CLSID_FilterGraphNoThread = {0xE436EBB8, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// Lead between a run and stream time 0, so prerolled samples are not late.
constexpr REFERENCE_TIME kRunLead = 10 * MILLISECONDS;

class TFilterGraph final : public com::TUnknown,
                           public IFilterGraph2,
                           public IMediaControl,
                           public IMediaEventEx,
                           public IMediaEventSink,
                           public IMediaFilter,
                           public IMediaSeeking,
                           public IMediaPosition,
                           public IBasicAudio {
public:
  TFilterGraph();
  ~TFilterGraph() override;

  COM_DECLARE_UNKNOWN(IFilterGraph2)
  HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override;

  // IFilterGraph
  HRESULT AddFilter(IBaseFilter* filter, const char16_t* name) override;
  HRESULT RemoveFilter(IBaseFilter* filter) override;
  HRESULT EnumFilters(IEnumFilters** out) override;
  HRESULT FindFilterByName(const char16_t* name, IBaseFilter** out) override;
  HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) override;
  HRESULT Reconnect(IPin* pin) override;
  HRESULT Disconnect(IPin* pin) override;
  HRESULT SetDefaultSyncSource() override;
  // IGraphBuilder
  HRESULT Connect(IPin* out, IPin* in) override;
  HRESULT Render(IPin* out) override;
  HRESULT RenderFile(const char16_t* file, const char16_t* playList) override;
  HRESULT AddSourceFilter(const char16_t* file, const char16_t* name, IBaseFilter** out) override;
  HRESULT SetLogFile(uintptr_t) override { return com::S_OK; }
  HRESULT Abort() override { return com::S_OK; }
  HRESULT ShouldOperationContinue() override { return com::S_OK; }
  // IFilterGraph2
  HRESULT AddSourceFilterForMoniker(com::IMoniker* moniker, com::IBindCtx* ctx, const char16_t* name,
                                    IBaseFilter** out) override;
  HRESULT ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* mt) override;
  HRESULT RenderEx(IPin* out, uint32_t flags, uint32_t* context) override;

  // IMediaControl
  HRESULT Run() override;
  HRESULT Pause() override;
  HRESULT Stop() override;
  HRESULT GetState(int32_t msTimeout, OAFilterState* state) override;
  HRESULT RenderFile(com::BSTR file) override;
  HRESULT StopWhenReady() override;

  // IMediaFilter
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT GetState(uint32_t msTimeout, FILTER_STATE* state) override;
  HRESULT SetSyncSource(IReferenceClock* clock) override;
  HRESULT GetSyncSource(IReferenceClock** clock) override;

  // IMediaEventEx, IMediaEventSink
  HRESULT GetEventHandle(uintptr_t* handle) override;
  HRESULT GetEvent(int32_t* code, intptr_t* param1, intptr_t* param2, int32_t msTimeout) override;
  HRESULT WaitForCompletion(int32_t msTimeout, int32_t* code) override;
  HRESULT CancelDefaultHandling(int32_t code) override { return events_.CancelDefaultHandling(code); }
  HRESULT RestoreDefaultHandling(int32_t code) override { return events_.RestoreDefaultHandling(code); }
  HRESULT FreeEventParams(int32_t, intptr_t, intptr_t) override { return com::S_OK; }
  HRESULT SetNotifyWindow(uintptr_t hwnd, int32_t msg, intptr_t instance) override;
  HRESULT SetNotifyFlags(int32_t flags) override { return events_.SetNotifyFlags(flags); }
  HRESULT GetNotifyFlags(int32_t* flags) override;
  HRESULT Notify(int32_t code, intptr_t param1, intptr_t param2) override;

  // IMediaSeeking
  HRESULT GetCapabilities(uint32_t* caps) override;
  HRESULT CheckCapabilities(uint32_t* caps) override;
  HRESULT IsFormatSupported(const GUID* format) override;
  HRESULT QueryPreferredFormat(GUID* format) override;
  HRESULT GetTimeFormat(GUID* format) override;
  HRESULT IsUsingTimeFormat(const GUID* format) override;
  HRESULT SetTimeFormat(const GUID* format) override;
  HRESULT GetDuration(int64_t* duration) override;
  HRESULT GetStopPosition(int64_t* stop) override;
  HRESULT GetCurrentPosition(int64_t* current) override;
  HRESULT ConvertTimeFormat(int64_t* target, const GUID* targetFormat, int64_t source,
                            const GUID* sourceFormat) override;
  HRESULT SetPositions(int64_t* current, uint32_t currentFlags, int64_t* stop, uint32_t stopFlags) override;
  HRESULT GetPositions(int64_t* current, int64_t* stop) override;
  HRESULT GetAvailable(int64_t* earliest, int64_t* latest) override;
  HRESULT SetRate(double rate) override;
  HRESULT GetRate(double* rate) override;
  HRESULT GetPreroll(int64_t* preroll) override;

  // IMediaPosition
  HRESULT get_Duration(REFTIME* length) override;
  HRESULT put_CurrentPosition(REFTIME time) override;
  HRESULT get_CurrentPosition(REFTIME* time) override;
  HRESULT get_StopTime(REFTIME* time) override;
  HRESULT put_StopTime(REFTIME time) override;
  HRESULT get_PrerollTime(REFTIME* time) override;
  HRESULT put_PrerollTime(REFTIME time) override;
  HRESULT put_Rate(double rate) override;
  HRESULT get_Rate(double* rate) override;
  HRESULT CanSeekForward(int32_t* can) override;
  HRESULT CanSeekBackward(int32_t* can) override;

  // IBasicAudio
  HRESULT put_Volume(int32_t volume) override;
  HRESULT get_Volume(int32_t* volume) override;
  HRESULT put_Balance(int32_t balance) override;
  HRESULT get_Balance(int32_t* balance) override;

  // The filters in the order state changes reach them: renderers first.
  std::vector<com::ComPtr<IBaseFilter>> FiltersDownstreamFirst();

private:
  struct TEntry {
    com::ComPtr<IBaseFilter> filter;
    std::u16string name;
  };

  IFilterGraph* Self() { return static_cast<IFilterGraph2*>(this); }
  bool Contains(IBaseFilter* filter);
  std::u16string UniqueName(const char16_t* wanted, bool& renamed);
  HRESULT ChooseDefaultClock();  // lock_ held
  HRESULT PauseLocked();
  HRESULT RunLocked(std::optional<REFERENCE_TIME> start);
  REFERENCE_TIME ClockNow();
  // Filters that answer a graph-wide request (seeking, volume): renderers first.
  template <class T>
  std::vector<com::ComPtr<T>> Supporting(const IID& iid, bool renderersOnly);
  REFERENCE_TIME StreamPosition();

  std::recursive_mutex lock_;
  std::vector<TEntry> filters_;
  FILTER_STATE state_ = State_Stopped;
  com::ComPtr<IReferenceClock> clock_;
  bool clockChosen_ = false;  // SetSyncSource was called (a null clock is a choice too)
  REFERENCE_TIME start_ = 0;
  std::optional<REFERENCE_TIME> pausedAt_;  // stream time at the last pause from running
  REFERENCE_TIME positionBase_ = 0;         // media time at stream time 0
  double rate_ = 1.0;
  TGraphEvents events_;
};

// Makes a filter graph (what CoCreateInstance of CLSID_FilterGraph gives).
HRESULT CreateFilterGraph(IUnknown* outer, const IID& iid, void** out);

}  // namespace dshow
