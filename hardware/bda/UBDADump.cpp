/*
 * Takes the samples that reach the end of a graph and passes their bytes to one callback; the stub
 * class answers its extra interfaces with empty results. A sample enters through the pin's
 * Receive, where the base class judges it before the callback sees it. The filter's SetCallback
 * just forwards to the pin, which holds the callback and the lock around it. That lock is not
 * recursive and is held during the callback, so the callback must not change the callback or stop
 * the pin on its own thread.
 */
#include "hardware/bda/UBDADump.h"

#include "platform/com/Enumerator.h"
#include "platform/com/HResult.h"

namespace hardware {

namespace {

// S_FALSE is a success code, so a caller that tests with FAILED goes on to read the outputs and
// must find a count of 0 and a null list.
com::HRESULT EmptyList(uint32_t* count, uint32_t** list) {
  if (count) *count = 0;
  if (list) *list = nullptr;
  return com::S_FALSE;
}

}  // namespace

// ---- the pin ----

TBDADumpPin::TBDADumpPin(dshow::TBCBaseFilter* filter, std::recursive_mutex* filterLock)
    : TBCRenderedInputPin("TBDADumpPin", filter, filterLock, u"Input") {}

void TBDADumpPin::SetCallback(TTSBufferCallback callback) {
  std::lock_guard g(receiveLock_);
  callback_ = callback;
}

com::HRESULT TBDADumpPin::Receive(dshow::IMediaSample* sample) {
  std::lock_guard g(receiveLock_);
  const com::HRESULT hr = TBCRenderedInputPin::Receive(sample);
  // S_FALSE also passes SUCCEEDED but is how a DirectShow pin refuses data, for example during a
  // flush, so the test is for S_OK exactly.
  if (hr != com::S_OK || !callback_) return hr;
  uint8_t* data = nullptr;
  if (com::FAILED(sample->GetPointer(&data))) return hr;
  // A length the sample cannot hold is not handed on.
  const int32_t length = sample->GetActualDataLength();
  // In a buffer of 512 bytes a length of 188 is delivered and one of 600 is dropped. The drop
  // still returns S_OK, so streaming goes on.
  if (length < 0 || length > sample->GetSize() || (!data && length > 0)) return hr;
  callback_(data, length);
  return hr;
}

com::HRESULT TBDADumpPin::Inactive() {
  // Never while a delivery runs.
  std::lock_guard g(receiveLock_);
  return TBCRenderedInputPin::Inactive();
}

// ---- the filter ----

TBDADump::TBDADump() : TBCBaseFilter("Data Dump", CLSID_BDADump) {
  pin_ = std::make_unique<TBDADumpPin>(this, &FilterLock());
  ++live_;
}

TBDADump::~TBDADump() {
  // The pin goes first, so LiveCount still includes a sink whose pin is being torn down.
  pin_.reset();
  --live_;
}

dshow::TBCBasePin* TBDADump::GetPin(int n) { return n == 0 ? pin_.get() : nullptr; }

com::HRESULT TBDADump::SetCallback(TTSBufferCallback callback) {
  if (!pin_) return com::E_FAIL;
  pin_->SetCallback(callback);
  return com::S_OK;
}

// ---- the stubs ----

TBDADumper::TBDADumper() = default;

TBDADumper::~TBDADumper() {
  events1_.Clear();
  events2_.Clear();
}

com::HRESULT TBDADumper::NonDelegatingQueryInterface(const com::IID& iid, void** out) {
  // Each cast selects the base subobject with the right vtable; an unconverted pointer would make
  // the caller run the wrong methods.
  if (iid == bda::IID_IFrequencyMap) return com::GetInterface(static_cast<bda::IFrequencyMap*>(this), out);
  if (iid == bda::IID_ITIFNotify) return com::GetInterface(static_cast<bda::ITIFNotify*>(this), out);
  if (iid == bda::IID_ITIFMarker) return com::GetInterface(static_cast<bda::ITIFMarker*>(this), out);
  if (iid == bda::IID_ITuneRequestInfo) return com::GetInterface(static_cast<bda::ITuneRequestInfo*>(this), out);
  if (iid == com::IID_IConnectionPointContainer)
    return com::GetInterface(static_cast<com::IConnectionPointContainer*>(this), out);
  return TBDADump::NonDelegatingQueryInterface(iid, out);
}

com::HRESULT TBDADumper::get_FrequencyMapping(uint32_t* count, uint32_t** list) { return EmptyList(count, list); }

com::HRESULT TBDADumper::get_CountryCode(uint32_t* code) {
  if (code) *code = 0;
  return com::S_FALSE;
}

com::HRESULT TBDADumper::get_DefaultFrequencyMapping(uint32_t, uint32_t* count, uint32_t** list) {
  return EmptyList(count, list);
}

com::HRESULT TBDADumper::get_CountryCodeList(uint32_t* count, uint32_t** list) { return EmptyList(count, list); }

com::HRESULT TBDADumper::NoRequest(bda::ITuneRequest** out) {
  // Cleared even though the call fails, so the caller is not left with a stale pointer to release.
  if (out) *out = nullptr;
  return com::E_NOTIMPL;
}

com::HRESULT TBDADumper::EnumConnectionPoints(com::IEnumConnectionPoints** out) {
  if (!out) return com::E_POINTER;
  using TEnum = com::TInterfaceEnum<com::IEnumConnectionPoints, com::IConnectionPoint, com::IID_IEnumConnectionPoints>;
  auto points = com::Make<TEnum>(std::vector<com::ComPtr<com::IConnectionPoint>>{
      com::ComPtr<com::IConnectionPoint>(&events1_), com::ComPtr<com::IConnectionPoint>(&events2_)});
  *out = points.Detach();
  return com::S_OK;
}

com::HRESULT TBDADumper::FindConnectionPoint(const com::IID& iid, com::IConnectionPoint** point) {
  if (!point) return com::E_POINTER;
  *point = nullptr;
  for (com::TConnectionPoint* p : {&events1_, &events2_})
    if (p->Iid() == iid) return com::GetInterface(p, reinterpret_cast<void**>(point));
  return com::CONNECT_E_NOCONNECTION;
}

}  // namespace hardware
