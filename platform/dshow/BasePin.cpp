// The base pin: connection negotiation and media-type enumeration.
#include "platform/dshow/BasePin.h"

#include <cstring>
#include <vector>

#include "platform/com/HResult.h"
#include "platform/com/TaskMem.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/EnumMediaTypes.h"

namespace dshow {

namespace {
// A type refused for being the wrong type says less than any other failure.
bool IsPlainRefusal(HRESULT hr) {
  // These codes say only that a type was refused. The negotiation loops drop them, so that a more
  // specific failure such as VFW_E_INVALID_DIRECTION reaches the caller of Connect instead.
  return hr == com::E_FAIL || hr == com::E_INVALIDARG || hr == com::VFW_E_TYPE_NOT_ACCEPTED;
}
}  // namespace

// The filter and the lock are kept as plain pointers and must outlive the pin. A null name becomes
// an empty one.
TBCBasePin::TBCBasePin(std::string objectName, TBCBaseFilter* filter, std::recursive_mutex* lock,
                       const char16_t* name, PIN_DIRECTION dir)
    : lock_(lock), filter_(filter), objectName_(std::move(objectName)), name_(name ? name : u""), dir_(dir) {}

TBCBasePin::~TBCBasePin() = default;

HRESULT TBCBasePin::QueryInterface(const IID& iid, void** out) {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  // IUnknown is answered with the pin's own IPin, so pin and filter remain separate objects to COM
  // although they share one count.
  if (iid == com::IID_IUnknown) return com::GetInterface(static_cast<IPin*>(this), out);
  return NonDelegatingQueryInterface(iid, out);
}

HRESULT TBCBasePin::NonDelegatingQueryInterface(const IID& iid, void** out) {
  if (iid == IID_IPin) return com::GetInterface(static_cast<IPin*>(this), out);
  *out = nullptr;
  return com::E_NOINTERFACE;
}

// A pin lives as long as its filter.
uint32_t TBCBasePin::AddRef() { return filter_->NonDelegatingAddRef(); }
uint32_t TBCBasePin::Release() { return filter_->NonDelegatingRelease(); }

HRESULT TBCBasePin::Connect(IPin* receive, const AM_MEDIA_TYPE* mt) {
  if (!receive) return com::E_POINTER;
  std::lock_guard lock(*lock_);
  if (connected_) return com::VFW_E_ALREADY_CONNECTED;
  if (!IsStopped() && !canReconnectWhenActive_) return com::VFW_E_NOT_STOPPED;
  if (mt) {
    const MediaType partial(*mt);
    return AgreeMediaType(receive, &partial);
  }
  return AgreeMediaType(receive, nullptr);
}

HRESULT TBCBasePin::AgreeMediaType(IPin* receive, const MediaType* partial) {
  if (partial && !partial->IsPartiallySpecified()) return AttemptConnection(receive, *partial);
  HRESULT failure = com::VFW_E_NO_ACCEPTABLE_TYPES;
  for (int pass = 0; pass < 2; ++pass) {
    // With tryMyTypesFirst_ false, pass 0 gives true == false, so the receiver's list comes first
    // and pass 1 takes this pin's own. With it true the order is reversed.
    const bool mine = (pass == 0) == tryMyTypesFirst_;
    com::ComPtr<IEnumMediaTypes> types;
    const HRESULT hr = mine ? EnumMediaTypes(types.Put()) : receive->EnumMediaTypes(types.Put());
    if (com::FAILED(hr) || !types) continue;
    const HRESULT tried = TryMediaTypes(receive, partial, types.Get());
    if (com::SUCCEEDED(tried)) return com::S_OK;
    // Keep the more telling error of the passes.
    if (!IsPlainRefusal(tried) && tried != com::VFW_E_NO_ACCEPTABLE_TYPES) failure = tried;
  }
  return failure;
}

HRESULT TBCBasePin::TryMediaTypes(IPin* receive, const MediaType* partial, IEnumMediaTypes* types) {
  HRESULT failure = com::VFW_E_NO_ACCEPTABLE_TYPES;
  for (;;) {
    AM_MEDIA_TYPE* got = nullptr;
    uint32_t fetched = 0;
    if (types->Next(1, &got, &fetched) != com::S_OK || fetched != 1) break;
    // The record from Next belongs to this loop, so it is copied and freed at once, before any
    // continue or return could leak it.
    MediaType mt(*got);
    DeleteMediaType(got);
    if (partial && !partial->MatchesPartial(mt)) continue;
    const HRESULT hr = AttemptConnection(receive, mt);
    if (com::SUCCEEDED(hr)) return hr;
    if (!IsPlainRefusal(hr)) failure = hr;
  }
  return failure;
}

// Checks the peer and the type, stores the connection, offers it to the peer and completes it, in
// that order. The caller must hold the lock and have no connection yet, because a late failure
// clears connected_ and mt_.
HRESULT TBCBasePin::AttemptConnection(IPin* receive, const MediaType& mt) {
  HRESULT hr = CheckConnect(receive);
  if (com::FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  hr = CheckMediaType(mt);
  // S_FALSE would pass SUCCEEDED, so the test is against S_OK and the code is turned into an
  // error. Otherwise Connect would report success with nothing connected.
  if (hr != com::S_OK) {
    BreakConnect();
    return com::SUCCEEDED(hr) ? com::VFW_E_TYPE_NOT_ACCEPTED : hr;
  }
  // Set before the hooks run, so that SetMediaType and CompleteConnect already find the peer in
  // place.
  connected_ = com::ComPtr<IPin>(receive);
  hr = SetMediaType(mt);
  if (com::SUCCEEDED(hr)) {
    hr = receive->ReceiveConnection(this, &mt);
    if (com::SUCCEEDED(hr)) {
      hr = CompleteConnect(receive);
      if (com::SUCCEEDED(hr)) return hr;
      // The receiver has stored its side by now and must be told to drop it. When
      // ReceiveConnection itself fails there is no such call, since a receiver built on this class
      // has already undone its side.
      receive->Disconnect();
    }
  }
  ClearConnection();
  // BreakConnect runs here with connected_ already empty, whereas Disconnect calls it with the
  // peer still set, so an override must cope with both.
  BreakConnect();
  // A receiver's plain refusal reads as "type not accepted".
  return hr == com::E_FAIL || hr == com::S_FALSE ? com::VFW_E_TYPE_NOT_ACCEPTED : hr;
}

// The passive end of a connection. It judges the single type offered and proposes no other; on a
// refusal it is the connecting pin's loop that comes back with the next type.
HRESULT TBCBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) {
  if (!connector || !mt) return com::E_POINTER;
  std::lock_guard lock(*lock_);
  if (connected_) return com::VFW_E_ALREADY_CONNECTED;
  if (!IsStopped() && !canReconnectWhenActive_) return com::VFW_E_NOT_STOPPED;
  HRESULT hr = CheckConnect(connector);
  if (com::FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  const MediaType type(*mt);
  hr = CheckMediaType(type);
  if (hr != com::S_OK) {
    BreakConnect();
    return com::SUCCEEDED(hr) ? com::VFW_E_TYPE_NOT_ACCEPTED : hr;
  }
  connected_ = com::ComPtr<IPin>(connector);
  hr = SetMediaType(type);
  if (com::SUCCEEDED(hr)) hr = CompleteConnect(connector);
  if (com::FAILED(hr)) {
    ClearConnection();
    BreakConnect();
  }
  return hr;
}

void TBCBasePin::ClearConnection() {
  connected_.Reset();
  mt_ = MediaType();
}

HRESULT TBCBasePin::Disconnect() {
  std::lock_guard lock(*lock_);
  if (!IsStopped()) return com::VFW_E_NOT_STOPPED;
  if (!connected_) return com::S_FALSE;
  const HRESULT hr = BreakConnect();
  // A hook that fails here leaves the pin connected, with its media type intact.
  if (com::FAILED(hr)) return hr;
  ClearConnection();
  return com::S_OK;
}

HRESULT TBCBasePin::ConnectedTo(IPin** pin) {
  if (!pin) return com::E_POINTER;
  std::lock_guard lock(*lock_);
  connected_.CopyTo(pin);
  return connected_ ? com::S_OK : com::VFW_E_NOT_CONNECTED;
}

HRESULT TBCBasePin::ConnectionMediaType(AM_MEDIA_TYPE* mt) {
  if (!mt) return com::E_POINTER;
  std::lock_guard lock(*lock_);
  if (!connected_) {
    *mt = AM_MEDIA_TYPE{};
    return com::VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(mt, &mt_);
}

HRESULT TBCBasePin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return com::E_POINTER;
  info->pFilter = filter_;
  filter_->AddRef();
  info->dir = dir_;
  CopyName(info->achName, name_.c_str());
  return com::S_OK;
}

HRESULT TBCBasePin::QueryDirection(PIN_DIRECTION* dir) {
  if (!dir) return com::E_POINTER;
  *dir = dir_;
  return com::S_OK;
}

HRESULT TBCBasePin::QueryId(char16_t** id) {
  if (!id) return com::E_POINTER;
  *id = static_cast<char16_t*>(com::CoTaskMemAlloc((name_.size() + 1) * sizeof(char16_t)));
  if (!*id) return com::E_OUTOFMEMORY;
  // The terminating NUL is copied too: a name of three characters takes (3 + 1) * 2 = 8 bytes. The
  // caller frees the block with CoTaskMemFree.
  std::memcpy(*id, name_.c_str(), (name_.size() + 1) * sizeof(char16_t));
  return com::S_OK;
}

HRESULT TBCBasePin::QueryAccept(const AM_MEDIA_TYPE* mt) {
  if (!mt) return com::E_POINTER;
  const HRESULT hr = CheckMediaType(MediaType(*mt));
  // To the asker a refusal is an answer and not an error, so failure codes become S_FALSE.
  return com::FAILED(hr) ? com::S_FALSE : hr;
}

HRESULT TBCBasePin::EnumMediaTypes(IEnumMediaTypes** out) {
  if (!out) return com::E_POINTER;
  std::vector<MediaType> types;
  {
    std::lock_guard lock(*lock_);
    for (int i = 0;; ++i) {
      MediaType mt;
      // Any result but S_OK ends the list. The default GetMediaType returns E_UNEXPECTED, so a pin
      // that does not override it offers an empty list and depends on types from the peer or the
      // caller.
      if (GetMediaType(i, &mt) != com::S_OK) break;
      types.push_back(std::move(mt));
    }
  }
  return CreateMediaTypeEnum(std::move(types), out);
}

HRESULT TBCBasePin::QueryInternalConnections(IPin**, uint32_t*) { return com::E_NOTIMPL; }
HRESULT TBCBasePin::EndOfStream() { return com::S_OK; }

HRESULT TBCBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  segStart_ = start;
  segStop_ = stop;
  segRate_ = rate;
  return com::S_OK;
}

HRESULT TBCBasePin::SetMediaType(const MediaType& mt) {
  mt_ = mt;
  return com::S_OK;
}

HRESULT TBCBasePin::GetMediaType(int, MediaType*) { return com::E_UNEXPECTED; }

HRESULT TBCBasePin::CheckConnect(IPin* pin) {
  PIN_DIRECTION dir;
  if (com::FAILED(pin->QueryDirection(&dir))) return com::E_FAIL;
  return dir == dir_ ? com::VFW_E_INVALID_DIRECTION : com::S_OK;
}

HRESULT TBCBasePin::CompleteConnect(IPin*) { return com::S_OK; }
HRESULT TBCBasePin::BreakConnect() { return com::S_OK; }
HRESULT TBCBasePin::Active() { return com::S_OK; }

HRESULT TBCBasePin::Inactive() {
  // Reset on stop, so that an error from one run does not carry over into the next.
  runTimeError_ = false;
  return com::S_OK;
}

HRESULT TBCBasePin::Run(REFERENCE_TIME) { return com::S_OK; }

bool TBCBasePin::IsConnected() {
  // The filter's Stop, Pause and Run call this with their own lock held. A pin that was given that
  // same lock can take it again here only because the mutex is recursive.
  std::lock_guard lock(*lock_);
  return bool(connected_);
}

com::ComPtr<IPin> TBCBasePin::GetConnected() {
  std::lock_guard lock(*lock_);
  return connected_;
}

bool TBCBasePin::IsStopped() { return filter_->IsStopped(); }

}  // namespace dshow
