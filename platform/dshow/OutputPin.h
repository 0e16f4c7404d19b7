#pragma once
// TBCBaseOutputPin: an output pin that delivers samples over the connected
// pin's IMemInputPin. At connection it agrees an allocator (the input pin's,
// else its own) and its buffer sizes; the allocator is committed while the
// filter is active.
#include "platform/dshow/BasePin.h"
#include "platform/dshow/SampleInterfaces.h"

namespace dshow {

class TBCBaseOutputPin : public TBCBasePin {
public:
  TBCBaseOutputPin(std::string objectName, TBCBaseFilter* filter, std::recursive_mutex* lock, const char16_t* name);

  HRESULT CheckConnect(IPin* pin) override;
  HRESULT CompleteConnect(IPin* receive) override;
  HRESULT BreakConnect() override;
  HRESULT Active() override;
  HRESULT Inactive() override;

  // Only an input pin is told these.
  HRESULT EndOfStream() override { return com::E_UNEXPECTED; }
  HRESULT BeginFlush() override { return com::E_UNEXPECTED; }
  HRESULT EndFlush() override { return com::E_UNEXPECTED; }

  // Sets the allocator's count and size from the input pin's wishes in props.
  virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) = 0;
  virtual HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator);
  virtual HRESULT InitAllocator(IMemAllocator** allocator);

  virtual HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                    uint32_t flags);
  // Streaming-thread calls; VFW_E_NOT_CONNECTED when unconnected.
  virtual HRESULT Deliver(IMediaSample* sample);
  virtual HRESULT DeliverEndOfStream();
  virtual HRESULT DeliverBeginFlush();
  virtual HRESULT DeliverEndFlush();
  virtual HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

  IMemAllocator* Allocator() const { return allocator_.Get(); }

protected:
  com::ComPtr<IMemAllocator> allocator_;
  com::ComPtr<IMemInputPin> inputPin_;
};

}  // namespace dshow
