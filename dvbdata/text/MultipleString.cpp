/*
 * Reads a list of strings, joining the uncompressed segments of each one up to their first zero
 * byte, and hands out copies by index.
 */
#include "dvbdata/text/MultipleString.h"

#include <algorithm>

namespace dvb {

TMultipleString::TMultipleString(rtl::ByteReader& r) {
  const int count = r.u8();
  for (int i = 0; i < count && r.ok(); ++i) {
    TMultipleStringStructure s;
    s.Language = r.str(3);
    const int segments = r.u8();
    for (int k = 0; k < segments && r.ok(); ++k) {
      const uint8_t compression = r.u8();
      r.u8();  // mode
      auto bytes = r.bytes(r.u8());
      // The bytes are read before this test, so a skipped segment still leaves the reader at the
      // next one.
      if (compression != 0) continue;
      auto end = std::find(bytes.begin(), bytes.end(), uint8_t(0));
      s.Text.append(bytes.begin(), end);
    }
    if (!r.ok()) break;  // a truncated string is dropped
    strings_.push_back(std::move(s));
  }
}

TMultipleStringStructure TMultipleString::Get(int index) const {
  if (index < 0 || index >= Count()) return {};
  return strings_[size_t(index)];
}

}  // namespace dvb
