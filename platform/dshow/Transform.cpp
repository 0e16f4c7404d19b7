// The transform filter of the base classes.
#include "platform/dshow/Transform.h"

namespace dshow {

TBCTransformInputPin::TBCTransformInputPin(TBCTransformFilter* filter, std::recursive_mutex* lock,
                                           const char16_t* name)
    : TBCBaseInputPin("Transform input pin", filter, lock, name), owner_(filter) {}

// While the output is free, CheckInputType alone decides. Once it is connected, the new input type
// must also be convertible to the output's current type.
HRESULT TBCTransformInputPin::CheckMediaType(const MediaType& mt) {
  HRESULT hr = owner_->CheckInputType(mt);
  if (hr != com::S_OK) return hr;
  // A reconnection of the input must suit the output already connected.
  if (owner_->Output()->IsConnected()) return owner_->CheckTransform(mt, owner_->Output()->CurrentMediaType());
  return com::S_OK;
}

// The filter's SetMediaType runs after the base pin has taken the type, and is skipped if that
// failed. The output pin does the same with PINDIR_OUTPUT.
HRESULT TBCTransformInputPin::SetMediaType(const MediaType& mt) {
  const HRESULT hr = TBCBaseInputPin::SetMediaType(mt);
  return com::FAILED(hr) ? hr : owner_->SetMediaType(PINDIR_INPUT, mt);
}

// Only S_OK from the base pin lets the sample reach the filter; S_FALSE and failures go straight
// back upstream.
HRESULT TBCTransformInputPin::Receive(IMediaSample* sample) {
  const HRESULT hr = TBCBaseInputPin::Receive(sample);
  return hr == com::S_OK ? owner_->Receive(sample) : hr;
}

HRESULT TBCTransformInputPin::EndOfStream() {
  const HRESULT hr = CheckStreaming();
  return hr == com::S_OK ? owner_->EndOfStream() : hr;
}

// The base pin is updated first, then the filter's virtual method runs, so a derived filter can
// drop its own buffered data before passing the flush on.
HRESULT TBCTransformInputPin::BeginFlush() {
  TBCBaseInputPin::BeginFlush();
  return owner_->BeginFlush();
}

HRESULT TBCTransformInputPin::EndFlush() {
  TBCBaseInputPin::EndFlush();
  return owner_->EndFlush();
}

HRESULT TBCTransformInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  TBCBaseInputPin::NewSegment(start, stop, rate);
  return owner_->NewSegment(start, stop, rate);
}

TBCTransformOutputPin::TBCTransformOutputPin(TBCTransformFilter* filter, std::recursive_mutex* lock,
                                             const char16_t* name)
    : TBCBaseOutputPin("Transform output pin", filter, lock, name), owner_(filter) {}

// An output type can't be judged alone: it is checked as a pair with the input's current type, so
// the input has to be connected first.
HRESULT TBCTransformOutputPin::CheckMediaType(const MediaType& mt) {
  if (!owner_->Input()->IsConnected()) return com::E_UNEXPECTED;
  return owner_->CheckTransform(owner_->Input()->CurrentMediaType(), mt);
}

HRESULT TBCTransformOutputPin::SetMediaType(const MediaType& mt) {
  const HRESULT hr = TBCBaseOutputPin::SetMediaType(mt);
  return com::FAILED(hr) ? hr : owner_->SetMediaType(PINDIR_OUTPUT, mt);
}

// Without an input this is a failure, not an empty list, because the derived filter would have no
// input type to build its output types from.
HRESULT TBCTransformOutputPin::GetMediaType(int position, MediaType* mt) {
  if (!owner_->Input()->IsConnected()) return com::E_UNEXPECTED;
  return owner_->GetMediaType(position, mt);
}

HRESULT TBCTransformOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) {
  return owner_->DecideBufferSize(allocator, props);
}

TBCTransformFilter::TBCTransformFilter(std::string objectName, const CLSID& clsid)
    : TBCBaseFilter(std::move(objectName), clsid),
      input_(std::make_unique<TBCTransformInputPin>(this, &lock_, u"XForm In")),
      output_(std::make_unique<TBCTransformOutputPin>(this, &lock_, u"XForm Out")) {}

TBCTransformFilter::~TBCTransformFilter() = default;

TBCBasePin* TBCTransformFilter::GetPin(int n) {
  if (n == 0) return input_.get();
  if (n == 1) return output_.get();
  return nullptr;
}

// Locks are taken in the order lock_, then receiveLock_. Transform runs with receiveLock_ held, so
// it must not wait for lock_, or a stop at that moment would deadlock.
HRESULT TBCTransformFilter::Stop() {
  std::lock_guard lock(lock_);
  // A second Stop returns here, so StopStreaming isn't called again for a filter that is already
  // stopped.
  if (State() == State_Stopped) return com::S_OK;
  const HRESULT hr = TBCBaseFilter::Stop();  // the input refuses samples from here on
  std::lock_guard receive(receiveLock_);      // and the one in progress is done
  StopStreaming();
  return hr;
}

// StartStreaming is called on the way from stopped to paused, not when a running filter is paused.
HRESULT TBCTransformFilter::Pause() {
  std::lock_guard lock(lock_);
  // Read before the base class changes the state, as afterwards the old state is gone.
  const bool starting = State() == State_Stopped;
  const HRESULT hr = TBCBaseFilter::Pause();
  if (com::FAILED(hr) || !starting) return hr;
  return StartStreaming();
}

// On success the caller owns the reference in *out. A failure to get a buffer is returned before
// anything is copied.
HRESULT TBCTransformFilter::InitializeOutputSample(IMediaSample* in, IMediaSample** out) {
  HRESULT hr = output_->GetDeliveryBuffer(out, nullptr, nullptr, 0);
  if (com::FAILED(hr)) return hr;
  REFERENCE_TIME start = 0, stop = 0;
  // There are three outcomes: both times, a start alone, or no time at all, in which case none is
  // set. In the start-only case the stop value read is a filler (start 5 gives stop 6 in the
  // allocator's samples), so nullptr is passed on instead.
  hr = in->GetTime(&start, &stop);
  if (hr == com::S_OK) (*out)->SetTime(&start, &stop);
  else if (hr == com::VFW_S_NO_STOP_TIME) (*out)->SetTime(&start, nullptr);
  int64_t mediaStart = 0, mediaStop = 0;
  if (in->GetMediaTime(&mediaStart, &mediaStop) == com::S_OK) (*out)->SetMediaTime(&mediaStart, &mediaStop);
  (*out)->SetSyncPoint(in->IsSyncPoint() == com::S_OK);
  (*out)->SetPreroll(in->IsPreroll() == com::S_OK);
  (*out)->SetDiscontinuity(in->IsDiscontinuity() == com::S_OK);
  return com::S_OK;
}

// receiveLock_ is held through Transform and Deliver, so samples are handled one at a time and
// Stop can wait for the one in progress.
HRESULT TBCTransformFilter::Receive(IMediaSample* in) {
  std::lock_guard receive(receiveLock_);
  IMediaSample* out = nullptr;
  HRESULT hr = InitializeOutputSample(in, &out);
  if (com::FAILED(hr)) return hr;
  // Takes over the reference from InitializeOutputSample without adding one, so the sample goes
  // back to its allocator on a drop or an error too.
  com::ComPtr<IMediaSample> held(out, false);
  hr = Transform(in, out);
  // Must come before the FAILED test, as S_FALSE is a success code and the sample would be
  // delivered.
  if (hr == com::S_FALSE) return com::S_OK;  // dropped
  if (com::FAILED(hr)) return hr;
  return output_->Deliver(out);
}

// An override that still holds data has to deliver it before calling this, since nothing may
// follow the end of stream.
HRESULT TBCTransformFilter::EndOfStream() { return output_->DeliverEndOfStream(); }
HRESULT TBCTransformFilter::BeginFlush() { return output_->DeliverBeginFlush(); }
HRESULT TBCTransformFilter::EndFlush() { return output_->DeliverEndFlush(); }

HRESULT TBCTransformFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  return output_->DeliverNewSegment(start, stop, rate);
}

}  // namespace dshow
