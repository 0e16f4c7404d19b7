/*
 * Turns a tune request into writes on a connected tuner's control nodes, framed by the tuner's
 * start, check and commit calls. One filter class serves five network types: a constant record per
 * type says which tuning spaces and locators it takes, and a class-table entry per record creates
 * the filter on demand. When the antenna pin connects, a tuner without output pins is made to
 * build one. Later the tuner is found again through that pin for each request or signal reading.
 * The stored space, request and registration counters share one lock, which is released before the
 * tuner is called.
 */
#include "sim/tuner/NetworkProvider.h"

#include <mutex>
#include <optional>

#include "platform/com/HResult.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/OutputPin.h"
#include "platform/dshow/PinUtil.h"
#include "sim/tuner/TunerFilter.h"
#include "sim/tuner/TuningModel.h"

namespace sim {

namespace {

using namespace bda;
using com::ComPtr;
using com::HRESULT;

// What one provider accepts.
struct ProviderKind {
  // Serves as COM class id, as the filter's class id and as the network type a tuning space must
  // name, which is why GetNetworkType can return it.
  com::GUID clsid;
  const char* name;
  std::optional<SpaceKind> space;      // none: any
  std::optional<LocatorKind> locator;  // none: any
};

// Filters and class-table entries keep references to these records, so they need static storage.
// Cable sets no space kind and relies on the network type and the DVB-C locator to tell its
// requests apart.
const ProviderKind kCable{DVB_CABLE_TV_NETWORK_TYPE, "DVB-C Network Provider", std::nullopt, LocatorKind::DvbC};
const ProviderKind kSatellite{DVB_SATELLITE_TV_NETWORK_TYPE, "DVB-S Network Provider", SpaceKind::DvbS, LocatorKind::DvbS};
const ProviderKind kTerrestrial{DVB_TERRESTRIAL_TV_NETWORK_TYPE, "DVB-T Network Provider", SpaceKind::Dvb, LocatorKind::DvbT};
const ProviderKind kAtsc{ATSC_TERRESTRIAL_TV_NETWORK_TYPE, "ATSC Network Provider", SpaceKind::Atsc, LocatorKind::Atsc};
const ProviderKind kGeneric{CLSID_NetworkProvider, "Network Provider", std::nullopt, std::nullopt};

template <class T>
ComPtr<T> Query(com::IUnknown* from, const com::IID& iid) {
  return com::QueryAs<T>(from, iid);
}

class TProvider;

class TAntennaPin final : public dshow::TBCBaseOutputPin {
public:
  TAntennaPin(dshow::TBCBaseFilter* filter) : TBCBaseOutputPin("Antenna", filter, &filter->FilterLock(), u"Antenna Out") {}
  // Only the major type counts, so the subtype and format a tuner proposes do not matter.
  HRESULT CheckMediaType(const dshow::MediaType& mt) override {
    return mt.majortype == KSDATAFORMAT_TYPE_BDA_ANTENNA ? com::S_OK : com::VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int position, dshow::MediaType* mt) override {
    // There is one type to offer, at position 0; another position, negative ones included, ends
    // the enumeration.
    if (position != 0) return com::VFW_S_NO_MORE_ITEMS;
    *mt = dshow::MediaType(KSDATAFORMAT_TYPE_BDA_ANTENNA, com::GUID_NULL);
    return com::S_OK;
  }
  HRESULT DecideBufferSize(dshow::IMemAllocator* allocator, dshow::ALLOCATOR_PROPERTIES*) override {
    // The connection needs an allocator with valid properties, so the smallest set is asked for:
    // one buffer of one byte, alignment 1, no prefix. What the allocator settled on is not used.
    dshow::ALLOCATOR_PROPERTIES want{1, 1, 1, 0}, got{};
    return allocator->SetProperties(&want, &got);
  }
  HRESULT CompleteConnect(dshow::IPin* receive) override {
    const HRESULT hr = TBCBaseOutputPin::CompleteConnect(receive);
    // The topology is touched only once the base class has completed the connection. SetupTopology
    // reports nothing back, so a tuner without a topology interface still connects.
    if (com::SUCCEEDED(hr)) SetupTopology(receive);
    return hr;
  }

private:
  // A tuner that shows no stream pin yet makes it now.
  static void SetupTopology(dshow::IPin* receive) {
    ComPtr<dshow::IBaseFilter> tuner = dshow::FilterOf(receive);
    auto topology = Query<IBDA_Topology>(tuner.Get(), IID_IBDA_Topology);
    if (!topology) return;
    uint32_t types[20] = {}, count = 0;
    // The first two entries are both used below, so fewer than two pin types end the setup. The 20
    // passed in is the array's size.
    if (com::FAILED(topology->GetPinTypes(&count, 20, types)) || count < 2) return;
    // A tuner that already has an output pin is left alone, so connecting again does not create a
    // second one.
    if (dshow::PinsOf(tuner.Get(), dshow::PINDIR_OUTPUT).empty()) {
      uint32_t id = 0;
      // CreateTopology needs the id that CreatePin hands back, so it runs only after a successful
      // creation.
      if (com::SUCCEEDED(topology->CreatePin(types[1], &id))) topology->CreateTopology(types[0], id);
    }
  }
};

class TProvider final : public dshow::TBCBaseFilter,
                        public ITuner,
                        public IBDA_TIF_REGISTRATION,
                        public IBDA_NetworkProvider {
public:
  explicit TProvider(const ProviderKind& kind) : TBCBaseFilter(kind.name, kind.clsid), kind_(kind), pin_(this) {}

  // The filter base and the three interfaces each bring in the IUnknown methods; forwarding them
  // to the base gives the object one identity and one reference count.
  HRESULT QueryInterface(const com::IID& iid, void** out) override { return TBCBaseFilter::QueryInterface(iid, out); }
  uint32_t AddRef() override { return TBCBaseFilter::AddRef(); }
  uint32_t Release() override { return TBCBaseFilter::Release(); }
  HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override {
    // Each cast selects the base subobject whose method table matches the requested interface.
    if (iid == IID_ITuner) return com::GetInterface(static_cast<ITuner*>(this), out);
    if (iid == IID_IBDA_TIF_REGISTRATION) return com::GetInterface(static_cast<IBDA_TIF_REGISTRATION*>(this), out);
    if (iid == IID_IBDA_NetworkProvider) return com::GetInterface(static_cast<IBDA_NetworkProvider*>(this), out);
    return TBCBaseFilter::NonDelegatingQueryInterface(iid, out);
  }
  int GetPinCount() override { return 1; }
  dshow::TBCBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }

  // ITuner
  HRESULT get_TuningSpace(ITuningSpace** out) override { return Hand(space_, out); }
  // Null clears the stored space. A space that cannot be read or belongs to another network is
  // refused before the lock is taken, and the stored one stays.
  HRESULT put_TuningSpace(ITuningSpace* space) override {
    SpaceValues v;
    if (space && (!ReadTuningSpace(space, v) || !Accepts(v))) return com::E_INVALIDARG;
    std::lock_guard g(m_);
    space_ = ComPtr<ITuningSpace>(space);
    return com::S_OK;
  }
  HRESULT get_TuneRequest(ITuneRequest** out) override { return Hand(request_, out); }
  HRESULT put_TuneRequest(ITuneRequest* request) override;
  HRESULT Validate(ITuneRequest* request) override { return request ? com::S_OK : com::E_POINTER; }
  HRESULT get_SignalStrength(int32_t* strength) override;

  // IBDA_TIF_REGISTRATION
  HRESULT RegisterTIFEx(dshow::IPin* pin, uint32_t* context, com::IUnknown** dataControl) override {
    if (!pin || !context) return com::E_POINTER;
    if (dataControl) *dataControl = nullptr;
    std::lock_guard g(m_);
    // Contexts count up from 1 and an unregistered one is not handed out again, so a stale context
    // does not name a later registration until the counter wraps.
    tifs_.push_back(++tifCounter_);
    *context = tifCounter_;
    return com::S_OK;
  }
  HRESULT UnregisterTIF(uint32_t context) override {
    std::lock_guard g(m_);
    // std::erase returns how many entries went; zero means the context was unknown or already
    // removed.
    return std::erase(tifs_, context) ? com::S_OK : com::E_INVALIDARG;
  }

  // IBDA_NetworkProvider
  HRESULT PutSignalSource(uint32_t) override { return com::S_OK; }
  HRESULT GetSignalSource(uint32_t* source) override { return Zero(source); }
  HRESULT GetNetworkType(com::GUID* type) override {
    if (!type) return com::E_POINTER;
    *type = kind_.clsid;
    return com::S_OK;
  }
  HRESULT PutTuningSpace(const com::GUID&) override { return com::S_OK; }
  HRESULT GetTuningSpace(com::GUID* space) override {
    if (!space) return com::E_POINTER;
    *space = com::GUID_NULL;
    return com::S_OK;
  }
  HRESULT RegisterDeviceFilter(com::IUnknown* filter, uint32_t* context) override {
    if (!filter || !context) return com::E_POINTER;
    std::lock_guard g(m_);
    *context = ++deviceCounter_;
    return com::S_OK;
  }
  HRESULT UnRegisterDeviceFilter(uint32_t) override { return com::S_OK; }

private:
  // The reference is added under the lock, so a concurrent put cannot release the object in
  // between; the caller owns that reference. With nothing stored the output becomes null and the
  // result is S_FALSE, which counts as success, so callers have to test the pointer.
  template <class T>
  HRESULT Hand(const ComPtr<T>& p, T** out) {
    if (!out) return com::E_POINTER;
    std::lock_guard g(m_);
    *out = p.Get();
    if (*out) (*out)->AddRef();
    return *out ? com::S_OK : com::S_FALSE;
  }
  static HRESULT Zero(uint32_t* v) {
    if (!v) return com::E_POINTER;
    *v = 0;
    return com::S_OK;
  }
  // The satellite provider wants kind DvbS and the satellite network type, so a DvbS space naming
  // another network fails the second test. The generic provider has no kind and skips the network
  // type, so what ReadTuningSpace can read passes.
  bool Accepts(const SpaceValues& v) const {
    if (kind_.space && v.kind != *kind_.space) return false;
    return kind_.clsid == CLSID_NetworkProvider || v.networkType == kind_.clsid;
  }
  // Looked up from the pin's present peer on each call, so the provider keeps no reference to the
  // tuner itself.
  ComPtr<dshow::IBaseFilter> Tuner() { return dshow::FilterOf(dshow::ConnectedPin(&pin_).Get()); }
  HRESULT Program(dshow::IBaseFilter* tuner, const SpaceValues& space, const LocatorValues& loc);

  const ProviderKind kind_;
  TAntennaPin pin_;
  std::mutex m_;
  ComPtr<ITuningSpace> space_;
  ComPtr<ITuneRequest> request_;
  std::vector<uint32_t> tifs_;
  uint32_t tifCounter_ = 0, deviceCounter_ = 0;
};

// Validates the request, stores it, then tunes. It stays stored when tuning fails afterwards, so
// get_TuneRequest still returns it after an error.
HRESULT TProvider::put_TuneRequest(ITuneRequest* request) {
  if (!request) return com::E_POINTER;
  ComPtr<ITuningSpace> space;
  request->get_TuningSpace(space.Put());
  SpaceValues sv;
  if (!ReadTuningSpace(space.Get(), sv) || !Accepts(sv)) return com::E_INVALIDARG;
  ComPtr<ILocator> locator;
  request->get_Locator(locator.Put());
  LocatorValues lv;
  // A missing locator passes here; one that is present must be readable and of the provider's
  // kind, such as DvbT for the terrestrial provider.
  if (locator && (!ReadLocator(locator.Get(), lv) || (kind_.locator && lv.kind != *kind_.locator)))
    return com::E_INVALIDARG;
  {
    std::lock_guard g(m_);
    request_ = ComPtr<ITuneRequest>(request);
    // The first accepted request supplies the space if none was set; later requests do not replace
    // it.
    if (!space_) space_ = space;
  }
  // Without a locator or a connected tuner there is nothing to tune yet.
  ComPtr<dshow::IBaseFilter> tuner = Tuner();
  if (!locator || !tuner) return com::S_OK;
  // A simulated tuner can be told to fail tune requests. The test sits after the store and before
  // the node writes, so the failure leaves the tuner's registers as they were.
  if (auto sim = Query<ISimBdaFilter>(tuner.Get(), IID_ISimBdaFilter); sim && sim->SimDevice()->Failures().tuneRequest)
    return com::E_FAIL;
  return Program(tuner.Get(), sv, lv);
}

// Results of the single node writes are dropped, so a node that refuses a setting does not stop
// the others; the outcome comes from the start, check and commit calls.
HRESULT TProvider::Program(dshow::IBaseFilter* tuner, const SpaceValues& space, const LocatorValues& loc) {
  auto topology = Query<IBDA_Topology>(tuner, IID_IBDA_Topology);
  auto control = Query<IBDA_DeviceControl>(tuner, IID_IBDA_DeviceControl);
  if (!topology || !control) return com::E_NOINTERFACE;
  // Has to precede the node writes: the generic personality resets its pending registers to the
  // committed ones here, which would discard earlier writes.
  HRESULT hr = control->StartChanges();
  if (com::FAILED(hr)) return hr;
  uint32_t types[10] = {}, count = 0;
  topology->GetNodeTypes(&count, 10, types);
  const bool satellite = loc.kind == LocatorKind::DvbS;
  // The tuner may report more node types than fit, so the loop stops at the array's 10 entries.
  for (uint32_t i = 0; i < std::min<uint32_t>(count, 10); ++i) {
    ComPtr<com::IUnknown> node;
    // A type without a control node on the path between pins 0 and 1 is skipped. One node may
    // offer several of the interfaces below, hence separate tests.
    if (com::FAILED(topology->GetControlNode(0, 1, types[i], node.Put())) || !node) continue;
    if (auto f = Query<IBDA_FrequencyFilter>(node.Get(), IID_IBDA_FrequencyFilter)) {
      // The multiplier goes first because the generic personality converts the frequency with the
      // multiplier then in force: 11954000 units times 1000 Hz is stored as 11954000 kHz.
      f->put_FrequencyMultiplier(1000);
      f->put_Frequency(uint32_t(loc.carrierFrequency));
      if (satellite) f->put_Polarity(loc.polarisation);
      if (loc.kind == LocatorKind::DvbT && loc.bandwidth > 0) f->put_Bandwidth(uint32_t(loc.bandwidth));
      // ATSC channels are 6 MHz wide, so the width is not taken from the locator.
      if (loc.kind == LocatorKind::Atsc) f->put_Bandwidth(6);
    }
    if (auto l = Query<IBDA_LNBInfo>(node.Get(), IID_IBDA_LNBInfo); l && satellite) {
      // Only positive values are written; for the others the tuner keeps what its registers hold.
      if (space.lowOscillator > 0) l->put_LocalOscilatorFrequencyLowBand(uint32_t(space.lowOscillator));
      if (space.highOscillator > 0) l->put_LocalOscilatorFrequencyHighBand(uint32_t(space.highOscillator));
      if (space.lnbSwitch > 0) l->put_HighLowSwitchFrequency(uint32_t(space.lnbSwitch));
    }
    if (auto d = Query<IBDA_DigitalDemodulator>(node.Get(), IID_IBDA_DigitalDemodulator)) {
      // The put methods take pointers, so the values are copied to locals. A code rate or symbol
      // rate that is not set is left out below and the register keeps its value.
      ModulationType modulation = loc.modulation;
      BinaryConvolutionCodeRate rate = loc.innerFecRate;
      uint32_t symbolRate = uint32_t(loc.symbolRate);
      SpectralInversion inversion = space.inversion;
      d->put_ModulationType(&modulation);
      if (rate != BDA_BCC_RATE_NOT_SET) d->put_InnerFECRate(&rate);
      if (loc.symbolRate > 0) d->put_SymbolRate(&symbolRate);
      if (satellite) d->put_SpectralInversion(&inversion);
    }
  }
  hr = control->CheckChanges();
  if (com::SUCCEEDED(hr)) hr = control->CommitChanges();
  return hr;
}

HRESULT TProvider::get_SignalStrength(int32_t* strength) {
  // The output is zeroed before the tuner is asked, so a missing topology or node still leaves a
  // defined 0. Node type 0 is the one asked for statistics.
  if (!strength) return com::E_POINTER;
  *strength = 0;
  auto topology = Query<IBDA_Topology>(Tuner().Get(), IID_IBDA_Topology);
  ComPtr<com::IUnknown> node;
  if (!topology || com::FAILED(topology->GetControlNode(0, 1, 0, node.Put()))) return com::E_FAIL;
  auto stats = Query<IBDA_SignalStatistics>(node.Get(), IID_IBDA_SignalStatistics);
  return stats ? stats->get_SignalStrength(strength) : com::E_FAIL;
}

com::TClassRegistration RegisterProvider(const ProviderKind& kind) {
  // The lambda holds a reference to the record, which is valid because the callers pass the static
  // constants above.
  return com::RegisterClassObject(kind.clsid, [&kind](com::IUnknown* outer, const com::IID& iid, void** out) -> HRESULT {
    if (outer) return com::CLASS_E_NOAGGREGATION;
    return com::Make<TProvider>(kind)->QueryInterface(iid, out);
  });
}

}  // namespace

std::vector<com::TClassRegistration> RegisterNetworkProviders(ProviderSet set) {
  std::vector<com::TClassRegistration> r;
  if (set.cable) r.push_back(RegisterProvider(kCable));
  if (set.satellite) r.push_back(RegisterProvider(kSatellite));
  if (set.terrestrial) r.push_back(RegisterProvider(kTerrestrial));
  if (set.atsc) r.push_back(RegisterProvider(kAtsc));
  if (set.generic) r.push_back(RegisterProvider(kGeneric));
  return r;
}

}  // namespace sim
