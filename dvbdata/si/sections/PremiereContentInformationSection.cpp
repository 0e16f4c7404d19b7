/*
 * Decodes a content id, a BCD duration and a descriptor loop.
 */
#include "dvbdata/si/sections/PremiereContentInformationSection.h"

#include "dvbdata/si/DvbUtils.h"

namespace dvb {

void TPremiereContentInformationSection::Parse(const uint8_t* data, size_t size) {
  TBaseSection::Parse(data, size);
  // The fixed fields end at byte 17: 8 + 4 + 3 + 2.
  if (!CrcOk || TableId != 0xA0 || DataSize <= 17) return;
  rtl::ByteReader r = Payload(8);
  ContentId = r.u32be();
  const uint32_t h = BcdToInt(r.u8()), m = BcdToInt(r.u8()), s = BcdToInt(r.u8());
  // 01:45:30 becomes 3600 + 2700 + 30 = 6330.
  Duration = int32_t(h * 3600 + m * 60 + s);
  ReadDescriptors(r, r.u16be() & 0x0FFF);
}

}  // namespace dvb
