#pragma once
// TBCBaseInputPin: an input pin that receives samples over IMemInputPin, with
// the streaming checks every Receive makes first: wrong state when the filter
// is stopped, S_FALSE while flushing, a runtime error once one was reported.
// TBCRenderedInputPin adds the end-of-stream handling of a renderer's pin:
// EC_COMPLETE once the stream has ended and the filter runs.
#include "platform/dshow/BasePin.h"
#include "platform/dshow/SampleInterfaces.h"

namespace dshow {

class TBCBaseInputPin : public TBCBasePin, public IMemInputPin {
public:
  TBCBaseInputPin(std::string objectName, TBCBaseFilter* filter, std::recursive_mutex* lock, const char16_t* name);

  HRESULT QueryInterface(const IID& iid, void** out) override { return TBCBasePin::QueryInterface(iid, out); }
  uint32_t AddRef() override { return TBCBasePin::AddRef(); }
  uint32_t Release() override { return TBCBasePin::Release(); }
  HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override;

  // IMemInputPin
  HRESULT GetAllocator(IMemAllocator** allocator) override;
  HRESULT NotifyAllocator(IMemAllocator* allocator, bool readOnly) override;
  HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;
  // The streaming checks and a type change's check; derived pins add the work.
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT ReceiveMultiple(IMediaSample** samples, int32_t count, int32_t* processed) override;
  HRESULT ReceiveCanBlock() override;

  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT BreakConnect() override;
  HRESULT Inactive() override;

  HRESULT CheckStreaming();
  bool IsFlushing() const { return flushing_; }
  bool IsReadOnly() const { return readOnly_; }
  IMemAllocator* Allocator() const { return allocator_.Get(); }

protected:
  com::ComPtr<IMemAllocator> allocator_;
  bool readOnly_ = false;
  std::atomic<bool> flushing_{false};
};

class TBCRenderedInputPin : public TBCBaseInputPin {
public:
  using TBCBaseInputPin::TBCBaseInputPin;

  HRESULT EndOfStream() override;
  HRESULT EndFlush() override;
  HRESULT Active() override;
  HRESULT Run(REFERENCE_TIME start) override;

private:
  void DoCompleteHandling();
  std::atomic<bool> atEndOfStream_{false};
  std::atomic<bool> completeNotified_{false};
};

}  // namespace dshow
