/*
 * Reads four-byte country and rating entries until fewer than four bytes remain.
 */
#include "dvbdata/si/descriptors/ParentalRatingDescriptor.h"

namespace dvb {

void TParentalRatingDescriptor::ParseBody(rtl::ByteReader& r) {
  while (r.remaining() >= 4) {
    std::string country = r.str(3);
    // A zero-padded code is cut at its first zero.
    if (size_t zero = country.find('\0'); zero != std::string::npos) country.resize(zero);
    Items.push_back(TParentalRatingItem{std::move(country), r.u8()});
  }
}

}  // namespace dvb
