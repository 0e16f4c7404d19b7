/*
 * Decodes an ATSC extended text section, splitting its id into source and event before reading the
 * text.
 */
#include "dvbdata/si/sections/ExtendedTextSection.h"

namespace dvb {

void TExtendedTextSection::Parse(const uint8_t* data, size_t size) {
  if (!ParseLongForm(data, size)) return;
  rtl::ByteReader r = Payload(8);
  ProtocolVersion = r.u8();
  SourceId = r.u16be();
  const uint8_t high = r.u8();
  const uint8_t low = r.u8();
  // Drops the low two bits: 0x12, 0x36 gives 0x48D.
  EventId = uint16_t((high << 6 | low >> 2) & 0x3FFF);
  Text = TMultipleString(r);
}

}  // namespace dvb
