#pragma once
// Small walks over filters and pins that graph code needs again and again.
#include <optional>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/dshow/FilterInterfaces.h"

namespace dshow {

// The filter's pins in its own order, optionally of one direction only.
std::vector<com::ComPtr<IPin>> PinsOf(IBaseFilter* filter, std::optional<PIN_DIRECTION> dir = std::nullopt);
com::ComPtr<IBaseFilter> FilterOf(IPin* pin);
std::optional<PIN_DIRECTION> DirectionOf(IPin* pin);
com::ComPtr<IPin> ConnectedPin(IPin* pin);
std::u16string PinName(IPin* pin);
// Filters directly downstream (over connected output pins), in pin order.
std::vector<com::ComPtr<IBaseFilter>> DownstreamFilters(IBaseFilter* filter);
// Has a connected input and says it renders (IAMFilterMiscFlags) or has no outputs.
bool IsRenderer(IBaseFilter* filter);
bool SameObject(IUnknown* a, IUnknown* b);

}  // namespace dshow
