#pragma once
// The filter and pin interfaces: IPersist(Stream), IMediaFilter, IBaseFilter,
// IPin, IEnumPins, IEnumMediaTypes, IAMFilterMiscFlags, and the push-source
// pin's IAMLatency and IAMPushSource.
#include "platform/dshow/DShowTypes.h"

namespace dshow {

class IEnumPins;
class IEnumMediaTypes;
class IReferenceClock;

class IPersist : public IUnknown {
public:
  virtual HRESULT GetClassID(CLSID* clsid) = 0;
};
inline constexpr IID IID_IPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class IStream;  // streams are not modelled; persistence calls get null

class IPersistStream : public IPersist {
public:
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* stream) = 0;
  virtual HRESULT Save(IStream* stream, bool clearDirty) = 0;
  virtual HRESULT GetSizeMax(uint64_t* size) = 0;
};
inline constexpr IID IID_IPersistStream = {0x00000109, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class IMediaFilter : public IPersist {
public:
  virtual HRESULT Stop() = 0;
  virtual HRESULT Pause() = 0;
  // start: the reference-clock time that stream time 0 maps to.
  virtual HRESULT Run(REFERENCE_TIME start) = 0;
  // S_OK, VFW_S_STATE_INTERMEDIATE (still changing) or VFW_S_CANT_CUE (paused without data).
  virtual HRESULT GetState(uint32_t msTimeout, FILTER_STATE* state) = 0;
  virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
  virtual HRESULT GetSyncSource(IReferenceClock** clock) = 0;
};
inline constexpr IID IID_IMediaFilter = {0x56A86899, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

class IBaseFilter : public IMediaFilter {
public:
  virtual HRESULT EnumPins(IEnumPins** out) = 0;
  virtual HRESULT FindPin(const char16_t* id, class IPin** out) = 0;
  virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
  // graph null: the filter leaves its graph. The filter keeps no reference to the graph.
  virtual HRESULT JoinFilterGraph(IFilterGraph* graph, const char16_t* name) = 0;
  virtual HRESULT QueryVendorInfo(char16_t** info) = 0;
};
inline constexpr IID IID_IBaseFilter = {0x56A86895, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

class IPin : public IUnknown {
public:
  // Called on an output pin; mt may be partial or null.
  virtual HRESULT Connect(IPin* receive, const AM_MEDIA_TYPE* mt) = 0;
  // Called on an input pin by the output pin that connects to it.
  virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT Disconnect() = 0;
  // S_OK with a reference, or VFW_E_NOT_CONNECTED and null.
  virtual HRESULT ConnectedTo(IPin** pin) = 0;
  virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
  virtual HRESULT QueryDirection(PIN_DIRECTION* dir) = 0;
  virtual HRESULT QueryId(char16_t** id) = 0;  // task memory
  virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT EnumMediaTypes(IEnumMediaTypes** out) = 0;
  virtual HRESULT QueryInternalConnections(IPin** pins, uint32_t* count) = 0;
  virtual HRESULT EndOfStream() = 0;
  virtual HRESULT BeginFlush() = 0;
  virtual HRESULT EndFlush() = 0;
  virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;
};
inline constexpr IID IID_IPin = {0x56A86891, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

class IEnumPins : public IUnknown {
public:
  // Hands out up to count pins, each with a reference; S_FALSE when fewer.
  virtual HRESULT Next(uint32_t count, IPin** pins, uint32_t* fetched) = 0;
  virtual HRESULT Skip(uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumPins** out) = 0;
};
inline constexpr IID IID_IEnumPins = {0x56A86892, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

class IEnumMediaTypes : public IUnknown {
public:
  // Each type handed out is a new record the caller frees with DeleteMediaType.
  virtual HRESULT Next(uint32_t count, AM_MEDIA_TYPE** types, uint32_t* fetched) = 0;
  virtual HRESULT Skip(uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumMediaTypes** out) = 0;
};
inline constexpr IID IID_IEnumMediaTypes = {0x89C31040, 0x846B, 0x11CE, {0x97, 0xD3, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

class IAMFilterMiscFlags : public IUnknown {
public:
  virtual uint32_t GetMiscFlags() = 0;
};
inline constexpr IID IID_IAMFilterMiscFlags = {0x2DD74950, 0xA890, 0x11D1, {0xAB, 0xE8, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75}};
constexpr uint32_t AM_FILTER_MISC_FLAGS_IS_RENDERER = 1;
constexpr uint32_t AM_FILTER_MISC_FLAGS_IS_SOURCE = 2;

class IAMLatency : public IUnknown {
public:
  virtual HRESULT GetLatency(REFERENCE_TIME* latency) = 0;
};
inline constexpr IID IID_IAMLatency = {0x62EA93BA, 0xEC62, 0x11D2, {0xB7, 0x70, 0x00, 0xC0, 0x4F, 0xB6, 0xBD, 0x3D}};

constexpr uint32_t AM_PUSHSOURCECAPS_INTERNAL_RM = 0x1;
constexpr uint32_t AM_PUSHSOURCECAPS_NOT_LIVE = 0x2;
constexpr uint32_t AM_PUSHSOURCECAPS_PRIVATE_CLOCK = 0x4;
constexpr uint32_t AM_PUSHSOURCEREQS_USE_STREAM_CLOCK = 0x10000;

class IAMPushSource : public IAMLatency {
public:
  virtual HRESULT GetPushSourceFlags(uint32_t* flags) = 0;
  virtual HRESULT SetPushSourceFlags(uint32_t flags) = 0;
  virtual HRESULT SetStreamOffset(REFERENCE_TIME offset) = 0;
  virtual HRESULT GetStreamOffset(REFERENCE_TIME* offset) = 0;
  virtual HRESULT GetMaxStreamOffset(REFERENCE_TIME* offset) = 0;
  virtual HRESULT SetMaxStreamOffset(REFERENCE_TIME offset) = 0;
};
inline constexpr IID IID_IAMPushSource = {0xF185FE76, 0xE64E, 0x11D2, {0xB7, 0x6E, 0x00, 0xC0, 0x4F, 0xB6, 0xBD, 0x3D}};

}  // namespace dshow
