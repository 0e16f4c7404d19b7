#pragma once
// IAsyncReader, the pull model between a file source and a splitter, and
// IFileSourceFilter, how a graph opens a source.
#include "platform/dshow/SampleInterfaces.h"

namespace dshow {

class IAsyncReader : public IUnknown {
public:
  virtual HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props, IMemAllocator** actual) = 0;
  // Queues a read of the sample's time range (byte positions x UNITS).
  virtual HRESULT Request(IMediaSample* sample, uintptr_t user) = 0;
  // VFW_E_TIMEOUT when nothing completed in time; VFW_E_WRONG_STATE while flushing.
  virtual HRESULT WaitForNext(uint32_t msTimeout, IMediaSample** sample, uintptr_t* user) = 0;
  virtual HRESULT SyncReadAligned(IMediaSample* sample) = 0;
  // S_FALSE when fewer bytes than asked were read (end of file).
  virtual HRESULT SyncRead(int64_t position, int32_t length, uint8_t* buffer) = 0;
  // VFW_S_ESTIMATED while the source is still growing.
  virtual HRESULT Length(int64_t* total, int64_t* available) = 0;
  virtual HRESULT BeginFlush() = 0;
  virtual HRESULT EndFlush() = 0;
};
inline constexpr IID IID_IAsyncReader = {0x56A868AA, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

}  // namespace dshow

namespace dshow {

// A source filter that opens a file or address.
class IFileSourceFilter : public IUnknown {
public:
  virtual HRESULT Load(const char16_t* fileName, const AM_MEDIA_TYPE* mt) = 0;
  // fileName: task memory.
  virtual HRESULT GetCurFile(char16_t** fileName, AM_MEDIA_TYPE* mt) = 0;
};
inline constexpr IID IID_IFileSourceFilter = {0x56A868A6, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

}  // namespace dshow
