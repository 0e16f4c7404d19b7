#pragma once
// In-process object creation: a table of class factories by CLSID that
// CoCreateInstance consults. Program units and tests register their classes;
// a registration lasts as long as its token.
#include <functional>

#include "platform/com/ComObject.h"
#include "platform/com/HResult.h"

namespace com {

constexpr uint32_t CLSCTX_INPROC_SERVER = 0x1;
constexpr uint32_t CLSCTX_INPROC_HANDLER = 0x2;
constexpr uint32_t CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;

class IClassFactory : public IUnknown {
public:
  virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) = 0;
  virtual HRESULT LockServer(bool lock) = 0;
};
inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Creates a new object and answers iid on it; outer is the aggregating object or null.
using TCreateFunction = std::function<HRESULT(IUnknown* outer, const IID& iid, void** out)>;

// Removes its class from the table when destroyed (a later registration of the
// same CLSID stays).
class TClassRegistration {
public:
  TClassRegistration() = default;
  TClassRegistration(TClassRegistration&& o) noexcept : id_(std::exchange(o.id_, 0)) {}
  TClassRegistration& operator=(TClassRegistration&& o) noexcept;
  ~TClassRegistration();
  explicit TClassRegistration(uint64_t id) : id_(id) {}
  // Leaves the class registered for as long as the code that registered it
  // is loaded: a library's classes leave the process's table when it is
  // unloaded, as their code goes with it.
  void Keep();

private:
  uint64_t id_ = 0;
};

// The newest registration of a CLSID wins.
[[nodiscard]] TClassRegistration RegisterClassObject(const CLSID& clsid, TCreateFunction create);

// A class made by Make<T>() (no aggregation).
template <class T>
[[nodiscard]] TClassRegistration RegisterComClass(const CLSID& clsid) {
  return RegisterClassObject(clsid, [](IUnknown* outer, const IID& iid, void** out) -> HRESULT {
    if (outer) return CLASS_E_NOAGGREGATION;
    ComPtr<T> obj = Make<T>();
    return obj->QueryInterface(iid, out);
  });
}

// REGDB_E_CLASSNOTREG for an unknown class; E_INVALIDARG when clsctx asks for
// no in-process kind.
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, uint32_t clsctx, const IID& iid, void** out);
HRESULT CoGetClassObject(const CLSID& clsid, uint32_t clsctx, const IID& iid, void** out);

template <class T>
ComPtr<T> CreateInstance(const CLSID& clsid, const IID& iid, HRESULT* result = nullptr) {
  ComPtr<T> out;
  const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, reinterpret_cast<void**>(out.Put()));
  if (result) *result = hr;
  return out;
}

}  // namespace com
