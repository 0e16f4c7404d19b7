/*
 * Holds the parsing steps shared by the section classes. Parse copies the bytes and decodes the
 * header from that copy, and subclasses then read their fields through Payload. Descriptor loops
 * end up as owned objects in Items.
 */
#include "dvbdata/si/sections/BaseSection.h"

#include <algorithm>

#include "dvbdata/si/DvbCrc.h"

namespace dvb {

TBaseDescriptor* TBaseObject::GetItem(int index) const {
  return index >= 0 && index < int(Items.size()) ? Items[size_t(index)].get() : nullptr;
}

void TBaseObject::ReadDescriptors(rtl::ByteReader& reader, size_t length, TDescriptorArena* arena) {
  // Count them first so Items grows once.
  rtl::ByteReader probe = reader;
  size_t count = 0;
  // Only the copy advances here, leaving reader at the start of the loop for the second pass.
  ForEachDescriptor(probe, length, [&](std::span<const uint8_t>) { ++count; });
  Items.reserve(Items.size() + count);
  ForEachDescriptor(reader, length, [&](std::span<const uint8_t> bytes) {
    if (TDescriptorPtr d = CreateDescriptor(bytes, arena)) Items.push_back(std::move(d));
  });
}

void TBaseSection::Parse(const uint8_t* data, size_t size) {
  // Clamping comes first, so the CRC check and the copy cover the same bytes.
  size = std::min(size, MaxDataSize);
  CrcValid = CheckSectionCrc(data, size);
  CrcOk = CheckCrc ? CrcValid : true;
  Data.assign(data, data + size);
  ItemsParsed = false;
  DataSize = uint16_t(size);
  rtl::ByteReader r(Data.data(), Data.size());
  TableId = r.u8();
  const uint16_t flagsAndLength = r.u16be();
  SyntaxIndicator = flagsAndLength >> 15;
  // After a failed check only the table id and syntax flag are fresh; the other header fields keep
  // their earlier values.
  if (!CrcOk) return;
  Version = 0xFF;
  CurrentNext = false;
  SectionNumber = LastSectionNumber = 0;
  Crc = 0xFFFFFFFFu;
  SectionLength = flagsAndLength & 0x0FFF;
  if (SyntaxIndicator == 1) {
    TableIdExtension = r.u16be();
    const uint8_t b = r.u8();
    Version = (b >> 1) & 0x1F;
    CurrentNext = (b & 1) != 0;
    SectionNumber = r.u8();
    LastSectionNumber = r.u8();
  }
  if (SectionLength >= 1 && size_t(SectionLength) + 3 <= Data.size()) {
    // The section is SectionLength + 3 bytes long and the CRC is its last four: length 100 puts it
    // at offset 99.
    rtl::ByteReader crc(Data.data() + SectionLength - 1, 4);
    Crc = crc.u32be();
  }
}

bool TBaseSection::ParseLongForm(const uint8_t* data, size_t size) {
  // The qualified call avoids virtual dispatch, which would re-enter the subclass's Parse.
  TBaseSection::Parse(data, size);
  if (SyntaxIndicator == 0) CrcOk = false;
  return CrcOk;
}

rtl::ByteReader TBaseSection::Payload(size_t from) const {
  size_t end = std::min<size_t>(size_t(SectionLength) + 3, Data.size());
  // Drops the four CRC bytes. Length 100 gives end 99, so Payload(8) holds 91 bytes.
  end = end >= 4 ? end - 4 : 0;
  if (from >= end) return rtl::ByteReader();
  return rtl::ByteReader(Data.data() + from, end - from);
}

}  // namespace dvb
