#pragma once
// The built-in table of ISO 639-2 language codes (lower case) with English
// names, in the order of the names. Bibliographic and terminology codes both
// appear where they differ; where a code appears twice the first entry counts.
#include <array>

namespace core {

struct TIso639Entry {
  const char* code;
  const char* name;
};

const std::array<TIso639Entry, 441>& Iso639Table();

}  // namespace core
