#pragma once
// TBCMediaSample: a buffer with its times and flags, owned by an allocator.
// Its last Release resets the flags and hands it back to the allocator
// instead of deleting it.
#include <atomic>
#include <memory>

#include "platform/dshow/MediaType.h"
#include "platform/dshow/SampleInterfaces.h"

namespace dshow {

class TBCMediaSample : public IMediaSample {
public:
  // buffer may be null (an allocator that points samples at memory it does not own).
  TBCMediaSample(IMemAllocator* allocator, uint8_t* buffer, int32_t size);
  TBCMediaSample(const TBCMediaSample&) = delete;
  TBCMediaSample& operator=(const TBCMediaSample&) = delete;
  virtual ~TBCMediaSample() = default;

  HRESULT QueryInterface(const IID& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  HRESULT GetPointer(uint8_t** buffer) override;
  int32_t GetSize() override { return size_; }
  HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
  HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
  HRESULT IsSyncPoint() override { return flag(kSync); }
  HRESULT SetSyncPoint(bool on) override { return set(kSync, on); }
  HRESULT IsPreroll() override { return flag(kPreroll); }
  HRESULT SetPreroll(bool on) override { return set(kPreroll, on); }
  int32_t GetActualDataLength() override { return actual_; }
  HRESULT SetActualDataLength(int32_t length) override;
  HRESULT GetMediaType(AM_MEDIA_TYPE** mt) override;
  HRESULT SetMediaType(AM_MEDIA_TYPE* mt) override;
  HRESULT IsDiscontinuity() override { return flag(kDiscontinuity); }
  HRESULT SetDiscontinuity(bool on) override { return set(kDiscontinuity, on); }
  HRESULT GetMediaTime(int64_t* start, int64_t* stop) override;
  HRESULT SetMediaTime(int64_t* start, int64_t* stop) override;

  // Points the sample at other memory (actual length := 0 when it no longer fits).
  HRESULT SetPointer(uint8_t* buffer, int32_t size);
  uint8_t* Pointer() const { return buffer_; }

protected:
  IMemAllocator* Allocator() const { return allocator_; }

private:
  friend class TBCBaseAllocator;
  enum : uint32_t {
    kSync = 1,
    kPreroll = 2,
    kDiscontinuity = 4,
    kTimeValid = 8,
    kStopValid = 16,
    kMediaTimeValid = 32,
  };
  HRESULT flag(uint32_t f) const { return (flags_ & f) ? com::S_OK : com::S_FALSE; }
  HRESULT set(uint32_t f, bool on) {
    flags_ = on ? flags_ | f : flags_ & ~f;
    return com::S_OK;
  }

  IMemAllocator* const allocator_;  // owns the sample
  std::atomic<uint32_t> refs_{0};
  uint8_t* buffer_;
  int32_t size_;
  int32_t actual_ = 0;
  uint32_t flags_ = 0;
  REFERENCE_TIME start_ = 0, stop_ = 0;
  int64_t mediaStart_ = 0, mediaStop_ = 0;
  std::unique_ptr<MediaType> type_;  // set when the type changed with this sample
};

}  // namespace dshow
