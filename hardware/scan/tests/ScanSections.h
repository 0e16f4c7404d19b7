/*
 * Builds the broadcast tables a scan reads, byte by byte, so that a test can state exactly what is
 * on air. Descriptors go into SDT entries, entries into sections, and the sections of a whole
 * multiplex into a list of PID and section pairs. That list is a stage of its own so that a test
 * can reorder or damage sections before they are cut into packets. Continuity counters belong to
 * the TsWriter passed in, so tables that follow one another on air should go through the same
 * writer.
 */
#pragma once
// SDT and terrestrial VCT sections and whole test multiplexes (PAT, PMTs,
// SDT) for the channel scanner's tests.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "testing/PmtSections.h"
#include "testing/TsBuilder.h"

namespace scan_test {

using pmt_test::Bytes;
using testing_support::TsPacket;

inline Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Both texts carry a one-byte length, and so does the descriptor around them, which leaves at most
// 252 bytes for provider and name together (255 less the type and the two lengths).
inline Bytes ServiceDescriptor(uint8_t type, std::string_view provider, std::string_view name) {
  Bytes body{type, uint8_t(provider.size())};
  body.insert(body.end(), provider.begin(), provider.end());
  body.push_back(uint8_t(name.size()));
  body.insert(body.end(), name.begin(), name.end());
  return pmt_test::Desc(0x48, body);
}

struct SdtEntry {
  uint16_t serviceId = 0;
  bool freeCa = false;
  Bytes descriptors{};
};

inline Bytes Sdt(uint16_t tsid, uint16_t onid, const std::vector<SdtEntry>& entries, uint8_t section = 0,
                 uint8_t last = 0) {
  Bytes body{uint8_t(onid >> 8), uint8_t(onid), 0xFF};
  for (const SdtEntry& e : entries) {
    const size_t n = e.descriptors.size();
    // The fourth byte holds running status 4, the free CA bit and the top four bits of the
    // descriptor length. With free CA and 0x123 bytes of descriptors the last two bytes are 0x91
    // 0x23.
    body.insert(body.end(), {uint8_t(e.serviceId >> 8), uint8_t(e.serviceId), 0xFC,
                             uint8_t(0x80 | (e.freeCa ? 0x10 : 0) | n >> 8), uint8_t(n)});
    body.insert(body.end(), e.descriptors.begin(), e.descriptors.end());
  }
  return testing_support::BuildLongSection(
      {.tableId = 0x42, .extension = tsid, .sectionNumber = section, .lastSectionNumber = last, .body = body});
}

struct VctEntry {
  std::u16string shortName;  // at most 7 characters
  uint16_t program = 0;
  uint16_t sourceId = 0;
};

// `claimed` overrides num_channels_in_section when not negative.
inline Bytes Vct(uint16_t tsid, const std::vector<VctEntry>& entries, int claimed = -1) {
  Bytes body{0x00, uint8_t(claimed >= 0 ? claimed : int(entries.size()))};
  for (const VctEntry& e : entries) {
    // The fixed part of a channel entry is 32 bytes, of which the first 14 are the name in UTF-16,
    // high byte first. Shorter names stay padded with zeros, and so do the fields not set here.
    Bytes entry(32, 0);
    for (size_t i = 0; i < 7 && i < e.shortName.size(); ++i) {
      entry[2 * i] = uint8_t(e.shortName[i] >> 8);
      entry[2 * i + 1] = uint8_t(e.shortName[i]);
    }
    entry[24] = uint8_t(e.program >> 8);
    entry[25] = uint8_t(e.program);
    entry[28] = uint8_t(e.sourceId >> 8);
    entry[29] = uint8_t(e.sourceId);
    entry[30] = 0xFC;  // no descriptors
    body.insert(body.end(), entry.begin(), entry.end());
  }
  // The table ends with the length of its additional descriptors, here zero behind six reserved
  // bits.
  body.insert(body.end(), {0xFC, 0x00});
  return testing_support::BuildLongSection({.tableId = 0xC8, .extension = tsid, .body = body});
}

struct Service {
  uint16_t id = 0;
  uint16_t pmtPid = 0;
  std::vector<pmt_test::Stream> streams{};
  Bytes programDescriptors{};
};

struct PidSection {
  uint16_t pid = 0;
  Bytes section{};
};

// The sections of one turn of a multiplex's tables, in order: the PAT, every
// PMT and the SDT (or the VCT).
inline std::vector<PidSection> CarouselSections(uint16_t tsid, const std::vector<Service>& services,
                                                const Bytes& sdt = {}, uint16_t sdtPid = 0x11) {
  std::vector<std::pair<uint16_t, uint16_t>> programs;
  for (const Service& s : services) programs.emplace_back(s.id, s.pmtPid);
  std::vector<PidSection> out{{0, pmt_test::Pat(tsid, 0, programs)}};
  for (const Service& s : services) {
    // A service without streams gets 0x1FFF, the value that stands for no PCR.
    const uint16_t pcr = s.streams.empty() ? 0x1FFF : s.streams.front().pid;
    out.push_back({s.pmtPid, pmt_test::Pmt(s.id, 0, pcr, s.programDescriptors, s.streams)});
  }
  // An empty section means the table is not on air at all, so the scan has to time out on it.
  if (!sdt.empty()) out.push_back({sdtPid, sdt});
  return out;
}

// Each section in packets of its own PID.
inline std::vector<TsPacket> Packets(testing_support::TsWriter& ts, const std::vector<PidSection>& sections) {
  std::vector<TsPacket> out;
  for (const PidSection& s : sections) {
    const auto p = ts.Sections(s.pid, {s.section});
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

// One turn of a multiplex's tables, in packets.
inline std::vector<TsPacket> Carousel(testing_support::TsWriter& ts, uint16_t tsid, const std::vector<Service>& services,
                                      const Bytes& sdt = {}, uint16_t sdtPid = 0x11) {
  return Packets(ts, CarouselSections(tsid, services, sdt, sdtPid));
}

}  // namespace scan_test
