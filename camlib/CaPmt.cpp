/*
 * Turns the PMT section of a request into a ca_pmt APDU for the CAM. cas_parse_pmt splits the
 * section into program-level descriptors and streams, cas_build_ca_pmt_body picks the descriptors
 * for the program and for each stream and writes them through one SpanWriter, and cas_build_ca_pmt
 * puts the APDU header in front of that body in the same buffer. CA descriptors are filtered only
 * when the CAM lists exactly one CA system, and a filter that finds no descriptor of that system
 * lets its whole list through. The functions share no state; all data passes through arguments and
 * TParsedPmt.
 */
#include "camlib/CaPmt.h"

#include <algorithm>

#include "camlib/Asn1Length.h"
#include "camlib/Log.h"
#include "platform/rtl/ByteReader.h"
#include "platform/rtl/SpanWriter.h"

namespace {

constexpr uint8_t kCaDescriptor = 0x09;
constexpr uint8_t kMpeg2Video = 0x02;
constexpr uint8_t kMpeg2Audio = 0x04;
constexpr size_t kCrcSize = 4;

bool IsCa(const TPmtDescriptor& d) { return d.tag == kCaDescriptor; }
// A CA descriptor too short to name its system matches none.
int CaSystemOf(const TPmtDescriptor& d) { return d.bytes.size() >= 2 ? d.bytes[0] << 8 | d.bytes[1] : -1; }
// id is an int so that the -1 of a too short descriptor stays apart from 0xFFFF; as a uint16_t it
// would match a listed 0xFFFF.
bool Lists(std::span<const uint16_t> systems, int id) {
  return std::find(systems.begin(), systems.end(), id) != systems.end();
}

// Reads a descriptor loop that must fill the reader exactly.
bool ReadDescriptors(rtl::ByteReader loop, std::vector<TPmtDescriptor>& out) {
  // A body length that runs past this loop clears ok() and fails the whole loop, while out keeps
  // the descriptors read before it. The bytes 09 04 0B 00 E1 00 give one descriptor with tag 0x09
  // and four body bytes. An empty loop succeeds at once.
  while (!loop.atEnd()) {
    TPmtDescriptor d;
    d.tag = loop.u8();
    auto body = loop.bytes(loop.u8());
    if (!loop.ok()) return false;
    d.bytes.assign(body.begin(), body.end());
    out.push_back(std::move(d));
  }
  return true;
}

// Descriptors written back as they came.
void WriteDescriptors(rtl::SpanWriter& w, const std::vector<TPmtDescriptor>& list) {
  for (const TPmtDescriptor& d : list) {
    w.u8(d.tag);
    w.u8(uint8_t(d.bytes.size()));
    w.bytes(d.bytes);
  }
}

// F0 00, or the info length, ca_pmt_cmd_id and the descriptors.
void WriteInfoLoop(rtl::SpanWriter& w, uint8_t cmdId, const std::vector<TPmtDescriptor>& list) {
  size_t length = 0;
  for (const TPmtDescriptor& d : list) length += 2 + d.bytes.size();
  // The command byte counts towards the length and is present only with descriptors: one
  // descriptor with 4 body bytes gives 2 + 4 + 1 = 7, written as F0 07.
  if (length > 0) ++length;  // ca_pmt_cmd_id
  // The length field has 12 bits, so 4095 is the most it can express.
  if (length > 0x0FFF) w.fail();
  w.u8(uint8_t(0xF0 | (length >> 8 & 0x0F)));
  w.u8(uint8_t(length));
  if (length == 0) return;
  w.u8(cmdId);
  WriteDescriptors(w, list);
}

}  // namespace

bool cas_parse_pmt(const uint8_t* request, size_t length, TParsedPmt& out) {
  out = TParsedPmt{};
  if (!request || length < 2) return false;
  rtl::ByteReader s(request + 2, length - 2);
  if (s.u8() != 0x02) {
    LOG_Print(" table ID error!  \n");
    return false;
  }
  // The 12 bytes in front of the stream loop and the CRC make 16, the shortest section accepted.
  // This also keeps end from dropping below 12.
  if (s.size() <= 15) {
    LOG_Print(" the stream length error!  \n");
    return false;
  }
  const size_t sectionLength = s.u16be() & 0x03FF;
  // The section length counts only what follows its own field, hence 3 more for the table ID and
  // the two length bytes: a 16-byte section carries 13.
  if (sectionLength + 3 != s.size()) {
    LOG_Print(" session length error!  \n");
    return false;
  }
  const size_t end = s.size() - kCrcSize;
  out.programNumber = s.u16be();
  const uint8_t versionByte = s.u8();
  out.version = versionByte >> 1 & 0x1F;
  out.currentNext = versionByte & 1;
  // Skips bytes 6 to 9, the section numbers and the PCR PID, which the ca_pmt does not carry.
  s.seek(10);
  const size_t programInfoLength = s.u16be() & 0x0FFF;
  if (programInfoLength > 0) {
    if (12 + programInfoLength > end) {
      LOG_Print(" length out of range: check program infor error!  \n");
      return false;
    }
    if (!ReadDescriptors(s.sub(programInfoLength), out.descriptors)) {
      LOG_Print(" 3-1 check program infor error  \n");
      return false;
    }
  }

  // end stops short of the CRC, so its four bytes are not taken for a stream.
  rtl::ByteReader streams(s.current(), end - s.pos());
  // Type, PID and info length take 5 bytes; a shorter rest is ignored.
  while (streams.remaining() >= 5) {
    TPmtStream st;
    st.streamType = streams.u8();
    st.pid[0] = streams.u8();
    st.pid[1] = streams.u8();
    const size_t infoLength = streams.u16be() & 0x0FFF;
    if (infoLength > streams.remaining() || !ReadDescriptors(streams.sub(infoLength), st.descriptors)) {
      LOG_Print(" length out of range: check ES infor error!  \n");
      break;  // the streams before it stay
    }
    out.streams.push_back(std::move(st));
  }
  return true;
}

// Appends to matched without clearing it, so that calls for several systems add up.
void SearchCADescriptor_ProgramLevel(const TParsedPmt& pmt, uint16_t caSystemId, std::vector<TPmtDescriptor>& matched) {
  for (const TPmtDescriptor& d : pmt.descriptors) {
    if (!IsCa(d) || CaSystemOf(d) != caSystemId) continue;
    if (caSystemId == 0x0B00) LOG_Print(" conax cam id !\n\r");
    matched.push_back(d);
  }
}

std::vector<TPmtDescriptor> FilterCADescriptor_ProgLevel(const TParsedPmt& pmt,
                                                         const std::vector<TPmtDescriptor>& matched) {
  if (matched.empty()) return pmt.descriptors;
  std::vector<TPmtDescriptor> kept;
  for (const TPmtDescriptor& d : pmt.descriptors) {
    const bool wanted = !IsCa(d) || std::any_of(matched.begin(), matched.end(), [&](const TPmtDescriptor& m) {
                          return CaSystemOf(m) == CaSystemOf(d);
                        });
    if (wanted) kept.push_back(d);
  }
  return kept;
}

std::vector<TPmtDescriptor> FilterCADescriptor(const TPmtStream& stream, std::span<const uint16_t> caSystems) {
  std::vector<TPmtDescriptor> kept;
  bool anyOurs = false;
  for (const TPmtDescriptor& d : stream.descriptors) {
    const bool ours = IsCa(d) && Lists(caSystems, CaSystemOf(d));
    anyOurs |= ours;
    if (!IsCa(d) || ours) kept.push_back(d);
  }
  // A list with no descriptor of a listed system goes back whole, foreign CA descriptors included.
  if (anyOurs) return kept;
  LOG_Print(" It's diffrence between CAM system id and TS id ! \n");
  return stream.descriptors;
}

std::vector<TPmtDescriptor> AddCADescriptor_ESLevel(const TPmtStream& stream,
                                                    const std::vector<TPmtDescriptor>& matched) {
  std::vector<TPmtDescriptor> out = matched;
  out.insert(out.end(), stream.descriptors.begin(), stream.descriptors.end());
  return out;
}

size_t cas_build_ca_pmt_body(const uint8_t* request, size_t length, std::span<const uint16_t> caSystems,
                             std::span<uint8_t> output) {
  TParsedPmt pmt;
  if (!cas_parse_pmt(request, length, pmt)) return 0;
  // Read only after the parse, which has checked that request is not null and holds these two
  // bytes.
  const uint8_t listManagement = request[0];
  const uint8_t cmdId = request[1];

  std::vector<TPmtDescriptor> matched;
  for (uint16_t id : caSystems) SearchCADescriptor_ProgramLevel(pmt, id, matched);
  const bool oneSystem = caSystems.size() == 1;
  if (!oneSystem) matched.clear();  // filtering only for a CAM of one CA system

  rtl::SpanWriter w(output);
  w.u8(0);  // the length, filled in below
  w.u8(0);
  w.u8(listManagement);
  w.u8(uint8_t(pmt.programNumber >> 8));
  w.u8(uint8_t(pmt.programNumber));
  // The two top bits are reserved and set: version 5 with currentNext 1 gives C0 | 0A | 01 = CB.
  w.u8(uint8_t(0xC0 | pmt.version << 1 | pmt.currentNext));
  WriteInfoLoop(w, cmdId, FilterCADescriptor_ProgLevel(pmt, matched));
  for (const TPmtStream& st : pmt.streams) {
    w.u8(st.streamType);
    w.u8(st.pid[0]);
    w.u8(st.pid[1]);
    // Other stream types keep their descriptors unchanged. A video or audio stream with CA
    // descriptors of its own is filtered; one without gets the matched program-level ones in front
    // of its list.
    const bool filtered = st.streamType == kMpeg2Video || st.streamType == kMpeg2Audio;
    const bool ownCa = std::any_of(st.descriptors.begin(), st.descriptors.end(), IsCa);
    if (filtered && ownCa && oneSystem)
      WriteInfoLoop(w, cmdId, FilterCADescriptor(st, caSystems));
    else if (filtered && !ownCa && oneSystem && !matched.empty())
      WriteInfoLoop(w, cmdId, AddCADescriptor_ESLevel(st, matched));
    else
      WriteInfoLoop(w, cmdId, st.descriptors);
  }
  // The length field does not count itself.
  const size_t bodyLength = w.pos() - 2;
  if (w.overflow() || bodyLength > CAS_MAX_CA_PMT) {
    LOG_Print(" ca_pmt too long: %zu bytes\n", bodyLength);
    return 0;
  }
  output[0] = uint8_t(bodyLength >> 8);
  output[1] = uint8_t(bodyLength);
  return bodyLength;
}

bool cas_build_ca_pmt(const uint8_t* request, size_t length, std::span<const uint16_t> caSystems,
                      std::span<uint8_t, CAS_CA_PMT_BUFFER> buffer, uint8_t* offset, size_t* apduLength) {
  *offset = CAS_NO_CA_PMT;
  *apduLength = 0;
  const size_t body = cas_build_ca_pmt_body(request, length, caSystems, buffer.subspan(CAS_CA_PMT_BODY_AT));
  if (body == 0 || body > CAS_MAX_CA_PMT) return false;
  // The header ends where the ca_pmt starts, just behind the body's own length.
  const size_t at = CAS_CA_PMT_BODY_AT + 2;
  // The body starts at byte 8 and the header grows backwards from there, over the two length bytes
  // at 6 and 7. A body of 100 bytes needs a 4-byte header and starts at 4, one of 200 starts at 3,
  // one of 1000 at 2.
  const size_t header = 3 + asn1::LengthFieldSize(body, asn1::TLengthForm::Shortest);
  const size_t start = at - header;
  // 9F 80 32 is the ca_pmt tag, CAS_TAG_CA_PMT.
  buffer[start] = 0x9F;
  buffer[start + 1] = 0x80;
  buffer[start + 2] = 0x32;
  asn1::WriteLength(&buffer[start + 3], body, asn1::TLengthForm::Shortest);
  *offset = uint8_t(start);
  *apduLength = header + body;
  return true;
}
