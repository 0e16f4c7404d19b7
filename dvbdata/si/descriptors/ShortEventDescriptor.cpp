/*
 * Decodes the language, then two texts, each with its own character table.
 */
#include "dvbdata/si/descriptors/ShortEventDescriptor.h"

namespace dvb {

void TShortEventDescriptor::ParseBody(rtl::ByteReader& r) {
  Language = r.str(3);
  DecodeDvbText(r, EventNameTable, EventName);
  DecodeDvbText(r, TextTable, Text);
}

}  // namespace dvb
