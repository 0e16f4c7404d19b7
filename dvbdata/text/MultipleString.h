#pragma once
// ATSC multiple_string_structure (A/65): strings in several languages, each
// made of segments; only uncompressed segments are kept.
#include <string>
#include <vector>

#include "platform/rtl/ByteReader.h"

namespace dvb {

struct TMultipleStringStructure {
  std::string Language;  // 3 characters
  std::string Text;
};

class TMultipleString {
public:
  TMultipleString() = default;
  // Reads the structure at the reader's position, never past its end.
  explicit TMultipleString(rtl::ByteReader& reader);

  int Count() const { return int(strings_.size()); }
  // A copy; empty when out of range.
  TMultipleStringStructure Get(int index) const;
  void Clear() { strings_.clear(); }

private:
  std::vector<TMultipleStringStructure> strings_;
};

}  // namespace dvb
