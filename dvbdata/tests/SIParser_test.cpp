/*
 * Feeds hand-built transport packets to TSIParser and checks which sections reach its callback.
 * Eit builds a section, TsWriter cuts sections into packets, Feed pushes the packets in, and the
 * fixture's callback gathers a copy of the fields in received. A filter for the PID and table id
 * has to be added before the packets, or the section is not handed over. Packet order matters as
 * well, because a section is assembled across packets by their continuity counters.
 */
#include "dvbdata/si/SIParser.h"

#include <gtest/gtest.h>

#include <vector>

#include "dvbdata/si/sections/EventInformationSection.h"
#include "testing/TsBuilder.h"

using namespace dvb;
using namespace testing_support;

namespace {

constexpr uint16_t Pid = 0x12;

// An EIT section of about `bodySize` bytes (one event padded with a private descriptor).
std::vector<uint8_t> Eit(uint8_t sectionNumber, size_t bodySize = 20, bool currentNext = true, uint8_t tableId = 0x4E) {
  std::vector<uint8_t> body = {0x04, 0x25, 0x00, 0x01, 0x00, 0x4E};
  // Without padding the section has 30 bytes: 8 of header, the 6 above, 12 of event and 4 of CRC.
  // A bodySize of 450 gives 430 bytes of padding, so a section of 460.
  const size_t pad = bodySize > 20 ? bodySize - 20 : 0;
  const size_t descriptors = pad > 0 ? pad : 0;
  std::vector<uint8_t> event = {0x00, sectionNumber, 0xC0, 0x79, 0x12, 0x00, 0x00, 0x00, 0x30, 0x00,
                                uint8_t(0x80 | descriptors >> 8), uint8_t(descriptors)};
  for (size_t left = pad; left > 0;) {
    // A descriptor holds at most 255 bytes behind its 2-byte header, hence 257. Padding of 430
    // becomes descriptors of 257 and 173 bytes.
    const size_t n = std::min<size_t>(left, 257);
    event.push_back(0x80);
    event.push_back(uint8_t(n - 2));
    event.insert(event.end(), n - 2, 0xAB);
    left -= n;
  }
  body.insert(body.end(), event.begin(), event.end());
  return BuildLongSection({.tableId = tableId, .extension = 0x2F1A, .version = 4, .currentNext = currentNext,
                           .sectionNumber = sectionNumber, .body = body});
}

struct Received {
  uint8_t tableId;
  uint8_t sectionNumber;
  bool crcValid;
};

class SIParserTest : public ::testing::Test {
protected:
  SIParserTest() : parser([this](TSITable& t) {
      received.push_back({t.Section->TableId, t.Section->SectionNumber, t.Section->CrcValid});
    }) {
    parser.AddFilter(Pid, 0x4E);
  }
  // Returns how many packets the parser took, not how many sections came out: one packet with
  // three sections counts as 1.
  int Feed(const std::vector<TsPacket>& packets) {
    int taken = 0;
    for (const auto& p : packets) taken += parser.ProcessPacket(p.data()) ? 1 : 0;
    return taken;
  }
  TSIParser parser;
  std::vector<Received> received;
};

// The packets of one section over three packets, counters starting at 5.
std::vector<TsPacket> ThreePackets(uint8_t sectionNumber = 0) {
  // A new writer per call restarts the counters, so repeated calls give the same packets. The 460
  // bytes split into 183, 184 and 93, as the pointer field takes one byte of the first packet.
  TsWriter ts;
  ts.SetContinuity(Pid, 5);
  auto packets = ts.Sections(Pid, {Eit(sectionNumber, 450)});
  EXPECT_EQ(packets.size(), 3u);
  return packets;
}

}  // namespace

TEST_F(SIParserTest, ContinuityCases) {
  struct Case {
    const char* name;
    std::vector<int> order;  // indexes into the three packets
    size_t handed;
  };
  const Case cases[] = {
      {"5,6,7", {0, 1, 2}, 1},
      {"5,5,6,7 (repeated packet)", {0, 0, 1, 2}, 1},
      {"5,6,6,7", {0, 1, 1, 2}, 1},
      {"5,7 (gap)", {0, 2}, 0},
      {"6,7 (no start)", {1, 2}, 0},
  };
  for (const Case& c : cases) {
    // Drops what the case before left half collected; the fixture's filter stays registered.
    parser.Reset();
    received.clear();
    auto packets = ThreePackets();
    std::vector<TsPacket> fed;
    for (int i : c.order) fed.push_back(packets[size_t(i)]);
    Feed(fed);
    EXPECT_EQ(received.size(), c.handed) << c.name;
  }
}

TEST_F(SIParserTest, PointerFieldFinishesOneSectionAndStartsTheNext) {
  TsWriter ts;
  auto packets = ts.Sections(Pid, {Eit(0, 200), Eit(1, 300)});
  ASSERT_GE(packets.size(), 3u);
  // Section 0 has 210 bytes: 183 fill packet 0, and the last 27 stand behind the pointer field of
  // packet 1, which therefore reads 27. Section 1 starts right after them.
  ASSERT_TRUE(PacketUnitStart(packets[1]));  // the first section ends inside packet 1
  ASSERT_GT(packets[1][4], 0);
  Feed({packets[0], packets[1]});
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].sectionNumber, 0);
  Feed({packets.begin() + 2, packets.end()});
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1].sectionNumber, 1);
  EXPECT_TRUE(received[1].crcValid);
}

TEST_F(SIParserTest, SeveralSectionsInOnePacketUntilStuffing) {
  TsWriter ts;
  auto packets = ts.Sections(Pid, {Eit(0), Eit(1), Eit(2)});
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(Feed(packets), 1);
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[2].sectionNumber, 2);
  // Unregistered table id in the middle ends the run there.
  received.clear();
  auto mixed = ts.Sections(Pid, {Eit(0), Eit(1, 20, true, 0x4F), Eit(2)});
  Feed(mixed);
  // Section 2 has a registered table id and is lost all the same, because the parser does not look
  // past a section it has no filter for.
  ASSERT_EQ(received.size(), 1u);
}

TEST_F(SIParserTest, NotCurrentIsNotHandedOver) {
  TsWriter ts;
  Feed(ts.Sections(Pid, {Eit(0, 20, false), Eit(1, 20, true)}));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].sectionNumber, 1);
}

TEST_F(SIParserTest, CrcFailures) {
  parser.AddFilter(0x1FFB, 0xC7);
  TsWriter ts;
  auto mgt = BuildLongSection({.tableId = 0xC7, .body = {0x00, 0x00, 0x00, 0xF0, 0x00}});
  // Byte 8 is the first one behind the header, so table id and length stay right and the CRC no
  // longer matches.
  mgt[8] ^= 1;
  Feed(ts.Sections(0x1FFB, {mgt}));
  EXPECT_TRUE(received.empty());
  int index;
  // The key holds the PID in its upper 16 bits and the table id below. AddFilter made the entry;
  // the damaged section was not stored in it.
  ASSERT_TRUE(parser.TableList.Find(0x1FFB0000u | 0xC7, index));
  EXPECT_EQ(parser.TableList[index]->Section, nullptr);

  // A damaged EIT section is still delivered, marked so that it is not remembered as known.
  auto eit = Eit(3);
  eit[10] ^= 1;
  Feed(ts.Sections(Pid, {eit}));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_FALSE(received[0].crcValid);
}

TEST_F(SIParserTest, TableIdWithoutClassAndRemovedFilter) {
  parser.AddFilter(Pid, 0x42);  // SDT: registered but no section class
  TsWriter ts;
  Feed(ts.Sections(Pid, {BuildLongSection({.tableId = 0x42, .body = {1, 2, 3}})}));
  EXPECT_TRUE(received.empty());

  // Removing the filters empties TableList but leaves the PID's entry in DataList, so
  // ProcessPacket goes on taking its packets.
  parser.RemoveFilter(Pid, 0x4E);
  parser.RemoveFilter(Pid, 0x42);
  EXPECT_EQ(Feed(ts.Sections(Pid, {Eit(0)})), 1);  // still collected ...
  EXPECT_TRUE(received.empty());                   // ... but handed to nobody
  EXPECT_EQ(parser.TableList.Count(), 0);
  EXPECT_EQ(parser.DataList.Count(), 1);
}

TEST_F(SIParserTest, DamagedAndUnusablePackets) {
  auto packets = ThreePackets();
  // Transport error on the middle packet: the section is not assembled from it.
  auto damaged = packets;
  damaged[1][1] |= 0x80;
  Feed(damaged);
  EXPECT_TRUE(received.empty());

  TsPacket bad = packets[0];
  // A transport packet starts with 0x47. Another value is refused and counted in SyncErrors.
  bad[0] = 0x46;
  EXPECT_FALSE(parser.ProcessPacket(bad.data()));
  EXPECT_EQ(parser.SyncErrors, 1);

  TsPacket other = packets[0];
  other[2] = 0x13;  // an unregistered PID
  EXPECT_FALSE(parser.ProcessPacket(other.data()));

  TsPacket adaptationOnly = BuildTsPacket({.pid = Pid, .payloadPresent = false});
  EXPECT_FALSE(parser.ProcessPacket(adaptationOnly.data()));
  TsPacket reserved = packets[0];
  reserved[3] &= 0xCF;  // adaptation_field_control 00
  EXPECT_FALSE(parser.ProcessPacket(reserved.data()));

  parser.Reset();
  EXPECT_EQ(parser.SyncErrors, 0);
}

TEST_F(SIParserTest, PointerFieldBeyondThePacketIsClamped) {
  TsWriter ts;
  ts.SetContinuity(Pid, 0);
  auto packets = ts.Sections(Pid, {Eit(0, 400)});
  Feed({packets[0]});
  // A unit start whose pointer field (250) runs past the packet end: the tail
  // of the packet may be appended, but nothing beyond it, and no section starts.
  TsPacket p = BuildTsPacket({.pid = Pid, .unitStart = true, .continuity = 1, .payload = {250}});
  for (size_t i = 5; i < p.size(); ++i) p[i] = 0xAB;
  EXPECT_FALSE(parser.ProcessPacket(p.data()));
  EXPECT_TRUE(received.empty());
  // The section needs 410 bytes. With 183 from packet 0 and the 183 behind this pointer field it
  // is still 44 short, and collecting is given up.
  EXPECT_EQ(parser.DataList.FindPid(Pid)->Length(), 183 + 183);
  EXPECT_FALSE(parser.DataList.FindPid(Pid)->InProgress());

  // Adaptation field reaching the packet end.
  TsPacket af = BuildTsPacket({.pid = Pid, .unitStart = true, .continuity = 2,
                               .adaptation = AdaptationSpec{.minLength = 183}, .payload = {0}});
  // A field of 183 bytes and its length byte fill the 184 bytes behind the packet header, so no
  // pointer field is left to read.
  EXPECT_FALSE(parser.ProcessPacket(af.data()));
}

TEST_F(SIParserTest, OversizedSectionIsHandedAt4096Bytes) {
  auto big = Eit(0, 4090);  // section_length 4093 + ... beyond the 4096 limit
  ASSERT_GT(big.size(), 4096u);
  // Sets section_length to 4095, a claim of 4098 bytes with the 3 in front. The parser hands the
  // section over at 4096, and its CRC cannot match.
  big[1] |= 0x0F;
  big[2] = 0xFF;
  TsWriter ts;
  Feed(ts.Sections(Pid, {big}));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_FALSE(received[0].crcValid);
}

TEST_F(SIParserTest, ResetFreesSectionsAndKeepsRegistrations) {
  TsWriter ts;
  Feed(ts.Sections(Pid, {Eit(0)}));
  ASSERT_EQ(received.size(), 1u);
  int index;
  ASSERT_TRUE(parser.TableList.Find(uint32_t(Pid) << 16 | 0x4E, index));
  EXPECT_NE(parser.TableList[index]->Section, nullptr);
  parser.Reset();
  // The index found before is still usable, because Reset empties the entries without removing
  // them, while Clear removes them.
  EXPECT_EQ(parser.TableList[index]->Section, nullptr);
  Feed(ts.Sections(Pid, {Eit(1)}));
  EXPECT_EQ(received.size(), 2u);
  parser.Clear();
  EXPECT_EQ(parser.TableList.Count(), 0);
  EXPECT_EQ(parser.DataList.Count(), 0);
}

TEST_F(SIParserTest, CallbackExceptionsAreSwallowed) {
  TSIParser throwing([](TSITable&) { throw std::runtime_error("consumer failed"); });
  throwing.AddFilter(Pid, 0x4E);
  TsWriter ts;
  // Both sections fit into one packet, so the callback throws in the middle of a ProcessPacket
  // call.
  for (const auto& p : ts.Sections(Pid, {Eit(0), Eit(1)})) EXPECT_NO_THROW(throwing.ProcessPacket(p.data()));
}
