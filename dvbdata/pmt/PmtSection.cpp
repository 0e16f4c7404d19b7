#include "dvbdata/pmt/PmtSection.h"

#include "platform/rtl/ByteReader.h"

namespace dvb {

std::optional<TPmtSection> TPmtSection::Read(std::span<const uint8_t> section) {
  if (section.size() < MinSize) return std::nullopt;
  rtl::ByteReader r(section.first(section.size() - 4));  // without the CRC
  TPmtSection s;
  s.TableId = r.u8();
  r.skip(2);  // section_syntax_indicator, section_length
  s.ProgramNumber = r.u16be();
  s.VersionByte = r.u8();
  s.Version = s.VersionByte >> 1 & 0x1F;
  s.Current = (s.VersionByte & 1) != 0;
  r.skip(2);  // section_number, last_section_number
  s.PcrPid = r.u16be() & 0x1FFF;
  // sub() covers what is there and leaves the reader at the end when an area runs past it.
  const rtl::ByteReader info = r.sub(r.u16be() & 0x0FFF);
  s.ProgramInfo = {info.data(), info.size()};
  while (r.remaining() >= 5) {
    TPmtStreamEntry e;
    e.Type = r.u8();
    e.Pid = r.u16be() & 0x1FFF;
    const rtl::ByteReader descriptors = r.sub(r.u16be() & 0x0FFF);
    e.Descriptors = {descriptors.data(), descriptors.size()};
    s.Streams.push_back(e);
  }
  return s;
}

}  // namespace dvb
