/*
 * Adds the kernel-streaming interfaces to a filter or pin class and turns their calls into one
 * form, the device's Call. Property-set calls bring their fields as arguments, IKsControl requests
 * are first parsed from bytes by Request, and device controls come in through the object handle to
 * DeviceIoControl. Each passes on target_, which tells the device which filter or pin was
 * addressed. Events are answered here and do not reach the device.
 */
#pragma once
// Kernel-streaming access added to a base-class filter or pin of a simulated
// device: IKsPropertySet, IKsControl, IKsObject with a handle for device
// controls and, for pins with a medium, IKsPin. Every call goes to the
// device, which records and answers it.
#include <memory>
#include <optional>

#include "platform/bda/BdaTypes.h"
#include "platform/bda/KsProperty.h"
#include "platform/bda/PinMediums.h"
#include "platform/com/ComObject.h"
#include "sim/tuner/BdaDevice.h"

namespace sim {

// Base supplies the reference count and the delegating and non-delegating QueryInterface. The
// overrides below send the IUnknown calls of the added interfaces there, so the object has one
// count and one identity.
template <class Base>
class TKsAccess : public Base,
                  public bda::IKsPropertySet,
                  public bda::IKsControl,
                  public bda::IKsPin,
                  public bda::IKsObject,
                  private bda::IKsDeviceIo {
public:
  // Leave medium empty for an object without one; the remaining arguments go to the constructor of
  // Base.
  template <class... Args>
  TKsAccess(std::shared_ptr<TSimBdaDevice> device, KsTarget target, std::optional<bda::REGPINMEDIUM> medium,
            Args&&... args)
      : Base(std::forward<Args>(args)...), device_(std::move(device)), target_(target), medium_(medium) {}

  com::HRESULT QueryInterface(const com::IID& iid, void** out) override { return Base::QueryInterface(iid, out); }
  uint32_t AddRef() override { return Base::AddRef(); }
  uint32_t Release() override { return Base::Release(); }
  com::HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override {
    if (iid == bda::IID_IKsPropertySet) return com::GetInterface(static_cast<bda::IKsPropertySet*>(this), out);
    if (iid == bda::IID_IKsControl) return com::GetInterface(static_cast<bda::IKsControl*>(this), out);
    // Without a medium the object does not offer IKsPin. KsQueryMediums relies on this, as it
    // reads *medium_ without a check.
    if (iid == bda::IID_IKsPin && medium_) return com::GetInterface(static_cast<bda::IKsPin*>(this), out);
    if (iid == bda::IID_IKsObject) return com::GetInterface(static_cast<bda::IKsObject*>(this), out);
    return Base::NonDelegatingQueryInterface(iid, out);
  }

  // IKsPropertySet
  com::HRESULT Set(const com::GUID& set, uint32_t id, void* instance, uint32_t instanceLength, void* data,
                   uint32_t dataLength) override {
    // This interface has no node argument, so kNoNode is passed; a request through IKsControl can
    // name a node.
    return device_->Call(KsKind::Set, target_, set, id, bda::KSPROPERTY_TYPE_SET, kNoNode, instance, instanceLength,
                         data, dataLength);
  }
  com::HRESULT Get(const com::GUID& set, uint32_t id, void* instance, uint32_t instanceLength, void* data,
                   uint32_t dataLength, uint32_t* returned) override {
    return device_->Call(KsKind::Get, target_, set, id, bda::KSPROPERTY_TYPE_GET, kNoNode, instance, instanceLength,
                         data, dataLength, returned);
  }
  com::HRESULT QuerySupported(const com::GUID& set, uint32_t id, uint32_t* support) override {
    uint32_t answer = 0;
    const com::HRESULT hr =
        device_->Call(KsKind::QuerySupported, target_, set, id, 0, kNoNode, nullptr, 0, nullptr, 0, nullptr, &answer);
    // The answer is written even when the call fails, and is then 0 unless the device set it. A
    // null support is allowed.
    if (support) *support = answer;
    return hr;
  }

  // IKsControl: the request bytes say set, id, flags and node.
  com::HRESULT KsProperty(void* property, uint32_t length, void* data, uint32_t dataLength,
                          uint32_t* returned) override {
    return Request(KsKind::Property, property, length, data, dataLength, returned);
  }
  com::HRESULT KsMethod(void* method, uint32_t length, void* data, uint32_t dataLength, uint32_t* returned) override {
    return Request(KsKind::Method, method, length, data, dataLength, returned);
  }
  com::HRESULT KsEvent(void*, uint32_t, void*, uint32_t, uint32_t* returned) override {
    // The byte count is cleared although the call fails, so a caller does not read an old value.
    if (returned) *returned = 0;
    return com::E_NOTIMPL;
  }

  // IKsPin
  com::HRESULT KsQueryMediums(bda::KSMULTIPLE_ITEM** mediums) override {
    // A null argument is refused before the list is made; a list that comes back null is reported
    // as out of memory.
    if (!mediums) return com::E_POINTER;
    *mediums = bda::MakeMediumList({*medium_});
    return *mediums ? com::S_OK : com::E_OUTOFMEMORY;
  }

  // IKsObject: the handle for KsSynchronousDeviceControl.
  bda::HANDLE KsGetObjectHandle() override { return bda::HandleOf(static_cast<bda::IKsDeviceIo*>(this)); }

protected:
  TSimBdaDevice& Device() { return *device_; }
  const std::shared_ptr<TSimBdaDevice>& DevicePtr() { return device_; }

private:
  // Private here, but reached through the handle from KsGetObjectHandle, which is made from the
  // IKsDeviceIo pointer of this object.
  com::HRESULT DeviceIoControl(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                               uint32_t* returned) override {
    // The control code stands in the set's first field; input and output are recorded as instance and data.
    const com::GUID set{code, 0, 0, {}};
    // The code is passed twice, in the set and as the id: code 0x1234 gives a set starting with
    // 0x1234 and id 0x1234.
    return device_->Call(KsKind::DeviceIo, target_, set, code, 0, kNoNode, in, inLength, out, outLength, returned);
  }
  com::HRESULT Request(KsKind kind, void* request, uint32_t length, void* data, uint32_t dataLength,
                       uint32_t* returned) {
    bda::KsRequestFields f;
    // A request that cannot be read ends here and the device does not see it. Otherwise the whole
    // request also goes along as the instance, so bytes behind the parsed fields reach the device.
    // Node 0xFFFFFFFF becomes kNoNode, the same value Set and Get pass.
    if (!bda::ReadKsRequest(request, length, f)) return com::E_INVALIDARG;
    return device_->Call(kind, target_, f.set, f.id, f.flags, f.node == 0xFFFFFFFF ? kNoNode : f.node, request, length,
                         data, dataLength, returned);
  }

  // Shared ownership: a filter or pin still in use keeps its device alive after the installation
  // has let go of it.
  std::shared_ptr<TSimBdaDevice> device_;
  const KsTarget target_;
  const std::optional<bda::REGPINMEDIUM> medium_;
};

}  // namespace sim
