// The channel scanner on one thread and the virtual clock: test packets reach
// the tuner's dispatch while the scan's wait loop pumps messages.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "hardware/UScanner.h"
#include "hardware/tests/FakeDevice.h"
#include "hardware/tests/ScanFeed.h"
#include "hardware/tests/ScanSections.h"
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
  // The type is set on the device as well as in the entry, so it does not depend on what the base
  // takes over from the entry.
  explicit TRecordingDevice(core::TTunerType type = core::ttSatellite) : TFakeDevice(MakeEntry(type)) {
    TunerType = type;
  }
  // Empty sets, as left when the PID table is cleared, are skipped, so the indexes into applied
  // count only real requests. The base version is not called, so applyCount and appliedPids stay
  // unused here.
  void ApplyPidFilter() override {
    if (auto pids = FilterPids(); !pids.empty()) applied.push_back(pids);
  }
  std::vector<std::vector<uint16_t>> applied;
};

// Lists count programs numbered upwards from first, each with PMT PID 0x100 plus its number.
// Program 1 becomes the bytes 00 01 E1 01: the number, then three reserved bits and the 13-bit PID
// 0x101.
Bytes PatSection(uint16_t tsid, uint16_t first, size_t count, uint8_t section = 0, uint8_t last = 0) {
  Bytes body;
  for (size_t i = 0; i < count; ++i) {
    const auto program = uint16_t(first + i), pid = uint16_t(0x100 + first + i);
    body.insert(body.end(), {uint8_t(program >> 8), uint8_t(program), uint8_t(0xE0 | pid >> 8), uint8_t(pid)});
  }
  return testing_support::BuildLongSection({.tableId = 0, .extension = tsid, .sectionNumber = section,
                                            .lastSectionNumber = last, .privateIndicator = false, .body = body});
}

// Video and audio PIDs derive from the id, so a test can work out what to expect: id 100 gets
// 0x1064 and 0x1464. Ids have to stay below 0x400, or the video PIDs run into the audio range.
Service Tv(uint16_t id, uint16_t pmtPid, std::string_view language = "deu") {
  return {.id = id,
          .pmtPid = pmtPid,
          .streams = {{.type = 0x02, .pid = uint16_t(0x1000 + id)},
                      {.type = 0x03, .pid = uint16_t(0x1400 + id), .descriptors = Lang(language)}}};
}

class ScannerTest : public ::testing::Test {
protected:
  explicit ScannerTest(core::TTunerType type = core::ttSatellite) : device(type) {}

  // The order of these members matters. The clock is in use before the device and feed are built,
  // and as destruction runs backwards, the feed goes before the device it refers to and the clock
  // goes after both.
  rtl::VirtualClock clock{46000.0, true};
  rtl::ScopedClock use{clock};
  TRecordingDevice device;
  TScanFeed feed{device};
  TsWriter ts;
};

// ---- Section assembly, through the PAT phase ---------------------------------

struct AssemblyCase {
  const char* name;
  // The writer is passed in because it carries the continuity counters from one call to the next.
  std::function<std::vector<TsPacket>(TsWriter&)> packets;  // played once
  int services;                                           // found by the PAT phase (0: it fails)
};

TsPacket WithError(TsPacket p) {
  // The top bit of the second header byte is the transport error indicator; the rest of the packet
  // stays intact.
  p[1] |= 0x80;
  return p;
}

// Three packets of a 100-program PAT, and what a case does between them.
std::vector<TsPacket> LongPat(TsWriter& ts, const std::function<void(std::vector<TsPacket>&)>& change = {}) {
  // 100 programs make a section of 412 bytes: 8 of header, 400 of entries, 4 of CRC. The packets
  // carry 183 (after the pointer field), 184 and 45 of them, hence three.
  auto p = ts.Sections(0, {PatSection(1, 1, 100)});
  if (change) change(p);
  return p;
}

// A packet without payload does not advance the counter, so continuity must repeat that of the
// packet before it. The 4-byte header, the length byte and 183 bytes of adaptation field fill all
// 188 bytes.
TsPacket AdaptationOnly(uint8_t continuity) {
  return BuildTsPacket({.pid = 0, .continuity = continuity, .payloadPresent = false,
                        .adaptation = testing_support::AdaptationSpec{.minLength = 183}});
}

// Where a PAT is split into sections, the expected count is the sum of both, such as 100 + 3 =
// 103. Since packets are played once, a dropped section never comes again, and the phase fails
// with no services.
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
       // Resets the counter of PID 0, which the flagged packet has used, so that packet leaves no
       // trace in the numbering of the good PAT.
       ts.SetContinuity(0, 0);
       const auto pat = LongPat(ts);
       p.insert(p.end(), pat.begin(), pat.end());
       return p;
     },
     100},
    {"adaptation-only packets between the parts",
     [](TsWriter& ts) {
       return LongPat(ts, [](auto& p) {
         // Inserted from the back, so the first insertion does not shift the place of the second.
         // The order becomes part 0, filler 0, part 1, filler 1, part 2.
         p.insert(p.begin() + 2, AdaptationOnly(1));
         p.insert(p.begin() + 1, AdaptationOnly(0));
       });
     },
     100},
    {"a pointer field beyond the payload is clamped",
     [](TsWriter& ts) {
       auto first = ts.Sections(0, {PatSection(1, 1, 100)});
       // The pointer field claims 255 bytes before the next section, more than a packet can hold.
       // It arrives while the long section is only begun, so that one can never be completed.
       TsPacket wild = BuildTsPacket({.pid = 0, .unitStart = true, .continuity = 1, .payload = {0xFF}});
       std::vector<TsPacket> p{first[0], wild};
       // The short PAT starts afresh at another count. The expected 2 services are its own, with
       // nothing left over from the broken section.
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
    feed.Play(c.packets(writer), false);
    // Each case gets a new scanner and writer but shares the device and feed, so a scan must leave
    // nothing behind on the tuner that disturbs the next one.
    TScanner scanner(&device);
    EXPECT_EQ(scanner.ScanPAT(), c.services > 0);
    EXPECT_EQ(scanner.ServiceCount(), c.services);
    if (c.services > 0) {
      // The PATs that should be read all begin with program 1, while the flagged packet carries
      // program 7, so the first id also shows which PAT was used.
      EXPECT_EQ(scanner.Services()[0].ServiceId, 1);
    }
  }
}

TEST_F(ScannerTest, NoPatWithinTheTimeOutFailsThePhase) {
  // No packets are played, so only the time-out can end the phase.
  TScanner scanner(&device);
  const uint64_t start = clock.TickCount64();
  EXPECT_FALSE(scanner.ScanPAT());
  // A lower bound only, as the wait loop may notice the time-out a little late.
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
  // One of the 15 filters stays with the PAT, leaving 14 for PMTs, so 40 services go out as 14, 14
  // and 12.
  device.MaxPids = 15;
  std::vector<Service> services;
  std::vector<SdtEntry> sdt;
  for (uint16_t i = 0; i < 40; ++i) {
    services.push_back(Tv(uint16_t(100 + i), uint16_t(0x100 + i)));
    sdt.push_back({.serviceId = uint16_t(100 + i),
                   .descriptors = ServiceDescriptor(0x01, "Prov", "Channel " + std::to_string(i))});
  }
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
    // The second entry is the first PMT PID of the batch: 0x100 in the first, 0x10E in the second.
    // A PMT skipped or asked for twice between batches would shift it.
    EXPECT_EQ(device.applied[b][1], uint16_t(0x100 + 14 * (b - 1)));
  }
  // 12 PMTs plus the PAT in front and the SDT at the end make 14, one below the limit.
  ASSERT_EQ(device.applied[3].size(), 14u);
  EXPECT_EQ(device.applied[3].back(), 0x11);
  EXPECT_EQ(device.applied[3][1], 0x100 + 28);
  for (const dvb::TPMTInfo& s : scanner.Services()) {
    SCOPED_TRACE(s.ServiceId);
    // Compared as a whole, so a missing flag fails and so does an extra one.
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
  // The capacity is raised to two, the least that holds the PAT and one PMT.
  EXPECT_EQ(scanner.FilterCapacity(), 2u);
  ASSERT_TRUE(scanner.ScanPAT());
  // The phase succeeds although no PMT was read: success means that it ran to its end, and
  // ScanState tells what arrived for each service.
  EXPECT_TRUE(scanner.ScanPMT());
  EXPECT_EQ(scanner.Services()[0].ScanState & ScanPmtParsed, 0) << "the tuner refuses the PMT's PID";
}

TEST_F(ScannerTest, APatOfAnotherTransportStreamDuringThePmtsFailsThePhase) {
  const std::vector<Service> services{Tv(1, 0x100), Tv(2, 0x101)};
  // Only the PAT is played, which is enough for the first phase and gives the PMT phase nothing to
  // finish on.
  feed.Play(ts.Sections(0, {pmt_test::Pat(1, 0, {{1, 0x100}, {2, 0x101}})}), true);
  TScanner scanner(&device);
  ASSERT_TRUE(scanner.ScanPAT());

  // The tuner still delivers the previous transponder.
  feed.Play(Carousel(ts, 2, services), true);
  EXPECT_FALSE(scanner.ScanPMT());
  EXPECT_TRUE(scanner.TSIDChanged());
  // The failure carries over: the SDT phase is refused as well.
  EXPECT_FALSE(scanner.ScanSDT());
}

TEST_F(ScannerTest, APatOfMoreThan128ProgramsKeepsTheFirst128InOrder) {
  // 200 programs still fit one section, so the cut at 128 happens inside a section that is
  // otherwise complete.
  feed.Play(ts.Sections(0, {PatSection(1, 1, 200)}), true);
  TScanner scanner(&device);
  ASSERT_TRUE(scanner.ScanPAT());
  ASSERT_EQ(scanner.ServiceCount(), MaxScanServices);
  EXPECT_EQ(scanner.Services().back().ServiceId, 128);
}

// ---- What the tables say --------------------------------------------------------

struct TableCase {
  const char* name;
  core::TTunerType tuner;
  std::vector<Service> services;
  Bytes sdt;  // or VCT on ATSC
  // Runs after all three phases. The span looks into the scanner's own records and is valid only
  // while that scanner exists.
  std::function<void(std::span<const dvb::TPMTInfo>)> check;
};

// Has to stand above the table, which copies it: objects in one source file are initialised in the
// order of their definitions.
const Bytes kAc3Registration = Desc(0x05, Text("AC-3"));

const TableCase kTables[] = {
    {"MPEG-2 video before H.264 keeps the MPEG-2 PID",
     core::ttSatellite,
     {{.id = 1, .pmtPid = 0x100, .streams = {{.type = 0x02, .pid = 0x201}, {.type = 0x1B, .pid = 0x202}}},
      {.id = 2, .pmtPid = 0x101, .streams = {{.type = 0x1B, .pid = 0x301}, {.type = 0x02, .pid = 0x302}}}},
     {},
     [](auto s) {
       EXPECT_EQ(s[0].VideoPid, 0x201);
       EXPECT_EQ(s[0].VideoType, 0);
       // The second service lists H.264 first, and that one wins. Together the two show that the
       // order in the PMT decides, not the codec.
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
       // The second 0x81 stream has no registration descriptor and must not be counted as audio.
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
       EXPECT_EQ(s[0].NetworkId, 0x77);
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
       // One PID carries both PMTs, so reading the first must not end the wait for the second.
       EXPECT_EQ(s[0].ScanState & ScanPmtParsed, ScanPmtParsed);
       EXPECT_EQ(s[1].ScanState & ScanPmtParsed, ScanPmtParsed);
       // The audio stream has no language of its own. It takes that of the first teletext stream,
       // not the "ita" of the second.
       EXPECT_EQ(s[1].AudioLanguages[0], "fra");
       EXPECT_EQ(s[1].TeletextPid, 0x302) << "the first teletext stream";
       // The CA descriptor sits in the program loop of the second service, and its flag must not
       // spill over to the first, although they share a PID.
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
       // Service 1 comes from the PAT; 9 and 10 are known only from the SDT and are appended in
       // its order.
       ASSERT_EQ(s.size(), 3u);
       EXPECT_EQ(s[0].ServiceName, "One");
       EXPECT_EQ(s[0].ProviderName, "Prov");
       EXPECT_EQ(s[1].ServiceId, 9);
       EXPECT_EQ(s[1].ServiceName, "Nine");
       // No PMT exists for this service, so the flags come from the SDT alone: CA from its free CA
       // bit, audio from service type 0x02, digital radio.
       EXPECT_EQ(s[1].Flags, dvb::PmtFlagScan | dvb::PmtFlagCA | dvb::PmtFlagAudio);
       EXPECT_EQ(s[1].NetworkId, 0x85);
       // The descriptor announces 0x40 bytes but only one follows. It is passed over, and the
       // service is still listed, without a name.
       EXPECT_EQ(s[2].ServiceId, 10);
       EXPECT_EQ(s[2].ServiceName, "");
       EXPECT_EQ(s[2].Flags, dvb::PmtFlagScan);
     }},
};

// The tuner type changes from case to case, so the device is built inside the loop and the clock
// set up by hand instead of through the fixture.
TEST(ScannerTables, FillTheServiceRecords) {
  rtl::VirtualClock clock{46000.0, true};
  rtl::ScopedClock use{clock};
  for (const TableCase& c : kTables) {
    SCOPED_TRACE(c.name);
    TRecordingDevice device(c.tuner);
    TScanFeed feed(device);
    TsWriter ts;
    // The service names travel on PID 0x1FFB on ATSC, as a VCT, and on 0x11 elsewhere, as an SDT.
    feed.Play(Carousel(ts, 0x0BAD, c.services, c.sdt, c.tuner == core::ttATSC ? 0x1FFB : 0x11), true);
    TScanner scanner(&device);
    ASSERT_TRUE(scanner.ScanPAT());
    EXPECT_TRUE(scanner.ScanPMT());
    EXPECT_TRUE(scanner.ScanSDT()) << "a wait that times out still ends the phase";
    c.check(scanner.Services());
  }
}

}  // namespace
}  // namespace hardware::test
