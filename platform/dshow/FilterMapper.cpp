// The filter mapper: registered filters matched by media type and merit.
#include "platform/dshow/FilterMapper.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "platform/com/ClassFactory.h"
#include "platform/com/SysDevEnum.h"

namespace dshow {

namespace {

struct TEntry {
  // Identifies one registration, so its handle can remove exactly that entry even when the same
  // class id is registered twice. Ids count up from 1, and 0 marks a handle that owns nothing.
  uint64_t id;
  TRegFilter filter;
};

struct TRegistry {
  std::mutex m;
  std::vector<TEntry> entries;
  uint64_t nextId = 1;
  // Categories that already have a device provider. They stay here when their last filter is
  // removed, so a provider is not registered a second time.
  std::set<GUID> categoriesProvided;
};

TRegistry& Registry() {
  // Built on first use, so registrations made while other static objects are being set up find it
  // ready.
  static TRegistry registry;
  return registry;
}

bool TypeMatches(const TRegPinType& a, const TRegPinType& b) {
  // A null GUID on either side stands for any value, so a filter registered with a null Sub
  // matches each subtype of its Major.
  const auto same = [](const GUID& x, const GUID& y) { return x == com::GUID_NULL || y == com::GUID_NULL || x == y; };
  return same(a.Major, b.Major) && same(a.Sub, b.Sub);
}

bool PinMatches(const TRegFilterPin& pin, const std::vector<TRegPinType>& wanted) {
  // No wanted types means any pin will do. The reverse does not hold: a pin registered without
  // types matches no query that names some.
  if (wanted.empty()) return true;
  for (const TRegPinType& have : pin.Types)
    for (const TRegPinType& want : wanted)
      if (TypeMatches(have, want)) return true;
  return false;
}

// Direction, rendering and type must all be met by the same pin; two pins that each meet a part do
// not count.
bool HasPin(const TRegFilter& f, PIN_DIRECTION dir, const std::vector<TRegPinType>& types, bool rendered) {
  for (const TRegFilterPin& pin : f.Pins)
    if (pin.Direction == dir && (!rendered || pin.Rendered) && PinMatches(pin, types)) return true;
  return false;
}

bool Matches(const TRegFilter& f, const TFilterQuery& q) {
  if (f.Merit < q.MinMerit) return false;
  // Naming types implies that a pin is needed, even if the flag is not set. The rendering demand
  // applies to input pins, so the output check passes false.
  if ((q.InputNeeded || !q.InputTypes.empty()) && !HasPin(f, PINDIR_INPUT, q.InputTypes, q.Render)) return false;
  if ((q.OutputNeeded || !q.OutputTypes.empty()) && !HasPin(f, PINDIR_OUTPUT, q.OutputTypes, false)) return false;
  return true;
}

// Builds the list at each call, so filters registered or removed since the last one are taken into
// account.
std::vector<com::TDeviceInfo> DevicesOfCategory(const GUID& category) {
  std::vector<com::TDeviceInfo> devices;
  TRegistry& r = Registry();
  std::lock_guard lock(r.m);
  for (const TEntry& e : r.entries)
    if (e.filter.Category == category) devices.push_back(com::TDeviceInfo::Make(e.filter.Name, "", e.filter.Clsid));
  return devices;
}

// Filters of a category are listed by the device enumerator from the first registration on.
void ProvideCategory(const GUID& category) {
  {
    TRegistry& r = Registry();
    std::lock_guard lock(r.m);
    // The insert both tests and claims the category under the lock, so of two threads only one
    // goes on to register. The lock ends before the provider is registered because the provider
    // takes the same mutex, which is not recursive.
    if (!r.categoriesProvided.insert(category).second) return;
  }
  com::RegisterDeviceProvider(category, [category] { return DevicesOfCategory(category); }).Keep();
}

class TFilterMapper final : public com::TUnknown, public IFilterMapper2 {
public:
  COM_DECLARE_UNKNOWN(IFilterMapper2)
  HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override {
    if (iid == IID_IFilterMapper2) return com::GetInterface(static_cast<IFilterMapper2*>(this), out);
    return TUnknown::NonDelegatingQueryInterface(iid, out);
  }
  // Nothing needs storing: a category becomes known with the first filter registered in it.
  HRESULT CreateCategory(const CLSID&, uint32_t, const char16_t*) override { return com::S_OK; }
  HRESULT UnregisterFilter(const CLSID*, const char16_t*, const CLSID& filter) override {
    TRegistry& r = Registry();
    std::lock_guard lock(r.m);
    // Removes all entries with this class id, whatever their category.
    const size_t removed = std::erase_if(r.entries, [&](const TEntry& e) { return e.filter.Clsid == filter; });
    return removed ? com::S_OK : com::HResultFromWin32(2);  // file not found, as the registry says
  }
  HRESULT RegisterFilter(const TRegFilter* filter) override {
    if (!filter) return com::E_POINTER;
    // The qualifier is needed because this method hides the free function of the same name. Keep
    // is called on the temporary handle, whose destructor would otherwise erase the new entry at
    // the end of the statement.
    dshow::RegisterFilter(*filter).Keep();
    return com::S_OK;
  }
  HRESULT EnumMatchingFilters(com::IEnumMoniker** out, uint32_t, bool, uint32_t minMerit, bool inputNeeded,
                              uint32_t inputTypeCount, const GUID* inputTypes, const void*, const GUID*, bool render,
                              bool outputNeeded, uint32_t outputTypeCount, const GUID* outputTypes, const void*,
                              const GUID*) override {
    if (!out) return com::E_POINTER;
    *out = nullptr;
    if ((inputTypeCount && !inputTypes) || (outputTypeCount && !outputTypes)) return com::E_POINTER;
    TFilterQuery q;
    q.MinMerit = minMerit;
    q.InputNeeded = inputNeeded;
    q.Render = render;
    q.OutputNeeded = outputNeeded;
    // The array holds pairs of major type and subtype, so a count of 2 reads four GUIDs: 0 and 1,
    // then 2 and 3.
    for (uint32_t i = 0; i < inputTypeCount; ++i) q.InputTypes.push_back({inputTypes[2 * i], inputTypes[2 * i + 1]});
    for (uint32_t i = 0; i < outputTypeCount; ++i)
      q.OutputTypes.push_back({outputTypes[2 * i], outputTypes[2 * i + 1]});
    std::vector<com::TDeviceInfo> devices;
    for (const TRegFilter& f : MatchingFilters(q)) devices.push_back(com::TDeviceInfo::Make(f.Name, "", f.Clsid));
    return com::CreateDeviceMonikerEnum(CLSID_LegacyAmFilterCategory, std::move(devices), out);
  }
};

}  // namespace

TFilterRegistration& TFilterRegistration::operator=(TFilterRegistration&& o) noexcept {
  if (this != &o) {
    // The inner exchange empties o, the outer one stores its id here and passes the former id to
    // old, whose destructor unregisters it. With ids 3 here and 7 in o, this ends with 7 here, 0
    // in o and entry 3 removed.
    TFilterRegistration old(std::exchange(id_, std::exchange(o.id_, 0)));
  }
  return *this;
}

TFilterRegistration::~TFilterRegistration() {
  if (!id_) return;
  TRegistry& r = Registry();
  std::lock_guard lock(r.m);
  // Finding nothing is fine, as when UnregisterFilter already removed the entry. Ids are not
  // reused, so a stale handle cannot remove another filter.
  std::erase_if(r.entries, [this](const TEntry& e) { return e.id == id_; });
}

TFilterRegistration RegisterFilter(TRegFilter filter) {
  // Copied first, because filter is moved into the registry before the category is needed.
  const GUID category = filter.Category;
  uint64_t id;
  {
    TRegistry& r = Registry();
    std::lock_guard lock(r.m);
    id = r.nextId++;
    r.entries.push_back({id, std::move(filter)});
  }
  ProvideCategory(category);
  return TFilterRegistration(id);
}

std::vector<TRegFilter> MatchingFilters(const TFilterQuery& query) {
  std::vector<TRegFilter> out;
  {
    TRegistry& r = Registry();
    std::lock_guard lock(r.m);
    for (const TEntry& e : r.entries)
      if (Matches(e.filter, query)) out.push_back(e.filter);
  }
  // Highest merit first. The stable sort keeps filters of equal merit in the order they were
  // registered.
  std::stable_sort(out.begin(), out.end(), [](const TRegFilter& a, const TRegFilter& b) { return a.Merit > b.Merit; });
  return out;
}

// The earliest registration wins when several share the class id. When none is found, out is left
// untouched.
bool FindRegisteredFilter(const CLSID& clsid, TRegFilter& out) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.m);
  for (const TEntry& e : r.entries)
    if (e.filter.Clsid == clsid) {
      out = e.filter;
      return true;
    }
  return false;
}

HRESULT CreateFilterMapper(IUnknown* outer, const IID& iid, void** out) {
  if (outer) return com::CLASS_E_NOAGGREGATION;
  // The mapper object holds no state of its own; all instances work on the one registry.
  return com::Make<TFilterMapper>()->QueryInterface(iid, out);
}

}  // namespace dshow
