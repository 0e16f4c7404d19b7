/*
 * Feeds PAT, PMT and SDT sections built in memory straight to the three section parsers and
 * compares the programs, streams and names that come back. Two kinds of bad input are kept apart:
 * a section whose structure does not hold gives no result, while an unusable entry in a sound
 * section is only left out. The tests therefore assert that there is a result before they look at
 * its entries.
 */
#include "streamengine/probes/UTSTables.h"

#include <gtest/gtest.h>

#include "streamengine/probes/tests/ProbeStreams.h"

using namespace streamengine;
using namespace streamengine::test;

TEST(TSTables, PatListsProgramsWithoutTheNetworkPidAndInvalidPids) {
  // Only services 1 and 4 remain. Program number 0 points to the network table, PIDs 0 and 0x1FFF
  // cannot carry a PMT, and service id 0xFFFF is dropped although its PID is usable. 0x1FFE is the
  // highest PID accepted.
  const Bytes pat = PatSection({{0, 0x10}, {1, 0x100}, {2, 0}, {3, 0x1FFF}, {0xFFFF, 0x200}, {4, 0x1FFE}}, 0, 2);
  const auto parsed = ParsePatSection(pat);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->LastSectionNumber, 2);
  ASSERT_EQ(parsed->Programs.size(), 2u);
  EXPECT_EQ(parsed->Programs[0].ServiceId, 1);
  EXPECT_EQ(parsed->Programs[0].PMTPID, 0x100);
  EXPECT_EQ(parsed->Programs[1].ServiceId, 4);
  EXPECT_EQ(parsed->Programs[1].PMTPID, 0x1FFE);
  // Shorter than one entry and the CRC: nothing.
  EXPECT_FALSE(ParsePatSection(PatSection({})));
}

TEST(TSTables, PmtKindsFromStreamTypesAndDescriptors) {
  struct Case {
    PmtStream stream;
    uint8_t kind;
    std::string language;
  };
  // Stream type 0x06 only says private data, so a descriptor has to decide: 0x6A gives AC-3, 0x56
  // and 0x46 teletext, 0x59 subtitles. Without one of these the kind stays private data.
  const Case cases[] = {
      {{0x01, 0x100}, ekMpeg2Video, ""},
      {{0x02, 0x100}, ekMpeg2Video, ""},
      {{0x1B, 0x100}, ekH264Video, ""},
      {{0x03, 0x101, LanguageDescriptor(0x0A, "deu")}, ekMpegAudio, "deu"},
      {{0x04, 0x101}, ekMpegAudio, ""},
      {{0x0F, 0x101}, ekAacAudio, ""},
      {{0x11, 0x101}, ekAacAudio, ""},
      {{0x81, 0x101, Descriptor(0x05, {'A', 'C', '-', '3'})}, ekAc3Audio, ""},
      {{0x06, 0x101}, ekPrivateData, ""},
      {{0x06, 0x101, Descriptor(0x6A, {0x00})}, ekAc3Audio, ""},
      {{0x06, 0x102, LanguageDescriptor(0x56, "ger")}, ekTeletext, "ger"},
      {{0x06, 0x102, LanguageDescriptor(0x46, "fin")}, ekTeletext, "fin"},
      {{0x06, 0x103, LanguageDescriptor(0x59, "eng")}, ekDvbSubtitles, "eng"},
      // The first language wins; teletext descriptors count only on private data.
      {{0x06, 0x103, Concat({LanguageDescriptor(0x0A, "spa"), LanguageDescriptor(0x59, "eng")})}, ekDvbSubtitles,
       "spa"},
      {{0x03, 0x101, LanguageDescriptor(0x56, "ger")}, ekMpegAudio, ""},
  };
  for (const Case& c : cases) {
    const auto pmt = ParsePmtSection(PmtSection(7, 0x100, {c.stream}));
    ASSERT_TRUE(pmt) << int(c.stream.type);
    EXPECT_EQ(pmt->ServiceId, 7);
    EXPECT_EQ(pmt->PCRPID, 0x100);
    ASSERT_EQ(pmt->Elements.size(), 1u) << int(c.stream.type);
    EXPECT_EQ(pmt->Elements[0].PID, c.stream.pid);
    EXPECT_EQ(pmt->Elements[0].Kind, c.kind) << int(c.stream.type);
    EXPECT_EQ(std::string(pmt->Elements[0].Language.data(), c.language.empty() ? 0 : 3), c.language);
  }
}

TEST(TSTables, PmtLeavesOutUnknownTypesAndReservedPids) {
  // Types 0x24 and 0x86 are not known to the parser, and PIDs 0x001 and 0x1FFF are reserved. The
  // PCR PID is not filtered in this way: 0x1FFF there means that the program has no clock and is
  // passed on.
  const auto pmt = ParsePmtSection(
      PmtSection(1, 0x1FFF, {{0x24, 0x100}, {0x02, 0x001}, {0x02, 0x1FFF}, {0x86, 0x102}, {0x03, 0x1FFE}}));
  ASSERT_TRUE(pmt);
  EXPECT_EQ(pmt->PCRPID, 0x1FFF);
  ASSERT_EQ(pmt->Elements.size(), 1u);
  EXPECT_EQ(pmt->Elements[0].PID, 0x1FFE);
}

TEST(TSTables, InnerLengthsBeyondTheSectionGiveNothing) {
  Bytes pmt = PmtSection(1, 0x100, {{0x03, 0x101, LanguageDescriptor(0x0A, "deu")}});
  Bytes broken = pmt;
  broken[16] = 0x20;  // ES_info_length past the CRC
  EXPECT_FALSE(ParsePmtSection(broken));
  broken = pmt;
  broken[11] = 0x40;  // program_info_length past the end
  EXPECT_FALSE(ParsePmtSection(broken));
  Bytes sdt = SdtSection({{1, "Eins"}});
  // Only this entry suffers, because the loop length around it still fits and the parser can step
  // over it.
  sdt[23] = 0x7F;  // service name length past the descriptor: that entry has no name
  const auto names = ParseSdtSection(sdt);
  ASSERT_TRUE(names);
  EXPECT_TRUE(names->empty());
  sdt = SdtSection({{1, "Eins"}});
  // The low four bits of this byte are the top of the 12-bit loop length, which becomes at least
  // 0xF00, or 3840 bytes.
  sdt[14] = 0x8F;  // descriptors loop past the section
  EXPECT_FALSE(ParseSdtSection(sdt));
}

TEST(TSTables, SdtNamesFromServiceAndMultilingualDescriptors) {
  // A first byte below 0x20 selects the character table: 0x05 is ISO 8859-9, 0x15 UTF-8, 0x01 ISO
  // 8859-5. The literal after \x15 is split because the C would otherwise be read as a hex digit.
  // Service 0x11 has an empty name and gives no entry, so later indexes move up by one.
  const auto names = ParseSdtSection(SdtSection({{0x10, "Das Erste"},
                                                  {0x11, ""},
                                                  {0x12, "\x05Z\xfcrich"},
                                                  {0x13, "\x15" "Caf\xc3\xa9 \xe2\x82\xac"},
                                                  {0x14, "\x01\xBA\xD8\xDD\xDE"}}));
  ASSERT_TRUE(names);
  ASSERT_EQ(names->size(), 4u);
  EXPECT_EQ((*names)[0].ServiceId, 0x10);
  EXPECT_EQ((*names)[0].Name, "Das Erste");
  EXPECT_EQ((*names)[1].Name, "Z\xc3\xbcrich");
  EXPECT_EQ((*names)[2].Name, "Caf\u00E9 \u20AC") << "UTF-8 kept whole";
  EXPECT_EQ((*names)[3].Name, "\u041A\u0438\u043D\u043E") << "ISO 8859-5";

  // Multilingual service name: the first entry's service name.
  const Bytes body = Concat({Bytes{0x00, 0x01, 0xFF, 0x00, 0x20, 0xFC, 0x80, 21},
                             Descriptor(0x5D, {'d', 'e', 'u', 2, 'P', 'r', 4, 'N', 'a', 'm', 'e', 'e', 'n', 'g', 0, 3,
                                               'E', 'n', 'g'})});
  const auto multi = ParseSdtSection(BuildLongSection({.tableId = 0x42, .extension = 1, .body = body}));
  ASSERT_TRUE(multi);
  ASSERT_EQ(multi->size(), 1u);
  EXPECT_EQ((*multi)[0].ServiceId, 0x20);
  EXPECT_EQ((*multi)[0].Name, "Name");
}
