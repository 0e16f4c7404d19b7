#pragma once
// Kernel-streaming property access on filters and pins.
#include <cstdint>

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

// Filters and pins are DirectShow's.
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

}  // namespace bda
