#pragma once
// IPropertyBag (named values of a device moniker: "FriendlyName",
// "DevicePath", "CLSID") and an in-memory bag.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/Variant.h"

namespace com {

class IErrorLog;

class IPropertyBag : public IUnknown {
public:
  // Read: E_INVALIDARG when the bag has no such value. With value->vt set
  // to VT_BSTR or VT_I4 beforehand the value is converted to that type.
  virtual HRESULT Read(const char16_t* name, VARIANT* value, IErrorLog* log) = 0;
  virtual HRESULT Write(const char16_t* name, VARIANT* value) = 0;
};
inline constexpr IID IID_IPropertyBag = {0x55272A00, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};

// Names compare without regard to ASCII case.
class TPropertyBag final : public TUnknown, public IPropertyBag {
public:
  COM_DECLARE_UNKNOWN(IPropertyBag)
  HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override;

  HRESULT Read(const char16_t* name, VARIANT* value, IErrorLog* log) override;
  HRESULT Write(const char16_t* name, VARIANT* value) override;

  void SetString(std::string_view name, std::string_view value);
  void SetInt(std::string_view name, int32_t value);

  ~TPropertyBag() override;

private:
  VARIANT* Find(std::string_view name);
  std::vector<std::pair<std::string, VARIANT>> values_;
};

// Reads a string value through any bag; false when missing or not a string.
bool ReadBagString(IPropertyBag* bag, std::string_view name, std::string& out);

}  // namespace com
