#include "hardware/bda/UDVBNetworkProvider.h"

#include <algorithm>

#include "platform/com/HResult.h"
#include "platform/dshow/PinUtil.h"

namespace hardware {

namespace {

constexpr uint32_t kMaxPinTypes = 20;

}  // namespace

com::HRESULT SetupTopology(dshow::IBaseFilter* filter) {
  auto topology = com::QueryAs<bda::IBDA_Topology>(filter, bda::IID_IBDA_Topology);
  if (!topology) return com::E_FAIL;
  uint32_t types[kMaxPinTypes] = {}, count = 0;
  if (com::FAILED(topology->GetPinTypes(&count, kMaxPinTypes, types))) return com::E_FAIL;
  count = std::min(count, kMaxPinTypes);
  com::ComPtr<dshow::IEnumPins> pins;
  if (com::FAILED(filter->EnumPins(pins.Put())) || !pins) return com::E_FAIL;
  com::HRESULT hr = com::S_OK;
  if (count >= 1) {
    com::ComPtr<dshow::IPin> pin;
    if (pins->Next(1, pin.Put(), nullptr) != com::S_OK) hr = topology->CreatePin(types[0], &types[0]);
    if (com::SUCCEEDED(hr) && count >= 2 && pins->Next(1, pin.Put(), nullptr) != com::S_OK) {
      hr = topology->CreatePin(types[1], &types[1]);
      if (com::SUCCEEDED(hr)) hr = topology->CreateTopology(types[0], types[1]);
    }
  }
  return hr;
}

com::HRESULT SetupTopology(dshow::IPin* pin) {
  if (!pin) return com::E_POINTER;
  dshow::PIN_INFO info{};
  const com::HRESULT hr = pin->QueryPinInfo(&info);
  if (com::FAILED(hr)) return hr;
  com::ComPtr<dshow::IBaseFilter> filter(info.pFilter, false);
  return SetupTopology(filter.Get());
}

// ---- the pin ----

TDVBNetworkProviderPin::TDVBNetworkProviderPin(dshow::TBCBaseFilter* filter, std::recursive_mutex* filterLock)
    : TBCBaseOutputPin("DVB Network Provider Output Pin", filter, filterLock, u"Output") {}

com::HRESULT TDVBNetworkProviderPin::CheckMediaType(const dshow::MediaType& mt) {
  return mt.majortype == bda::KSDATAFORMAT_TYPE_BDA_ANTENNA ? com::S_OK : com::VFW_E_TYPE_NOT_ACCEPTED;
}

com::HRESULT TDVBNetworkProviderPin::GetMediaType(int position, dshow::MediaType* mt) {
  if (!mt) return com::E_POINTER;
  if (position != 0) return com::VFW_S_NO_MORE_ITEMS;
  *mt = dshow::MediaType(bda::KSDATAFORMAT_TYPE_BDA_ANTENNA, com::GUID_NULL);
  return com::S_OK;
}

com::HRESULT TDVBNetworkProviderPin::DecideBufferSize(dshow::IMemAllocator* allocator, dshow::ALLOCATOR_PROPERTIES*) {
  // Nothing flows over the antenna connection.
  dshow::ALLOCATOR_PROPERTIES want{1, 1, 1, 0}, got{};
  return allocator->SetProperties(&want, &got);
}

com::HRESULT TDVBNetworkProviderPin::CompleteConnect(dshow::IPin* receive) {
  if (!receive) return com::E_POINTER;
  const com::HRESULT hr = SetupTopology(receive);
  return com::SUCCEEDED(hr) ? TBCBaseOutputPin::CompleteConnect(receive) : hr;
}

com::HRESULT TDVBNetworkProviderPin::Run(dshow::REFERENCE_TIME start) {
  com::ComPtr<dshow::IPin> connected = GetConnected();
  if (!connected) return com::E_FAIL;
  const com::HRESULT hr = SetupTopology(connected.Get());
  return com::SUCCEEDED(hr) ? TBCBaseOutputPin::Run(start) : hr;
}

// ---- the filter ----

TDVBNetworkProvider::TDVBNetworkProvider() : TBCBaseFilter("Lumivarta NetworkProvider", CLSID_DVBNetworkProvider) {
  pin_ = std::make_unique<TDVBNetworkProviderPin>(this, &FilterLock());
}

com::HRESULT TDVBNetworkProvider::NonDelegatingQueryInterface(const com::IID& iid, void** out) {
  if (iid == bda::IID_IBDA_NetworkProvider) return com::GetInterface(static_cast<bda::IBDA_NetworkProvider*>(this), out);
  return TBCBaseFilter::NonDelegatingQueryInterface(iid, out);
}

com::HRESULT TDVBNetworkProvider::GetSignalSource(uint32_t* source) {
  if (!source) return com::E_POINTER;
  *source = 0;
  return com::S_OK;
}

com::HRESULT TDVBNetworkProvider::GetNetworkType(com::GUID* type) {
  if (!type) return com::E_POINTER;
  *type = com::GUID_NULL;
  return com::S_OK;
}

com::HRESULT TDVBNetworkProvider::GetTuningSpace(com::GUID* space) {
  if (!space) return com::E_POINTER;
  *space = com::GUID_NULL;
  return com::S_OK;
}

com::HRESULT TDVBNetworkProvider::RegisterDeviceFilter(com::IUnknown* filterControl, uint32_t* context) {
  if (!filterControl || !context) return com::E_POINTER;
  auto filter = com::QueryAs<dshow::IBaseFilter>(filterControl, dshow::IID_IBaseFilter);
  if (!filter) return com::S_FALSE;
  SetupTopology(filter.Get());  // its result does not decide the registration
  *context = registrations_.fetch_add(1);
  return com::S_OK;
}

}  // namespace hardware
