/*
 * Reads tag and length, then hands ParseBody a reader limited to the descriptor's own body.
 */
#include "dvbdata/si/descriptors/BaseDescriptor.h"

namespace dvb {

void TBaseDescriptor::Parse(std::span<const uint8_t> data) {
  rtl::ByteReader r(data);
  Tag = r.u8();
  Length = r.u8();
  Size = Length + 2;
  rtl::ByteReader body = r.sub(Length);
  ParseBody(body);
}

}  // namespace dvb
