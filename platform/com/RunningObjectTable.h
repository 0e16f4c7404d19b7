#pragma once
// The running object table: objects registered under a moniker's display name
// so that outside tools (and tests) can find them; the table holds a
// reference until the registration is revoked.
#include <cstdint>

#include "platform/com/HResult.h"
#include "platform/com/Moniker.h"

namespace com {

constexpr HRESULT MK_S_MONIKERALREADYREGISTERED = 0x000401E7;
constexpr uint32_t ROTFLAGS_REGISTRATIONKEEPSALIVE = 0x1;

class IRunningObjectTable : public IUnknown {
public:
  // cookie: non-zero; a name registered twice gives MK_S_MONIKERALREADYREGISTERED.
  virtual HRESULT Register(uint32_t flags, IUnknown* object, IMoniker* name, uint32_t* cookie) = 0;
  // E_INVALIDARG for an unknown cookie.
  virtual HRESULT Revoke(uint32_t cookie) = 0;
  // S_OK when an object runs under that name, else S_FALSE.
  virtual HRESULT IsRunning(IMoniker* name) = 0;
  // MK_E_UNAVAILABLE when nothing runs under that name.
  virtual HRESULT GetObject(IMoniker* name, IUnknown** out) = 0;
  // Item monikers of every registration, in registration order.
  virtual HRESULT EnumRunning(IEnumMoniker** out) = 0;
};
inline constexpr IID IID_IRunningObjectTable = {0x00000010, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

HRESULT GetRunningObjectTable(uint32_t reserved, IRunningObjectTable** out);

}  // namespace com
