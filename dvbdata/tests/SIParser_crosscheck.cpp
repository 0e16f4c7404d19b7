// Section assembly against libdvbpsi's own packet-to-section layer: the same
// packets must give the same (table id, service id, section number, version)
// sequence.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "testing/Dvbpsi.h"

#include "dvbdata/si/SIParser.h"
#include "testing/TsBuilder.h"

// A namespace of its own: the cross-checks of a folder share unity units.
namespace si_parser_crosscheck {

namespace {

using SectionId = std::tuple<int, int, int, int>;  // table id, service id, section number, version

std::vector<SectionId>* gathered = nullptr;

void Gather(dvbpsi_t*, dvbpsi_psi_section_t* s) {
  for (auto* p = s; p; p = p->p_next)
    gathered->emplace_back(p->i_table_id, p->i_extension, p->i_number, p->i_version);
  dvbpsi_DeletePSISections(s);
}

std::vector<std::vector<uint8_t>> GenerateEit(uint8_t tableId, uint16_t serviceId, uint8_t version, int events) {
  dvbpsi_t* h = dvbpsi_new(nullptr, DVBPSI_MSG_NONE);
  dvbpsi_eit_t eit;
  dvbpsi_eit_init(&eit, tableId, serviceId, version, true, 0x0425, 0x0001, 0, tableId);
  uint8_t name[] = {'e', 'n', 'g', 10, 'P', 'r', 'o', 'g', 'r', 'a', 'm', 'm', 'e', ' ', 0};
  for (int i = 0; i < events; ++i) {
    dvbpsi_eit_event_t* e = dvbpsi_eit_event_add(&eit, uint16_t(i), 0xC07912000000ull, 0x003000, 4, false, 0);
    dvbpsi_eit_event_descriptor_add(e, 0x4D, sizeof name, name);
  }
  std::vector<std::vector<uint8_t>> out;
  dvbpsi_psi_section_t* list = dvbpsi_eit_sections_generate(h, &eit, tableId);
  for (auto* s = list; s; s = s->p_next) out.emplace_back(s->p_data, s->p_data + 3 + s->i_length);
  dvbpsi_DeletePSISections(list);
  dvbpsi_eit_empty(&eit);
  dvbpsi_delete(h);
  return out;
}

}  // namespace

TEST(SIParserCrosscheck, SameSectionSequenceAsLibdvbpsi) {
  std::vector<std::vector<uint8_t>> sections;
  int service = 0x100;
  for (uint8_t tableId : {0x4E, 0x4F, 0x50, 0x51, 0x60}) {
    for (int events : {1, 3, 40, 120}) {  // short sections share packets, long ones span several
      auto s = GenerateEit(tableId, uint16_t(service), uint8_t(service % 32), events);
      ++service;
      sections.insert(sections.end(), s.begin(), s.end());
    }
  }
  sections[7][12] ^= 0x40;  // one damaged section: libdvbpsi drops it, we mark it

  testing_support::TsWriter ts;
  std::vector<testing_support::TsPacket> packets;
  for (bool packed : {true, false}) {
    auto part = ts.Sections(0x12, sections, packed);
    packets.insert(packets.end(), part.begin(), part.end());
  }

  std::vector<SectionId> theirs;
  gathered = &theirs;
  dvbpsi_t* h = dvbpsi_new(nullptr, DVBPSI_MSG_NONE);
  h->p_decoder = static_cast<dvbpsi_decoder_t*>(dvbpsi_decoder_new(Gather, 4096, true, sizeof(dvbpsi_decoder_t)));
  for (auto p : packets) dvbpsi_packet_push(h, p.data());
  dvbpsi_decoder_delete(h->p_decoder);
  h->p_decoder = nullptr;
  dvbpsi_delete(h);
  gathered = nullptr;

  std::vector<SectionId> ours;
  size_t damaged = 0;
  dvb::TSIParser parser([&](dvb::TSITable& t) {
    const dvb::TBaseSection& s = *t.Section;
    if (!s.CrcValid) {
      ++damaged;
      return;
    }
    ours.emplace_back(s.TableId, s.TableIdExtension, s.SectionNumber, s.Version);
  });
  for (uint8_t tableId : {0x4E, 0x4F, 0x50, 0x51, 0x60}) parser.AddFilter(0x12, tableId);
  for (const auto& p : packets) parser.ProcessPacket(p.data());

  EXPECT_EQ(damaged, 2u);  // once per packetisation
  EXPECT_EQ(ours.size(), 2 * (sections.size() - 1));
  EXPECT_EQ(ours, theirs);
}

}  // namespace si_parser_crosscheck
