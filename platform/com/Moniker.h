#pragma once
// Monikers: named references to an object that can be bound to the object
// itself (BindToObject) or to its property bag (BindToStorage), with a
// display name; IEnumMoniker lists them.
#include <cstdint>
#include <string>

#include "platform/com/Unknown.h"

namespace com {

class IBindCtx;  // bind contexts are accepted and ignored

class IMoniker : public IUnknown {
public:
  virtual HRESULT BindToObject(IBindCtx* ctx, IMoniker* left, const IID& iid, void** out) = 0;
  virtual HRESULT BindToStorage(IBindCtx* ctx, IMoniker* left, const IID& iid, void** out) = 0;
  // name: task memory the caller frees with CoTaskMemFree.
  virtual HRESULT GetDisplayName(IBindCtx* ctx, IMoniker* left, char16_t** name) = 0;
};
inline constexpr IID IID_IMoniker = {0x0000000F, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class IEnumMoniker : public IUnknown {
public:
  virtual HRESULT Next(uint32_t count, IMoniker** out, uint32_t* fetched) = 0;
  virtual HRESULT Skip(uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumMoniker** out) = 0;
};
inline constexpr IID IID_IEnumMoniker = {0x00000102, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The moniker's display name in UTF-8 ("" on failure).
std::string MonikerDisplayName(IMoniker* moniker);

// An item moniker: display name delimiter + item ("!FilterGraph ..."); binds
// to the object registered under that name in the running object table.
HRESULT CreateItemMoniker(const char16_t* delimiter, const char16_t* item, IMoniker** out);

}  // namespace com
