/*
 * Lists the tables announced by an ATSC master guide. Each entry owns its descriptors, while the
 * loop after the last entry goes into the section's own Items.
 */
#include "dvbdata/si/sections/MasterGuideSection.h"

namespace dvb {

void TMasterGuideSection::Parse(const uint8_t* data, size_t size) {
  if (!ParseLongForm(data, size)) return;
  rtl::ByteReader r = Payload(8);
  ProtocolVersion = r.u8();
  const int defined = r.u16be();
  // An entry without descriptors takes 2 + 2 + 1 + 4 + 2 = 11 bytes.
  for (int i = 0; i < defined && r.remaining() >= 11; ++i) {
    auto t = std::make_unique<TATSCTable>();
    t->TableType = r.u16be();
    t->Pid = r.u16be() & 0x1FFF;
    t->Version = r.u8() & 0x1F;
    t->NumberBytes = r.u32be();
    const size_t length = r.u16be() & 0x0FFF;
    t->Size = int32_t(length + 11);
    t->ReadDescriptors(r, length);
    tables_.push_back(std::move(t));
  }
  if (r.remaining() >= 2) ReadDescriptors(r, r.u16be() & 0x0FFF);
}

TATSCTable* TMasterGuideSection::GetTable(int index) const {
  return index >= 0 && index < int(tables_.size()) ? tables_[size_t(index)].get() : nullptr;
}

}  // namespace dvb
