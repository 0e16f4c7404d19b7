// The rules of the shared section and PES assemblers, beyond what each
// consumer's own tests pin down.
#include <gtest/gtest.h>

#include <vector>

#include "dvbdata/stream/PesAssembler.h"
#include "dvbdata/stream/SectionAssembler.h"
#include "testing/TsBuilder.h"

namespace dvb {
namespace {

using testing_support::BuildLongSection;
using testing_support::TsPacket;
using testing_support::TsWriter;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t Pid = 0x100;

// A sink that keeps a copy of each section it is given. The wanted list only steers WantsTable;
// OnSection does not consult it, so a section of an unwanted table is logged too when the
// assembler hands it over.
struct SectionLog : ISectionSink {
  std::vector<uint8_t> wanted;
  std::vector<Bytes> sections;
  bool WantsTable(uint16_t, uint8_t tableId) override {
    return std::find(wanted.begin(), wanted.end(), tableId) != wanted.end();
  }
  void OnSection(uint16_t pid, std::span<const uint8_t> s) override {
    EXPECT_EQ(pid, Pid);
    sections.emplace_back(s.begin(), s.end());
  }
};

// Feeds the packets in stream order and drops the result of the assembler's Push; the
// scrambled-packet check calls that Push directly because the result is what it tests.
void Push(TSectionAssembler& a, const std::vector<TsPacket>& packets, ISectionSink& sink) {
  for (const TsPacket& p : packets) a.Push(TTsHeader::Read(p.data()), p.data(), sink);
}

TEST(SectionAssembler, StartRuleDecidesWhetherAnUnwantedSectionCarriesItsFollower) {
  const Bytes unwanted = BuildLongSection({.tableId = 0x42, .body = Bytes(10, 1)});
  const Bytes wanted = BuildLongSection({.tableId = 0x4E, .body = Bytes(10, 2)});
  for (bool startOnWanted : {false, true}) {
    SCOPED_TRACE(startOnWanted);
    TSectionAssembler a(Pid, {.Capacity = 1024, .MaxSection = 1024, .StartOnWantedTable = startOnWanted});
    SectionLog log;
    log.wanted = {0x4E};
    TsWriter ts;
    Push(a, ts.Sections(Pid, {unwanted, wanted}), log);
    // The unwanted section is always handed on (the sink judges it); its
    // follower only when the unwanted one was gathered at all.
    if (startOnWanted) {
      EXPECT_TRUE(log.sections.empty());
    } else {
      ASSERT_EQ(log.sections.size(), 2u);
      EXPECT_EQ(log.sections[1], wanted);
    }
  }
}

TEST(SectionAssembler, LongSectionIsCutAtTheCapAndScrambledPacketsAreNotGathered) {
  // The body alone is over the 1024-byte cap, so the section must arrive once, holding its first
  // 1024 bytes, with the tail not reported as a second section.
  Bytes big = BuildLongSection({.tableId = 0x02, .body = Bytes(1100, 7)});
  TSectionAssembler a(Pid, {.Capacity = 1024, .MaxSection = 1024, .StartOnWantedTable = true});
  SectionLog log;
  log.wanted = {0x02};
  TsWriter ts;
  auto packets = ts.Sections(Pid, {big});
  Push(a, packets, log);
  ASSERT_EQ(log.sections.size(), 1u);
  EXPECT_EQ(log.sections[0], Bytes(big.begin(), big.begin() + 1024));

  packets = ts.Sections(Pid, {BuildLongSection({.tableId = 0x02})});
  // Sets the upper scrambling-control bit of the packet header. The table id is still a wanted
  // one, so the table rule cannot be the reason for the refusal.
  packets[0][3] |= 0x80;
  EXPECT_FALSE(a.Push(TTsHeader::Read(packets[0].data()), packets[0].data(), log));
  EXPECT_EQ(log.sections.size(), 1u);
}

struct PesLog : IPesSink {
  std::vector<Bytes> pes;
  void OnPes(std::span<const uint8_t> p) override { pes.emplace_back(p.begin(), p.end()); }
};

TEST(PesAssembler, RulesForContinuityAndOverflow) {
  // Each byte holds its index modulo 256, so a lost or doubled stretch shows up when the PES is
  // compared.
  Bytes payload(400);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i);
  const Bytes pes = testing_support::BuildPesPacket({.streamId = 0xBD, .pts = 900, .payload = payload});
  struct Case {
    const char* name;
    TPesRules rules;
    bool repeatMiddle;
    size_t expected;
  };
  // Three packets and one repeat carry at most 4 x 184 = 736 payload bytes, so capacity 1000 never
  // overflows and the unwatched repeat still yields one PES, only with wrong content. Capacity 300
  // is below the 400 payload bytes and must overflow.
  const Case cases[] = {
      {"whole", {.Capacity = 1000}, false, 1},
      {"repeat ignored when watched", {.WatchContinuity = true, .Capacity = 1000}, true, 1},
      {"repeat taken twice when not watched", {.Capacity = 1000}, true, 1},
      {"overflow abandons", {.Capacity = 300, .OverflowAbandons = true}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPesAssembler a(c.rules);
    a.Follow(TPesAssembler::TPidMatch::One, Pid);
    PesLog log;
    TsWriter ts;
    auto packets = ts.Pes(Pid, pes);
    ASSERT_EQ(packets.size(), 3u);
    // The copy follows its original directly and has the same continuity counter. Packet 1 of the
    // three neither starts nor ends the PES.
    if (c.repeatMiddle) packets.insert(packets.begin() + 1, packets[1]);
    for (const TsPacket& p : packets) a.Push(p, log);
    ASSERT_EQ(log.pes.size(), c.expected);
    if (c.expected == 0) continue;
    if (c.repeatMiddle && !c.rules.WatchContinuity)
      EXPECT_NE(log.pes[0], pes);  // the repeated payload went in twice
    else
      EXPECT_EQ(log.pes[0], pes);
  }
}

}  // namespace
}  // namespace dvb
