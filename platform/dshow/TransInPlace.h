#pragma once
// TBCTransInPlaceFilter: a filter that changes samples where they are and
// passes them on: one input and one output pin of the same media type, the
// downstream allocator shared through to the upstream filter so nothing is
// copied. Derived filters say which types they take and do the Transform.
#include <memory>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/InputPin.h"
#include "platform/dshow/OutputPin.h"

namespace dshow {

class TBCTransInPlaceFilter;

class TBCTransInPlaceInputPin final : public TBCBaseInputPin {
public:
  TBCTransInPlaceInputPin(TBCTransInPlaceFilter* filter, std::recursive_mutex* lock);

  HRESULT CheckMediaType(const MediaType& mt) override;
  HRESULT SetMediaType(const MediaType& mt) override;
  HRESULT GetMediaType(int position, MediaType* mt) override;
  HRESULT GetAllocator(IMemAllocator** allocator) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

private:
  TBCTransInPlaceFilter* const owner_;
};

class TBCTransInPlaceOutputPin final : public TBCBaseOutputPin {
public:
  TBCTransInPlaceOutputPin(TBCTransInPlaceFilter* filter, std::recursive_mutex* lock);

  HRESULT CheckMediaType(const MediaType& mt) override;
  HRESULT SetMediaType(const MediaType& mt) override;
  HRESULT GetMediaType(int position, MediaType* mt) override;
  HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override;

private:
  TBCTransInPlaceFilter* const owner_;
};

class TBCTransInPlaceFilter : public TBCBaseFilter {
public:
  int GetPinCount() override { return 2; }
  TBCBasePin* GetPin(int n) override;

  // S_OK when the filter can work on this type.
  virtual HRESULT CheckInputType(const MediaType& mt) = 0;
  // Changes the sample; S_FALSE drops it.
  virtual HRESULT Transform(IMediaSample* sample) = 0;
  // Told the type each pin connected with.
  virtual HRESULT SetMediaType(PIN_DIRECTION dir, const MediaType& mt) { return com::S_OK; }

  TBCTransInPlaceInputPin* Input() { return input_.get(); }
  TBCTransInPlaceOutputPin* Output() { return output_.get(); }

protected:
  TBCTransInPlaceFilter(std::string objectName, const CLSID& clsid);
  ~TBCTransInPlaceFilter() override;

private:
  friend class TBCTransInPlaceInputPin;
  HRESULT Receive(IMediaSample* sample);

  std::unique_ptr<TBCTransInPlaceInputPin> input_;
  std::unique_ptr<TBCTransInPlaceOutputPin> output_;
};

}  // namespace dshow
