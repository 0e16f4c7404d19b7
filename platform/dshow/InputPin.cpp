// The base input pin and the rendered input pin.
#include "platform/dshow/InputPin.h"

#include "platform/dshow/BaseAllocator.h"
#include "platform/dshow/BaseFilter.h"

namespace dshow {

// Takes samples from the upstream pin and decides whether the stream may accept them, while
// holding the allocator agreed for the connection. Receive runs CheckStreaming first, so stopping,
// flushing and an earlier run-time error all turn samples away at one place. Inactive decommits
// the allocator but keeps it for the next run; BreakConnect also lets go of it. The rendered pin
// remembers the end of the stream and reports EC_COMPLETE once, either at once when running or
// later from Run.
TBCBaseInputPin::TBCBaseInputPin(std::string objectName, TBCBaseFilter* filter, std::recursive_mutex* lock,
                                 const char16_t* name)
    : TBCBasePin(std::move(objectName), filter, lock, name, PINDIR_INPUT) {}

HRESULT TBCBaseInputPin::NonDelegatingQueryInterface(const IID& iid, void** out) {
  if (iid == IID_IMemInputPin) return com::GetInterface(static_cast<IMemInputPin*>(this), out);
  return TBCBasePin::NonDelegatingQueryInterface(iid, out);
}

HRESULT TBCBaseInputPin::GetAllocator(IMemAllocator** allocator) {
  if (!allocator) return com::E_POINTER;
  std::lock_guard lock(*lock_);
  // Made on first request and kept, so repeated calls return the same allocator until
  // NotifyAllocator replaces it or BreakConnect drops it.
  if (!allocator_) allocator_ = com::Make<TBCMemAllocator>();
  allocator_.CopyTo(allocator);
  return com::S_OK;
}

HRESULT TBCBaseInputPin::NotifyAllocator(IMemAllocator* allocator, bool readOnly) {
  if (!allocator) return com::E_POINTER;
  std::lock_guard lock(*lock_);
  allocator_ = com::ComPtr<IMemAllocator>(allocator);
  readOnly_ = readOnly;
  return com::S_OK;
}

HRESULT TBCBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return com::E_NOTIMPL; }

// The order sets which answer wins: a pin that is flushing after an error reports S_FALSE, not the
// error. S_FALSE is a success code, so callers must compare with S_OK instead of testing for
// failure.
HRESULT TBCBaseInputPin::CheckStreaming() {
  if (IsStopped()) return com::VFW_E_WRONG_STATE;
  if (flushing_) return com::S_FALSE;
  if (runTimeError_) return com::VFW_E_RUNTIME_ERROR;
  return com::S_OK;
}

HRESULT TBCBaseInputPin::Receive(IMediaSample* sample) {
  if (!sample) return com::E_POINTER;
  const HRESULT hr = CheckStreaming();
  if (hr != com::S_OK) return hr;
  AM_MEDIA_TYPE* changed = nullptr;
  if (sample->GetMediaType(&changed) == com::S_OK && changed) {
    const MediaType mt(*changed);
    // GetMediaType hands out a copy that belongs to this call; mt is built from it first, and the
    // copy is freed before either way out.
    DeleteMediaType(changed);
    if (CheckMediaType(mt) != com::S_OK) {
      // A type we cannot take ends the stream here.
      EndOfStream();
      filter_->NotifyEvent(EC_ERRORABORT, com::VFW_E_TYPE_NOT_ACCEPTED, 0);
      // Set after EndOfStream, because the rendered pin's version calls CheckStreaming and would
      // return early with the error, never marking the end.
      runTimeError_ = true;
      return com::VFW_E_INVALIDMEDIATYPE;
    }
  }
  return com::S_OK;
}

HRESULT TBCBaseInputPin::ReceiveMultiple(IMediaSample** samples, int32_t count, int32_t* processed) {
  if (!samples || !processed) return com::E_POINTER;
  *processed = 0;
  HRESULT hr = com::S_OK;
  while (*processed < count) {
    hr = Receive(samples[*processed]);
    // processed counts accepted samples only: if the third of five is refused it stays at 2, the
    // index of the refused sample.
    if (hr != com::S_OK) break;
    ++*processed;
  }
  return hr;
}

HRESULT TBCBaseInputPin::ReceiveCanBlock() { return com::S_OK; }

HRESULT TBCBaseInputPin::BeginFlush() {
  flushing_ = true;
  return com::S_OK;
}

HRESULT TBCBaseInputPin::EndFlush() {
  flushing_ = false;
  // A flush also clears the error, so samples are accepted again afterwards.
  runTimeError_ = false;
  return com::S_OK;
}

HRESULT TBCBaseInputPin::BreakConnect() {
  if (allocator_) {
    allocator_->Decommit();
    allocator_.Reset();
  }
  return com::S_OK;
}

HRESULT TBCBaseInputPin::Inactive() {
  // Both flags are cleared before the allocator check, so the next run starts fresh even when
  // VFW_E_NO_ALLOCATOR is returned.
  runTimeError_ = false;
  flushing_ = false;
  if (!allocator_) return com::VFW_E_NO_ALLOCATOR;
  return allocator_->Decommit();
}

HRESULT TBCRenderedInputPin::EndOfStream() {
  const HRESULT hr = CheckStreaming();
  if (hr != com::S_OK) return hr;
  atEndOfStream_ = true;
  // While paused the end is only remembered; Run sends the completion when the filter starts.
  if (filter_->State() == State_Running) DoCompleteHandling();
  return com::S_OK;
}

// Data after a flush is a new stretch of stream, which must be able to end and report EC_COMPLETE
// again.
HRESULT TBCRenderedInputPin::EndFlush() {
  atEndOfStream_ = false;
  completeNotified_ = false;
  return TBCBaseInputPin::EndFlush();
}

HRESULT TBCRenderedInputPin::Active() {
  atEndOfStream_ = false;
  completeNotified_ = false;
  return TBCBaseInputPin::Active();
}

HRESULT TBCRenderedInputPin::Run(REFERENCE_TIME start) {
  if (atEndOfStream_) DoCompleteHandling();
  return TBCBaseInputPin::Run(start);
}

void TBCRenderedInputPin::DoCompleteHandling() {
  // The atomic exchange lets one caller through even if EndOfStream and Run get here together.
  if (!completeNotified_.exchange(true)) filter_->NotifyEvent(EC_COMPLETE, com::S_OK, 0);
}

}  // namespace dshow

