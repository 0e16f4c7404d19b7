/*
 * Finds a driver's property interface and makes the set, get and support calls on it for the
 * vendor routines. The lookups return owning pointers that may be empty, and the call helpers
 * accept a null interface, answering E_POINTER or false. What separates the helpers is mainly the
 * instance data: zeros, the data block itself or, for IKsControl, a request header.
 */
#include "hardware/vendors/UVendorProperty.h"

#include "hardware/bda/UBDADevice.h"
#include "platform/com/HResult.h"

namespace hardware {

com::ComPtr<bda::IKsPropertySet> PropertySetOf(dshow::IBaseFilter* filter, TPropertyPath path) {
  com::ComPtr<bda::IKsPropertySet> ps;
  // The result of the call is not looked at; ps starts empty, and callers judge by the pointer.
  TBDADevice::GetKsPropertySet(filter, ps, path);
  return ps;
}

com::ComPtr<bda::IKsPropertySet> FilterPropertySet(dshow::IBaseFilter* filter) {
  return com::QueryAs<bda::IKsPropertySet>(filter, bda::IID_IKsPropertySet);
}

com::HRESULT SetProperty(bda::IKsPropertySet* ps, const com::GUID& set, uint32_t id, uint32_t instanceSize,
                         TPropertyBlock& data) {
  if (!ps) return com::E_POINTER;
  TPropertyBlock instance(instanceSize);
  // Without instance data the driver gets an explicit null, not the data pointer of an empty
  // vector.
  return ps->Set(set, id, instanceSize ? instance.Data() : nullptr, instanceSize, data.Data(), data.Size());
}

bool SetPropertyValue(bda::IKsPropertySet* ps, const com::GUID& set, uint32_t id, uint32_t instanceSize, uint32_t value) {
  TPropertyBlock b(4);
  b.Put32(0, value);
  return com::SUCCEEDED(SetProperty(ps, set, id, instanceSize, b));
}

com::HRESULT SetPropertyInPlace(bda::IKsPropertySet* ps, const com::GUID& set, uint32_t id, TPropertyBlock& block) {
  if (!ps) return com::E_POINTER;
  // Instance and data are the same memory, so a write to one shows in the other.
  return ps->Set(set, id, block.Data(), block.Size(), block.Data(), block.Size());
}

com::HRESULT GetPropertyInPlace(bda::IKsPropertySet* ps, const com::GUID& set, uint32_t id, TPropertyBlock& block) {
  if (!ps) return com::E_POINTER;
  uint32_t returned = 0;
  // The returned count is dropped, and the block keeps its full size even if the driver fills
  // less.
  return ps->Get(set, id, block.Data(), block.Size(), block.Data(), block.Size(), &returned);
}

bool SupportsSet(bda::IKsPropertySet* ps, const com::GUID& set, uint32_t id) {
  uint32_t support = 0;
  // The flag is tested as well as the result, since a property can be known to the driver but only
  // readable.
  return ps && com::SUCCEEDED(ps->QuerySupported(set, id, &support)) && (support & bda::KSPROPERTY_SUPPORT_SET);
}

com::HRESULT KsControlProperty(bda::IKsControl* control, const com::GUID& set, uint32_t id, uint32_t flags,
                               bool withNode, TPropertyBlock& data, uint32_t* returned) {
  if (!control) return com::E_POINTER;
  // The node request carries node 0 and a reserved word, with the plain get/set flags.
  std::vector<uint8_t> request = bda::KsRequestBytes(set, id, flags);
  if (withNode) request.resize(request.size() + 8, 0);
  uint32_t got = 0;
  const com::HRESULT hr =
      control->KsProperty(request.data(), uint32_t(request.size()), data.Data(), data.Size(), &got);
  // Filled in on failure too; it is 0 if the driver left the count untouched.
  if (returned) *returned = got;
  return hr;
}

}  // namespace hardware
