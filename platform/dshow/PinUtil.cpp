// Walks over filters and pins.
#include "platform/dshow/PinUtil.h"

namespace dshow {

// Answers questions about a filter graph by asking its filters and pins over their interfaces,
// keeping no state. PinsOf, DirectionOf, ConnectedPin and FilterOf each take one step, and
// DownstreamFilters and IsRenderer chain them. In the pin helpers a null argument or a failed
// query gives an empty result instead of an error.
std::vector<com::ComPtr<IPin>> PinsOf(IBaseFilter* filter, std::optional<PIN_DIRECTION> dir) {
  std::vector<com::ComPtr<IPin>> pins;
  com::ComPtr<IEnumPins> e;
  if (!filter || com::FAILED(filter->EnumPins(e.Put())) || !e) return pins;
  IPin* pin = nullptr;
  while (e->Next(1, &pin, nullptr) == com::S_OK) {
    // Next hands over a counted pin; false makes the pointer adopt that reference, so pins skipped
    // by the direction test are released too.
    com::ComPtr<IPin> held(pin, false);
    if (!dir || DirectionOf(pin) == dir) pins.push_back(std::move(held));
  }
  return pins;
}

com::ComPtr<IBaseFilter> FilterOf(IPin* pin) {
  PIN_INFO info{};
  if (!pin || com::FAILED(pin->QueryPinInfo(&info))) return {};
  // QueryPinInfo returns pFilter with a reference added, which is adopted here without adding
  // another.
  return com::ComPtr<IBaseFilter>(info.pFilter, false);
}

std::optional<PIN_DIRECTION> DirectionOf(IPin* pin) {
  PIN_DIRECTION dir;
  if (!pin || com::FAILED(pin->QueryDirection(&dir))) return std::nullopt;
  return dir;
}

com::ComPtr<IPin> ConnectedPin(IPin* pin) {
  com::ComPtr<IPin> other;
  if (pin) pin->ConnectedTo(other.Put());
  return other;
}

std::u16string PinName(IPin* pin) {
  PIN_INFO info{};
  if (!pin || com::FAILED(pin->QueryPinInfo(&info))) return u"";
  // Only the name is wanted, but the filter reference that came with it must still be given back.
  if (info.pFilter) info.pFilter->Release();
  return info.achName;
}

// A filter appears once for each connected output pin that leads to it, so two pins into the same
// filter give two entries.
std::vector<com::ComPtr<IBaseFilter>> DownstreamFilters(IBaseFilter* filter) {
  std::vector<com::ComPtr<IBaseFilter>> out;
  for (const auto& pin : PinsOf(filter, PINDIR_OUTPUT))
    if (auto other = ConnectedPin(pin.Get()))
      if (auto f = FilterOf(other.Get())) out.push_back(f);
  return out;
}

// A filter with one connected input and no outputs counts as a renderer without the flag. One that
// also has an output needs the flag, and with no connected input neither is enough.
bool IsRenderer(IBaseFilter* filter) {
  bool flagged = false;
  if (auto flags = com::QueryAs<IAMFilterMiscFlags>(filter, IID_IAMFilterMiscFlags))
    flagged = flags->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_RENDERER;
  bool connectedInput = false, output = false;
  for (const auto& pin : PinsOf(filter)) {
    if (DirectionOf(pin.Get()) == PINDIR_OUTPUT)
      output = true;
    else
      connectedInput |= bool(ConnectedPin(pin.Get()));
  }
  // An unconnected renderer renders nothing and never completes.
  return connectedInput && (flagged || !output);
}

// COM promises a stable pointer only for IUnknown, so two interface pointers of one object may
// differ until both are asked for it. Two nulls count as the same, a null and an object do not.
bool SameObject(IUnknown* a, IUnknown* b) {
  if (!a || !b) return a == b;
  auto ua = com::QueryAs<IUnknown>(a, com::IID_IUnknown);
  auto ub = com::QueryAs<IUnknown>(b, com::IID_IUnknown);
  return ua.Get() == ub.Get();
}

}  // namespace dshow
