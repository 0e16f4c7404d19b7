#pragma once
// A read-only registry for the few keys the program reads. The tree is an INI
// file named by ORVANTA_REGISTRY: one section per key, named by its full path
// ("HKEY_LOCAL_MACHINE\SOFTWARE\Maker\Product"), holding the key's string
// values; the default value (the empty name) is written "@". Without that file no key opens. Key and value names compare without
// regard to ASCII case, as in the registry.
#include <string>

#include "platform/rtl/IniFile.h"

namespace win {

enum class HKEY { HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS };

class TRegistry {
public:
  explicit TRegistry(HKEY root = HKEY::HKEY_CURRENT_USER) : root_(root) {}
  HKEY RootKey() const { return root_; }
  void SetRootKey(HKEY root) { root_ = root; }

  // False when the key is absent; a leading backslash is allowed.
  bool OpenKeyReadOnly(const std::string& key);
  void CloseKey();
  bool ValueExists(const std::string& name) const;
  // "" when no key is open or the value is absent.
  std::string ReadString(const std::string& name) const;

private:
  HKEY root_;
  rtl::TMemIniFile tree_;
  std::string section_;  // the open key, empty when none
};

}  // namespace win
