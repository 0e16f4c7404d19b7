#pragma once
// TBCBaseAllocator: the sample pool behind IMemAllocator. It negotiates
// properties, hands out free samples (GetBuffer blocks until one returns or
// the allocator is decommitted), takes them back on their last release and
// frees them once decommitted and all are home. Derived allocators provide
// the memory (Alloc/Free). Every sample out holds a reference to its
// allocator, so a pool outlives its last sample.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/dshow/MediaSample.h"

namespace dshow {

class TBCBaseAllocator : public com::TUnknown, public IMemAllocator {
public:
  COM_DECLARE_UNKNOWN(IMemAllocator)
  HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override;

  HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
  HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) override;
  HRESULT Commit() override;
  HRESULT Decommit() override;
  HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, uint32_t flags) override;
  HRESULT ReleaseBuffer(IMediaSample* sample) override;

  int32_t SamplesOut();
  bool IsCommitted();

protected:
  TBCBaseAllocator() = default;
  ~TBCBaseAllocator() override;

  // Under the lock. S_FALSE: nothing changed since the last Alloc; an error
  // when the properties are not set. Derived classes call this first.
  virtual HRESULT Alloc();
  // Under the lock, when decommitted and every sample is home.
  virtual void Free() = 0;

  // Pool management for derived classes (under the lock).
  void AddSample(std::unique_ptr<TBCMediaSample> sample);
  void DeleteSamples();  // every sample must be home
  size_t SampleCount() const { return owned_.size(); }

  std::mutex lock_;
  int32_t count_ = 0, size_ = 0, alignment_ = 0, prefix_ = 0;
  bool changed_ = false;

private:
  std::condition_variable freed_;
  std::vector<std::unique_ptr<TBCMediaSample>> owned_;
  std::vector<TBCMediaSample*> free_;
  bool committed_ = false;
  bool decommitPending_ = false;
};

// TBCMemAllocator: samples over memory of its own, aligned as negotiated,
// kept across decommit and replaced when the properties change.
class TBCMemAllocator final : public TBCBaseAllocator {
public:
  TBCMemAllocator() = default;

protected:
  HRESULT Alloc() override;
  void Free() override {}

private:
  std::vector<uint8_t> memory_;
};

inline constexpr com::CLSID CLSID_MemoryAllocator = {0x1E651CC0, 0xB199, 0x11D0, {0x82, 0x12, 0x00, 0xC0, 0x4F, 0xC3, 0x2C, 0x45}};

}  // namespace dshow
