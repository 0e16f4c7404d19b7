#pragma once
// Resources built into the user interface (see ui/res/ and ui/CMakeLists.txt),
// found by name and type together, so a "DEFAULT" of one type never answers
// for another. Empty for an unknown pair; both compare without regard to case.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ui {

// The generated table, keyed "<type>/<name>".
std::span<const uint8_t> FindUiResourceEntry(std::string_view key);

inline std::span<const uint8_t> FindUiResource(std::string_view name, std::string_view type) {
  std::string key(type);
  key += '/';
  key += name;
  return FindUiResourceEntry(key);
}

}  // namespace ui
