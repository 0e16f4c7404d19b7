/*
 * Keeps tuning spaces, locators and tune requests as COM objects around a value struct, with a
 * locator pointer beside it where one is needed. One C++ class covers several kinds: the kind is
 * set at creation, no setter changes it, and QueryInterface uses it to decide which interfaces to
 * answer. ReadLocator and ReadTuningSpace go the other way, finding the kind by asking for those
 * interfaces and then copying the values out through the getters. RegisterTuningModel ties the
 * class ids to their starting values.
 */
#include "sim/tuner/TuningModel.h"

#include "platform/com/ComObject.h"

namespace sim {

namespace {

using namespace bda;

// Stores the value without a range check. T is deduced from both arguments, so the field and the
// value must have exactly the same type.
template <class T>
com::HRESULT Put(T& field, T v) {
  field = v;
  return com::S_OK;
}
template <class T>
com::HRESULT Get(const T& field, T* out) {
  if (!out) return com::E_POINTER;
  *out = field;
  return com::S_OK;
}
// The text goes out as a newly allocated BSTR, which the caller must free with SysFreeString.
com::HRESULT GetText(const std::u16string& field, BSTR* out) {
  if (!out) return com::E_POINTER;
  *out = com::SysAllocString(field.c_str());
  return com::S_OK;
}
// Null is stored as the empty string, because assigning a null pointer to a std::u16string is
// undefined.
com::HRESULT PutText(std::u16string& field, const char16_t* v) {
  field = v ? v : u"";
  return com::S_OK;
}
// An interface held, handed out with a reference; S_FALSE when there is none.
template <class T>
com::HRESULT HandOut(const com::ComPtr<T>& p, T** out) {
  if (!out) return com::E_POINTER;
  *out = p.Get();
  // The caller gets a reference of its own to release. With nothing held, out has already been set
  // to null, so no stale pointer is left in it.
  if (*out) (*out)->AddRef();
  return *out ? com::S_OK : com::S_FALSE;
}

class TLocator final : public com::TUnknown, public IDVBSLocator, public IDVBTLocator, public IDVBCLocator, public IATSCLocator {
public:
  explicit TLocator(LocatorValues v) : v_(v) {}
  COM_DECLARE_UNKNOWN(IDVBSLocator)
  com::HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override {
    ILocator* base = Base();
    if (iid == IID_ILocator || iid == IID_IDigitalLocator) return com::GetInterface(base, out);
    if (iid == IID_IDVBSLocator && v_.kind == LocatorKind::DvbS) return com::GetInterface(static_cast<IDVBSLocator*>(this), out);
    if (iid == IID_IDVBTLocator && v_.kind == LocatorKind::DvbT) return com::GetInterface(static_cast<IDVBTLocator*>(this), out);
    if (iid == IID_IDVBCLocator && v_.kind == LocatorKind::DvbC) return com::GetInterface(static_cast<IDVBCLocator*>(this), out);
    if (iid == IID_IATSCLocator && v_.kind == LocatorKind::Atsc) return com::GetInterface(static_cast<IATSCLocator*>(this), out);
    return com::TUnknown::NonDelegatingQueryInterface(iid, out);
  }
  // Reaches ILocator through the interface that belongs to the kind, with DVB-C as the default
  // branch.
  ILocator* Base() {
    switch (v_.kind) {
      case LocatorKind::DvbS: return static_cast<IDVBSLocator*>(this);
      case LocatorKind::DvbT: return static_cast<IDVBTLocator*>(this);
      case LocatorKind::Atsc: return static_cast<IATSCLocator*>(this);
      default: return static_cast<IDVBCLocator*>(this);
    }
  }

  com::HRESULT get_CarrierFrequency(int32_t* v) override { return Get(v_.carrierFrequency, v); }
  com::HRESULT put_CarrierFrequency(int32_t v) override { return Put(v_.carrierFrequency, v); }
  com::HRESULT get_InnerFEC(FECMethod* v) override { return Get(v_.innerFec, v); }
  com::HRESULT put_InnerFEC(FECMethod v) override { return Put(v_.innerFec, v); }
  com::HRESULT get_InnerFECRate(BinaryConvolutionCodeRate* v) override { return Get(v_.innerFecRate, v); }
  com::HRESULT put_InnerFECRate(BinaryConvolutionCodeRate v) override { return Put(v_.innerFecRate, v); }
  com::HRESULT get_OuterFEC(FECMethod* v) override { return Get(v_.outerFec, v); }
  com::HRESULT put_OuterFEC(FECMethod v) override { return Put(v_.outerFec, v); }
  com::HRESULT get_OuterFECRate(BinaryConvolutionCodeRate* v) override { return Get(v_.outerFecRate, v); }
  com::HRESULT put_OuterFECRate(BinaryConvolutionCodeRate v) override { return Put(v_.outerFecRate, v); }
  com::HRESULT get_Modulation(ModulationType* v) override { return Get(v_.modulation, v); }
  com::HRESULT put_Modulation(ModulationType v) override { return Put(v_.modulation, v); }
  com::HRESULT get_SymbolRate(int32_t* v) override { return Get(v_.symbolRate, v); }
  com::HRESULT put_SymbolRate(int32_t v) override { return Put(v_.symbolRate, v); }
  // The copy takes all of v_, the kind included, so it answers the same interfaces. Later changes
  // to one locator do not reach the other.
  com::HRESULT Clone(ILocator** out) override {
    if (!out) return com::E_POINTER;
    return com::Make<TLocator>(v_)->QueryInterface(IID_ILocator, reinterpret_cast<void**>(out));
  }
  com::HRESULT get_SignalPolarisation(Polarisation* v) override { return Get(v_.polarisation, v); }
  com::HRESULT put_SignalPolarisation(Polarisation v) override { return Put(v_.polarisation, v); }
  com::HRESULT get_WestPosition(bool* v) override { return Get(v_.west, v); }
  com::HRESULT put_WestPosition(bool v) override { return Put(v_.west, v); }
  com::HRESULT get_OrbitalPosition(int32_t* v) override { return Get(v_.orbitalPosition, v); }
  com::HRESULT put_OrbitalPosition(int32_t v) override { return Put(v_.orbitalPosition, v); }
  com::HRESULT get_Bandwidth(int32_t* v) override { return Get(v_.bandwidth, v); }
  com::HRESULT put_Bandwidth(int32_t v) override { return Put(v_.bandwidth, v); }
  com::HRESULT get_PhysicalChannel(int32_t* v) override { return Get(v_.physicalChannel, v); }
  com::HRESULT put_PhysicalChannel(int32_t v) override { return Put(v_.physicalChannel, v); }

private:
  LocatorValues v_;
};

class TTuneRequest final : public com::TUnknown, public ITuneRequest {
public:
  explicit TTuneRequest(ITuningSpace* space) : space_(space) {}
  COM_DECLARE_UNKNOWN(ITuneRequest)
  com::HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override {
    if (iid == IID_ITuneRequest) return com::GetInterface(static_cast<ITuneRequest*>(this), out);
    return com::TUnknown::NonDelegatingQueryInterface(iid, out);
  }
  com::HRESULT get_TuningSpace(ITuningSpace** out) override { return HandOut(space_, out); }
  com::HRESULT get_Locator(ILocator** out) override { return HandOut(locator_, out); }
  // Keeps the caller's object, not a copy, so later changes made through the caller's pointer show
  // up in this request. Null drops the locator, and get_Locator then answers S_FALSE.
  com::HRESULT put_Locator(ILocator* locator) override {
    locator_ = com::ComPtr<ILocator>(locator);
    return com::S_OK;
  }
  // The copy refers to the same tuning space object but gets its own clone of the locator.
  // Retuning the copy leaves this request alone, while a change to the space is seen by both.
  com::HRESULT Clone(ITuneRequest** out) override {
    if (!out) return com::E_POINTER;
    auto copy = com::Make<TTuneRequest>(space_.Get());
    if (locator_) locator_->Clone(copy->locator_.Put());
    return copy->QueryInterface(IID_ITuneRequest, reinterpret_cast<void**>(out));
  }

private:
  com::ComPtr<ITuningSpace> space_;
  com::ComPtr<ILocator> locator_;
};

class TTuningSpace final : public com::TUnknown, public IDVBSTuningSpace, public IATSCTuningSpace {
public:
  explicit TTuningSpace(SpaceValues v) : v_(std::move(v)) {}
  COM_DECLARE_UNKNOWN(IDVBSTuningSpace)
  com::HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override {
    // Plain DVB and DVB-S share the two general DVB interfaces, and DVB-S adds its own. A plain
    // DVB space must refuse IID_IDVBSTuningSpace, because ReadTuningSpace takes a yes as proof of
    // a satellite space.
    const bool dvb = v_.kind != SpaceKind::Atsc;
    if (iid == IID_ITuningSpace) return com::GetInterface(Base(), out);
    if (dvb && (iid == IID_IDVBTuningSpace || iid == IID_IDVBTuningSpace2))
      return com::GetInterface(static_cast<IDVBTuningSpace2*>(this), out);
    if (v_.kind == SpaceKind::DvbS && iid == IID_IDVBSTuningSpace)
      return com::GetInterface(static_cast<IDVBSTuningSpace*>(this), out);
    if (!dvb && iid == IID_IATSCTuningSpace) return com::GetInterface(static_cast<IATSCTuningSpace*>(this), out);
    return com::TUnknown::NonDelegatingQueryInterface(iid, out);
  }
  // Both interface families lead to ITuningSpace, so the casts name the path to take for the kind.
  ITuningSpace* Base() {
    return v_.kind == SpaceKind::Atsc ? static_cast<ITuningSpace*>(static_cast<IATSCTuningSpace*>(this))
                                      : static_cast<ITuningSpace*>(static_cast<IDVBSTuningSpace*>(this));
  }

  com::HRESULT get_UniqueName(BSTR* v) override { return GetText(v_.uniqueName, v); }
  com::HRESULT put_UniqueName(const char16_t* v) override { return PutText(v_.uniqueName, v); }
  com::HRESULT get_FriendlyName(BSTR* v) override { return GetText(v_.friendlyName, v); }
  com::HRESULT put_FriendlyName(const char16_t* v) override { return PutText(v_.friendlyName, v); }
  com::HRESULT get_NetworkType(com::GUID* v) override { return Get(v_.networkType, v); }
  com::HRESULT put_NetworkType(const com::GUID& v) override { return Put(v_.networkType, v); }
  com::HRESULT get_FrequencyMapping(BSTR* v) override { return GetText(v_.frequencyMapping, v); }
  com::HRESULT put_FrequencyMapping(const char16_t* v) override { return PutText(v_.frequencyMapping, v); }
  com::HRESULT get_DefaultLocator(ILocator** out) override { return HandOut(locator_, out); }
  com::HRESULT put_DefaultLocator(ILocator* locator) override {
    locator_ = com::ComPtr<ILocator>(locator);
    return com::S_OK;
  }
  // The request holds a reference to this very space, so it keeps the space alive and sees later
  // changes to it. The default locator is not put into the request; a caller that wants it there
  // must fetch and set it.
  com::HRESULT CreateTuneRequest(ITuneRequest** out) override {
    if (!out) return com::E_POINTER;
    return com::Make<TTuneRequest>(Base())->QueryInterface(IID_ITuneRequest, reinterpret_cast<void**>(out));
  }
  com::HRESULT Clone(ITuningSpace** out) override {
    if (!out) return com::E_POINTER;
    auto copy = com::Make<TTuningSpace>(v_);
    // Copying v_ does not cover the locator, which is held by pointer. It is cloned so that
    // changes to the copy's default locator do not alter this space.
    if (locator_) locator_->Clone(copy->locator_.Put());
    return copy->QueryInterface(IID_ITuningSpace, reinterpret_cast<void**>(out));
  }
  com::HRESULT get_SystemType(DVBSystemType* v) override { return Get(v_.systemType, v); }
  com::HRESULT put_SystemType(DVBSystemType v) override { return Put(v_.systemType, v); }
  com::HRESULT get_NetworkID(int32_t* v) override { return Get(v_.networkId, v); }
  com::HRESULT put_NetworkID(int32_t v) override { return Put(v_.networkId, v); }
  com::HRESULT get_LowOscillator(int32_t* v) override { return Get(v_.lowOscillator, v); }
  com::HRESULT put_LowOscillator(int32_t v) override { return Put(v_.lowOscillator, v); }
  com::HRESULT get_HighOscillator(int32_t* v) override { return Get(v_.highOscillator, v); }
  com::HRESULT put_HighOscillator(int32_t v) override { return Put(v_.highOscillator, v); }
  com::HRESULT get_LNBSwitch(int32_t* v) override { return Get(v_.lnbSwitch, v); }
  com::HRESULT put_LNBSwitch(int32_t v) override { return Put(v_.lnbSwitch, v); }
  com::HRESULT get_InputRange(BSTR* v) override { return GetText(v_.inputRange, v); }
  com::HRESULT put_InputRange(const char16_t* v) override { return PutText(v_.inputRange, v); }
  com::HRESULT get_SpectralInversion(SpectralInversion* v) override { return Get(v_.inversion, v); }
  com::HRESULT put_SpectralInversion(SpectralInversion v) override { return Put(v_.inversion, v); }

private:
  SpaceValues v_;
  com::ComPtr<ILocator> locator_;
};

// The factory keeps its own copy of the starting values and makes each object from it, so objects
// of one class begin alike and share no state.
template <class T, class Values>
com::TClassRegistration RegisterValueClass(const com::CLSID& clsid, Values initial) {
  return com::RegisterClassObject(clsid, [initial](com::IUnknown* outer, const com::IID& iid, void** out) -> com::HRESULT {
    if (outer) return com::CLASS_E_NOAGGREGATION;
    return com::Make<T>(initial)->QueryInterface(iid, out);
  });
}

}  // namespace

// Tells the kind from the specific interface the locator answers. A null locator leaves v as it
// was; one that answers none of the four leaves v reset and gives false. Getter results are not
// checked, so a value whose getter fails without writing keeps its default, such as -1 for the
// symbol rate.
bool ReadLocator(ILocator* locator, LocatorValues& v) {
  if (!locator) return false;
  v = {};
  if (auto s = com::QueryAs<IDVBSLocator>(locator, IID_IDVBSLocator)) {
    v.kind = LocatorKind::DvbS;
    s->get_SignalPolarisation(&v.polarisation);
    s->get_WestPosition(&v.west);
    s->get_OrbitalPosition(&v.orbitalPosition);
  } else if (auto t = com::QueryAs<IDVBTLocator>(locator, IID_IDVBTLocator)) {
    v.kind = LocatorKind::DvbT;
    t->get_Bandwidth(&v.bandwidth);
  } else if (auto a = com::QueryAs<IATSCLocator>(locator, IID_IATSCLocator)) {
    v.kind = LocatorKind::Atsc;
    a->get_PhysicalChannel(&v.physicalChannel);
  } else if (!com::QueryAs<IDVBCLocator>(locator, IID_IDVBCLocator)) {
    // DVB-C has no branch that sets the kind, because resetting v has already made it
    // LocatorKind::DvbC.
    return false;
  }
  locator->get_CarrierFrequency(&v.carrierFrequency);
  locator->get_InnerFEC(&v.innerFec);
  locator->get_InnerFECRate(&v.innerFecRate);
  locator->get_OuterFEC(&v.outerFec);
  locator->get_OuterFECRate(&v.outerFecRate);
  locator->get_Modulation(&v.modulation);
  locator->get_SymbolRate(&v.symbolRate);
  return true;
}

// Unlike ReadLocator, this does not refuse an unknown type: a space that is neither DVB-S nor ATSC
// counts as plain DVB. The default locator is not read.
bool ReadTuningSpace(ITuningSpace* space, SpaceValues& v) {
  if (!space) return false;
  v = {};
  auto text = [](BSTR b) {
    std::u16string s = b ? std::u16string(b) : std::u16string();
    com::SysFreeString(b);
    return s;
  };
  BSTR b = nullptr;
  space->get_UniqueName(&b);
  v.uniqueName = text(b);
  // The lambda has freed the string b still points to. Without this reset, a getter that fails
  // without writing would leave the old pointer in place, to be read and freed a second time.
  b = nullptr;
  space->get_FriendlyName(&b);
  v.friendlyName = text(b);
  b = nullptr;
  space->get_FrequencyMapping(&b);
  v.frequencyMapping = text(b);
  space->get_NetworkType(&v.networkType);
  if (auto s = com::QueryAs<IDVBSTuningSpace>(space, IID_IDVBSTuningSpace)) {
    v.kind = SpaceKind::DvbS;
    s->get_LowOscillator(&v.lowOscillator);
    s->get_HighOscillator(&v.highOscillator);
    s->get_LNBSwitch(&v.lnbSwitch);
    s->get_SpectralInversion(&v.inversion);
    b = nullptr;
    s->get_InputRange(&b);
    v.inputRange = text(b);
  } else if (com::QueryAs<IATSCTuningSpace>(space, IID_IATSCTuningSpace)) {
    v.kind = SpaceKind::Atsc;
  } else {
    v.kind = SpaceKind::Dvb;
  }
  // Plain DVB and DVB-S spaces both answer this. An ATSC space of this model does not, so its
  // system type and network id stay at DVB_Cable and -1; read systemType only together with kind.
  if (auto d = com::QueryAs<IDVBTuningSpace2>(space, IID_IDVBTuningSpace2)) {
    d->get_SystemType(&v.systemType);
    d->get_NetworkID(&v.networkId);
  }
  return true;
}

std::vector<com::TClassRegistration> RegisterTuningModel() {
  std::vector<com::TClassRegistration> r;
  r.push_back(RegisterValueClass<TTuningSpace>(CLSID_DVBTuningSpace, SpaceValues{.kind = SpaceKind::Dvb}));
  // DVB-S names its system type because SpaceValues starts at DVB_Cable. The plain DVB class keeps
  // that default, so a terrestrial space has to be given its type through put_SystemType.
  r.push_back(RegisterValueClass<TTuningSpace>(CLSID_DVBSTuningSpace,
                                               SpaceValues{.kind = SpaceKind::DvbS, .systemType = DVB_Satellite}));
  r.push_back(RegisterValueClass<TTuningSpace>(CLSID_ATSCTuningSpace, SpaceValues{.kind = SpaceKind::Atsc}));
  r.push_back(RegisterValueClass<TLocator>(CLSID_DVBCLocator, LocatorValues{.kind = LocatorKind::DvbC}));
  r.push_back(RegisterValueClass<TLocator>(CLSID_DVBSLocator, LocatorValues{.kind = LocatorKind::DvbS}));
  r.push_back(RegisterValueClass<TLocator>(CLSID_DVBTLocator, LocatorValues{.kind = LocatorKind::DvbT}));
  r.push_back(RegisterValueClass<TLocator>(CLSID_ATSCLocator, LocatorValues{.kind = LocatorKind::Atsc}));
  return r;
}

}  // namespace sim
