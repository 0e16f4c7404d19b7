#include "dvbdata/si/descriptors/PremiereContentOrderDescriptor.h"

#include <algorithm>

namespace dvb {
namespace {
// A length byte and that many raw bytes, as far as present.
std::string RawString(rtl::ByteReader& r) {
  const size_t length = r.u8();
  return r.str(std::min(length, r.remaining()));
}
}  // namespace

void TPremiereContentOrderDescriptor::ParseBody(rtl::ByteReader& r) {
  OrderNumber = RawString(r);
  OrderPrice = RawString(r);
  if (!OrderPrice.empty() && uint8_t(OrderPrice[0]) == 0xA4) OrderPrice[0] = char(0x80);  // euro sign
  OrderPhone = RawString(r);
  OrderSms = RawString(r);
  OrderUrl = RawString(r);
}

}  // namespace dvb
