// Adding a table is one file and one line here.
#include "dvbdata/si/sections/SectionFactory.h"

#include "dvbdata/si/sections/ATSCEventInformationSection.h"
#include "dvbdata/si/sections/EventInformationSection.h"
#include "dvbdata/si/sections/ExtendedTextSection.h"
#include "dvbdata/si/sections/MasterGuideSection.h"
#include "dvbdata/si/sections/PremiereContentInformationSection.h"
#include "dvbdata/si/sections/VirtualChannelSection.h"

namespace dvb {
namespace {

using Factory = std::unique_ptr<TBaseSection> (*)(uint16_t, const uint8_t*, size_t, std::vector<uint8_t>);
// Wraps CreateFromData so that each section class fits the one Factory type, with the result
// converted to a base pointer.
template <class T>
std::unique_ptr<TBaseSection> Make(uint16_t pid, const uint8_t* data, size_t size, std::vector<uint8_t> buffer) {
  return TBaseSection::CreateFromData<T>(pid, data, size, std::move(buffer));
}

struct Registration {
  uint8_t first, last;
  Factory make;
};

// Both ends of a range are inclusive. The ranges do not overlap, so the order of rows does not
// matter: 0xC9 can only reach the virtual channel class.
constexpr Registration Registry[] = {
    {0x4E, 0x6F, Make<TEventInformationSection>},
    {0xA0, 0xA0, Make<TPremiereContentInformationSection>},
    {0xC7, 0xC7, Make<TMasterGuideSection>},
    {0xC8, 0xC9, Make<TVirtualChannelSection>},
    {0xCB, 0xCB, Make<TATSCEventInformationSection>},
    {0xCC, 0xCC, Make<TExtendedTextSection>},
};

}  // namespace

std::unique_ptr<TBaseSection> CreateSection(uint16_t pid, const uint8_t* data, size_t size,
                                            std::vector<uint8_t> buffer) {
  // The table id is read from data[0], so there must be at least one byte.
  if (data == nullptr || size == 0) return nullptr;
  for (const Registration& r : Registry) {
    if (data[0] < r.first || data[0] > r.last) continue;
    // The buffer is moved at most once, because the loop returns right after a match.
    std::unique_ptr<TBaseSection> s = r.make(pid, data, size, std::move(buffer));
    // Event sections turn CheckCrc off, so they pass here even with a wrong CRC.
    return s->CrcOk ? std::move(s) : nullptr;
  }
  return nullptr;
}

}  // namespace dvb
