/*
 * Opens the first file that loads and resolves the names in order, keeping nulls in place so that
 * an entry's index equals its name's position.
 */
#include "hardware/vendorlib/UVendorLibrary.h"

namespace hardware {

bool TVendorLibrary::Load(std::initializer_list<std::string> files, std::span<const char* const> names) {
  Unload();
  for (const auto& file : files) {
    lib_ = win::TLibrary(file);
    if (lib_.Loaded()) break;
  }
  if (!lib_.Loaded()) return false;
  entries_.reserve(names.size());
  for (const char* name : names) entries_.push_back(lib_.Proc(name));
  return true;
}

void TVendorLibrary::Unload() {
  entries_.clear();
  lib_.Free();
}

}  // namespace hardware
