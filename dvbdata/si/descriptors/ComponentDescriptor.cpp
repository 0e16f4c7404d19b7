/*
 * Reads the component's type bytes and language, six bytes together, then the remaining Length - 6
 * as text.
 */
#include "dvbdata/si/descriptors/ComponentDescriptor.h"

namespace dvb {

void TComponentDescriptor::ParseBody(rtl::ByteReader& r) {
  StreamContent = r.u8() & 0x0F;
  ComponentType = r.u8();
  ComponentTag = r.u8();
  Language = r.str(3);
  DecodeDvbText(r, TextTable, Text, Length - 6);
}

}  // namespace dvb
