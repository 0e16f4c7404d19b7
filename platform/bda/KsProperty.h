#pragma once
// Kernel-streaming access on filters, pins and nodes: property sets, the
// KS control and object interfaces, pin mediums and device controls.
#include <cstdint>
#include <vector>

#include "platform/com/Unknown.h"
#include "platform/dshow/FilterInterfaces.h"

namespace bda {

using com::GUID;
using com::HRESULT;

// QuerySupported flags.
constexpr uint32_t KSPROPERTY_SUPPORT_GET = 1;
constexpr uint32_t KSPROPERTY_SUPPORT_SET = 2;

// Instance data and property data may be the same buffer.
class IKsPropertySet : public com::IUnknown {
public:
  virtual HRESULT Set(const GUID& set, uint32_t id, void* instance, uint32_t instanceLength, void* data,
                      uint32_t dataLength) = 0;
  virtual HRESULT Get(const GUID& set, uint32_t id, void* instance, uint32_t instanceLength, void* data,
                      uint32_t dataLength, uint32_t* returned) = 0;
  virtual HRESULT QuerySupported(const GUID& set, uint32_t id, uint32_t* support) = 0;
};
extern const com::IID IID_IKsPropertySet;

// The filter and pin interfaces are DirectShow's: a tuner filter handed to a
// CAM library is the same object the graph holds.
using dshow::IBaseFilter;
using dshow::IEnumPins;
using dshow::IID_IBaseFilter;
using dshow::IID_IPin;
using dshow::IPin;
using dshow::MAX_PIN_NAME;
using dshow::PIN_DIRECTION;
using dshow::PIN_INFO;
using dshow::PINDIR_INPUT;
using dshow::PINDIR_OUTPUT;

// The identifier at the start of every kernel-streaming property, method or
// event request: 24 bytes; a node request adds the node id and a reserved
// word (32 bytes).
struct KSIDENTIFIER {
  GUID Set;
  uint32_t Id;
  uint32_t Flags;
};
using KSPROPERTY = KSIDENTIFIER;
using KSMETHOD = KSIDENTIFIER;
using KSEVENT = KSIDENTIFIER;
struct KSP_NODE {
  KSPROPERTY Property;
  uint32_t NodeId;
  uint32_t Reserved;
};
static_assert(sizeof(KSIDENTIFIER) == 24 && sizeof(KSP_NODE) == 32);
// The request bytes of a KSPROPERTY (24) or, with a node, of a KSP_NODE (32,
// topology flag added), little-endian as the proxy lays them out.
struct KsRequestFields {
  GUID set{};
  uint32_t id = 0;
  uint32_t flags = 0;
  uint32_t node = 0xFFFFFFFF;  // none
};
std::vector<uint8_t> KsRequestBytes(const GUID& set, uint32_t id, uint32_t flags, uint32_t node = 0xFFFFFFFF);
// Reads a request; false when it is shorter than 24 bytes (or than 32 with the topology flag).
bool ReadKsRequest(const void* request, uint32_t length, KsRequestFields& out);

constexpr uint32_t KSPROPERTY_TYPE_GET = 0x00000001;
constexpr uint32_t KSPROPERTY_TYPE_SET = 0x00000002;
constexpr uint32_t KSPROPERTY_TYPE_BASICSUPPORT = 0x00000200;
constexpr uint32_t KSPROPERTY_TYPE_TOPOLOGY = 0x10000000;
constexpr uint32_t KSMETHOD_TYPE_NONE = 0x00000000;
constexpr uint32_t KSMETHOD_TYPE_READ = 0x00000001;
constexpr uint32_t KSMETHOD_TYPE_WRITE = 0x00000002;
constexpr uint32_t KSMETHOD_TYPE_SEND = 0x00000001;
constexpr uint32_t KSMETHOD_TYPE_TOPOLOGY = 0x10000000;

// Request and data are caller memory; the request holds at least a
// KSIDENTIFIER (a KSP_NODE with the topology flag).
class IKsControl : public com::IUnknown {
public:
  virtual HRESULT KsProperty(void* property, uint32_t propertyLength, void* data, uint32_t dataLength,
                             uint32_t* returned) = 0;
  virtual HRESULT KsMethod(void* method, uint32_t methodLength, void* data, uint32_t dataLength,
                           uint32_t* returned) = 0;
  virtual HRESULT KsEvent(void* event, uint32_t eventLength, void* data, uint32_t dataLength, uint32_t* returned) = 0;
};
extern const com::IID IID_IKsControl;

// A kernel object's handle, for KsSynchronousDeviceControl.
using HANDLE = void*;
class IKsObject : public com::IUnknown {
public:
  virtual HANDLE KsGetObjectHandle() = 0;
};
extern const com::IID IID_IKsObject;

// A multiple-item block: uint32 Size (of the whole block), uint32 Count,
// then the items; task memory the caller frees.
struct KSMULTIPLE_ITEM {
  uint32_t Size;
  uint32_t Count;
};
class IKsPin : public com::IUnknown {
public:
  // A KSMULTIPLE_ITEM of REGPINMEDIUM records (24 bytes each).
  virtual HRESULT KsQueryMediums(KSMULTIPLE_ITEM** mediums) = 0;
};
extern const com::IID IID_IKsPin;

// What stands behind a kernel handle: the device that answers control codes.
class IKsDeviceIo {
public:
  virtual HRESULT DeviceIoControl(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                                  uint32_t* returned) = 0;

protected:
  ~IKsDeviceIo() = default;
};
// The kernel-streaming proxy's synchronous device control on a handle from
// KsGetObjectHandle; E_HANDLE for a null handle.
HRESULT KsSynchronousDeviceControl(HANDLE handle, uint32_t code, const void* in, uint32_t inLength, void* out,
                                   uint32_t outLength, uint32_t* returned);
inline HANDLE HandleOf(IKsDeviceIo* device) { return device; }

}  // namespace bda
