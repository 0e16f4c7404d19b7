/*
 * Sets up an allocator with a single 188-byte buffer, takes its sample once and lets Fill rewrite
 * it in place, so callers can pass Get() along without a stream.
 */
#pragma once
// One media sample from a committed allocator, refilled by the tests.
#include <algorithm>
#include <initializer_list>

#include "platform/dshow/BaseAllocator.h"

namespace hardware::test {

class TDumpSample {
public:
  TDumpSample() {
    dshow::ALLOCATOR_PROPERTIES want{1, 188, 1, 0}, got{};
    allocator_->SetProperties(&want, &got);
    allocator_->Commit();
    allocator_->GetBuffer(sample_.Put(), nullptr, nullptr, 0);
  }
  ~TDumpSample() {
    // The sample goes back before the allocator is decommitted.
    sample_.Reset();
    allocator_->Decommit();
  }
  // bytes may hold at most 188, the buffer's size.
  void Fill(std::initializer_list<uint8_t> bytes) {
    uint8_t* p = nullptr;
    sample_->GetPointer(&p);
    std::copy(bytes.begin(), bytes.end(), p);
    sample_->SetActualDataLength(int32_t(bytes.size()));
  }
  dshow::IMediaSample* Get() { return sample_.Get(); }

private:
  com::ComPtr<dshow::TBCMemAllocator> allocator_ = com::Make<dshow::TBCMemAllocator>();
  com::ComPtr<dshow::IMediaSample> sample_;
};

}  // namespace hardware::test
