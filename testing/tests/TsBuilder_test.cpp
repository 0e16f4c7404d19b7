/*
 * Checks the transport stream builders from single sections and PES packets up to whole packet
 * runs. Expected bytes are mostly written out by hand, and section runs are also taken apart again
 * by Reassemble, which reads the packets with its own logic and must return the sections that went
 * in. TsWriter keeps a continuity counter per PID, so the order of calls on one writer matters in
 * the tests that check counters.
 */
#include "testing/TsBuilder.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// A repeatable pattern that steps by 7 and wraps at 256: seed 1 gives 1, 8, 15. Different seeds
// keep the bodies apart, so swapped or mixed sections show up.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
  return v;
}

// The 12-bit length counts what follows the first three bytes: F0 0B means 11, so the section
// takes 14 bytes in all.
size_t SectionSize(const std::vector<uint8_t>& s, size_t at) { return 3 + ((s[at + 1] & 0x0F) << 8 | s[at + 2]); }

// Naive reassembly of section runs, written independently of the builder: a unit
// start ends the pending run (its stuffing dropped) after the pointer bytes.
void Flush(std::vector<uint8_t>& stream, std::vector<std::vector<uint8_t>>& out) {
  size_t at = 0;
  // A table id of 0xFF cannot start a section, so it marks the stuffing.
  while (at + 3 <= stream.size() && stream[at] != 0xFF) {
    const size_t n = SectionSize(stream, at);
    // A section whose end never arrived is dropped, which makes the comparison with the input
    // fail.
    if (at + n > stream.size()) break;
    out.emplace_back(stream.begin() + at, stream.begin() + at + n);
    at += n;
  }
  stream.clear();
}

std::vector<std::vector<uint8_t>> Reassemble(const std::vector<TsPacket>& packets) {
  std::vector<std::vector<uint8_t>> out;
  std::vector<uint8_t> stream;
  bool started = false;
  for (const auto& p : packets) {
    size_t off = PacketPayloadOffset(p);
    if (PacketUnitStart(p)) {
      const size_t pointer = p[off];
      off += 1;
      // The bytes the pointer skips are the tail of the section still pending, so they must join
      // the stream before it is flushed.
      if (started) stream.insert(stream.end(), p.begin() + off, p.begin() + off + pointer);
      Flush(stream, out);
      off += pointer;
      started = true;
    } else if (!started) {
      // Without a unit start there is no known section boundary yet, so the packet is of no use.
      continue;
    }
    stream.insert(stream.end(), p.begin() + off, p.end());
  }
  // No later unit start ends the last run, so it is flushed here.
  Flush(stream, out);
  return out;
}

}  // namespace

TEST(TsBuilder, ReferenceCrc) {
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  // The published check value of CRC-32/MPEG-2 for the digits 1 to 9; the other tests rely on this
  // function as their reference.
  EXPECT_EQ(ReferenceCrc32Mpeg2(check, sizeof check), 0x0376E6E7u);
}

TEST(TsBuilder, LongAndShortSections) {
  auto s = BuildLongSection({.tableId = 0x4E, .extension = 0x1234, .version = 7, .currentNext = false,
                             .sectionNumber = 2, .lastSectionNumber = 5, .body = {0xAA, 0xBB}});
  // Three header bytes, five for the long syntax, the body and the CRC make 14, so the length byte
  // below is 14 - 3 = 11.
  ASSERT_EQ(s.size(), 3u + 5 + 2 + 4);
  EXPECT_EQ(s[0], 0x4E);
  EXPECT_EQ(s[1], 0xF0);  // syntax, private, reserved, length high 0
  EXPECT_EQ(s[2], 11);
  EXPECT_EQ(s[3], 0x12);
  EXPECT_EQ(s[4], 0x34);
  EXPECT_EQ(s[5], 0xC0 | 7 << 1);
  EXPECT_EQ(s[6], 2);
  EXPECT_EQ(s[7], 5);
  // Running the CRC over a section together with its own CRC leaves zero when it is intact.
  EXPECT_EQ(ReferenceCrc32Mpeg2(s.data(), s.size()), 0u);

  const uint8_t tdt[] = {0xC0, 0x79, 0x12, 0x45, 0x00};
  auto shortNoCrc = BuildShortSection(0x70, tdt, false, false);
  EXPECT_EQ(shortNoCrc, (std::vector<uint8_t>{0x70, 0x30, 5, 0xC0, 0x79, 0x12, 0x45, 0x00}));
  auto shortCrc = BuildShortSection(0x73, tdt, true);
  EXPECT_EQ(shortCrc[1], 0x70);
  // The length covers the CRC too: 5 body bytes + 4.
  EXPECT_EQ(shortCrc[2], 9);
  EXPECT_EQ(ReferenceCrc32Mpeg2(shortCrc.data(), shortCrc.size()), 0u);

  // Byte 8 is the first of the body; changing it breaks the old CRC, which has to be computed
  // anew.
  s[8] ^= 0xFF;
  UpdateSectionCrc(s);
  EXPECT_EQ(ReferenceCrc32Mpeg2(s.data(), s.size()), 0u);
}

TEST(TsBuilder, PackedSectionsShareAndSpanPackets) {
  const std::vector<std::vector<uint8_t>> sections = {
      BuildLongSection({.tableId = 0x4E, .body = Bytes(100, 1)}),
      BuildLongSection({.tableId = 0x4F, .body = Bytes(50, 2)}),
      BuildLongSection({.tableId = 0x50, .body = Bytes(300, 3)}),
  };
  TsWriter ts;
  // Starting at 14 makes the 4-bit counter wrap within three packets: 14, 15, 0. The next value is
  // then 1, as checked at the end.
  ts.SetContinuity(0x12, 14);
  auto packets = ts.Sections(0x12, sections);
  ASSERT_EQ(packets.size(), 3u);  // 112 + 62 + 312 bytes plus pointer fields
  for (size_t i = 0; i < packets.size(); ++i) {
    EXPECT_EQ(packets[i][0], 0x47);
    EXPECT_EQ(PacketPid(packets[i]), 0x12);
    EXPECT_EQ(PacketContinuity(packets[i]), (14 + i) % 16);
    EXPECT_EQ(PacketPayloadOffset(packets[i]), 4u);
  }
  EXPECT_TRUE(PacketUnitStart(packets[0]));
  EXPECT_EQ(packets[0][4], 0);
  // First two sections (174 bytes) fit packet 0, the third starts there too.
  EXPECT_FALSE(PacketUnitStart(packets[1]));
  // The third section has 312 bytes: 9 go into packet 0, 184 into packet 1 and 119 here. No
  // section starts in the last two packets, so neither has a pointer field.
  EXPECT_FALSE(PacketUnitStart(packets[2]));
  EXPECT_EQ(packets.back().back(), 0xFF);  // stuffing after the last section
  EXPECT_EQ(Reassemble(packets), sections);
  EXPECT_EQ(ts.TakeContinuity(0x12), 1);
}

TEST(TsBuilder, PointerFieldFinishesOneSectionAndStartsTheNext) {
  const std::vector<std::vector<uint8_t>> sections = {
      BuildLongSection({.tableId = 0x4E, .body = Bytes(200, 4)}),  // 212 bytes: spills 29 into packet 1
      BuildLongSection({.tableId = 0x4E, .sectionNumber = 1, .body = Bytes(20, 5)}),
  };
  TsWriter ts;
  auto packets = ts.Sections(0x100, sections);
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_TRUE(PacketUnitStart(packets[1]));
  // Packet 0 holds 183 section bytes, 188 less the 4-byte header and the pointer field. The
  // pointer skips the other 29 to reach the second section.
  EXPECT_EQ(packets[1][4], 212 - 183);
  EXPECT_EQ(Reassemble(packets), sections);
}

TEST(TsBuilder, UnpackedSectionsEachStartAPacket) {
  const std::vector<std::vector<uint8_t>> sections = {
      BuildLongSection({.tableId = 0x4E, .body = Bytes(10, 6)}),
      BuildLongSection({.tableId = 0x4E, .body = Bytes(10, 7)}),
  };
  TsWriter ts;
  // Both sections would fit one packet; with packing off each gets its own.
  auto packets = ts.Sections(0x100, sections, false);
  ASSERT_EQ(packets.size(), 2u);
  for (const auto& p : packets) {
    EXPECT_TRUE(PacketUnitStart(p));
    EXPECT_EQ(p[4], 0);
    // Each section is 3 + 5 + 10 + 4 = 22 bytes long, so this is the first byte of stuffing.
    EXPECT_EQ(p[5 + 22], 0xFF);
  }
  EXPECT_EQ(PacketContinuity(packets[1]), 1);
  EXPECT_EQ(Reassemble(packets), sections);
}

TEST(TsBuilder, PesPacketHeader) {
  auto pes = BuildPesPacket({.streamId = 0xE0, .pts = 0x1'2345'6789ull, .dts = 0x0'0000'0001ull,
                             .payload = {1, 2, 3}});
  ASSERT_EQ(pes.size(), 9u + 10 + 3);
  EXPECT_EQ(pes[3], 0xE0);
  // The length field leaves out the first six bytes, itself included: 22 - 6 = 16.
  EXPECT_EQ((pes[4] << 8 | pes[5]), int(pes.size() - 6));
  EXPECT_EQ(pes[7], 0xC0);
  EXPECT_EQ(pes[8], 10);
  // PTS 0x123456789 with prefix 3: 0011 100 1 | 10001101 | 0001010 1 | 11001111 | 0001001 1
  EXPECT_EQ(std::vector<uint8_t>(pes.begin() + 9, pes.begin() + 14),
            (std::vector<uint8_t>{0x39, 0x8D, 0x15, 0xCF, 0x13}));
  // With both timestamps present the DTS carries prefix 1 and the PTS prefix 3.
  EXPECT_EQ(pes[14] >> 4, 1);

  auto video = BuildPesPacket({.streamId = 0xE0, .unboundedLength = true, .payload = Bytes(10, 0)});
  EXPECT_EQ(video[4], 0);
  EXPECT_EQ(video[5], 0);
  EXPECT_EQ(video[7], 0);
  auto padding = BuildPesPacket({.streamId = 0xBE, .optionalHeader = false, .payload = {0xFF, 0xFF}});
  EXPECT_EQ(padding, (std::vector<uint8_t>{0, 0, 1, 0xBE, 0, 2, 0xFF, 0xFF}));
}

TEST(TsBuilder, PesOverPacketsWithPcrAndAdaptationStuffing) {
  auto pes = BuildPesPacket({.streamId = 0xC0, .pts = 900, .payload = Bytes(400, 9)});
  TsWriter ts;
  const uint64_t pcr = 27'000'000ull * 5 + 123;
  auto packets = ts.Pes(0x44, pes, pcr);
  // The PES has 9 + 5 + 400 = 414 bytes. The PCR field leaves 176 for it in the first packet, the
  // second takes 184, and 54 remain for the third.
  ASSERT_EQ(packets.size(), 3u);
  const auto& first = packets[0];
  EXPECT_TRUE(PacketUnitStart(first));
  EXPECT_EQ((first[3] >> 4) & 3, 3);
  // One flags byte and six PCR bytes; the length byte does not count itself.
  EXPECT_EQ(first[4], 7);
  EXPECT_EQ(first[5], 0x50);  // random access + PCR
  // The PCR is a 33-bit base in units of 300 ticks and a 9-bit remainder. Here 135000123 splits
  // into 450000 and 123.
  const uint64_t base = uint64_t(first[6]) << 25 | first[7] << 17 | first[8] << 9 | first[9] << 1 | first[10] >> 7;
  const uint64_t ext = (first[10] & 1) << 8 | first[11];
  EXPECT_EQ(base * 300 + ext, pcr);
  EXPECT_FALSE(PacketUnitStart(packets[1]));
  EXPECT_EQ((packets[1][3] >> 4) & 3, 1);
  // The last packet ends exactly with the PES: its adaptation field takes the rest.
  std::vector<uint8_t> joined;
  for (const auto& p : packets) joined.insert(joined.end(), p.begin() + PacketPayloadOffset(p), p.end());
  EXPECT_EQ(joined, pes);
  EXPECT_EQ((packets[2][3] >> 4) & 3, 3);
}

TEST(TsBuilder, SinglePacketFlagsAndAdaptationOnly) {
  auto p = BuildTsPacket({.pid = 0x1FFF, .transportError = true, .priority = true, .scrambling = 2,
                          .continuity = 9, .payload = {1, 2}});
  EXPECT_EQ(p[1], 0x80 | 0x20 | 0x1F);
  EXPECT_EQ(p[2], 0xFF);
  EXPECT_EQ(p[3], 0x80 | 0x10 | 9);
  EXPECT_EQ(p[4], 1);
  EXPECT_EQ(p[6], 0xFF);

  auto af = BuildTsPacket({.pid = 0x20, .payloadPresent = false, .adaptation = AdaptationSpec{.discontinuity = true}});
  EXPECT_EQ((af[3] >> 4) & 3, 2);
  // The field fills the packet: 188 less the 4-byte header and its own length byte.
  EXPECT_EQ(af[4], 183);
  EXPECT_EQ(af[5], 0x80);
  EXPECT_EQ(PacketPayloadOffset(af), 188u);

  auto stuffed = BuildTsPacket({.pid = 0x20, .adaptation = AdaptationSpec{.minLength = 10}, .payload = {7}});
  EXPECT_EQ(stuffed[4], 10);
  // Header 4, length byte 1 and field 10 put the payload at 15.
  EXPECT_EQ(PacketPayloadOffset(stuffed), 15u);
  EXPECT_EQ(stuffed[15], 7);

  TsWriter ts;
  ts.SetContinuity(0x20, 3);
  EXPECT_EQ(PacketContinuity(ts.Packet({.pid = 0x20, .payload = {1}})), 3);
  EXPECT_EQ(PacketContinuity(ts.Packet({.pid = 0x20, .payloadPresent = false})), 3);  // no payload: unchanged
  EXPECT_EQ(PacketContinuity(ts.Packet({.pid = 0x20, .payload = {1}})), 4);
}
