// The channel scanner on one thread and the virtual clock: test packets reach
// the tuner's dispatch while the scan's wait loop pumps messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "core/uChannelDef.h"
#include "hardware/scan/UScanChannels.h"
#include "hardware/scan/UScanner.h"
#include "hardware/tests/FakeDevice.h"
#include "hardware/scan/tests/ScanFeed.h"
#include "hardware/scan/tests/ScanSections.h"
#include "hardware/vendorlib/tests/VendorLogCapture.h"
#include "platform/rtl/Clock.h"

namespace hardware::test {
namespace {

using namespace scan_test;
using pmt_test::Desc;
using pmt_test::Lang;
using testing_support::BuildTsPacket;
using testing_support::TsWriter;

// Keeps every PID set the tuner was asked to filter.
class TRecordingDevice final : public TFakeDevice {
public:
  explicit TRecordingDevice(core::TTunerType type = core::ttSatellite) : TFakeDevice(MakeEntry(type)) {
    // The type is set on the device as well as in its entry.
    TunerType = type;
  }
  // Empty sets are not recorded. Clearing the PID table after a wait thus leaves no trace, and the
  // index into `applied` counts the waits, which the batch test relies on.
  void ApplyPidFilter() override {
    if (auto pids = FilterPids(); !pids.empty()) applied.push_back(pids);
  }
  std::vector<std::vector<uint16_t>> applied;
};

// A PAT section of consecutive programs, each with its PMT on PID 0x100 plus its number. Program
// 200 gets PID 0x1C8 and is written as 00 C8 E1 C8, with the three reserved bits set above the
// PID. A `last` above 0 makes the section one part of a longer table.
Bytes PatSection(uint16_t tsid, uint16_t first, size_t count, uint8_t section = 0, uint8_t last = 0) {
  Bytes body;
  for (size_t i = 0; i < count; ++i) {
    const auto program = uint16_t(first + i), pid = uint16_t(0x100 + first + i);
    body.insert(body.end(), {uint8_t(program >> 8), uint8_t(program), uint8_t(0xE0 | pid >> 8), uint8_t(pid)});
  }
  return testing_support::BuildLongSection({.tableId = 0, .extension = tsid, .sectionNumber = section,
                                            .lastSectionNumber = last, .privateIndicator = false, .body = body});
}

// A service with one MPEG-2 video and one MPEG audio stream, whose PIDs follow from its number:
// 100 gives video 0x1064 and audio 0x1464. Numbers must stay below 0x400, or the video PIDs run
// into the audio range.
Service Tv(uint16_t id, uint16_t pmtPid, std::string_view language = "deu") {
  return {.id = id,
          .pmtPid = pmtPid,
          .streams = {{.type = 0x02, .pid = uint16_t(0x1000 + id)},
                      {.type = 0x03, .pid = uint16_t(0x1400 + id), .descriptors = Lang(language)}}};
}

class ScannerTest : public ::testing::Test {
protected:
  explicit ScannerTest(core::TTunerType type = core::ttSatellite) : device(type) {}

  // Declared first, so that the virtual clock is installed before the device and the feed's timer
  // start, and is taken away only after they are gone.
  rtl::VirtualClock clock{46000.0, true};
  rtl::ScopedClock use{clock};
  TRecordingDevice device;
  TScanFeed feed{device};
  TsWriter ts;
};

// ---- Section assembly, through the PAT phase ---------------------------------

struct AssemblyCase {
  // One way of packing a PAT, or of harming its packets, and the number of services that must come
  // out of it.
  const char* name;
  std::function<std::vector<TsPacket>(TsWriter&)> packets;  // played once
  int services;                                           // found by the PAT phase (0: it fails)
};

// Sets the transport_error_indicator, the top bit of the second header byte.
TsPacket WithError(TsPacket p) {
  p[1] |= 0x80;
  return p;
}

// Three packets of a 100-program PAT, and what a case does between them.
std::vector<TsPacket> LongPat(TsWriter& ts, const std::function<void(std::vector<TsPacket>&)>& change = {}) {
  // The section has 8 + 400 + 4 = 412 bytes; with the pointer field that is 413, and at 184 bytes
  // a packet it takes three.
  auto p = ts.Sections(0, {PatSection(1, 1, 100)});
  if (change) change(p);
  return p;
}

// A packet without payload, filled by its adaptation field: one length byte and 183 more. Such a
// packet does not advance the continuity counter, so it must carry the value of the payload packet
// before it.
TsPacket AdaptationOnly(uint8_t continuity) {
  return BuildTsPacket({.pid = 0, .continuity = continuity, .payloadPresent = false,
                        .adaptation = testing_support::AdaptationSpec{.minLength = 183}});
}

// The counts follow from the sections: 2 + 2 services for two sections and 100 + 3 where the
// second starts in the packet that ends the first. Numbers restart from 1 in most cases, so that
// the first service is known.
const AssemblyCase kAssembly[] = {
    {"a section over three packets", [](TsWriter& ts) { return LongPat(ts); }, 100},
    {"two sections in one packet",
     [](TsWriter& ts) { return ts.Sections(0, {PatSection(1, 1, 2, 0, 1), PatSection(1, 3, 2, 1, 1)}); }, 4},
    {"a section starting behind the end of another (pointer field)",
     [](TsWriter& ts) { return ts.Sections(0, {PatSection(1, 1, 100, 0, 1), PatSection(1, 200, 3, 1, 1)}); }, 103},
    {"stuffing after each section",
     [](TsWriter& ts) { return ts.Sections(0, {PatSection(1, 1, 2, 0, 1), PatSection(1, 3, 2, 1, 1)}, false); }, 4},
    {"a continuity gap drops the section",
     [](TsWriter& ts) { return LongPat(ts, [](auto& p) { p.erase(p.begin() + 1); }); }, 0},
    {"a duplicate packet is skipped",
     [](TsWriter& ts) { return LongPat(ts, [](auto& p) { p.insert(p.begin() + 1, p[1]); }); }, 100},
    {"a transport-error packet is ignored",
     [](TsWriter& ts) {
       // Read, its PAT of another transport stream would fail the phase.
       std::vector<TsPacket> p{WithError(ts.Sections(0, {PatSection(99, 7, 1)})[0])};
       // The good PAT starts again at counter 0. A scanner that took note of the damaged packet's
       // counter would see a repeat or a gap here.
       ts.SetContinuity(0, 0);
       const auto pat = LongPat(ts);
       p.insert(p.end(), pat.begin(), pat.end());
       return p;
     },
     100},
    {"adaptation-only packets between the parts",
     [](TsWriter& ts) {
       // The later position is filled first, because an insertion moves everything behind it. The
       // order on air is part 0, filler 0, part 1, filler 1, part 2.
       return LongPat(ts, [](auto& p) {
         p.insert(p.begin() + 2, AdaptationOnly(1));
         p.insert(p.begin() + 1, AdaptationOnly(0));
       });
     },
     100},
    {"a pointer field beyond the payload is clamped",
     [](TsWriter& ts) {
       auto first = ts.Sections(0, {PatSection(1, 1, 100)});
       // The counter follows on from the first part, so only the pointer is wrong: it asks for 255
       // bytes where 183 are left in the payload.
       TsPacket wild = BuildTsPacket({.pid = 0, .unitStart = true, .continuity = 1, .payload = {0xFF}});
       std::vector<TsPacket> p{first[0], wild};
       // The jump to 5 is a gap as well, yet a packet that starts a section needs nothing from
       // before it. The two programs of this PAT are what must be found, not the 100 of the broken
       // one.
       ts.SetContinuity(0, 5);
       const auto pat = ts.Sections(0, {PatSection(1, 1, 2)});
       p.insert(p.end(), pat.begin(), pat.end());
       return p;
     },
     2},
};

TEST_F(ScannerTest, AssemblesThePatFromItsPackets) {
  for (const AssemblyCase& c : kAssembly) {
    SCOPED_TRACE(c.name);
    TsWriter writer;
    // Played once and with a fresh writer for each case. In a loop a dropped section would be made
    // good by its next copy, and the continuity gap would go unnoticed.
    feed.Play(c.packets(writer), false);
    TScanner scanner(&device);
    EXPECT_EQ(scanner.ScanPAT(), c.services > 0);
    EXPECT_EQ(scanner.ServiceCount(), c.services);
    if (c.services > 0) {
      // Program 1 shows that the list comes from the intended PAT; the packet with the transport
      // error carries program 7.
      EXPECT_EQ(scanner.Services()[0].ServiceId, 1);
    }
  }
}

TEST_F(ScannerTest, NoPatWithinTheTimeOutFailsThePhase) {
  TScanner scanner(&device);
  const uint64_t start = clock.TickCount64();
  EXPECT_FALSE(scanner.ScanPAT());
  // The time passes on the virtual clock, so the test does not really wait for it.
  EXPECT_GE(clock.TickCount64() - start, ScanPatTimeout);
  EXPECT_EQ(scanner.ServiceCount(), 0);
  EXPECT_EQ(device.FilterCount(), 0) << "the wait ends with the PID table cleared";
}

TEST_F(ScannerTest, WithoutATunerEveryPhaseFails) {
  TScanner scanner(nullptr);
  EXPECT_FALSE(scanner.ScanPAT());
  EXPECT_FALSE(scanner.ScanPMT());
  EXPECT_FALSE(scanner.ScanSDT());
}

// ---- PMT batches --------------------------------------------------------------

TEST_F(ScannerTest, BatchesThePmtsByThePidLimit) {
  // Of 15 filters the PAT takes one, since the scan keeps watching it during the PMT phase. That
  // leaves 14 for PMTs, and 40 services go in batches of 14, 14 and 12.
  device.MaxPids = 15;
  std::vector<Service> services;
  std::vector<SdtEntry> sdt;
  for (uint16_t i = 0; i < 40; ++i) {
    services.push_back(Tv(uint16_t(100 + i), uint16_t(0x100 + i)));
    sdt.push_back({.serviceId = uint16_t(100 + i),
                   .descriptors = ServiceDescriptor(0x01, "Prov", "Channel " + std::to_string(i))});
  }
  // The SDT still fits one section: ten entries of 23 bytes, thirty of 24 and 15 bytes around them
  // make 965, below the limit of 1024.
  feed.Play(Carousel(ts, 1, services, Sdt(1, 0x85, sdt)), true);

  TScanner scanner(&device);
  EXPECT_EQ(scanner.FilterCapacity(), 15u);
  ASSERT_TRUE(scanner.ScanPAT());
  ASSERT_EQ(scanner.ServiceCount(), 40);
  ASSERT_TRUE(scanner.ScanPMT());
  ASSERT_TRUE(scanner.ScanSDT());

  // The PAT phase, two full batches of the PAT and 14 PMTs, then the last
  // twelve PMTs with the SDT; the SDT phase waits only when the SDT was not
  // complete by then.
  ASSERT_GE(device.applied.size(), 4u);
  if (device.applied.size() == 5) {
    EXPECT_EQ(device.applied[4], (std::vector<uint16_t>{0, 0x11}));
  }
  EXPECT_EQ(device.applied[0], std::vector<uint16_t>{0});
  for (size_t b = 1; b <= 2; ++b) {
    ASSERT_EQ(device.applied[b].size(), 15u);
    EXPECT_EQ(device.applied[b][0], 0);
    // The second batch goes on where the first ended: PID 0x100, then 0x10E.
    EXPECT_EQ(device.applied[b][1], uint16_t(0x100 + 14 * (b - 1)));
  }
  // The PAT, the twelve PMTs that are left and the SDT's PID, which uses a free place in the last
  // batch.
  ASSERT_EQ(device.applied[3].size(), 14u);
  EXPECT_EQ(device.applied[3].back(), 0x11);
  EXPECT_EQ(device.applied[3][1], 0x100 + 28);
  for (const dvb::TPMTInfo& s : scanner.Services()) {
    SCOPED_TRACE(s.ServiceId);
    // Compared as a whole, so a record with another state bit set or one missing fails here.
    EXPECT_EQ(s.ScanState, ScanPmtParsed | ScanDescribed | ScanInBatch);
    EXPECT_EQ(s.VideoPid, 0x1000 + s.ServiceId);
    EXPECT_EQ(s.ServiceName, "Channel " + std::to_string(s.ServiceId - 100));
    EXPECT_EQ(s.NetworkId, 0x85);
  }
}

TEST_F(ScannerTest, ATunerOfOneFilterStillEndsThePmtPhase) {
  // The PAT alone would fill every batch and no PMT would ever be placed.
  device.MaxPids = 1;
  feed.Play(Carousel(ts, 1, {Tv(1, 0x100), Tv(2, 0x101)}), true);
  TScanner scanner(&device);
  // The scanner plans with at least two places, one for the PAT and one for a PMT, even when the
  // tuner offers fewer.
  EXPECT_EQ(scanner.FilterCapacity(), 2u);
  ASSERT_TRUE(scanner.ScanPAT());
  // The phase succeeds although no PMT was read: a batch that times out counts as done and the
  // scan moves on.
  EXPECT_TRUE(scanner.ScanPMT());
  EXPECT_EQ(scanner.Services()[0].ScanState & ScanPmtParsed, 0) << "the tuner refuses the PMT's PID";
}

TEST_F(ScannerTest, APatOfAnotherTransportStreamDuringThePmtsFailsThePhase) {
  const std::vector<Service> services{Tv(1, 0x100), Tv(2, 0x101)};
  // Only the PAT is on air at first, so the scanner learns transport stream 1 before the change.
  feed.Play(ts.Sections(0, {pmt_test::Pat(1, 0, {{1, 0x100}, {2, 0x101}})}), true);
  TScanner scanner(&device);
  ASSERT_TRUE(scanner.ScanPAT());

  // The tuner still delivers the previous transponder.
  feed.Play(Carousel(ts, 2, services), true);
  EXPECT_FALSE(scanner.ScanPMT());
  EXPECT_TRUE(scanner.TSIDChanged());
  // The mismatch is kept, so the SDT phase does not attach names of another transponder to these
  // services.
  EXPECT_FALSE(scanner.ScanSDT());
}

TEST_F(ScannerTest, APatOfMoreThan128ProgramsKeepsTheFirst128InOrder) {
  feed.Play(ts.Sections(0, {PatSection(1, 1, 200)}), true);
  TScanner scanner(&device);
  ASSERT_TRUE(scanner.ScanPAT());
  ASSERT_EQ(scanner.ServiceCount(), MaxScanServices);
  // Programs are numbered from 1, so a last service of 128 shows that none was skipped or moved.
  EXPECT_EQ(scanner.Services().back().ServiceId, 128);
}

// ---- What the tables say --------------------------------------------------------

struct TableCase {
  // A multiplex described by its tables, and the check on the records a full scan makes of it.
  const char* name;
  core::TTunerType tuner;
  std::vector<Service> services;
  Bytes sdt;  // or VCT on ATSC
  std::function<void(std::span<const dvb::TPMTInfo>)> check;
};

// Must stay above kTables, which copies it: objects in one source file are initialised in the
// order of their definition.
const Bytes kAc3Registration = Desc(0x05, Text("AC-3"));

const TableCase kTables[] = {
    {"MPEG-2 video before H.264 keeps the MPEG-2 PID",
     core::ttSatellite,
     {{.id = 1, .pmtPid = 0x100, .streams = {{.type = 0x02, .pid = 0x201}, {.type = 0x1B, .pid = 0x202}}},
      {.id = 2, .pmtPid = 0x101, .streams = {{.type = 0x1B, .pid = 0x301}, {.type = 0x02, .pid = 0x302}}}},
     {},
     [](auto s) {
       // The first video stream in the PMT wins, whichever codec it has. VideoType is 0 for MPEG-2
       // and 0x10 for H.264.
       EXPECT_EQ(s[0].VideoPid, 0x201);
       EXPECT_EQ(s[0].VideoType, 0);
       EXPECT_EQ(s[1].VideoPid, 0x301);
       EXPECT_EQ(s[1].VideoType, 0x10);
       EXPECT_EQ(s[1].Flags & (dvb::PmtFlagVideo | dvb::PmtFlagAudio), dvb::PmtFlagVideo);
     }},
    {"stream type 0x81 is AC-3 by registration off ATSC",
     core::ttSatellite,
     {{.id = 1, .pmtPid = 0x100, .streams = {{.type = 0x81, .pid = 0x201, .descriptors = kAc3Registration},
                                             {.type = 0x81, .pid = 0x202}}}},
     {},
     [](auto s) {
       // The second stream of type 0x81 has no registration descriptor and is not taken as audio.
       ASSERT_EQ(s[0].AudioCount, 1);
       EXPECT_EQ(s[0].AudioPids[0], 0x201);
       EXPECT_EQ(s[0].AudioTypes[0], dvb::AudioAC3);
       EXPECT_EQ(s[0].Flags & (dvb::PmtFlagVideo | dvb::PmtFlagAudio), dvb::PmtFlagAudio);
     }},
    {"on ATSC stream type 0x81 is AC-3 as it stands; the VCT names the services",
     core::ttATSC,
     {{.id = 3, .pmtPid = 0x30, .streams = {{.type = 0x02, .pid = 0x31}, {.type = 0x81, .pid = 0x34}}}},
     Vct(0x0BAD, {{u"KD\u00C9MO-1", 3, 0x77}}, 200),  // a count far above what the section holds
     [](auto s) {
       ASSERT_EQ(s[0].AudioCount, 1);
       EXPECT_EQ(s[0].AudioTypes[0], dvb::AudioAC3);
       EXPECT_EQ(s[0].ServiceName, "KD\u00C9MO-1") << "kept as UTF-8";
       // The source ID of the VCT entry ends up in the network ID field.
       EXPECT_EQ(s[0].NetworkId, 0x77);
     }},
    {"a VCT short name beyond Latin-1 is read as UTF-16",
     core::ttATSC,
     {{.id = 3, .pmtPid = 0x30, .streams = {{.type = 0x02, .pid = 0x31}}},
      {.id = 4, .pmtPid = 0x40, .streams = {{.type = 0x02, .pid = 0x41}}}},
     Vct(0x0BAD, {{u"\u041A\u0438\u043D\u043E 1", 3, 0x77}, {u"\u4E2D\u6587\u0000x", 4, 0x78}}),
     [](auto s) {
       EXPECT_EQ(s[0].ServiceName, "\u041A\u0438\u043D\u043E 1");
       EXPECT_EQ(s[1].ServiceName, "\u4E2D\u6587") << "the name ends at its padding";
     }},
    {"two services sharing a PMT PID, the teletext lending its language, a CA descriptor",
     core::ttSatellite,
     {{.id = 1, .pmtPid = 0x100, .streams = {{.type = 0x03, .pid = 0x201}}},
      {.id = 2,
       .pmtPid = 0x100,
       .streams = {{.type = 0x03, .pid = 0x301},
                   {.type = 0x06, .pid = 0x302, .descriptors = Desc(0x56, {'f', 'r', 'a', 0x09, 0x00})},
                   {.type = 0x06, .pid = 0x303, .descriptors = Desc(0x56, {'i', 't', 'a', 0x09, 0x00})}},
       .programDescriptors = pmt_test::Ca(0x0B00, 0x1FF0)}},
     {},
     [](auto s) {
       // Both services have to be read from the one PID, so each PMT section is matched by its
       // program number as well.
       EXPECT_EQ(s[0].ScanState & ScanPmtParsed, ScanPmtParsed);
       EXPECT_EQ(s[1].ScanState & ScanPmtParsed, ScanPmtParsed);
       // The audio stream names no language itself, so it takes that of the first teletext stream,
       // not the second's "ita".
       EXPECT_EQ(s[1].AudioLanguages[0], "fra");
       EXPECT_EQ(s[1].TeletextPid, 0x302) << "the first teletext stream";
       // The CA descriptor stands in the program loop of service 2 and must mark that service
       // alone, although both PMTs share a PID.
       EXPECT_EQ(s[1].Flags & dvb::PmtFlagCA, dvb::PmtFlagCA);
       EXPECT_EQ(s[0].Flags & dvb::PmtFlagCA, 0);
     }},
    {"an SDT-only service, free CA mode, described once however often the SDT comes",
     core::ttSatellite,
     {Tv(1, 0x100)},
     Sdt(1, 0x85,
         {{.serviceId = 1, .descriptors = ServiceDescriptor(0x01, "Prov", "One")},
          {.serviceId = 9, .freeCa = true, .descriptors = ServiceDescriptor(0x02, "Radio Prov", "Nine")},
          // A descriptor longer than its loop: only whole descriptors count.
          {.serviceId = 10, .descriptors = Bytes{0x48, 0x40, 0x01}}}),
     [](auto s) {
       // Service 1 from the PAT, then 9 and 10 from the SDT. The tables are looped, so the count
       // would grow if a repeated SDT added them again.
       ASSERT_EQ(s.size(), 3u);
       EXPECT_EQ(s[0].ServiceName, "One");
       EXPECT_EQ(s[0].ProviderName, "Prov");
       EXPECT_EQ(s[1].ServiceId, 9);
       EXPECT_EQ(s[1].ServiceName, "Nine");
       // The network ID aside, an SDT-only service is known by its entry alone: free CA mode gives
       // the CA flag and type 0x02 the audio flag.
       EXPECT_EQ(s[1].Flags, dvb::PmtFlagScan | dvb::PmtFlagCA | dvb::PmtFlagAudio);
       EXPECT_EQ(s[1].NetworkId, 0x85);
       EXPECT_EQ(s[2].ServiceId, 10);
       EXPECT_EQ(s[2].ServiceName, "");
       // The descriptor claims 64 bytes and has one, so it is passed over. The service is still
       // listed, but with no name and neither video nor audio flag.
       EXPECT_EQ(s[2].Flags, dvb::PmtFlagScan);
     }},
};

// A plain test and not one of the fixture, because each case needs a device of its own tuner type
// with its own feed.
TEST(ScannerTables, FillTheServiceRecords) {
  rtl::VirtualClock clock{46000.0, true};
  rtl::ScopedClock use{clock};
  for (const TableCase& c : kTables) {
    SCOPED_TRACE(c.name);
    TRecordingDevice device(c.tuner);
    TScanFeed feed(device);
    TsWriter ts;
    // On ATSC the VCT comes on PID 0x1FFB, elsewhere the SDT on 0x11. A case without such a table
    // leaves that PID silent.
    feed.Play(Carousel(ts, 0x0BAD, c.services, c.sdt, c.tuner == core::ttATSC ? 0x1FFB : 0x11), true);
    TScanner scanner(&device);
    ASSERT_TRUE(scanner.ScanPAT());
    EXPECT_TRUE(scanner.ScanPMT());
    EXPECT_TRUE(scanner.ScanSDT()) << "a wait that times out still ends the phase";
    c.check(scanner.Services());
  }
}

// ---- Names in every character table, through the scan to the channels -------

core::TTuningRec ScannedTransponder() {
  // The scanner never sees this record; it only supplies the tuning data that AddScannedServices
  // puts into the channels.
  core::TTuningRec t;
  t.TunerType = core::ttSatellite;
  t.Frequency = 11836;
  t.Symbolrate = 27500;
  t.OrbitalPos = 192;
  return t;
}

struct NameCase {
  // A text in one character table, with the UTF-8 that must come out of it.
  const char* table;
  Bytes field;  // as broadcast: selector and text
  const char* utf8;
};

// A first byte of 0x20 or more is text in the default table; a lower one selects a table. 0x01 to
// 0x0B stand for ISO 8859-5 to 8859-15, the number being the byte plus 4, without 0x08 as there is
// no part 12. 0x10 is followed by the part number in two bytes. So 0x01 0xBA and 0x10 0x00 0x05
// 0xBA both give U+041A.
const NameCase kNames[] = {
    {"default table, read as Windows-1252", {'C', 'a', 'f', 0xE9, ' ', 0x80}, "Caf\u00E9 \u20AC"},
    {"ISO 8859-5", {0x01, 0xBA, 0xD8, 0xDD, 0xDE}, "\u041A\u0438\u043D\u043E"},
    {"ISO 8859-6", {0x02, 0xC7, 0xE4}, "\u0627\u0644"},
    {"ISO 8859-7", {0x03, 0xC1, 0xE8, 0xDE, 0xED, 0xE1}, "\u0391\u03B8\u03AE\u03BD\u03B1"},
    {"ISO 8859-8", {0x04, 0xE0, 0xE1}, "\u05D0\u05D1"},
    {"ISO 8859-9", {0x05, 'A', 0xE7, 0xFD, 'k'}, "A\u00E7\u0131k"},
    {"ISO 8859-10", {0x06, 0xA1, 0xBF}, "\u0104\u014B"},
    {"ISO 8859-11", {0x07, 0xA1}, "\u0E01"},
    {"ISO 8859-13", {0x09, 0xE0, 0xD0}, "\u0105\u0160"},
    {"ISO 8859-14", {0x0A, 0xA1, 0xD0}, "\u1E02\u0174"},
    {"ISO 8859-15", {0x0B, 0xA4, 0xBD}, "\u20AC\u0153"},
    {"ISO 8859-2 by its number", {0x10, 0x00, 0x02, 'x', 0xB1}, "x\u0105"},
    {"ISO 8859-5 by its number", {0x10, 0x00, 0x05, 0xBA}, "\u041A"},
    {"UCS-2", {0x11, 0x4E, 0x2D, 0x65, 0x87}, "\u4E2D\u6587"},
    {"KS X 1001", {0x12, 0xC7, 0xD1}, "\uD55C"},
    {"GB-2312", {0x13, 0xD6, 0xD0}, "\u4E2D"},
    {"Big5 subset of 10646", {0x14, 0x4E, 0x2D}, "\u4E2D"},
    {"UTF-8", {0x15, 'C', 'a', 'f', 0xC3, 0xA9, ' ', 0xE2, 0x82, 0xAC}, "Caf\u00E9 \u20AC"},
    {"UTF-8 with its line break", {0x15, 'A', 0xC2, 0x8A, 'B'}, "A B"},
    {"Freesat", {0x1F, 0x01, 0x48, 0xD7, 0xDB, 0x00}, "BBC One"},
};

// The length is passed along because a field may hold zero bytes, as the 0x10 selector does; a C
// string would end there. The view is valid only while the bytes are.
std::string_view AsText(const Bytes& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

TEST_F(ScannerTest, NamesInEveryCharacterTableReachTheChannelsAsUtf8) {
  std::vector<Service> services;
  std::vector<SdtEntry> sdt;
  for (size_t i = 0; i < std::size(kNames); ++i) {
    const auto id = uint16_t(1 + i);
    services.push_back(Tv(id, uint16_t(0x100 + i)));
    // The same field serves as provider and as name, so both ways through the scanner are tested
    // with each table.
    sdt.push_back({.serviceId = id, .descriptors = ServiceDescriptor(0x01, AsText(kNames[i].field),
                                                                     AsText(kNames[i].field))});
  }
  feed.Play(Carousel(ts, 1, services, Sdt(1, 0x85, sdt)), true);
  TScanner scanner(&device);
  ASSERT_TRUE(scanner.ScanPAT());
  ASSERT_TRUE(scanner.ScanPMT());
  ASSERT_TRUE(scanner.ScanSDT());

  core::TChannelList list;
  TScanCounters counters;
  AddScannedServices(list, ScannedTransponder(), scanner.Services(), {.ScanRoot = "Satellite"}, counters);
  // With an equal count and matching service IDs below, channel i is service i: the list keeps the
  // order of the scan.
  ASSERT_EQ(list.Count(), int(std::size(kNames)));
  for (size_t i = 0; i < std::size(kNames); ++i) {
    SCOPED_TRACE(kNames[i].table);
    EXPECT_EQ(scanner.Services()[i].ServiceName, kNames[i].utf8);
    const core::TBaseChannel* c = list.GetChannel(int(i));
    EXPECT_EQ(c->Tuning.SID, 1 + i);
    EXPECT_EQ(c->Name, kNames[i].utf8);
    EXPECT_EQ(c->Category, kNames[i].utf8) << "the provider";
  }
}

// ---- Encrypted by the SDT alone --------------------------------------------------

TEST_F(ScannerTest, FreeCaModeMarksAPatServiceEncryptedWithoutACaDescriptor) {
  // Neither PMT names a CA system; the SDT says service 2 is scrambled.
  const auto sections = CarouselSections(
      1, {Tv(1, 0x100), Tv(2, 0x101)},
      Sdt(1, 0x85,
          {{.serviceId = 1, .descriptors = ServiceDescriptor(0x01, "Prov", "Clear")},
           {.serviceId = 2, .freeCa = true, .descriptors = ServiceDescriptor(0x01, "Prov", "Pay")}}));
  // Both orders are needed because the CA flag has two sources. A PMT read after the SDT must not
  // clear what the SDT has set.
  for (const bool sdtFirst : {false, true}) {
    SCOPED_TRACE(sdtFirst ? "SDT before the PMTs" : "SDT after the PMTs");
    auto order = sections;
    // Moves the SDT from the end to just behind the PAT: PAT, PMT 1, PMT 2, SDT becomes PAT, SDT,
    // PMT 1, PMT 2.
    if (sdtFirst) std::rotate(order.begin() + 1, order.end() - 1, order.end());
    feed.Play(Packets(ts, order), true);
    TScanner scanner(&device);
    ASSERT_TRUE(scanner.ScanPAT());
    ASSERT_TRUE(scanner.ScanPMT());
    ASSERT_TRUE(scanner.ScanSDT());
    ASSERT_EQ(scanner.ServiceCount(), 2);
    EXPECT_EQ(scanner.Services()[0].Flags & dvb::PmtFlagCA, 0);
    EXPECT_EQ(scanner.Services()[1].Flags & dvb::PmtFlagCA, dvb::PmtFlagCA);

    // With FTAOnly the service marked by the SDT alone has to be left out, which leaves "Clear" as
    // the only channel.
    for (const bool ftaOnly : {false, true}) {
      core::TChannelList list;
      TScanCounters counters;
      AddScannedServices(list, ScannedTransponder(), scanner.Services(), {.ScanRoot = "Satellite", .FTAOnly = ftaOnly},
                         counters);
      ASSERT_EQ(list.Count(), ftaOnly ? 1 : 2);
      EXPECT_EQ(list.GetChannel(0)->Name, "Clear");
      // Only the EncScrambled bit is tested; other bits of the field are left open.
      EXPECT_EQ(list.GetChannel(0)->Tuning.Encrypted & core::EncScrambled, 0);
      if (!ftaOnly) {
        EXPECT_EQ(list.GetChannel(1)->Name, "Pay");
        EXPECT_EQ(list.GetChannel(1)->Tuning.Encrypted & core::EncScrambled, core::EncScrambled);
      }
    }
  }
}

// ---- Damaged sections -----------------------------------------------------------

// What a scan found, one line a service.
std::string Describe(const TScanner& scanner) {
  // Puts the records into text so that two scans can be compared in one step and a difference is
  // readable in the output. Of the audio streams only the first is shown with its PID and
  // language, and snprintf cuts a line that exceeds the buffer.
  std::string out;
  for (const dvb::TPMTInfo& s : scanner.Services()) {
    char line[200];
    std::snprintf(line, sizeof line, "%u pmt %X ts %X net %X v %X pcr %X tt %X a %d:%X:%s flags %02X state %02X %s/%s\n",
                  s.ServiceId, s.PmtPid, s.TransportStreamId, s.NetworkId, s.VideoPid, s.PcrPid, s.TeletextPid,
                  s.AudioCount, s.AudioPids[0], s.AudioLanguages[0].c_str(), s.Flags, s.ScanState,
                  s.ProviderName.c_str(), s.ServiceName.c_str());
    out += line;
  }
  return out;
}

// The table to damage, the tuner type it needs and its place in the carousel. With two services
// the order is PAT 0, PMTs 1 and 2, SDT or VCT 3.
struct DamageCase {
  const char* table;
  core::TTunerType tuner;
  size_t section;  // index among the carousel's sections
};

TEST_F(ScannerTest, DamagedSectionsAreDroppedAndTheNextCopyTaken) {
  // The two services differ in their codecs, so a record that took data from the other's PMT would
  // show in the comparison.
  const std::vector<Service> services{
      Tv(1, 0x100), {.id = 2, .pmtPid = 0x101, .streams = {{.type = 0x1B, .pid = 0x201}, {.type = 0x0F, .pid = 0x202}}}};
  const Bytes sdt = Sdt(1, 0x85, {{.serviceId = 1, .descriptors = ServiceDescriptor(0x01, "Prov", "One")},
                                  {.serviceId = 2, .descriptors = ServiceDescriptor(0x01, "Prov", "Two")}});
  const Bytes vct = Vct(1, {{u"ONE", 1, 0x71}, {u"TWO", 2, 0x72}});
  const DamageCase cases[] = {
      {"PAT", core::ttSatellite, 0}, {"PMT", core::ttSatellite, 2}, {"SDT", core::ttSatellite, 3},
      {"VCT", core::ttATSC, 3}};
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.table);
    const bool atsc = c.tuner == core::ttATSC;
    // The tuner type changes with the case, so of the fixture only the clock is used here.
    TRecordingDevice tuner(c.tuner);
    TScanFeed air(tuner);
    const auto clean = CarouselSections(1, services, atsc ? vct : sdt, atsc ? 0x1FFB : 0x11);
    // Puts the given sections on air, then a clean copy, and returns what the scan found. One
    // writer makes both, so the counters run on from the damaged copy into the clean one and the
    // CRC is the only reason to drop a section.
    const auto scan = [&](const std::vector<PidSection>& first) {
      TsWriter writer;
      auto packets = Packets(writer, first);
      const auto next = Packets(writer, clean);
      packets.insert(packets.end(), next.begin(), next.end());
      air.Play(packets, true);
      TScanner scanner(&tuner);
      EXPECT_TRUE(scanner.ScanPAT());
      EXPECT_TRUE(scanner.ScanPMT());
      EXPECT_TRUE(scanner.ScanSDT());
      return Describe(scanner);
    };
    const std::string expected = scan(clean);
    // Makes sure the expected text holds a real service, since two scans that found nothing would
    // also be equal.
    ASSERT_NE(expected.find(atsc ? "ONE" : "Prov/One"), std::string::npos) << expected;

    // One bit of each byte in turn, the CRC's included.
    const uint16_t pid = clean[c.section].pid;
    const size_t size = clean[c.section].section.size();
    for (size_t i = 0; i < size; ++i) {
      SCOPED_TRACE("byte " + std::to_string(i));
      auto damaged = clean;
      // The bit moves with the byte: bit 0 in byte 0, bit 1 in byte 1, and bit 0 again in byte 8.
      // In byte 0 this turns an SDT's 0x42 into 0x43; in bytes 1 and 2 it changes section_length.
      damaged[c.section].section[i] ^= uint8_t(1 << (i % 8));
      hardware_test::TLogCapture log;
      tuner.Log = &log;
      // The damaged copy must leave no trace: the result has to equal that of the clean tables,
      // down to flags and state.
      EXPECT_EQ(scan(damaged), expected);
      // Taken off before the log goes out of scope at the end of this turn, or the tuner would
      // keep a pointer to a dead object.
      tuner.Log = nullptr;
      // The log gives the PID in decimal, so PMT PID 0x101 is looked for as "PID 257".
      const std::string mark = "PID " + std::to_string(pid) + " dropped: CRC error";
      const auto logged = std::count_if(log.entries.begin(), log.entries.end(),
                                        [&](const std::string& e) { return e.find(mark) != std::string::npos; });
      // A damaged table id is another table, and a longer section_length waits for
      // bytes the next section start abandons; every other flip is caught, once.
      if (i == 0)
        EXPECT_EQ(logged, 0);
      else if (i < 3)
        EXPECT_LE(logged, 1);
      else
        EXPECT_EQ(logged, 1) << log.Text();
    }
  }
}

}  // namespace
}  // namespace hardware::test
