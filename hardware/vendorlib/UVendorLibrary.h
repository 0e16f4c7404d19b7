#pragma once
// A vendor driver library loaded by name and bound entry by entry: an entry
// the library lacks stays null, and each caller checks its own entry, so a
// missing entry fails only the operation that needs it.
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "platform/win/Library.h"

namespace hardware {

class TVendorLibrary {
public:
  // Tries the files in order; the first that loads is bound by names.
  bool Load(std::initializer_list<std::string> files, std::span<const char* const> names);
  bool Loaded() const { return lib_.Loaded(); }
  win::HMODULE Module() const { return lib_.Module(); }
  void Unload();

  // Null when not loaded or the library lacks the entry.
  void* Entry(size_t index) const { return index < entries_.size() ? entries_[index] : nullptr; }
  template <class F>
  F EntryAs(size_t index) const {
    return reinterpret_cast<F>(Entry(index));
  }

private:
  win::TLibrary lib_;
  std::vector<void*> entries_;
};

}  // namespace hardware
