#pragma once
// The property calls the vendor tuner routines make: IKsPropertySet sets and
// gets with instance data, and IKsControl requests with a KSPROPERTY (24
// bytes) or a node request (32 bytes: KSPROPERTY, node id 0, reserved 0).
#include <cstdint>

#include "hardware/vendors/UPropertyBlock.h"
#include "platform/bda/KsProperty.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/FilterInterfaces.h"

namespace hardware {

// Where a routine reaches its driver: the first input pin, the first output
// pin (both falling back to the filter), or the filter itself.
enum TPropertyPath : uint8_t { ppInputPin = 0, ppOutputPin = 1, ppFilter = 2 };
com::ComPtr<bda::IKsPropertySet> PropertySetOf(dshow::IBaseFilter* filter, TPropertyPath path);
// The filter's own interface, not through a pin.
com::ComPtr<bda::IKsPropertySet> FilterPropertySet(dshow::IBaseFilter* filter);

// Set with `instanceSize` zero bytes of instance data (none for 0).
com::HRESULT SetProperty(bda::IKsPropertySet* ps, const com::GUID& set, uint32_t id, uint32_t instanceSize,
                         TPropertyBlock& data);
// Set of one 32-bit value.
bool SetPropertyValue(bda::IKsPropertySet* ps, const com::GUID& set, uint32_t id, uint32_t instanceSize, uint32_t value);
// Set or Get with one block as both instance and data.
com::HRESULT SetPropertyInPlace(bda::IKsPropertySet* ps, const com::GUID& set, uint32_t id, TPropertyBlock& block);
com::HRESULT GetPropertyInPlace(bda::IKsPropertySet* ps, const com::GUID& set, uint32_t id, TPropertyBlock& block);
// QuerySupported succeeded and reports set support.
bool SupportsSet(bda::IKsPropertySet* ps, const com::GUID& set, uint32_t id);

// KsProperty with flags 1 (get) or 2 (set), the request 24 bytes or, with
// `withNode`, 32.
com::HRESULT KsControlProperty(bda::IKsControl* control, const com::GUID& set, uint32_t id, uint32_t flags,
                               bool withNode, TPropertyBlock& data, uint32_t* returned = nullptr);

}  // namespace hardware
