/*
 * Answers registry reads from an INI file. Opening a key builds the tree anew from the file named
 * in the environment and remembers the matching section; the value readers look only in that
 * section and report nothing while it is empty.
 */
#include "platform/win/Registry.h"

#include <cstdlib>

namespace win {
namespace {

const char* RootName(HKEY root) {
  switch (root) {
    case HKEY::HKEY_CLASSES_ROOT: return "HKEY_CLASSES_ROOT";
    case HKEY::HKEY_CURRENT_USER: return "HKEY_CURRENT_USER";
    case HKEY::HKEY_LOCAL_MACHINE: return "HKEY_LOCAL_MACHINE";
    case HKEY::HKEY_USERS: return "HKEY_USERS";
  }
  return "";
}

// A key's default value (the empty name) is stored as "@", as registry export files write it.
std::string ValueKey(const std::string& name) { return name.empty() ? "@" : name; }

}  // namespace

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
  CloseKey();
  const char* file = std::getenv("ORVANTA_REGISTRY");
  if (!file || !*file) return false;
  tree_ = rtl::TMemIniFile(file);
  std::string path = key;
  while (!path.empty() && path.front() == '\\') path.erase(0, 1);
  while (!path.empty() && path.back() == '\\') path.pop_back();
  // "\Software\Maker\" under HKEY_CURRENT_USER gives "HKEY_CURRENT_USER\Software\Maker"; an empty
  // key gives the root's own section.
  const std::string section = std::string(RootName(root_)) + (path.empty() ? "" : "\\" + path);
  if (!tree_.SectionExists(section)) return false;
  // Set only after the section is found, so a failed open leaves no key open, not even the
  // previous one.
  section_ = section;
  return true;
}

void TRegistry::CloseKey() {
  section_.clear();
  tree_.Clear();
}

bool TRegistry::ValueExists(const std::string& name) const {
  return !section_.empty() && tree_.ValueExists(section_, ValueKey(name));
}

std::string TRegistry::ReadString(const std::string& name) const {
  return section_.empty() ? std::string() : tree_.ReadString(section_, ValueKey(name), "");
}

}  // namespace win
