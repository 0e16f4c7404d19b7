#pragma once
// Kernel-streaming property access on filters and pins, and the minimal
// filter and pin interfaces needed to find them.
#include <cstdint>

#include "platform/com/Unknown.h"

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

enum PIN_DIRECTION : int32_t { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };
constexpr int MAX_PIN_NAME = 128;

class IPin : public com::IUnknown {
public:
  // name receives at most MAX_PIN_NAME char16_t, NUL-terminated.
  virtual HRESULT QueryPinName(char16_t* name, uint32_t capacity) = 0;
  virtual HRESULT QueryDirection(PIN_DIRECTION* direction) = 0;
  // S_OK with an added reference when connected, else an error and null.
  virtual HRESULT ConnectedTo(IPin** other) = 0;
};
extern const com::IID IID_IPin;

class IEnumPins : public com::IUnknown {
public:
  // Hands out up to count pins (each with a reference); S_FALSE when fewer.
  virtual HRESULT Next(uint32_t count, IPin** pins, uint32_t* fetched) = 0;
  virtual HRESULT Reset() = 0;
};

class IBaseFilter : public com::IUnknown {
public:
  virtual HRESULT EnumPins(IEnumPins** out) = 0;
};
extern const com::IID IID_IBaseFilter;

}  // namespace bda
