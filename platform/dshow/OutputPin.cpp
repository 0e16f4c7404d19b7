// The base output pin: allocator agreement and delivery.
#include "platform/dshow/OutputPin.h"

#include "platform/dshow/BaseAllocator.h"

namespace dshow {

// Connects an output pin to an input pin and passes samples and stream events to it. CheckConnect
// fetches the peer's IMemInputPin, which CompleteConnect then needs to settle on an allocator
// through DecideAllocator. Active and Inactive commit and decommit that allocator, and
// GetDeliveryBuffer takes samples from it for Deliver to send. BreakConnect drops both interfaces,
// after which these calls report a missing allocator or connection.
TBCBaseOutputPin::TBCBaseOutputPin(std::string objectName, TBCBaseFilter* filter, std::recursive_mutex* lock,
                                   const char16_t* name)
    : TBCBasePin(std::move(objectName), filter, lock, name, PINDIR_OUTPUT) {}

HRESULT TBCBaseOutputPin::CheckConnect(IPin* pin) {
  const HRESULT hr = TBCBasePin::CheckConnect(pin);
  if (com::FAILED(hr)) return hr;
  // The interface is kept for the whole connection, as both the allocator talks and Deliver use
  // it. A peer without it cannot take samples, so the connection is refused.
  inputPin_ = com::QueryAs<IMemInputPin>(pin, IID_IMemInputPin);
  return inputPin_ ? com::S_OK : com::VFW_E_NO_TRANSPORT;
}

HRESULT TBCBaseOutputPin::CompleteConnect(IPin*) {
  com::ComPtr<IMemAllocator> allocator;
  const HRESULT hr = DecideAllocator(inputPin_.Get(), allocator.Put());
  // A failed agreement leaves allocator_ as it was, and the error goes back to the caller.
  if (com::SUCCEEDED(hr)) allocator_ = allocator;
  return hr;
}

HRESULT TBCBaseOutputPin::BreakConnect() {
  // The allocator may be missing when the connection broke off before one was agreed. It is
  // decommitted before this pin gives up its reference.
  if (allocator_) {
    allocator_->Decommit();
    allocator_.Reset();
  }
  inputPin_.Reset();
  return com::S_OK;
}

HRESULT TBCBaseOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) {
  if (!pin || !allocator) return com::E_POINTER;
  *allocator = nullptr;
  ALLOCATOR_PROPERTIES props{};
  pin->GetAllocatorRequirements(&props);  // a pin without wishes leaves them 0
  // An alignment of 0 means no wish; 1 puts no constraint on the buffers and gives
  // DecideBufferSize a usable value.
  if (props.cbAlign == 0) props.cbAlign = 1;

  // The input pin's allocator first, then our own.
  com::ComPtr<IMemAllocator> candidate;
  HRESULT hr = pin->GetAllocator(candidate.Put());
  // The peer's allocator is used only if DecideBufferSize accepts it and the peer then confirms it
  // through NotifyAllocator. An error in either step is not returned but leads to the second try
  // below.
  if (com::SUCCEEDED(hr) && candidate) {
    hr = DecideBufferSize(candidate.Get(), &props);
    // The false says that the samples are not read-only. The peer is told only after the buffer
    // sizes are settled.
    if (com::SUCCEEDED(hr)) hr = pin->NotifyAllocator(candidate.Get(), false);
    if (com::SUCCEEDED(hr)) {
      *allocator = candidate.Detach();
      return com::S_OK;
    }
  }
  // Lets go of the refused allocator before the same pointer receives the pin's own.
  candidate.Reset();
  hr = InitAllocator(candidate.Put());
  if (com::SUCCEEDED(hr)) hr = DecideBufferSize(candidate.Get(), &props);
  if (com::SUCCEEDED(hr)) hr = pin->NotifyAllocator(candidate.Get(), false);
  // The caller's pointer is still null here, and candidate releases the refused allocator on
  // return.
  if (com::FAILED(hr)) return hr;
  *allocator = candidate.Detach();
  return com::S_OK;
}

// Override this to offer another kind of allocator as the fallback; the caller receives the one
// reference that Detach gives up.
HRESULT TBCBaseOutputPin::InitAllocator(IMemAllocator** allocator) {
  if (!allocator) return com::E_POINTER;
  *allocator = com::Make<TBCMemAllocator>().Detach();
  return com::S_OK;
}

HRESULT TBCBaseOutputPin::Active() {
  if (!allocator_) return com::VFW_E_NO_ALLOCATOR;
  return allocator_->Commit();
}

HRESULT TBCBaseOutputPin::Inactive() {
  // Cleared before the allocator check, so the flag is reset even on a pin that has no allocator.
  runTimeError_ = false;
  if (!allocator_) return com::VFW_E_NO_ALLOCATOR;
  return allocator_->Decommit();
}

HRESULT TBCBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                            uint32_t flags) {
  if (!sample) return com::E_POINTER;
  *sample = nullptr;
  if (!allocator_) return com::VFW_E_NO_ALLOCATOR;
  return allocator_->GetBuffer(sample, start, stop, flags);
}

// Samples travel over IMemInputPin, while the stream events below go to the peer's IPin in
// connected_. The result of Receive is passed on unchanged, so the caller sees whether the peer
// still wants data.
HRESULT TBCBaseOutputPin::Deliver(IMediaSample* sample) {
  if (!inputPin_) return com::VFW_E_NOT_CONNECTED;
  return inputPin_->Receive(sample);
}

HRESULT TBCBaseOutputPin::DeliverEndOfStream() {
  if (!connected_) return com::VFW_E_NOT_CONNECTED;
  return connected_->EndOfStream();
}

HRESULT TBCBaseOutputPin::DeliverBeginFlush() {
  if (!connected_) return com::VFW_E_NOT_CONNECTED;
  return connected_->BeginFlush();
}

HRESULT TBCBaseOutputPin::DeliverEndFlush() {
  if (!connected_) return com::VFW_E_NOT_CONNECTED;
  return connected_->EndFlush();
}

HRESULT TBCBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  if (!connected_) return com::VFW_E_NOT_CONNECTED;
  return connected_->NewSegment(start, stop, rate);
}

}  // namespace dshow
