/*
 * Turns complete PAT, PMT and SDT sections into plain records. The parsers check the size first,
 * then walk the area between the long header and the CRC with a reader whose ok state tells
 * whether the lengths fitted. For a PMT, the stream type gives a first kind, which descriptors
 * then refine and add a language to. For an SDT, each service's descriptors are searched for a
 * name, which is then decoded. No state is kept between calls, and the CRC bytes are cut off, not
 * compared.
 */
#include "streamengine/probes/UTSTables.h"

#include <string_view>

#include "dvbdata/text/DvbText.h"
#include "platform/rtl/ByteReader.h"

namespace streamengine {

namespace {

constexpr size_t kLongHeader = 8;  // table_id .. last_section_number
constexpr size_t kCrcBytes = 4;

// The loop area between the long section header and the CRC.
rtl::ByteReader SectionBody(std::span<const uint8_t> section) {
  // Without this check the unsigned subtraction below would wrap for a section under 12 bytes.
  if (section.size() < kLongHeader + kCrcBytes) return rtl::ByteReader(section.first(0));
  return rtl::ByteReader(section.subspan(kLongHeader, section.size() - kLongHeader - kCrcBytes));
}

// A PID is 13 bits wide; the mask drops the three bits above it, so 0xE100 reads as 0x0100.
uint16_t ReadPid(rtl::ByteReader& r) { return r.u16be() & 0x1FFF; }
uint16_t ReadLength12(rtl::ByteReader& r) { return r.u16be() & 0x0FFF; }

// Stream types that give ekNone are left out of the PMT result. Type 0x06 says only "private
// data", so its kind stays provisional until a descriptor names the content.
uint8_t KindOfStreamType(uint8_t type) {
  switch (type) {
    case 0x01:
    case 0x02: return ekMpeg2Video;
    case 0x03:
    case 0x04: return ekMpegAudio;
    case 0x06: return ekPrivateData;
    case 0x0F:
    case 0x11: return ekAacAudio;
    case 0x1B: return ekH264Video;
    case 0x81: return ekAc3Audio;
    default: return ekNone;
  }
}

void SetLanguage(TElement& e, std::span<const uint8_t> body) {
  // The first language found stays: a later descriptor, or one with fewer than three bytes,
  // changes nothing.
  if (body.size() < 3 || e.Language != std::array<char, 3>{}) return;
  for (size_t i = 0; i < 3; ++i) e.Language[i] = char(body[i]);
}

// The teletext, subtitling and AC-3 tags count only for stream type 0x06, so they cannot override
// a kind that the stream type already settled.
void ApplyDescriptor(TElement& e, uint8_t streamType, uint8_t tag, std::span<const uint8_t> body) {
  const bool privateData = streamType == 0x06;
  switch (tag) {
    case 0x05: {  // registration
      const std::string_view id(reinterpret_cast<const char*>(body.data()), body.size() >= 4 ? 4 : 0);
      if (streamType == 0x81 && (id == "AC-3" || id == "3-CA")) e.Kind = ekAc3Audio;
      break;
    }
    case 0x0A: SetLanguage(e, body); break;  // ISO 639 language
    case 0x46:                               // VBI teletext
    case 0x56:                               // teletext
      if (privateData) e.Kind = ekTeletext, SetLanguage(e, body);
      break;
    case 0x59:  // subtitling
      if (privateData) e.Kind = ekDvbSubtitles, SetLanguage(e, body);
      break;
    case 0x6A:  // AC-3
      if (privateData) e.Kind = ekAc3Audio;
      break;
    default: break;
  }
}

// The name behind the provider name of a service descriptor's body.
std::string ServiceDescriptorName(std::span<const uint8_t> body) {
  // Both length bytes come from the stream, so ok() is asked once after the last read; a length
  // that overruns the body gives an empty name.
  rtl::ByteReader r(body);
  r.skip(1);  // service_type
  r.skip(r.u8());
  const std::string name = r.str(r.u8());
  return r.ok() ? name : std::string();
}

// The first entry's service name of a multilingual service name descriptor.
std::string MultilingualName(std::span<const uint8_t> body) {
  rtl::ByteReader r(body);
  r.skip(3);  // ISO 639 code
  r.skip(r.u8());
  const std::string name = r.str(r.u8());
  return r.ok() ? name : std::string();
}

}  // namespace

std::optional<TPatSection> ParsePatSection(std::span<const uint8_t> section) {
  // 8 header bytes, one 4-byte program entry and 4 CRC bytes make 16.
  if (section.size() < 16) return std::nullopt;
  TPatSection pat;
  pat.LastSectionNumber = section[7];
  rtl::ByteReader r = SectionBody(section);
  while (r.remaining() >= 4) {
    const uint16_t program = r.u16be();
    const uint16_t pid = ReadPid(r);
    // Program 0 points to the network PID, not to a PMT; PID 0 carries the PAT itself and 8191 is
    // the null packet PID.
    if (program == 0 || program == 0xFFFF || pid == 0 || pid == 8191) continue;
    pat.Programs.push_back({program, pid});
  }
  return pat;
}

std::optional<TPmtSection> ParsePmtSection(std::span<const uint8_t> section) {
  if (section.size() < kLongHeader + kCrcBytes) return std::nullopt;
  TPmtSection pmt;
  pmt.ServiceId = uint16_t(section[3] << 8 | section[4]);
  rtl::ByteReader r = SectionBody(section);
  pmt.PCRPID = ReadPid(r);
  r.skip(ReadLength12(r));  // program info
  while (r.ok() && !r.atEnd()) {
    const uint8_t type = r.u8();
    const uint16_t pid = ReadPid(r);
    rtl::ByteReader info = r.sub(ReadLength12(r));
    const uint8_t kind = KindOfStreamType(type);
    // An unwanted stream's descriptors were already stepped over by sub(), so the loop goes on at
    // the next stream. After a failed read, this continue ends the loop and the check behind it
    // rejects the section.
    if (!r.ok() || kind == ekNone || pid < 2 || pid > 8190) continue;
    TElement e;
    e.PID = pid;
    e.Kind = kind;
    while (info.ok() && !info.atEnd()) {
      const uint8_t tag = info.u8();
      const std::span<const uint8_t> body = info.bytes(info.u8());
      if (info.ok()) ApplyDescriptor(e, type, tag, body);
    }
    // One overrunning descriptor in a kept stream discards the whole section, including the
    // elements already collected.
    if (!info.ok()) return std::nullopt;
    pmt.Elements.push_back(std::move(e));
  }
  if (!r.ok()) return std::nullopt;
  return pmt;
}

std::optional<std::vector<TSdtName>> ParseSdtSection(std::span<const uint8_t> section) {
  if (section.size() < kLongHeader + kCrcBytes) return std::nullopt;
  std::vector<TSdtName> names;
  rtl::ByteReader r = SectionBody(section);
  r.skip(3);  // original_network_id, reserved
  while (r.ok() && !r.atEnd()) {
    const uint16_t serviceId = r.u16be();
    r.skip(1);  // EIT flags
    rtl::ByteReader descriptors = r.sub(ReadLength12(r));
    std::string name;
    // The search ends at the first name that is not empty; descriptors behind it are not read.
    while (descriptors.ok() && !descriptors.atEnd() && name.empty()) {
      const uint8_t tag = descriptors.u8();
      const std::span<const uint8_t> body = descriptors.bytes(descriptors.u8());
      if (!descriptors.ok()) break;
      if (tag == 0x48) name = ServiceDescriptorName(body);
      else if (tag == 0x5D) name = MultilingualName(body);
    }
    if (!r.ok() || !descriptors.ok()) return std::nullopt;
    name = dvb::DvbTextToStr(name);
    // Tested after decoding, so a name that decodes to nothing is dropped as well.
    if (!name.empty()) names.push_back({serviceId, std::move(name)});
  }
  if (!r.ok()) return std::nullopt;
  return names;
}

}  // namespace streamengine
