#pragma once
// The internal network provider that stands in for the system's when a
// tuner's nodes are programmed directly, or when the system's provider cannot
// be made. It tunes nothing: it connects to the tuner's antenna input, accepts
// the tuner's registration and has the tuner create its pins and topology.
#include <atomic>
#include <memory>

#include "platform/bda/BdaInterfaces.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/OutputPin.h"

namespace hardware {

inline constexpr com::CLSID CLSID_DVBNetworkProvider = {
    0xA89B89D3, 0x66DC, 0x4DCC, {0xAC, 0x37, 0x97, 0xF3, 0xD0, 0x93, 0x9C, 0x42}};

// Has a device filter create its first pins (when it shows none) and the
// topology between them. E_FAIL without IBDA_Topology or pin information.
com::HRESULT SetupTopology(dshow::IBaseFilter* filter);
// The same for the filter that owns a pin.
com::HRESULT SetupTopology(dshow::IPin* pin);

class TDVBNetworkProviderPin final : public dshow::TBCBaseOutputPin {
public:
  TDVBNetworkProviderPin(dshow::TBCBaseFilter* filter, std::recursive_mutex* filterLock);

  com::HRESULT CheckMediaType(const dshow::MediaType& mt) override;
  com::HRESULT GetMediaType(int position, dshow::MediaType* mt) override;
  com::HRESULT DecideBufferSize(dshow::IMemAllocator* allocator, dshow::ALLOCATOR_PROPERTIES* props) override;
  com::HRESULT CompleteConnect(dshow::IPin* receive) override;
  com::HRESULT Run(dshow::REFERENCE_TIME start) override;
};

class TDVBNetworkProvider final : public dshow::TBCBaseFilter, public bda::IBDA_NetworkProvider {
public:
  TDVBNetworkProvider();

  com::HRESULT QueryInterface(const com::IID& iid, void** out) override { return TBCBaseFilter::QueryInterface(iid, out); }
  uint32_t AddRef() override { return TBCBaseFilter::AddRef(); }
  uint32_t Release() override { return TBCBaseFilter::Release(); }
  com::HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override;

  int GetPinCount() override { return 1; }
  dshow::TBCBasePin* GetPin(int n) override { return n == 0 ? pin_.get() : nullptr; }

  // IBDA_NetworkProvider
  com::HRESULT PutSignalSource(uint32_t) override { return com::S_OK; }
  com::HRESULT GetSignalSource(uint32_t* source) override;
  com::HRESULT GetNetworkType(com::GUID* type) override;
  com::HRESULT PutTuningSpace(const com::GUID&) override { return com::S_OK; }
  com::HRESULT GetTuningSpace(com::GUID* space) override;
  com::HRESULT RegisterDeviceFilter(com::IUnknown* filterControl, uint32_t* context) override;
  com::HRESULT UnRegisterDeviceFilter(uint32_t) override { return com::S_OK; }

private:
  std::unique_ptr<TDVBNetworkProviderPin> pin_;
  std::atomic<uint32_t> registrations_{1};
};

}  // namespace hardware
