/*
 * Exercises the PMT parser from raw transport packets up to its three results: the published
 * service info, the CA PMT and the updated channel records. The base fixture ties a parser to a
 * hidden window, so a test feeds PAT and PMT packets and then compares both the parser's state and
 * the notifications it posted. A PAT has to come before the PMT, and a version already read is
 * refused until the service is set again, the version is forgotten or the PMT PID changes. The
 * derived fixtures wrap this feeding in one call and go on to CA PMT building and channel
 * updating.
 */
#include "dvbdata/pmt/UPMTParser.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "core/UDvbMessages.h"
#include "core/uChannelDef.h"
#include "testing/PmtSections.h"
#include "platform/win/HiddenWindow.h"
#include "testing/TsBuilder.h"

namespace dvb {
namespace {

using namespace pmt_test;
using testing_support::TsPacket;
using testing_support::TsPacketSpec;
using testing_support::TsWriter;

// The two bytes differ, so a swapped byte order would show in the expected CA PMTs, which spell
// the service id out as 0x12, 0x34.
constexpr uint16_t Sid = 0x1234;
constexpr uint16_t PmtPid = 0x100;

// Owns one parser, one packet writer and one window per test. The parser and the window callback
// both refer to this object, so notifications land in posted_ only after the message queue has
// been run.
class PmtParserTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The window has to exist before the parser is given its handle. The callback captures this
    // and keeps only the parser's own message, so other window messages don't disturb the
    // comparisons.
    window_ = win::AllocateHWnd([this](win::TMessage& m) {
      if (m.Msg == core::WM_DVBNOTIFY) posted_.push_back({m.WParam, m.LParam});
    });
    parser_.SetOwnerWindow(window_);
    core::TTuningRec rec;
    rec.SID = Sid;
    rec.StreamID = 7;
    rec.PMTPID = PmtPid;
    // The record already names the PMT PID, so a PAT with the same PID causes no PID change and
    // posts nothing. Tests of the PID search replace this record with one that has only the
    // service id.
    parser_.SetService(rec);
  }
  // Destroys the window while posted_ still exists, since the callback writes into it.
  void TearDown() override { win::DeallocateHWnd(window_); }

  // Feeds the packets; the number of them that completed an accepted PMT.
  int Feed(const std::vector<TsPacket>& packets) {
    int accepted = 0;
    // Counts packets, not sections: a packet that completes two accepted PMTs adds 1. Tests that
    // need the number of sections count the DVBN_PMT_READY notifications instead.
    for (const TsPacket& p : packets) accepted += parser_.ProcessPacket(p.data()) ? 1 : 0;
    return accepted;
  }
  int FeedSections(uint16_t pid, const std::vector<Bytes>& sections) { return Feed(ts_.Sections(pid, sections)); }
  // PAT naming PmtPid for the service, then the PMT.
  int FeedService(const Bytes& pmt) {
    // The PAT goes first because PMT sections are refused until one has been read. Its version is
    // 0 at each call, which is enough to open the way for the PMT after SetService.
    FeedSections(0, {Pat(7, 0, {{Sid, PmtPid}})});
    return FeedSections(PmtPid, {pmt});
  }
  std::vector<std::pair<win::WPARAM, win::LPARAM>> TakePosted() {
    // Notifications are posted, not sent, so they wait in the queue until it is run here. Emptying
    // posted_ in the same step means that each call returns just what came since the last one.
    win::ProcessMessages();
    return std::exchange(posted_, {});
  }
  // The parser passes its own address as the message parameter. It is a member of the fixture, so
  // the address stays the same for the whole test.
  win::LPARAM Self() const { return win::LPARAM(&parser_); }

  TPMTParser parser_;
  // Holds the continuity counters between calls, so packets of successive Feed calls on one PID
  // follow on from each other without a gap.
  TsWriter ts_;
  win::HWND window_;
  std::vector<std::pair<win::WPARAM, win::LPARAM>> posted_;
};

// A service with one stream of every kind the parser knows.
Bytes FullPmt(uint8_t version = 1) {
  // The PIDs rise with the position in the loop, so a wrong slot shows at once in a failed
  // comparison. Three streams become audio tracks (0x102 to 0x104), with different types and
  // languages, which sets both "differ" flags. The version is a parameter because the same content
  // is refused when it is sent again unchanged.
  return Pmt(Sid, version, 0x101, Ca(0x0100, 0x1FF0),
             {
                 {0x1B, 0x101, {}},
                 {0x03, 0x102, Join({Lang("deu"), Desc(0x6B, {0x40})})},
                 {0x0F, 0x103, Lang("eng")},
                 {0x06, 0x104, Join({Desc(0x6A, {0x00}), Lang("fra")})},
                 {0x06, 0x105, Desc(0x56, {'d', 'e', 'u', 0x09, 0x00})},
                 {0x06, 0x106, Desc(0x59, {'d', 'e', 'u', 0x10, 0, 1, 0, 2})},
                 {0x0B, 0x107, Desc(0x13, {0x01})},
                 {0x05, 0x108, Desc(0x6F, {0x00, 0x10, 0x01})},
                 {0x05, 0x109, Desc(0x90, {0x00})},
                 {0x24, 0x10A, {}},  // HEVC: not looked at
             });
}

TEST_F(PmtParserTest, FollowsTheServiceFromPatToPmt) {
  // Without a PMT PID in the record the parser has to find it in the PAT. The wanted service
  // stands between two others, so taking the first or last entry would fail.
  parser_.SetService([] { core::TTuningRec r; r.SID = Sid; return r; }());
  FeedSections(0, {Pat(0x77, 3, {{0x10, 0x1FFF}, {Sid, PmtPid}, {0x20, 0x300}})});
  EXPECT_EQ(TakePosted(), (decltype(posted_){{core::DVBN_PMT_PID, Self()}}));
  EXPECT_EQ(parser_.Info().PmtPid, PmtPid);
  EXPECT_EQ(parser_.Info().TransportStreamId, 0x77);
  EXPECT_EQ(parser_.PatVersion(), -1);  // read again after the PID change
  // The same PAT is needed a second time: taking over the PID reset the PAT version to -1. Now the
  // PID matches, so the version is kept and no notification follows.
  FeedSections(0, {Pat(0x77, 3, {{Sid, PmtPid}})});
  EXPECT_EQ(parser_.PatVersion(), 3);
  EXPECT_TRUE(TakePosted().empty());

  EXPECT_EQ(FeedSections(PmtPid, {FullPmt()}), 1);
  // The order is part of the check: the portal PID, from the stream with descriptor 0x90, is
  // announced before the message that the PMT is ready.
  EXPECT_EQ(TakePosted(), (decltype(posted_){{core::DVBN_PORTAL_PID, 0x109}, {core::DVBN_PMT_READY, Self()}}));
  const TPMTInfo& i = parser_.Info();
  EXPECT_TRUE(parser_.Parsed());
  EXPECT_EQ(i.VideoPid, 0x101);
  EXPECT_EQ(i.VideoType, 0x10);
  EXPECT_EQ(i.PcrPid, 0x101);
  ASSERT_EQ(i.AudioCount, 3);
  EXPECT_EQ(i.AudioPids[0], 0x102);
  EXPECT_EQ(i.AudioPids[1], 0x103);
  EXPECT_EQ(i.AudioPids[2], 0x104);
  EXPECT_EQ(i.AudioTypes[0], AudioMpeg);
  EXPECT_EQ(i.AudioTypes[1], AudioAAC);
  EXPECT_EQ(i.AudioTypes[2], AudioAC3);
  EXPECT_EQ(i.AudioLanguages[0], "deu");
  EXPECT_EQ(i.AudioLanguages[1], "eng");
  EXPECT_EQ(i.AudioLanguages[2], "fra");
  // Descriptor 0x6B stands at the first audio stream only, so only slot 0 may carry the RDS mark.
  EXPECT_EQ(i.AudioRds[0], 1);
  EXPECT_EQ(i.AudioRds[1], 0);
  EXPECT_EQ(i.TeletextPid, 0x105);
  ASSERT_EQ(i.SubtitleCount, 1);
  EXPECT_EQ(i.SubtitlePids[0], 0x106);
  EXPECT_EQ(i.SubtitleLanguages[0], "deu");
  EXPECT_EQ(i.CarouselPids[0], 0x107);
  EXPECT_EQ(i.AitPid, 0x108);
  // An exact comparison, so a stray flag fails as well. The scan flag in particular must not
  // appear, since no scan fields were set.
  EXPECT_EQ(i.Flags, PmtFlagCA | PmtFlagVideo | PmtFlagAudio | PmtFlagLanguagesDiffer | PmtFlagTypesDiffer);
  EXPECT_EQ(parser_.KeptPmt().size(), FullPmt().size());
  // The size worked out from the kept section's own length field must equal the number of bytes
  // kept, or later readers of the section would stop short or run on.
  EXPECT_EQ(DeclaredSectionSize(parser_.KeptPmt()), FullPmt().size());
  EXPECT_TRUE(HasAudioPid(i, 0x103));
  EXPECT_FALSE(HasAudioPid(i, 0x105));
}

TEST_F(PmtParserTest, PatNamingAnotherPmtPidStartsOver) {
  FeedService(FullPmt());
  TakePosted();
  FeedSections(0, {Pat(7, 1, {{Sid, PmtPid}})});  // same PID: nothing happens
  EXPECT_TRUE(TakePosted().empty());
  EXPECT_EQ(parser_.Info().AudioCount, 3);

  // A changed PID clears the streams, the kept section and the parsed state, but the service id
  // stays, because the parser is still following the same service.
  FeedSections(0, {Pat(7, 2, {{Sid, 0x200}})});
  EXPECT_EQ(TakePosted(), (decltype(posted_){{core::DVBN_PMT_PID, Self()}}));
  EXPECT_EQ(parser_.Info().PmtPid, 0x200);
  EXPECT_EQ(parser_.Info().ServiceId, Sid);
  EXPECT_EQ(parser_.Info().AudioCount, 0);
  EXPECT_FALSE(parser_.Parsed());
  std::vector<uint8_t> out(1024);
  EXPECT_EQ(BuildCaPmt(parser_, out, false), 0u);  // the old PMT is forgotten

  EXPECT_EQ(FeedSections(PmtPid, {FullPmt(9)}), 0);  // old PID no longer followed
  // The PAT that changed the PID only switched the parser over. It has to be read again before PMT
  // sections on 0x200 are accepted.
  FeedSections(0, {Pat(7, 2, {{Sid, 0x200}})});
  EXPECT_EQ(FeedSections(0x200, {FullPmt()}), 1);  // same version as before, new PID: accepted
}

TEST_F(PmtParserTest, AcceptsEachVersionOnceAndNothingBeforeAPat) {
  // The PMT PID is already known from SetUp, so this refusal comes from the absent PAT and not
  // from an unknown PID.
  EXPECT_EQ(FeedSections(PmtPid, {FullPmt()}), 0);
  EXPECT_TRUE(TakePosted().empty());
  FeedSections(0, {Pat(7, 0, {{Sid, PmtPid}})});
  EXPECT_EQ(FeedSections(PmtPid, {FullPmt(1)}), 1);
  EXPECT_EQ(FeedSections(PmtPid, {FullPmt(1)}), 0);
  // Version 2 is offered twice in vain, first marked as not yet current, then for another service.
  // Neither may be remembered as read, or the valid version 2 below would be refused.
  EXPECT_EQ(FeedSections(PmtPid, {Pmt(Sid, 2, 0x101, {}, {}, /*currentNext=*/false)}), 0);
  EXPECT_EQ(FeedSections(PmtPid, {Pmt(Sid + 1, 2, 0x101, {}, {})}), 0);
  EXPECT_EQ(FeedSections(PmtPid, {FullPmt(2)}), 1);
  int ready = 0;
  // FullPmt also posts a portal PID message for each accepted version, so only the ready messages
  // are counted.
  for (auto [code, param] : TakePosted()) ready += code == core::DVBN_PMT_READY;
  EXPECT_EQ(ready, 2);
}

TEST_F(PmtParserTest, TwoSectionsInOnePacketAndStuffing) {
  FeedSections(0, {Pat(7, 0, {{Sid, PmtPid}})});
  const Bytes a = Pmt(Sid, 1, 0x101, {}, {{0x02, 0x101, {}}});
  const Bytes b = Pmt(Sid, 2, 0x101, {}, {{0x02, 0x111, {}}});
  const auto packets = ts_.Sections(PmtPid, {a, b});
  // Each section has 12 bytes of header, 5 for its stream and 4 of CRC, 21 in all. With the
  // pointer field that makes 43 bytes of the 184 in a packet's payload.
  ASSERT_EQ(packets.size(), 1u);
  // One packet, so the count is 1 although both sections are accepted. The second one decides the
  // state left behind, and both post a ready message.
  EXPECT_EQ(Feed(packets), 1);
  EXPECT_EQ(parser_.PmtVersion(), 2);
  EXPECT_EQ(parser_.Info().VideoPid, 0x111);
  EXPECT_FALSE(parser_.PmtAssembly().InProgress());  // 0xFF behind the second section
  int ready = 0;
  for (auto [code, param] : TakePosted()) ready += code == core::DVBN_PMT_READY;
  EXPECT_EQ(ready, 2);
}

TEST_F(PmtParserTest, DropsBadPacketsAndBrokenSections) {
  FeedSections(0, {Pat(7, 0, {{Sid, PmtPid}})});
  // A PMT over three packets.
  std::vector<Stream> streams;
  // The section is 12 + 80 * 5 + 4 = 416 bytes long. The first packet takes 183 after its pointer
  // field, the second 184 and the third the last 49.
  for (uint16_t k = 0; k < 80; ++k) streams.push_back({0x03, uint16_t(0x200 + k), {}});
  const Bytes pmt = Pmt(Sid, 1, 0x101, {}, streams);
  ts_.SetContinuity(PmtPid, 14);  // counters wrap: 14, 15, 0
  const auto three = ts_.Sections(PmtPid, {pmt});
  ASSERT_EQ(three.size(), 3u);

  struct Case {
    const char* name;
    void (*change)(TsPacket&);
    bool accepted;
  };
  // Each change hits the middle packet only. The intact case shows that the same three packets are
  // otherwise accepted, so a refusal in the other cases comes from the change.
  const Case cases[] = {
      {"intact", [](TsPacket&) {}, true},
      {"transport error", [](TsPacket& p) { p[1] |= 0x80; }, false},
      {"scrambled", [](TsPacket& p) { p[3] |= 0x80; }, false},
      {"no payload", [](TsPacket& p) { p[3] = uint8_t((p[3] & 0xCF) | 0x20); }, false},
      {"counter gap", [](TsPacket& p) { p[3] = uint8_t((p[3] & 0xF0) | ((p[3] + 1) & 0x0F)); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases send the same version. Without forgetting it, the cases after the first would be
    // refused as already read and would prove nothing.
    parser_.ForgetPmtVersion();
    TsPacket middle = three[1];
    c.change(middle);
    EXPECT_EQ(Feed({three[0], middle, three[2]}), c.accepted ? 1 : 0);
  }
  // A repeated packet is skipped.
  parser_.ForgetPmtVersion();
  // The repeated packet has the same counter as the one before. It must be neither taken for a gap
  // nor appended twice, as both would spoil the section.
  EXPECT_EQ(Feed({three[0], three[1], three[1], three[2]}), 1);
  // An adaptation field reaching the packet end is dropped.
  TsPacket bad = three[0];
  bad[3] = uint8_t(bad[3] | 0x30);
  // The field's length byte is at offset 4, so 5 + 183 = 188: the adaptation field ends exactly at
  // the packet end and leaves no payload.
  bad[4] = 183;
  EXPECT_FALSE(parser_.ProcessPacket(bad.data()));
  // Other PIDs are not looked at.
  TsPacket other = three[0];
  // Changes the low byte of the PID, turning 0x100 into 0x199.
  other[2] = 0x99;
  EXPECT_FALSE(parser_.ProcessPacket(other.data()));
}

// A pointer field beyond the packet finishes the pending section only with the
// bytes the packet holds: the bytes lying behind it in memory are never read.
TEST_F(PmtParserTest, PointerFieldNeverReadsPastThePacket) {
  FeedSections(0, {Pat(7, 0, {{Sid, PmtPid}})});
  std::vector<Stream> streams;
  // 12 bytes of header, 4 of program descriptor, 76 * 5 of streams and 4 of CRC give the 400 bytes
  // the split below is worked out for.
  for (uint16_t k = 0; k < 76; ++k) streams.push_back({0x03, uint16_t(0x200 + k), {}});
  const Bytes pmt = Pmt(Sid, 1, 0x101, Desc(0x52, {0, 0}), streams);  // 400 bytes
  ASSERT_EQ(pmt.size(), 400u);
  TsPacket first = testing_support::BuildTsPacket(
      {.pid = PmtPid, .unitStart = true, .continuity = 0, .payload = Join({{0}, Bytes(pmt.begin(), pmt.begin() + 183)})});
  // Second packet: unit start, pointer 255; what follows it in memory is the section's rest.
  std::vector<uint8_t> memory(2 * 188, 0xFF);
  TsPacket second = testing_support::BuildTsPacket(
      {.pid = PmtPid, .unitStart = true, .continuity = 1, .payload = Join({{255}, Bytes(pmt.begin() + 183, pmt.end())})});
  std::memcpy(memory.data(), second.data(), 188);
  // The first packet holds section bytes 0 to 182 and the second 183 to 365, so the last 34 bytes
  // go right behind it. A parser that trusted the pointer value of 255 would read on into them and
  // complete a valid PMT.
  std::memcpy(memory.data() + 188, pmt.data() + 183 + 183, pmt.size() - 366);
  EXPECT_FALSE(parser_.ProcessPacket(first.data()));
  EXPECT_FALSE(parser_.ProcessPacket(memory.data()));
  EXPECT_FALSE(parser_.Parsed());
  // The unit start ends the pending section even though it is incomplete, so no later packet can
  // be joined to it.
  EXPECT_FALSE(parser_.PmtAssembly().InProgress());
}

TEST_F(PmtParserTest, AudioTracksByStreamTypeAndTunerType) {
  // The language and type are compared for the first track only. Rows with 0 tracks leave them
  // empty, as the loop skips those checks.
  struct Case {
    const char* name;
    core::TTunerType tuner;
    Stream stream;
    int tracks;
    uint8_t type;
    const char* language;
  };
  const Bytes ac3Reg = Desc(0x05, {'A', 'C', '-', '3'});
  // The registration is also accepted with its four characters in reverse order.
  const Bytes ac3RegSwapped = Desc(0x05, {'3', '-', 'C', 'A'});
  // Stream type 0x81 counts as AC-3 on ATSC or with a registration descriptor, and when both hold
  // it still gives one track. Type 0x06 depends on its descriptors alone: one track for each of
  // 0x6A and 0x7A, so a single PID can fill two slots.
  const Case cases[] = {
      {"0x81 on ATSC", core::ttATSC, {0x81, 0x300, Lang("eng")}, 1, AudioAC3, "eng"},
      {"0x81 without registration", core::ttSatellite, {0x81, 0x300, Lang("eng")}, 0, 0, ""},
      {"0x81 with AC-3 registration", core::ttCable, {0x81, 0x300, Join({ac3Reg, Lang("eng")})}, 1, AudioAC3, "eng"},
      {"0x81 with swapped registration", core::ttCable, {0x81, 0x300, ac3RegSwapped}, 1, AudioAC3, ""},
      {"0x81 registration on ATSC adds one", core::ttATSC, {0x81, 0x300, ac3Reg}, 1, AudioAC3, ""},
      {"0x06 AC-3 with language", core::ttSatellite, {0x06, 0x300, Join({Desc(0x6A, {0}), Lang("ita")})}, 1, AudioAC3, "ita"},
      {"0x06 AC-3 and E-AC-3", core::ttSatellite, {0x06, 0x300, Join({Desc(0x6A, {0}), Desc(0x7A, {0})})}, 2, AudioAC3, ""},
      {"0x06 without audio descriptor", core::ttSatellite, {0x06, 0x300, Lang("ita")}, 0, 0, ""},
      {"0x04 MPEG-2 audio", core::ttTerrestrial, {0x04, 0x300, Lang("e\x01n")}, 1, AudioMpeg, "en"},
      {"0x11 LATM", core::ttTerrestrial, {0x11, 0x300, {}}, 1, AudioAAC, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::TTuningRec rec;
    rec.SID = Sid;
    rec.PMTPID = PmtPid;
    rec.TunerType = c.tuner;
    // Setting the service also forgets the versions read so far, which is why version 1 is
    // accepted again in each case.
    parser_.SetService(rec);
    EXPECT_EQ(FeedService(Pmt(Sid, 1, 0x101, {}, {c.stream})), 1);
    ASSERT_EQ(parser_.Info().AudioCount, c.tracks);
    if (c.tracks == 0) continue;
    EXPECT_EQ(parser_.Info().AudioPids[0], 0x300);
    EXPECT_EQ(parser_.Info().AudioTypes[0], c.type);
    EXPECT_EQ(parser_.Info().AudioLanguages[0], c.language);
    // Also covers the row with two tracks: the AC-3 and E-AC-3 tracks of one stream do not set the
    // flag for differing types.
    EXPECT_EQ(parser_.Info().Flags, PmtFlagAudio);
  }
}

TEST_F(PmtParserTest, CountsStayWithinTheirArrays) {
  std::vector<Stream> streams;
  // 26 audio and 26 subtitle streams are two more than the last checked slot can take, and 22
  // carousel streams are two more than that list holds.
  for (uint16_t k = 0; k < 26; ++k) streams.push_back({0x03, uint16_t(0x200 + k), {}});
  for (uint16_t k = 0; k < 26; ++k) streams.push_back({0x06, uint16_t(0x300 + k), Desc(0x59, {'e', 'n', 'g', 0x10, 0, 1, 0, 1})});
  for (uint16_t k = 0; k < 22; ++k) streams.push_back({0x0B, uint16_t(0x400 + k), Desc(0x13, {0})});
  EXPECT_EQ(FeedService(Pmt(Sid, 1, 0x101, {}, streams)), 1);
  EXPECT_EQ(parser_.Info().AudioCount, MaxAudioTracks);
  // Slot 23 holds the 24th stream, 0x200 + 23 = 0x217, so surplus audio streams are dropped and do
  // not overwrite the last slot.
  EXPECT_EQ(parser_.Info().AudioPids[23], 0x217);
  EXPECT_EQ(parser_.Info().SubtitleCount, MaxSubtitles);
  EXPECT_EQ(parser_.Info().SubtitlePids[23], 0x317);
  EXPECT_EQ(parser_.Info().CarouselPids[18], 0x412);
  // The streams numbered 19, 20 and 21 from zero all go to slot 19, so 0x400 + 21 = 0x415 remains.
  EXPECT_EQ(parser_.Info().CarouselPids[19], 0x415);  // later ones overwrite the last slot
}

TEST_F(PmtParserTest, ATeletextStreamLendsItsLanguageToTheTrackBefore) {
  FeedService(Pmt(Sid, 1, 0x101, {},
                  {{0x03, 0x200, Lang("deu")},
                   {0x03, 0x201, {}},
                   {0x06, 0x202, Desc(0x56, {'e', 'n', 'g', 0x09, 0})}}));
  // The second audio stream has no language of its own, so it takes "eng" from the teletext
  // descriptor that follows it. The first track keeps "deu", and the borrowed language is enough
  // to set the flag for differing languages.
  EXPECT_EQ(parser_.Info().AudioLanguages[1], "eng");
  EXPECT_EQ(parser_.Info().TeletextPid, 0x202);
  EXPECT_EQ(parser_.Info().Flags & PmtFlagLanguagesDiffer, PmtFlagLanguagesDiffer);
  EXPECT_EQ(parser_.Info().Flags & PmtFlagTypesDiffer, 0);
}

// A new PMT version is read on its own: nothing of the previous version stays.
TEST_F(PmtParserTest, NewVersionDoesNotInheritOldSlotsOrFlags) {
  EXPECT_EQ(FeedService(FullPmt(1)), 1);
  ASSERT_EQ(parser_.Info().AudioLanguages[0], "deu");
  // Version 2: one AC-3 track without language, nothing else.
  EXPECT_EQ(FeedSections(PmtPid, {Pmt(Sid, 2, 0x101, {}, {{0x06, 0x104, Desc(0x6A, {0})}})}), 1);
  TPMTInfo i = parser_.Info();
  ASSERT_EQ(i.AudioCount, 1);
  EXPECT_EQ(i.AudioLanguages[0], "");
  // Slots beyond the new AudioCount are checked too, as leftovers there would come to light once a
  // later version has more tracks.
  EXPECT_EQ(i.AudioLanguages[1], "");
  EXPECT_EQ(i.AudioRds[0], 0);
  EXPECT_EQ(i.AudioTypes[1], 0);
  EXPECT_EQ(i.SubtitleCount, 0);
  EXPECT_EQ(i.SubtitleLanguages[0], "");
  EXPECT_EQ(i.CarouselPids[0], 0);
  EXPECT_EQ(i.AitPid, 0);
  EXPECT_EQ(i.Flags, PmtFlagAudio);  // no CA, languages or types differing, no video

  // A single MPEG track after an AC-3 one: nothing to differ from.
  EXPECT_EQ(FeedSections(PmtPid, {Pmt(Sid, 3, 0x101, {}, {{0x03, 0x102, Lang("eng")}})}), 1);
  i = parser_.Info();  // a copy of what was published, not a live view
  EXPECT_EQ(i.Flags, PmtFlagAudio);
  EXPECT_EQ(i.AudioLanguages[0], "eng");

  // The channel scan's flag survives.
  TPmtScanFields scan;
  scan.Flag = true;
  // The scan flag comes from these fields and not from the PMT, so it is added again when the next
  // version is read.
  parser_.SetScanFields(scan);
  EXPECT_EQ(FeedSections(PmtPid, {Pmt(Sid, 4, 0x101, {}, {{0x02, 0x101, {}}})}), 1);
  i = parser_.Info();
  EXPECT_EQ(i.Flags, PmtFlagScan | PmtFlagVideo);
}

TEST_F(PmtParserTest, MalformedSectionsAreReadOnlyWithinThemselves) {
  FeedSections(0, {Pat(7, 0, {{Sid, PmtPid}})});
  // program_info_length and ES_info_length beyond the section; descriptor lengths beyond their loops.
  Bytes pmt = Pmt(Sid, 1, 0x101, {}, {{0x03, 0x200, Join({Lang("deu"), Bytes{0x0A, 200, 'e', 'n', 'g'}})}});
  // With no program descriptors the stream entry starts at byte 12: type, two bytes of PID, then
  // its length at 15 and 16. The loop is cut at the section end, and the second descriptor,
  // claiming 200 bytes, is ignored, so "deu" from the first one stands.
  pmt[15] = 0xFF;  // ES_info_length 0xFFF
  pmt[16] = 0xFF;
  testing_support::UpdateSectionCrc(pmt);
  EXPECT_EQ(FeedSections(PmtPid, {pmt}), 1);
  EXPECT_EQ(parser_.Info().AudioCount, 1);
  EXPECT_EQ(parser_.Info().AudioLanguages[0], "deu");

  Bytes tiny = Pmt(Sid, 2, 0x101, {}, {});
  tiny[10] = 0xFF;  // program_info_length 0xFFF
  tiny[11] = 0xFF;
  // A program loop that claims more than the section leaves no room for streams. The section still
  // counts as read, with no tracks.
  EXPECT_EQ(FeedSections(PmtPid, {tiny}), 1);
  EXPECT_EQ(parser_.Info().AudioCount, 0);

  // 3 + 5 = 8 bytes end the section before the PCR PID and program_info_length, which lie at bytes
  // 8 to 11 of a PMT.
  const Bytes shortSection{0x02, 0xB0, 0x05, 0x12, 0x34, 0xC5, 0, 0};  // section_length 5
  EXPECT_EQ(FeedSections(PmtPid, {shortSection}), 0);
}

TEST(PmtHelpers, CleanLanguageText) {
  const std::pair<const char*, const char*> cases[] = {
      {"deu", "deu"}, {"  en ", "en"}, {"\x01\x02\x03", ""}, {"d\x85u", "du"}, {"d\xC4u", "d\xC4u"}, {"e\x1fng", "eng"},
  };
  // Control characters are removed wherever they stand, including 0x85 from the upper range, while
  // letters such as 0xC4 stay. Blanks at both ends are trimmed, and text made of control
  // characters alone becomes empty.
  for (auto [in, out] : cases) EXPECT_EQ(CleanLanguageText(in), out) << in;
}

TEST(PmtHelpers, SectionSize) {
  std::array<uint8_t, 3> b{};
  // Two bytes do not yet contain the whole length field, so the size is reported as 0, meaning
  // unknown.
  EXPECT_EQ(DeclaredSectionSize(std::span(b).first(2)), 0u);
  b[1] = 0xB0;
  b[2] = 0x20;
  // Only the low four bits of the second byte belong to the length: 0xB0, 0x20 gives 0x020, plus
  // the 3 bytes up to and including the length field.
  EXPECT_EQ(DeclaredSectionSize(b), 0x23u);
  b[1] = 0xBF;
  b[2] = 0xFF;
  EXPECT_EQ(DeclaredSectionSize(b), 0xFFFu + 3);  // the assembler's rules cap it, not the header
}

// ---- CA PMT ----------------------------------------------------------------

class CaPmtTest : public PmtParserTest {
protected:
  std::vector<uint8_t> Build(const Bytes& pmt, bool ignoreEsCa, size_t capacity = 4096) {
    // Setting the service again lets a test build from the same PMT twice, as both CA PMT layout
    // tests do with the two values of ignoreEsCa.
    parser_.SetService([] { core::TTuningRec r; r.SID = Sid; r.PMTPID = PmtPid; return r; }());
    EXPECT_EQ(FeedService(pmt), 1);
    std::vector<uint8_t> out(capacity);
    // The buffer shrinks to the length that was written. A failed build returns 0 and so gives an
    // empty vector.
    out.resize(BuildCaPmt(parser_, out, ignoreEsCa));
    return out;
  }
};

TEST_F(CaPmtTest, WithoutProgramCaDescriptor) {
  const Bytes pmt = Pmt(Sid, 5, 0x101, Lang("deu"),
                        {{0x02, 0x101, {}}, {0x03, 0x102, Join({Lang("deu"), Ca(0x0500, 0x300)})}, {0x05, 0x103, {}}});
  // The output starts with 3, the service id and the PMT's version byte. A length is followed by
  // the byte 0x01 only if CA descriptors follow, and counts it: 1 + 6 = 7. Language descriptors
  // are left out, and so is the 0x05 stream, which is neither video nor audio.
  const Bytes expect = Join({{3, 0x12, 0x34, pmt[5], 0xF0, 0x00},
                             {0x02, 0xE1, 0x01, 0xF0, 0x00},
                             {0x03, 0xE1, 0x02, 0xF0, 0x07, 0x01}, Ca(0x0500, 0x300)});
  EXPECT_EQ(Build(pmt, false), expect);
  EXPECT_EQ(Build(pmt, true), expect);  // stream descriptors are kept when the program has none
}

TEST_F(CaPmtTest, WithProgramCaDescriptor) {
  const Bytes programCa = Join({Ca(0x0100, 0x200, {1, 2}), Ca(0x0500, 0x201)});
  const Bytes pmt = Pmt(Sid, 6, 0x101, Join({Lang("deu"), programCa}),
                        {{0x1B, 0x101, Ca(0x0100, 0x210)}, {0x0B, 0x104, {}}, {0x81, 0x102, {}}});
  // The two program descriptors are 8 and 6 bytes long, so the length field holds 14 + 1 = 15. The
  // private bytes 1 and 2 of the first one are copied along.
  const Bytes head = Join({{3, 0x12, 0x34, pmt[5], 0xF0, uint8_t(programCa.size() + 1), 0x01}, programCa});
  EXPECT_EQ(Build(pmt, false),
            Join({head, {0x1B, 0xE1, 0x01, 0xF0, 0x07, 0x01}, Ca(0x0100, 0x210), {0x81, 0xE1, 0x02, 0xF0, 0x00}}));
  // Ignoring the stream descriptors removes them but not the stream: it stays in the list with
  // length 0.
  EXPECT_EQ(Build(pmt, true), Join({head, {0x1B, 0xE1, 0x01, 0xF0, 0x00}, {0x81, 0xE1, 0x02, 0xF0, 0x00}}));
}

// The CA PMT can be longer than its PMT: the output capacity is honoured exactly.
TEST_F(CaPmtTest, FailsBeyondTheOutputCapacity) {
  std::vector<Stream> streams;
  for (uint16_t k = 0; k < 40; ++k) streams.push_back({0x03, uint16_t(0x200 + k), Ca(0x0100, 0x300)});
  const Bytes pmt = Pmt(Sid, 1, 0x101, Ca(0x0100, 0x301), streams);
  const size_t full = Build(pmt, false).size();
  // 4 bytes of head, 2 of length, the 0x01 byte, a 6-byte descriptor and 40 streams of 12 bytes
  // make 493. The PMT has 12 + 6 + 40 * 11 + 4 = 462, so a buffer of the PMT's size is too small.
  EXPECT_EQ(full, 4 + 2 + 1 + 6 + 40 * (5 + 1 + 6));
  EXPECT_GT(full, pmt.size());
  // The 8 extra bytes are a guard zone behind the span handed out. They must still read 0xAA after
  // the calls, including those that fail.
  std::vector<uint8_t> out(full + 8, 0xAA);
  EXPECT_EQ(BuildCaPmt(parser_, std::span(out).first(full), false), full);
  EXPECT_EQ(BuildCaPmt(parser_, std::span(out.data(), pmt.size()), false), 0u);
  EXPECT_EQ(BuildCaPmt(parser_, std::span(out).first(full - 1), false), 0u);
  for (size_t k = full; k < out.size(); ++k) EXPECT_EQ(out[k], 0xAA) << k;
  EXPECT_EQ(BuildCaPmt(parser_, {}, false), 0u);
}

TEST_F(CaPmtTest, LengthsAreBoundedByTheKeptSection) {
  const Bytes pmt = Pmt(Sid, 1, 0x101, Ca(0x0100, 0x300), {{0x03, 0x200, Ca(0x0100, 0x301)}});
  // Run for its effect on the parser: it leaves the kept section that is copied and altered below.
  Build(pmt, false);
  // The kept section with CA descriptors lying behind it that must never be copied.
  struct {
    std::array<uint8_t, TPMTParser::MaxSectionSize> Data{};
    size_t Length = 0;
  } kept;
  kept.Length = parser_.KeptPmt().size();
  std::copy(parser_.KeptPmt().begin(), parser_.KeptPmt().end(), kept.Data.begin());
  const Bytes bait = Ca(0x0B00, 0x1234);
  // Fills the rest of the array with whole CA descriptors. A read beyond Length would find
  // well-formed data and copy it, so an overrun shows in the output and not just as chance
  // garbage.
  for (size_t at = kept.Length; at + bait.size() <= kept.Data.size(); at += bait.size())
    std::copy(bait.begin(), bait.end(), kept.Data.begin() + at);
  // Makes a new span at each call, because Length is changed further down.
  const auto section = [&] { return std::span<const uint8_t>(kept.Data).first(kept.Length); };
  std::vector<uint8_t> out(4096);

  kept.Data[10] = 0xFF;  // program_info_length 4095
  kept.Data[11] = 0xFF;
  size_t n = BuildCaPmt(section(), out, false);
  // The oversized program loop takes up the whole section, so its one real descriptor is copied
  // and no stream follows.
  EXPECT_EQ(Bytes(out.begin(), out.begin() + n), Join({{3, 0x12, 0x34, kept.Data[5], 0xF0, 0x07, 0x01}, Ca(0x0100, 0x300)}));

  kept.Data[10] = 0xF0;
  kept.Data[11] = 6;
  // The stream entry starts at 12 + 6 = 18 and its length field 3 bytes later. The program length
  // was put right first, so this case tests the stream loop alone.
  kept.Data[12 + 6 + 3] = 0xFF;  // ES_info_length 0xFFF
  kept.Data[12 + 6 + 4] = 0xFF;
  n = BuildCaPmt(section(), out, false);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + n),
            Join({{3, 0x12, 0x34, kept.Data[5], 0xF0, 0x07, 0x01}, Ca(0x0100, 0x300), {0x03, 0xE2, 0x00, 0xF0, 0x07, 0x01},
                  Ca(0x0100, 0x301)}));

  // 0x3FD is 1021, so the header now claims 1024 bytes while only 33 are kept. The smaller of the
  // two has to bound the reading, with the stream length still oversized as well.
  kept.Data[1] = 0xB3;  // section_length 1021, more than kept
  kept.Data[2] = 0xFD;
  n = BuildCaPmt(section(), out, false);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 7), (Bytes{3, 0x12, 0x34, kept.Data[5], 0xF0, 0x07, 0x01}));
  EXPECT_EQ(n, 7u + 6 + 6 + 6);

  // Ten bytes are fewer than the 12-byte PMT header, so nothing can be built.
  kept.Length = 10;
  EXPECT_EQ(BuildCaPmt(section(), out, false), 0u);
}

// ---- Channels ----------------------------------------------------------------

class ApplyToChannelTest : public PmtParserTest {
protected:
  std::unique_ptr<core::TBaseChannel> MakeChannel(const char* name, uint16_t apid, uint8_t ac3) {
    core::TChannelFileRec rec;
    // Service id, PMT PID and stream id are those of the fixture's service. ApplyToChannel leaves
    // a channel with another service id unchanged.
    rec.Tuning.SID = Sid;
    rec.Tuning.PMTPID = PmtPid;
    rec.Tuning.StreamID = 7;
    rec.Tuning.APID = apid;
    rec.Tuning.AC3 = ac3;
    rec.Tuning.Frequency = 11836;
    rec.Name = name;
    return core::TBaseChannel::CreateFromRecord(rec, nullptr);
  }
  void AddVariant(core::TBaseChannel& m, uint16_t apid, uint8_t ac3) {
    // Starts from the channel's own record, so the variant differs from it only in audio PID and
    // type. The channel becomes its parent and takes over ownership.
    core::TChannelFileRec rec = m.SaveToRecord();
    rec.Tuning.APID = apid;
    rec.Tuning.AC3 = ac3;
    m.AddSubchannel(core::TBaseChannel::CreateFromRecord(rec, &m));
  }
  void Parse(const std::vector<Stream>& streams, uint16_t pcr = 0x101) {
    // Static, so the number runs on across the tests of this fixture, and the mask keeps it within
    // the 5 bits of a PMT version. Acceptance rests on ForgetPmtVersion, so the wrap from 31 to 0
    // does no harm.
    static uint8_t version = 0;
    version = uint8_t((version + 1) & 0x1F);
    parser_.ForgetPmtVersion();
    EXPECT_EQ(FeedService(Pmt(Sid, version, pcr, {}, streams)), 1);
  }
};

TEST_F(ApplyToChannelTest, SingleTrackUpdatesTheChannel) {
  auto ch = MakeChannel("Eins", 0x102, AudioMpeg);
  // ApplyToChannel takes the pointer by reference, as it may have to point it to another element
  // of the group. It therefore needs a variable and not the result of get().
  core::TBaseChannel* viewed = ch.get();
  Parse({{0x1B, 0x101, {}}, {0x03, 0x110, Join({Lang("deu"), Desc(0x6B, {0x40})})}, {0x06, 0x120, Desc(0x56, {})}},
        0x1FFF);
  const uint16_t changes = parser_.ApplyToChannel(viewed);
  EXPECT_EQ(changes, PmtChangedVideoPid | PmtChangedVideoType | PmtChangedAudioPid | PmtChangedLanguage |
                         PmtChangedTeletextPid);
  EXPECT_EQ(viewed, ch.get());
  EXPECT_EQ(ch->Tuning.VPID, 0x101);
  EXPECT_EQ(ch->Tuning.APID, 0x110);
  EXPECT_EQ(ch->Tuning.AC3, 0x10);
  EXPECT_EQ(ch->Tuning.TelePID, 0x120);
  EXPECT_EQ(ch->Tuning.PCRPID, 0);  // 8191 is no usable PCR PID
  EXPECT_EQ(ch->Tuning.Encrypted & core::EncHasVideo, core::EncHasVideo);
  EXPECT_EQ(ch->Tuning.Encrypted & core::EncRDS, 0);  // the teletext PID rules RDS out
  EXPECT_EQ(std::string(ch->Tuning.Language.data(), 3), "deu");
  EXPECT_TRUE(ch->ScanMark);
  // The return value lists differences found, so applying the same PMT to an updated channel gives
  // 0. Callers can use it to tell whether there is something to save or show.
  EXPECT_EQ(parser_.ApplyToChannel(viewed), 0);  // nothing new the second time

  auto other = MakeChannel("Zwei", 0x102, 0);
  other->Tuning.SID = Sid + 1;
  core::TBaseChannel* p = other.get();
  // Three kinds of channel are refused with 0: one of another service, one without a name and a
  // null pointer.
  EXPECT_EQ(parser_.ApplyToChannel(p), 0);
  auto nameless = MakeChannel("", 0x102, 0);
  p = nameless.get();
  EXPECT_EQ(parser_.ApplyToChannel(p), 0);
  core::TBaseChannel* none = nullptr;
  EXPECT_EQ(parser_.ApplyToChannel(none), 0);
}

TEST_F(ApplyToChannelTest, TwoElementsOfOneTypeTakeTheNewPidsInGroupOrder) {
  auto ch = MakeChannel("Eins", 0x102, AudioMpeg);
  AddVariant(*ch, 0x103, AudioMpeg);
  core::TBaseChannel* viewed = ch.get();
  Parse({{0x02, 0x101, {}}, {0x03, 0x202, {}}, {0x03, 0x203, {}}});
  const uint16_t changes = parser_.ApplyToChannel(viewed);
  ASSERT_EQ(ch->SubchannelCount(), 2);
  // Index 0 is the channel itself, and both counts and indexes include it. Neither old PID is in
  // the new PMT, so 0x102 becomes 0x202 and 0x103 becomes 0x203, with no element added.
  EXPECT_EQ(ch->GetSubchannel(0)->Tuning.APID, 0x202);
  EXPECT_EQ(ch->GetSubchannel(1)->Tuning.APID, 0x203);
  EXPECT_EQ(changes & PmtAddedSubchannel, 0);
  EXPECT_EQ(changes & (PmtChangedSubchannel | PmtChangedAudioPid), PmtChangedSubchannel | PmtChangedAudioPid);
  EXPECT_EQ(viewed, ch.get());
}

TEST_F(ApplyToChannelTest, NewTrackOfAnotherLanguageBecomesASubchannel) {
  auto ch = MakeChannel("Arte", 0x202, AudioMpeg);
  core::TBaseChannel* viewed = ch.get();
  Parse({{0x02, 0x101, {}}, {0x03, 0x202, Lang("deu")}, {0x03, 0x203, Lang("fra")}});
  const uint16_t changes = parser_.ApplyToChannel(viewed);
  ASSERT_EQ(ch->SubchannelCount(), 2);
  const core::TBaseChannel* sub = ch->GetSubchannel(1);
  // Both tracks are MPEG audio, so only the language tells them apart and only it goes into the
  // name.
  EXPECT_EQ(sub->Name, "Arte (fra)");
  EXPECT_EQ(sub->Tuning.APID, 0x203);
  EXPECT_EQ(sub->Parent, ch.get());
  EXPECT_EQ(sub->Tuning.Encrypted & core::EncSubchannel, core::EncSubchannel);
  EXPECT_EQ(sub->Tuning.VPID, 0x101);  // synchronised with the channel
  EXPECT_EQ(changes & PmtAddedSubchannel, PmtAddedSubchannel);
  // The channel's own PID 0x202 is still in the PMT, so only the addition is reported.
  EXPECT_EQ(changes & PmtChangedAudioPid, 0);
}

TEST_F(ApplyToChannelTest, SubchannelNamesTellTypesLanguagesOrNumbers) {
  struct Case {
    const char* name;
    std::vector<Stream> streams;
    std::vector<const char*> names;
  };
  // The text in brackets names what differs: type, language or both, joined by a comma. If nothing
  // does, the added elements are numbered from 1. In the long case the 23-character name grows to
  // 25 with " (", and the number and bracket are then lost to the final cut at 25.
  const Case cases[] = {
      {"types differ", {{0x03, 0x202, Lang("deu")}, {0x06, 0x203, Join({Desc(0x6A, {0}), Lang("deu")})}},
       {"Kanal", "Kanal (AC3)"}},
      {"types and languages differ",
       {{0x03, 0x202, Lang("deu")}, {0x0F, 0x203, Lang("eng")}},
       {"Kanal", "Kanal (AAC,eng)"}},
      {"nothing differs", {{0x03, 0x202, {}}, {0x03, 0x203, {}}, {0x03, 0x204, {}}},
       {"Kanal", "Kanal (1)", "Kanal (2)"}},
      // The name with " (" is cut to 27 characters before the text, the whole to 25.
      {"long name", {{0x03, 0x202, {}}, {0x03, 0x203, {}}},
       {"Sender mit langem Namen", "Sender mit langem Namen ("}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ch = MakeChannel(c.names[0], 0x202, AudioMpeg);
    core::TBaseChannel* viewed = ch.get();
    Parse(c.streams);
    parser_.ApplyToChannel(viewed);
    ASSERT_EQ(ch->SubchannelCount(), int(c.names.size()));
    for (size_t k = 0; k < c.names.size(); ++k) EXPECT_EQ(ch->GetSubchannel(int(k))->Name, c.names[k]);
  }
}

TEST_F(ApplyToChannelTest, ViewedElementWhosePidVanishedIsReplaced) {
  auto ch = MakeChannel("Eins", 0x102, AudioMpeg);
  AddVariant(*ch, 0x103, AudioAC3);
  core::TBaseChannel* viewed = ch->GetSubchannel(1);
  Parse({{0x02, 0x101, {}}, {0x03, 0x102, {}}});
  const uint16_t changes = parser_.ApplyToChannel(viewed);
  // PID 0x103 is gone from the PMT, so the caller's pointer moves to the channel, whose PID 0x102
  // is still there. That counts as a changed audio PID, since what is being viewed now comes from
  // another stream.
  EXPECT_EQ(viewed, ch.get());
  EXPECT_EQ(changes & PmtChangedAudioPid, PmtChangedAudioPid);
  EXPECT_EQ(ch->SubchannelCount(), 2);  // the element stays in the group
}

}  // namespace
}  // namespace dvb
