#pragma once
// TBCTransformFilter: a filter that makes a new sample from each one it
// receives (a decoder, a converter): its own input and output types (the
// output type checked against the input by CheckTransform), its own output
// allocator, the input sample's times and flags carried over to the output
// sample. End of stream, flushes and new segments pass downstream.
#include <memory>
#include <mutex>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/InputPin.h"
#include "platform/dshow/OutputPin.h"

namespace dshow {

class TBCTransformFilter;

class TBCTransformInputPin final : public TBCBaseInputPin {
public:
  TBCTransformInputPin(TBCTransformFilter* filter, std::recursive_mutex* lock, const char16_t* name);

  HRESULT CheckMediaType(const MediaType& mt) override;
  HRESULT SetMediaType(const MediaType& mt) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

private:
  TBCTransformFilter* const owner_;
};

class TBCTransformOutputPin final : public TBCBaseOutputPin {
public:
  TBCTransformOutputPin(TBCTransformFilter* filter, std::recursive_mutex* lock, const char16_t* name);

  HRESULT CheckMediaType(const MediaType& mt) override;
  HRESULT SetMediaType(const MediaType& mt) override;
  HRESULT GetMediaType(int position, MediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override;

private:
  TBCTransformFilter* const owner_;
};

class TBCTransformFilter : public TBCBaseFilter {
public:
  int GetPinCount() override { return 2; }
  TBCBasePin* GetPin(int n) override;
  HRESULT Stop() override;
  HRESULT Pause() override;

  // What the derived filter decides.
  virtual HRESULT CheckInputType(const MediaType& in) = 0;
  virtual HRESULT CheckTransform(const MediaType& in, const MediaType& out) = 0;
  // Output types once the input is connected: S_OK, VFW_S_NO_MORE_ITEMS past the end.
  virtual HRESULT GetMediaType(int position, MediaType* out) = 0;
  virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) = 0;
  // Fills out from in; S_FALSE drops the sample.
  virtual HRESULT Transform(IMediaSample* in, IMediaSample* out) = 0;
  virtual HRESULT SetMediaType(PIN_DIRECTION dir, const MediaType& mt) { return com::S_OK; }
  virtual HRESULT StartStreaming() { return com::S_OK; }
  virtual HRESULT StopStreaming() { return com::S_OK; }

  // Streaming, from the input pin; the defaults pass things downstream.
  virtual HRESULT Receive(IMediaSample* in);
  virtual HRESULT EndOfStream();
  virtual HRESULT BeginFlush();
  virtual HRESULT EndFlush();
  virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

  TBCTransformInputPin* Input() { return input_.get(); }
  TBCTransformOutputPin* Output() { return output_.get(); }

protected:
  TBCTransformFilter(std::string objectName, const CLSID& clsid);
  ~TBCTransformFilter() override;
  // An output sample carrying the input's times and flags.
  HRESULT InitializeOutputSample(IMediaSample* in, IMediaSample** out);

  std::mutex receiveLock_;  // held by Receive; a stop waits for it

private:
  std::unique_ptr<TBCTransformInputPin> input_;
  std::unique_ptr<TBCTransformOutputPin> output_;
};

}  // namespace dshow
