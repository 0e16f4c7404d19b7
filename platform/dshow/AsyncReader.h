#pragma once
// The pull model: TBCAsyncOutputPin offers IAsyncReader over a byte source
// (TAsyncStream). A downstream splitter asks for an allocator, queues reads
// (a sample's times are byte positions x UNITS) and collects them with
// WaitForNext, or reads synchronously; a flush hands back what is pending.
// TAsyncFileSource is the source filter that opens a file this way.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/dshow/AsyncInterfaces.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/BasePin.h"
#include "platform/rtl/Files.h"

namespace dshow {

// Bytes at positions; reads may come from any thread.
class TAsyncStream {
public:
  virtual ~TAsyncStream() = default;
  // Reads up to length bytes at position; the count read, fewer only at the end.
  virtual int32_t ReadAt(int64_t position, int32_t length, uint8_t* buffer) = 0;
  // Total size; available < total while the source still grows.
  virtual int64_t Size(int64_t* available) = 0;
};

class TFileAsyncStream final : public TAsyncStream {
public:
  bool Open(const std::string& path);
  int32_t ReadAt(int64_t position, int32_t length, uint8_t* buffer) override;
  int64_t Size(int64_t* available) override;

private:
  std::mutex m_;
  rtl::TFileStream file_;
};

class TBCAsyncOutputPin final : public TBCBasePin, public IAsyncReader {
public:
  // The stream and type are the filter's; the pin reads through them.
  TBCAsyncOutputPin(TBCBaseFilter* filter, std::recursive_mutex* lock, const char16_t* name);

  HRESULT QueryInterface(const IID& iid, void** out) override { return TBCBasePin::QueryInterface(iid, out); }
  uint32_t AddRef() override { return TBCBasePin::AddRef(); }
  uint32_t Release() override { return TBCBasePin::Release(); }
  HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override;

  void SetSource(std::shared_ptr<TAsyncStream> stream, const MediaType& mt);

  HRESULT CheckMediaType(const MediaType& mt) override;
  HRESULT GetMediaType(int position, MediaType* mt) override;
  HRESULT CheckConnect(IPin* pin) override;

  // IAsyncReader (BeginFlush and EndFlush serve IPin too).
  HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props, IMemAllocator** actual) override;
  HRESULT Request(IMediaSample* sample, uintptr_t user) override;
  HRESULT WaitForNext(uint32_t msTimeout, IMediaSample** sample, uintptr_t* user) override;
  HRESULT SyncReadAligned(IMediaSample* sample) override;
  HRESULT SyncRead(int64_t position, int32_t length, uint8_t* buffer) override;
  HRESULT Length(int64_t* total, int64_t* available) override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

private:
  // Reads the sample's byte range into it: S_OK, S_FALSE when cut short by the end.
  HRESULT ReadInto(IMediaSample* sample);
  std::shared_ptr<TAsyncStream> Stream();

  struct TDone {
    com::ComPtr<IMediaSample> sample;
    uintptr_t user;
    HRESULT result;
  };
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<TDone> done_;
  bool flushing_ = false;
  std::shared_ptr<TAsyncStream> stream_;
  MediaType type_;
};

inline constexpr CLSID CLSID_AsyncReader = {0xE436EBB5, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

class TAsyncFileSource final : public TBCBaseFilter, public IFileSourceFilter {
public:
  TAsyncFileSource();
  COM_DECLARE_UNKNOWN(IBaseFilter)
  HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override;

  int GetPinCount() override;
  TBCBasePin* GetPin(int n) override;

  // mt null: a byte stream of unknown subtype.
  HRESULT Load(const char16_t* fileName, const AM_MEDIA_TYPE* mt) override;
  HRESULT GetCurFile(char16_t** fileName, AM_MEDIA_TYPE* mt) override;

private:
  TBCAsyncOutputPin pin_;
  std::u16string file_;
  MediaType type_;
};

}  // namespace dshow
