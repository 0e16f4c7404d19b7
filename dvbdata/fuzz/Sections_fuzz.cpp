// Every section class over arbitrary bytes, under each of the table ids that
// select it: once as given and once with the length and CRC made to fit, so
// that the CRC-checked classes parse their bodies too.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dvbdata/si/DvbCrc.h"
#include "dvbdata/si/sections/EventInformationSection.h"
#include "dvbdata/si/sections/SectionFactory.h"

namespace {

void Exercise(const std::vector<uint8_t>& section) {
  auto s = dvb::CreateSection(0x12, section.data(), section.size());
  if (s) {
    for (int i = 0; i < s->Count(); ++i) s->GetItem(i);
    if (auto* eit = dynamic_cast<dvb::TEventInformationSection*>(s.get()))
      for (int i = 0; i < eit->EventCount(); ++i) eit->GetEvent(i)->Count();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> section(data, data + size);
  for (uint8_t tableId : {uint8_t(0x4E), uint8_t(0x60), uint8_t(0xA0), uint8_t(0xC7), uint8_t(0xCB), uint8_t(0xCC)}) {
    section[0] = tableId;
    Exercise(section);
    if (size >= 12 && size <= 4096) {
      std::vector<uint8_t> fitted = section;
      const size_t length = size - 3;
      fitted[1] = uint8_t(0xB0 | length >> 8);
      fitted[2] = uint8_t(length);
      const uint32_t crc = dvb::Crc32Mpeg2(fitted.data(), size - 4);
      for (int i = 0; i < 4; ++i) fitted[size - 4 + i] = uint8_t(crc >> (24 - 8 * i));
      Exercise(fitted);
    }
  }
  return 0;
}
