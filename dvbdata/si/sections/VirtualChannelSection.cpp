/*
 * Decodes the virtual channels of an ATSC stream into objects that the section owns. One reader
 * runs through the entries in order, and each channel's descriptor loop moves it on to the next
 * entry.
 */
#include "dvbdata/si/sections/VirtualChannelSection.h"

namespace dvb {

void TVirtualChannelSection::Parse(const uint8_t* data, size_t size) {
  if (!ParseLongForm(data, size)) return;
  rtl::ByteReader r = Payload(8);
  ProtocolVersion = r.u8();
  const int count = r.u8();
  // 32 bytes is an entry without descriptors, so a cut-off tail is dropped.
  for (int i = 0; i < count && r.remaining() >= 32; ++i) {
    auto c = std::make_unique<TVirtualChannel>();
    for (int k = 0; k < 7; ++k) {
      const uint16_t unit = r.u16be();
      // Zero units are padding and add nothing to the name.
      if (unit != 0) c->ShortName += char(unit & 0xFF);
    }
    const uint32_t numbers = r.u24be();
    // Two ten-bit numbers lie below four unused bits: 0xF01C02 is channel 7, minor 2.
    c->MajorChannel = uint16_t(numbers >> 10 & 0x3FF);
    c->MinorChannel = uint16_t(numbers & 0x3FF);
    c->ModulationMode = r.u8();
    c->CarrierFrequency = r.u32be();
    c->ChannelTsid = r.u16be();
    c->ProgramNumber = r.u16be();
    const uint16_t flags = r.u16be();
    c->EtmLocation = uint8_t(flags >> 14);
    c->AccessControlled = (flags & 0x2000) != 0;
    c->Hidden = (flags & 0x1000) != 0;
    c->ServiceType = uint8_t(flags & 0x3F);
    c->SourceId = r.u16be();
    c->ReadDescriptors(r, r.u16be() & 0x03FF);
    channels_.push_back(std::move(c));
  }
}

TVirtualChannel* TVirtualChannelSection::GetChannel(int index) const {
  return index >= 0 && index < int(channels_.size()) ? channels_[size_t(index)].get() : nullptr;
}

}  // namespace dvb
