#pragma once
// Resources built into the program (see res/ and CMakeLists.txt): the bytes of
// the named resource, case-insensitively; empty for an unknown name.
#include <cstdint>
#include <span>
#include <string_view>

namespace core {

std::span<const uint8_t> FindProgramResource(std::string_view name);

}  // namespace core
