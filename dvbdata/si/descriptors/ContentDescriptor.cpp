/*
 * Splits the descriptor body into two-byte items; an odd last byte is ignored.
 */
#include "dvbdata/si/descriptors/ContentDescriptor.h"

namespace dvb {

void TContentDescriptor::ParseBody(rtl::ByteReader& r) {
  while (r.remaining() >= 2) {
    const uint8_t content = r.u8();
    const uint8_t user = r.u8();
    // Content of 0xC0 and above is stored as 0xBF, but the nibbles keep the received value: 0xF3
    // gives 15 and 3.
    Items.push_back(TContentItem{uint8_t(content >= 0xC0 ? 0xBF : content), uint8_t(content >> 4),
                                 uint8_t(content & 0x0F), uint8_t(user >> 4), uint8_t(user & 0x0F)});
  }
}

}  // namespace dvb
