/*
 * Splits one part of a long event description into its number, language, item pairs and closing
 * text.
 */
#include "dvbdata/si/descriptors/ExtendedEventDescriptor.h"

namespace dvb {

void TExtendedEventDescriptor::ParseBody(rtl::ByteReader& r) {
  const uint8_t numbers = r.u8();
  DescriptorNumber = numbers >> 4;
  LastDescriptorNumber = numbers & 0x0F;
  Language = r.str(3);
  // Items get a reader of their own, so the closing text is read after the item block.
  rtl::ByteReader items = r.sub(r.u8());
  while (items.remaining() > 0) {
    TExtendedEventDescriptorItem item;
    DecodeDvbText(items, CharacterTable, item.Description);
    DecodeDvbText(items, CharacterTable, item.ItemText);
    Items.push_back(std::move(item));
  }
  DecodeDvbText(r, CharacterTable, Text);
}

}  // namespace dvb
