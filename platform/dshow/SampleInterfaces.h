#pragma once
// Media samples, allocators and the input pin's transport: IMediaSample,
// IMemAllocator and IMemInputPin.
#include "platform/dshow/DShowTypes.h"

namespace dshow {

class IMediaSample : public IUnknown {
public:
  virtual HRESULT GetPointer(uint8_t** buffer) = 0;
  virtual int32_t GetSize() = 0;
  // VFW_E_SAMPLE_TIME_NOT_SET, VFW_S_NO_STOP_TIME (stop := start + 1) or S_OK.
  virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
  // start null: the sample has no times.
  virtual HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
  virtual HRESULT IsSyncPoint() = 0;  // S_OK or S_FALSE, likewise below
  virtual HRESULT SetSyncPoint(bool sync) = 0;
  virtual HRESULT IsPreroll() = 0;
  virtual HRESULT SetPreroll(bool preroll) = 0;
  virtual int32_t GetActualDataLength() = 0;
  // VFW_E_BUFFER_OVERFLOW beyond the size.
  virtual HRESULT SetActualDataLength(int32_t length) = 0;
  // S_FALSE and null when the type did not change; else a record for DeleteMediaType.
  virtual HRESULT GetMediaType(AM_MEDIA_TYPE** mt) = 0;
  virtual HRESULT SetMediaType(AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT IsDiscontinuity() = 0;
  virtual HRESULT SetDiscontinuity(bool discontinuity) = 0;
  virtual HRESULT GetMediaTime(int64_t* start, int64_t* stop) = 0;
  virtual HRESULT SetMediaTime(int64_t* start, int64_t* stop) = 0;
};
inline constexpr IID IID_IMediaSample = {0x56A8689A, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// GetBuffer flags.
constexpr uint32_t AM_GBF_PREVFRAMESKIPPED = 1;
constexpr uint32_t AM_GBF_NOTASYNCPOINT = 2;
constexpr uint32_t AM_GBF_NOWAIT = 4;

class IMemAllocator : public IUnknown {
public:
  virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
  virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) = 0;
  virtual HRESULT Commit() = 0;
  // Releases every GetBuffer waiter with VFW_E_NOT_COMMITTED.
  virtual HRESULT Decommit() = 0;
  // Blocks until a sample is free unless AM_GBF_NOWAIT (then VFW_E_TIMEOUT).
  virtual HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, uint32_t flags) = 0;
  // Called by a sample at its last release.
  virtual HRESULT ReleaseBuffer(IMediaSample* sample) = 0;
};
inline constexpr IID IID_IMemAllocator = {0x56A8689C, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

class IMemInputPin : public IUnknown {
public:
  virtual HRESULT GetAllocator(IMemAllocator** allocator) = 0;
  virtual HRESULT NotifyAllocator(IMemAllocator* allocator, bool readOnly) = 0;
  virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) = 0;
  virtual HRESULT Receive(IMediaSample* sample) = 0;
  virtual HRESULT ReceiveMultiple(IMediaSample** samples, int32_t count, int32_t* processed) = 0;
  // S_OK when Receive may block, S_FALSE when it never does.
  virtual HRESULT ReceiveCanBlock() = 0;
};
inline constexpr IID IID_IMemInputPin = {0x56A8689D, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

}  // namespace dshow
