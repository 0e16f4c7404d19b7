/*
 * Parses hand-built DVB, ATSC and Premiere sections and compares the fields, loops and descriptors
 * with the bytes put in. The helpers build up a section from the inside out: descriptors go into
 * DvbEvent, events into EitSection, and BuildLongSection adds the header and CRC. Parse then
 * creates one given section class, while CreateSection picks the class by table id and returns
 * null for what it refuses. The two are tested side by side because an EIT with a wrong CRC is
 * accepted and the other tables are not.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dvbdata/si/descriptors/ShortEventDescriptor.h"
#include "dvbdata/si/sections/ATSCEventInformationSection.h"
#include "dvbdata/si/sections/EventInformationSection.h"
#include "dvbdata/si/sections/ExtendedTextSection.h"
#include "dvbdata/si/sections/MasterGuideSection.h"
#include "dvbdata/si/sections/PremiereContentInformationSection.h"
#include "dvbdata/si/sections/SectionFactory.h"
#include "platform/rtl/DateTime.h"
#include "testing/TsBuilder.h"

using namespace dvb;
using testing_support::BuildLongSection;

namespace {

void Append(std::vector<uint8_t>& to, std::initializer_list<uint8_t> bytes) { to.insert(to.end(), bytes); }

const std::vector<uint8_t> ShortEvent = {0x4D, 9, 'e', 'n', 'g', 3, 'N', 'e', 'w', 1, 'x'};

// An EIT event: id, MJD 0xC079 12:45:00, duration, running status 4, the descriptors.
std::vector<uint8_t> DvbEvent(uint16_t id, std::initializer_list<uint8_t> duration,
                              const std::vector<uint8_t>& descriptors, bool scrambled = false) {
  std::vector<uint8_t> e = {uint8_t(id >> 8), uint8_t(id), 0xC0, 0x79, 0x12, 0x45, 0x00};
  e.insert(e.end(), duration);
  const size_t n = descriptors.size();
  // Packs running status 4 into the top three bits, then the scrambled bit, then the upper 4 bits
  // of the 12-bit descriptor length.
  e.push_back(uint8_t(0x80 | (scrambled ? 0x10 : 0) | (n >> 8)));
  e.push_back(uint8_t(n));
  e.insert(e.end(), descriptors.begin(), descriptors.end());
  return e;
}

std::vector<uint8_t> EitSection(uint8_t tableId, const std::vector<std::vector<uint8_t>>& events) {
  std::vector<uint8_t> body = {0x04, 0x25, 0x00, 0x01, 0x07, 0x4F};
  for (const auto& e : events) body.insert(body.end(), e.begin(), e.end());
  return BuildLongSection({.tableId = tableId, .extension = 0x2F1A, .version = 3, .body = body});
}

// Goes straight to the class, so that a section CreateSection would refuse can still be examined
// through CrcOk. Callers pass temporaries that are gone before EventCount runs, so these tests
// depend on the section keeping the bytes itself.
template <class T>
std::unique_ptr<T> Parse(const std::vector<uint8_t>& s) {
  return TBaseSection::CreateFromData<T>(0x12, s.data(), s.size());
}

}  // namespace

TEST(Sections, DvbEitHeaderAndLazyEvents) {
  auto s = Parse<TEventInformationSection>(EitSection(0x50, {DvbEvent(7, {0x01, 0x30, 0x00}, ShortEvent),
                                                      DvbEvent(8, {0x25, 0x00, 0x00}, {}, true)}));
  EXPECT_TRUE(s->CrcOk);
  EXPECT_EQ(s->Pid, 0x12);
  EXPECT_EQ(s->TableId, 0x50);
  EXPECT_EQ(s->TableIdExtension, 0x2F1A);
  EXPECT_EQ(s->Version, 3);
  EXPECT_TRUE(s->CurrentNext);
  EXPECT_TRUE(s->Actual);
  EXPECT_EQ(s->TransportStreamId, 0x0425);
  EXPECT_EQ(s->OriginalNetworkId, 1);
  EXPECT_EQ(s->SegmentLastSectionNumber, 7);
  EXPECT_EQ(s->LastTableId, 0x4F);
  // This check has to come before EventCount, which parses the events on demand and sets
  // ItemsParsed.
  EXPECT_EQ(s->Count(), 0);
  EXPECT_FALSE(s->ItemsParsed);
  ASSERT_EQ(s->EventCount(), 2);
  EXPECT_TRUE(s->ItemsParsed);
  TDvbEvent* e = s->GetEvent(0);
  EXPECT_EQ(e->EventId, 7);
  EXPECT_DOUBLE_EQ(e->Start, rtl::EncodeDateTime(1993, 10, 13, 12, 45, 0));
  // Durations are fractions of a day made from BCD digits: 01 30 00 is 1.5 hours, stored as
  // 0.0625.
  EXPECT_NEAR(e->Duration * 24, 1.5, 1e-9);
  EXPECT_EQ(e->RunningStatus, 4);
  // FreeCA is the reverse of the scrambled bit: true where the bit is clear.
  EXPECT_TRUE(e->FreeCA);
  // Size covers the 12 fixed bytes and the descriptors, here 12 + 11 = 23.
  EXPECT_EQ(e->Size, 12 + int(ShortEvent.size()));
  ASSERT_EQ(e->Count(), 1);
  auto* name = dynamic_cast<TShortEventDescriptor*>(e->GetItem(0));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->EventName, "New");
  EXPECT_EQ(s->GetEvent(1)->Duration, 0.0);  // 25 hours is no duration
  EXPECT_FALSE(s->GetEvent(1)->FreeCA);
  EXPECT_EQ(s->GetEvent(2), nullptr);
  EXPECT_EQ(s->GetEvent(-1), nullptr);
  // Table id 0x50 describes the actual transport stream, 0x60 another one.
  EXPECT_FALSE(Parse<TEventInformationSection>(EitSection(0x60, {}))->Actual);
}

TEST(Sections, DvbEitWithoutEventsOrWithWrongCrc) {
  auto empty = Parse<TEventInformationSection>(EitSection(0x4E, {}));
  // 5 header bytes behind the length field, 6 bytes of EIT fields and 4 of CRC.
  EXPECT_EQ(empty->SectionLength, 15);
  EXPECT_EQ(empty->EventCount(), 0);

  auto bad = EitSection(0x4E, {DvbEvent(1, {0, 0, 1}, {})});
  bad.back() ^= 0xFF;
  auto s = Parse<TEventInformationSection>(bad);
  EXPECT_TRUE(s->CrcOk);  // the EIT's CRC is not checked
  EXPECT_EQ(s->EventCount(), 1);
  EXPECT_NE(CreateSection(0x12, bad.data(), bad.size()), nullptr);

  const uint8_t shortForm[] = {0x4E, 0x30, 0x02, 0xAA, 0xBB};
  // The 0x30 leaves the top bit of byte 1 clear, which marks the short form. CrcOk is false for
  // it, even though a wrong CRC in a long EIT leaves it true.
  EXPECT_FALSE(Parse<TEventInformationSection>({shortForm, shortForm + 5})->CrcOk);
  EXPECT_EQ(CreateSection(0x12, shortForm, sizeof shortForm), nullptr);
}

TEST(Sections, LoopLengthsNearTheEndStayInsideTheSection) {
  // An event whose descriptor loop claims 4095 bytes, and a descriptor claiming 255.
  std::vector<uint8_t> e = DvbEvent(1, {0, 0, 1}, {0x4D, 255, 'e', 'n', 'g', 200, 'x'});
  e[10] |= 0x0F;
  e[11] = 0xFF;
  auto s = Parse<TEventInformationSection>(EitSection(0x4E, {e}));
  ASSERT_EQ(s->EventCount(), 1);
  // Size is the claimed length, though the event was built with 19 bytes, so it is no bound for
  // reading. The descriptor's Size below is likewise the claimed 255 plus 2.
  EXPECT_EQ(s->GetEvent(0)->Size, 4095 + 12);
  ASSERT_EQ(s->GetEvent(0)->Count(), 1);
  EXPECT_EQ(s->GetEvent(0)->GetItem(0)->Size, 257);

  // A section_length beyond the bytes held.
  auto whole = EitSection(0x4E, {DvbEvent(1, {0, 0, 1}, ShortEvent)});
  whole[1] |= 0x0F;
  whole[2] = 0xFF;
  auto big = Parse<TEventInformationSection>(whole);
  // SectionLength also keeps the claimed value, so it cannot serve as the number of bytes held.
  EXPECT_EQ(big->SectionLength, 0xFFF);
  EXPECT_LE(big->EventCount(), 1);
}

TEST(Sections, MasterGuide) {
  std::vector<uint8_t> body = {0x00, 0x00, 0x02};
  Append(body, {0x01, 0x00, 0xE1, 0xD0, 0xE3, 0x00, 0x00, 0x01, 0x00, 0xF0, 0x03, 0x80, 0x01, 0xAA});
  Append(body, {0x00, 0x04, 0xE1, 0xD1, 0xE4, 0x00, 0x00, 0x00, 0x20, 0xF0, 0x00});
  Append(body, {0xF0, 0x02, 0x81, 0x00});
  auto bytes = BuildLongSection({.tableId = 0xC7, .body = body});
  auto s = Parse<TMasterGuideSection>(bytes);
  ASSERT_TRUE(s->CrcOk);
  EXPECT_EQ(s->Crc, uint32_t(bytes[bytes.size() - 4] << 24 | bytes[bytes.size() - 3] << 16 |
                             bytes[bytes.size() - 2] << 8 | bytes[bytes.size() - 1]));
  ASSERT_EQ(s->TableCount(), 2);
  EXPECT_EQ(s->GetTable(0)->TableType, 0x0100);
  // The upper three bits of 0xE1D0 are reserved; the lower 13 give 0x1D0.
  EXPECT_EQ(s->GetTable(0)->Pid, 0x1D0);
  EXPECT_EQ(s->GetTable(0)->Version, 3);
  EXPECT_EQ(s->GetTable(0)->NumberBytes, 0x100u);
  // 11 fixed bytes and 3 bytes of descriptors.
  EXPECT_EQ(s->GetTable(0)->Size, 14);
  EXPECT_EQ(s->GetTable(0)->Count(), 1);
  EXPECT_EQ(s->GetTable(1)->Pid, 0x1D1);
  EXPECT_EQ(s->GetTable(2), nullptr);
  // Count and GetItem of the section reach the descriptor loop behind the last table. A table's
  // own descriptors are counted by the table.
  ASSERT_EQ(s->Count(), 1);
  EXPECT_EQ(s->GetItem(0)->Tag, 0x81);
}

TEST(Sections, AtscEventAndExtendedText) {
  std::vector<uint8_t> body = {0x00, 0x02};
  // Event 0x123: GPS 86400, ETM location 1, 3600 s, title "eng"/"Hi", one descriptor.
  Append(body, {0xC1, 0x23, 0x00, 0x01, 0x51, 0x80, 0xD0, 0x0E, 0x10, 10, 1, 'e', 'n', 'g', 1, 0, 0, 2, 'H', 'i',
                0xF0, 0x03, 0x86, 0x01, 0x00});
  // Event 2: title length 0, no descriptors.
  Append(body, {0xC0, 0x02, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x3C, 0, 0xF0, 0x00});
  auto s = Parse<TATSCEventInformationSection>(BuildLongSection({.tableId = 0xCB, .extension = 5, .body = body}));
  ASSERT_TRUE(s->CrcOk);
  ASSERT_EQ(s->EventCount(), 2);
  TATSCEvent* e = s->GetEvent(0);
  // The two reserved top bits are masked off, so 0xC123 gives 0x123.
  EXPECT_EQ(e->EventId, 0x123);
  // Start counts seconds from the GPS epoch, 6 January 1980, so 86400 is one day later.
  EXPECT_DOUBLE_EQ(e->Start, rtl::EncodeDate(1980, 1, 7));
  // In D0 0E 10 the two bits below the reserved ones are the ETM location, 1, and the lower 20
  // bits are the length, 0xE10 = 3600.
  EXPECT_EQ(e->EtmLocation, 1);
  EXPECT_NEAR(e->Duration * 86400, 3600, 1e-6);
  EXPECT_EQ(e->Title.Get(0).Text, "Hi");
  EXPECT_EQ(e->Count(), 1);
  // 10 bytes up to and including the title length, 10 of title, 2 of descriptor length and 3 of
  // descriptor.
  EXPECT_EQ(e->Size, 10 + 10 + 2 + 3);
  EXPECT_EQ(s->GetEvent(1)->Title.Count(), 0);
  EXPECT_EQ(s->GetEvent(1)->Size, 12);
  EXPECT_EQ(s->GetEvent(2), nullptr);
  EXPECT_EQ(s->Count(), 0);

  std::vector<uint8_t> ett = {0x00, 0x00, 0x05, 0x04, 0x8E, 1, 'e', 'n', 'g', 1, 0, 0, 4, 'L', 'o', 'n', 'g'};
  auto t = Parse<TExtendedTextSection>(BuildLongSection({.tableId = 0xCC, .body = ett}));
  ASSERT_TRUE(t->CrcOk);
  EXPECT_EQ(t->SourceId, 5);
  // The lower half of the ETM id carries the event id above two flag bits: 0x048E >> 2 is 0x123,
  // the first event above.
  EXPECT_EQ(t->EventId, 0x123);
  EXPECT_EQ(t->Text.Get(0).Text, "Long");
}

TEST(Sections, PremiereContentInformation) {
  std::vector<uint8_t> body = {0x00, 0x01, 0x02, 0x03, 0x01, 0x30, 0x15, 0xF0, 0x03, 0xF1, 0x01, 16};
  auto s = Parse<TPremiereContentInformationSection>(BuildLongSection({.tableId = 0xA0, .body = body}));
  ASSERT_TRUE(s->CrcOk);
  EXPECT_EQ(s->ContentId, 0x00010203u);
  // BCD 01 30 15 becomes whole seconds, 5415, where the event classes use fractions of a day.
  EXPECT_EQ(s->Duration, 3600 + 30 * 60 + 15);
  ASSERT_EQ(s->Count(), 1);
  EXPECT_EQ(s->GetItem(0)->Tag, 0xF1);

  // 17 bytes or fewer: valid CRC but no content fields.
  auto tiny = Parse<TPremiereContentInformationSection>(
      BuildLongSection({.tableId = 0xA0, .body = {0x00, 0x01, 0x02, 0x03, 0x01}}));
  // 8 bytes of header, 5 of body and 4 of CRC make exactly 17, the largest size still treated as
  // having no content.
  EXPECT_TRUE(tiny->CrcOk);
  EXPECT_EQ(tiny->ContentId, 0u);
  EXPECT_EQ(tiny->Duration, 0);
}

TEST(Sections, WrongCrcOrShortFormIsRejectedOutsideTheEit) {
  // One body of zero counts and lengths serves the four table ids, so that a single flipped CRC
  // bit decides between a section and null.
  const std::vector<uint8_t> atscBody = {0x00, 0x00, 0x00, 0xF0, 0x00, 0x00};
  const uint8_t tables[] = {0xC7, 0xCB, 0xCC, 0xA0};
  for (uint8_t tableId : tables) {
    auto good = BuildLongSection({.tableId = tableId, .body = atscBody});
    EXPECT_NE(CreateSection(0x1FFB, good.data(), good.size()), nullptr) << int(tableId);
    auto bad = good;
    bad[bad.size() - 1] ^= 1;
    EXPECT_EQ(CreateSection(0x1FFB, bad.data(), bad.size()), nullptr) << int(tableId);
    auto parsed = CreateSection(0x1FFB, good.data(), good.size());
    EXPECT_EQ(parsed->Pid, 0x1FFB);
  }
  // Short form with a correct CRC: still not an ATSC table.
  auto shortMgt = testing_support::BuildShortSection(0xC7, atscBody, true);
  EXPECT_EQ(CreateSection(0x1FFB, shortMgt.data(), shortMgt.size()), nullptr);
  auto unknown = BuildLongSection({.tableId = 0x42});
  // A table id without a class and a call without data both give null, so callers have to test the
  // result.
  EXPECT_EQ(CreateSection(0x11, unknown.data(), unknown.size()), nullptr);
  EXPECT_EQ(CreateSection(0x11, nullptr, 0), nullptr);
}
