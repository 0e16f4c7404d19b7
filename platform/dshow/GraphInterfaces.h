#pragma once
// The filter graph as its users see it: IFilterGraph, IGraphBuilder,
// IFilterGraph2, IEnumFilters, IMediaControl, IMediaEvent(Ex) and the
// filters' IMediaEventSink.
#include "platform/com/Moniker.h"
#include "platform/com/TaskMem.h"
#include "platform/dshow/FilterInterfaces.h"

namespace dshow {

class IEnumFilters : public IUnknown {
public:
  virtual HRESULT Next(uint32_t count, IBaseFilter** filters, uint32_t* fetched) = 0;
  virtual HRESULT Skip(uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumFilters** out) = 0;
};
inline constexpr IID IID_IEnumFilters = {0x56A86893, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

class IFilterGraph : public IUnknown {
public:
  // A name already in use gets a number appended (VFW_S_DUPLICATE_NAME).
  virtual HRESULT AddFilter(IBaseFilter* filter, const char16_t* name) = 0;
  virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
  virtual HRESULT EnumFilters(IEnumFilters** out) = 0;
  virtual HRESULT FindFilterByName(const char16_t* name, IBaseFilter** out) = 0;
  // Connects exactly these two pins, with mt (may be partial or null); no filters are added.
  virtual HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT Reconnect(IPin* pin) = 0;
  // Disconnects one end only.
  virtual HRESULT Disconnect(IPin* pin) = 0;
  virtual HRESULT SetDefaultSyncSource() = 0;
};
inline constexpr IID IID_IFilterGraph = {0x56A8689F, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

class IGraphBuilder : public IFilterGraph {
public:
  // Direct when possible, else through registered intermediate filters.
  virtual HRESULT Connect(IPin* out, IPin* in) = 0;
  // Builds the rest of the graph downstream of an output pin, down to renderers.
  virtual HRESULT Render(IPin* out) = 0;
  virtual HRESULT RenderFile(const char16_t* file, const char16_t* playList) = 0;
  virtual HRESULT AddSourceFilter(const char16_t* file, const char16_t* name, IBaseFilter** out) = 0;
  virtual HRESULT SetLogFile(uintptr_t file) = 0;
  virtual HRESULT Abort() = 0;
  virtual HRESULT ShouldOperationContinue() = 0;
};
inline constexpr IID IID_IGraphBuilder = {0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

class IFilterGraph2 : public IGraphBuilder {
public:
  virtual HRESULT AddSourceFilterForMoniker(com::IMoniker* moniker, com::IBindCtx* ctx, const char16_t* name,
                                            IBaseFilter** out) = 0;
  virtual HRESULT ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT RenderEx(IPin* out, uint32_t flags, uint32_t* context) = 0;
};
inline constexpr IID IID_IFilterGraph2 = {0x36B73882, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};
constexpr uint32_t AM_RENDEREX_RENDERTOEXISTINGRENDERERS = 1;

using OAFilterState = int32_t;  // a FILTER_STATE

class IMediaControl : public IUnknown {
public:
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  // S_OK, VFW_S_STATE_INTERMEDIATE or VFW_S_CANT_CUE.
  virtual HRESULT GetState(int32_t msTimeout, OAFilterState* state) = 0;
  virtual HRESULT RenderFile(com::BSTR file) = 0;
  virtual HRESULT StopWhenReady() = 0;
};
inline constexpr IID IID_IMediaControl = {0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// Event codes.
constexpr int32_t EC_COMPLETE = 0x01;
constexpr int32_t EC_USERABORT = 0x02;
constexpr int32_t EC_ERRORABORT = 0x03;
constexpr int32_t EC_TIME = 0x04;
constexpr int32_t EC_REPAINT = 0x05;
constexpr int32_t EC_STREAM_ERROR_STOPPED = 0x06;
constexpr int32_t EC_STREAM_ERROR_STILLPLAYING = 0x07;
constexpr int32_t EC_PALETTE_CHANGED = 0x09;
constexpr int32_t EC_VIDEO_SIZE_CHANGED = 0x0A;
constexpr int32_t EC_QUALITY_CHANGE = 0x0B;
constexpr int32_t EC_SHUTTING_DOWN = 0x0C;
constexpr int32_t EC_CLOCK_CHANGED = 0x0D;
constexpr int32_t EC_PAUSED = 0x0E;
constexpr int32_t EC_OPENING_FILE = 0x10;
constexpr int32_t EC_BUFFERING_DATA = 0x11;
constexpr int32_t EC_FULLSCREEN_LOST = 0x12;
constexpr int32_t EC_ACTIVATE = 0x13;
constexpr int32_t EC_NEED_RESTART = 0x14;
constexpr int32_t EC_WINDOW_DESTROYED = 0x15;
constexpr int32_t EC_DISPLAY_CHANGED = 0x16;
constexpr int32_t EC_STARVATION = 0x17;
constexpr int32_t EC_GRAPH_CHANGED = 0x50;
constexpr int32_t EC_SNDDEV_IN_ERROR = 0x200;
constexpr int32_t EC_SNDDEV_OUT_ERROR = 0x201;
constexpr int32_t EC_USER = 0x8000;

class IMediaEventSink : public IUnknown {
public:
  virtual HRESULT Notify(int32_t code, intptr_t param1, intptr_t param2) = 0;
};
inline constexpr IID IID_IMediaEventSink = {0x56A868A2, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

class IMediaEvent : public IUnknown {
public:
  // No waitable handles here: E_NOTIMPL; use the notify window.
  virtual HRESULT GetEventHandle(uintptr_t* handle) = 0;
  // E_ABORT when no event arrived within msTimeout.
  virtual HRESULT GetEvent(int32_t* code, intptr_t* param1, intptr_t* param2, int32_t msTimeout) = 0;
  virtual HRESULT WaitForCompletion(int32_t msTimeout, int32_t* code) = 0;
  virtual HRESULT CancelDefaultHandling(int32_t code) = 0;
  virtual HRESULT RestoreDefaultHandling(int32_t code) = 0;
  virtual HRESULT FreeEventParams(int32_t code, intptr_t param1, intptr_t param2) = 0;
};
inline constexpr IID IID_IMediaEvent = {0x56A868B6, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

class IMediaEventEx : public IMediaEvent {
public:
  // Posts msg (wParam 0, lParam instance) to the window for every queued event; hwnd 0 stops it.
  virtual HRESULT SetNotifyWindow(uintptr_t hwnd, int32_t msg, intptr_t instance) = 0;
  virtual HRESULT SetNotifyFlags(int32_t flags) = 0;  // AM_MEDIAEVENT_NONOTIFY
  virtual HRESULT GetNotifyFlags(int32_t* flags) = 0;
};
inline constexpr IID IID_IMediaEventEx = {0x56A868C0, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr int32_t AM_MEDIAEVENT_NONOTIFY = 0x01;

}  // namespace dshow
