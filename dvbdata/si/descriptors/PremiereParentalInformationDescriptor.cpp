/*
 * Decodes a rating, two control times kept as text, and a length-prefixed raw string.
 */
#include "dvbdata/si/descriptors/PremiereParentalInformationDescriptor.h"

#include <algorithm>
#include <cstdio>

#include "dvbdata/si/DvbUtils.h"

namespace dvb {
namespace {
std::string BcdTimeText(rtl::ByteReader& r) {
  // Separate declarators run left to right, which keeps the bytes in hour, minute, second order;
  // function arguments would not guarantee that.
  const uint32_t h = BcdToInt(r.u8()), m = BcdToInt(r.u8()), s = BcdToInt(r.u8());
  char text[16];
  std::snprintf(text, sizeof text, "%.2u:%.2u:%.2u", h, m, s);
  return text;
}
}  // namespace

void TPremiereParentalInformationDescriptor::ParseBody(rtl::ByteReader& r) {
  Rating = r.u8();
  ControlTime1 = BcdTimeText(r);
  ControlTime2 = BcdTimeText(r);
  const size_t length = r.u8();
  ParentalText = r.str(std::min(length, r.remaining()));
}

}  // namespace dvb
