// One timer recording: the PIDs it chooses, streams it adds from the PMT, what
// it leaves out, its file names, its times, and how it lets go of its tuner.
#include "streamengine/recording/URecording.h"

#include "platform/rtl/Strings.h"
#include "streamengine/recording/tests/RecordingStreams.h"
#include "streamengine/recording/tests/VCRFixture.h"

namespace streamengine::test {
namespace {

using rtl::EncodeTime;

// Runs single TRecording objects against a fake tuner, without the timer list, and compares their
// PID lists, the callbacks left on the tuner and the packets in the finished file. SetUp brings up
// one tuner and sets the clock inside the time window that Start gives a recording. Tests then
// feed PAT, PMT and stream packets through TRecordingStream, whose expected list is compared with
// the file once the recording has stopped or been destroyed.
class RecordingTest : public VCRFixture {
protected:
  void SetUp() override {
    VCRFixture::SetUp();
    // The tuner has to exist before the registry starts. The clock then stands one second into the
    // 20:00 to 22:00 window used by Start.
    AddTuner("a");
    StartRegistry();
    At(2026, 3, 10, 20, 0, 1);
  }
  // A running recording of the channel on a tuner of its own.
  std::unique_ptr<TRecording> Start(const core::TBaseChannel& channel, const std::string& title = "Show") {
    auto r = std::make_unique<TRecording>(false, Context());
    r->SetChannelName(channel.ChannelId());
    r->SetDate(rtl::EncodeDate(2026, 3, 10));
    r->SetStartTime(EncodeTime(20, 0, 0, 0));
    r->SetEndTime(EncodeTime(22, 0, 0, 0));
    hardware::TDVBHardware* tuner = Registry().GetHardware(channel.Tuning, hardware::huRecord);
    EXPECT_NE(tuner, nullptr);
    EXPECT_TRUE(r->StartRecording(tuner, title));
    return r;
  }
  // List order is kept, so comparing the result with a row also checks the order in which the PIDs
  // were added.
  static std::vector<std::pair<int, int>> Pairs(const TPidInfo& pids) {
    std::vector<std::pair<int, int>> out;
    for (const auto& e : pids) out.emplace_back(e.Pid, e.Kind);
    return out;
  }
};

struct TPidRow {
  const char* name;
  TChannelSpec channel;
  std::vector<std::pair<const char*, bool>> settings;
  std::vector<std::pair<int, int>> expected;
  bool followsPmt;
};

TEST_F(RecordingTest, ChoosesThePidsFromTheChannelAndTheSettings) {
  // A PCR PID that another stream already uses gets no entry of its own: the first row has video
  // and PCR on 0x100 and lists it once, while the second has PCR on 0x1FF and gains a pkPCR entry.
  // Without a PMT PID the PAT and teletext entries drop out too, although that row sets telepid.
  const TPidRow rows[] = {
      {"defaults",
       {.name = "A", .sid = 11, .vpid = 0x100, .apid = 0x101, .pmtpid = 0x64, .telepid = 0x102, .pcrpid = 0x100, .ac3 = 0x01},
       {},
       {{0x100, pkMPEG2Video}, {0x101, pkAC3Audio}, {0x102, pkTeletext}, {0, pkPAT}, {0x64, pkPMT}},
       true},
      {"H.264, AAC, own PCR PID",
       {.name = "B", .sid = 12, .vpid = 0x200, .apid = 0x201, .pmtpid = 0x65, .pcrpid = 0x1FF, .ac3 = 0x12},
       {},
       {{0x200, pkH264Video}, {0x201, pkAACAudio}, {0, pkPAT}, {0x65, pkPMT}, {0x1FF, pkPCR}},
       true},
      {"no teletext wanted",
       {.name = "C", .sid = 13, .telepid = 0x102},
       {{"RecTeletext", false}},
       {{0x100, pkMPEG2Video}, {0x101, pkMPEGAudio}, {0, pkPAT}, {0x64, pkPMT}},
       true},
      {"no extra streams wanted",
       {.name = "D", .sid = 14},
       {{"RecAllAudio", false}, {"RecDVBSub", false}},
       {{0x100, pkMPEG2Video}, {0x101, pkMPEGAudio}, {0, pkPAT}, {0x64, pkPMT}},
       false},
      {"no PMT PID",
       {.name = "E", .sid = 15, .pmtpid = 0, .telepid = 0x102, .pcrpid = 0x103},
       {},
       {{0x100, pkMPEG2Video}, {0x101, pkMPEGAudio}, {0x103, pkPCR}},
       false},
      {"radio", {.name = "F", .sid = 16, .vpid = 0, .apid = 0x301, .pcrpid = 0x301}, {}, {{0x301, pkMPEGAudio}, {0, pkPAT}, {0x64, pkPMT}}, true},
  };
  for (const auto& row : rows) {
    // Settings outlive a row, so the three keys go back to true before the row's own values are
    // written; otherwise row C's false for RecTeletext would still hold in later rows.
    for (const char* key : {"RecTeletext", "RecAllAudio", "RecDVBSub"}) core::GetSettings().WriteBool("Recorder", key, true);
    for (const auto& [key, value] : row.settings) core::GetSettings().WriteBool("Recorder", key, value);
    core::TBaseChannel* channel = AddChannel(row.channel);
    auto r = Start(*channel);
    EXPECT_EQ(Pairs(r->Pids()), row.expected) << row.name;
    hardware::TDVBHardware* tuner = r->Tuner();
    for (const auto& [pid, kind] : row.expected)
      EXPECT_EQ(tuner->PidNodeCount(uint32_t(pid), r->PacketCallback()), 1) << row.name << " PID " << pid;
    // A PMT bringing another audio track: followed only when the settings ask for it.
    TRecordingStream s(*channel);
    // The PAT goes first, then a PMT with audio on 0x1A0, a PID that no row lists. A row that
    // follows the PMT grows by one entry, the defaults row from five to six.
    s.Feed(*tuner, s.Pat());
    s.Feed(*tuner, s.Pmt(1, {{0x03, 0x1A0}}));
    EXPECT_EQ(r->Pids().size(), row.expected.size() + (row.followsPmt ? 1 : 0)) << row.name;
  }
}

TEST_F(RecordingTest, AddsTheStreamsANewPmtBringsAndRecordsThemFromThen) {
  core::TBaseChannel* channel = AddChannel({.name = "One", .telepid = 0x102});
  auto r = Start(*channel);
  hardware::TDVBHardware* tuner = r->Tuner();
  TRecordingStream s(*channel);
  s.Feed(*tuner, s.Pat());
  s.Feed(*tuner, s.Pmt(0, {{0x02, 0x100}, {0x03, 0x101}}));
  EXPECT_EQ(r->Pids().size(), 5u);  // the current audio PID again adds nothing
  // Passing false to Feed marks packets that must not turn up in the file.
  s.Feed(*tuner, s.Es(0x1A1, 3), false);  // not yet listed: left out
  // Stream type 0x06 is private data, so the descriptor decides the kind: 0x6A makes 0x1A2 AC-3
  // audio and 0x59 makes 0x1A3 a subtitle. PIDs already listed are not added again, and the new
  // ones go to the end in PMT order.
  s.Feed(*tuner, s.Pmt(1, {{0x02, 0x100}, {0x03, 0x101}, {0x0F, 0x1A1}, {0x06, 0x1A2, {0x6A, 0}}, {0x06, 0x1A3, {0x59, 8, 'd', 'e', 'u', 0x10, 0, 1, 0, 1}}}));
  EXPECT_EQ(Pairs(r->Pids()), (std::vector<std::pair<int, int>>{{0x100, pkMPEG2Video}, {0x101, pkMPEGAudio},
                                                                {0x102, pkTeletext}, {0, pkPAT}, {0x64, pkPMT},
                                                                {0x1A1, pkAACAudio}, {0x1A2, pkAC3Audio},
                                                                {0x1A3, pkSubtitle}}));
  s.Feed(*tuner, s.Es(0x1A1, 2));
  s.Feed(*tuner, s.Es(0x101, 2, /*scrambled=*/true), false);  // a CAM that does not descramble
  s.Feed(*tuner, s.Es(0x200, 2), false);                      // another service
  // A PMT without the new streams keeps them recorded.
  s.Feed(*tuner, s.Pmt(2, {{0x02, 0x100}, {0x03, 0x101}}));
  s.Feed(*tuner, s.Es(0x1A2, 1));
  ASSERT_TRUE(r->StopRecording());
  EXPECT_EQ(RecordedPackets(r->FileName() + ".ts"), s.expected);
}

TEST_F(RecordingTest, GivesTheTunerBackOnlyAfterItsCallbacksAreOffAndItsFileClosed) {
  // Live TV shares the tuner, so it outlives the recording and goes on
  // dispatching: nothing may reach the freed recording then.
  core::TBaseChannel* channel = AddChannel({.name = "One"});
  ASSERT_TRUE(main_.PlayChannel(channel, true));
  hardware::TDVBHardware* tuner = main_.Hardware();
  auto r = std::make_unique<TRecording>(false, Context());
  r->SetChannelName(channel->ChannelId());
  r->SetDate(rtl::EncodeDate(2026, 3, 10));
  r->SetStartTime(EncodeTime(20, 0, 0, 0));
  r->SetEndTime(EncodeTime(22, 0, 0, 0));
  ASSERT_EQ(Registry().GetHardware(channel->Tuning, hardware::huRecord), tuner);
  ASSERT_TRUE(r->StartRecording(tuner, ""));
  TRecordingStream s(*channel);
  s.Feed(*tuner, s.Es(0x100, 10));
  // Both values are copied out first, because r is gone after the reset and the checks below still
  // need them.
  const hardware::TPidCallback callback = r->PacketCallback();
  const std::string file = r->FileName() + ".ts";
  r.reset();  // the program ends while it records
  // The one hold left is live TV's; the recording's own must have gone with it.
  EXPECT_EQ(tuner->AllocCount(), 1);
  EXPECT_EQ(tuner->RecordCount(), 0);
  for (uint16_t pid : {0, 0x64, 0x100, 0x101}) EXPECT_EQ(tuner->PidNodeCount(pid, callback), 0) << pid;
  s.Feed(*tuner, s.Es(0x100, 10), false);  // under AddressSanitizer a callback left behind would show here
  EXPECT_EQ(RecordedPackets(file), s.expected);
}

TEST_F(RecordingTest, ANameTakenGetsTheNextNumber) {
  const std::string base = dir_.file("Show");
  EXPECT_EQ(TRecording::MakeUniqueFileName(base, ".ts"), base + ".ts");
  dir_.write("Show.ts", std::string("x"));
  EXPECT_EQ(TRecording::MakeUniqueFileName(base, ".ts"), base + "_01.ts");
  dir_.write("Show_01.ts", std::string("x"));
  EXPECT_EQ(TRecording::MakeUniqueFileName(base, ".ts"), base + "_02.ts");
}

TEST_F(RecordingTest, TimesAreWholeMinutesAndAnEndBeforeTheStartIsTheNextDay) {
  core::TBaseChannel* channel = AddChannel({.name = "One"});
  auto r = Start(*channel);
  EXPECT_EQ(r->CheckRunning(), TRecording::TRunCheck::Fine);
  At(2026, 3, 10, 21, 0, 0);
  // 19:30:45 lies before the 20:00 start, so the end becomes 19:30 on the next day, seconds
  // dropped, and the recording may go on at 21:00.
  r->SetEndTime(EncodeTime(19, 30, 45, 0));
  EXPECT_EQ(rtl::FormatDateTime("dd.mm. hh:nn:ss", r->EndDateTime()), "11.03. 19:30:00");
  EXPECT_EQ(r->CheckRunning(), TRecording::TRunCheck::Fine);
  // 20:30 is after the start and so stays on the same day, which the clock at 21:00 has already
  // passed.
  r->SetEndTime(EncodeTime(20, 30, 0, 0));
  EXPECT_EQ(r->CheckRunning(), TRecording::TRunCheck::MustStop);
  r->SetTitle("ignored while running");
  EXPECT_EQ(r->Title(), "");
  ASSERT_TRUE(r->StopRecording());
  EXPECT_TRUE(r->Done());
  EXPECT_FALSE(r->IsDue());

  At(2026, 3, 10, 10, 15, 30);
  // An instant recording starts at the current minute, 10:15:30 becoming 10:15, and ends 23 hours
  // and 59 minutes later, so its end falls on the next day.
  TRecording instant(true, Context());
  EXPECT_EQ(rtl::FormatDateTime("dd.mm. hh:nn:ss", instant.StartDateTime()), "10.03. 10:15:00");
  EXPECT_EQ(rtl::FormatDateTime("dd.mm. hh:nn:ss", instant.EndDateTime()), "11.03. 10:14:00");
  EXPECT_TRUE(instant.ChannelId().empty());  // nothing on screen
}

TEST_F(RecordingTest, NoChannelOrAFailedTuneStartsNothing) {
  core::TBaseChannel* channel = AddChannel({.name = "One"});
  hardware::TDVBHardware* tuner = Registry().GetHardware(channel->Tuning, hardware::huRecord);
  TRecording lost(false, Context());
  lost.SetChannelName("12345|Nowhere");
  EXPECT_FALSE(lost.StartRecording(tuner, ""));
  static_cast<hardware::test::TFakeDevice*>(tuner)->tuneResult = false;
  TRecording r(false, Context());
  r.SetChannelName(channel->ChannelId());
  EXPECT_FALSE(r.StartRecording(tuner, ""));
  EXPECT_EQ(r.Tuner(), nullptr);
  EXPECT_EQ(tuner->FilterCount(), 0);
  // Neither failed start took over the tuner, so the hold from GetHardware is still the test's to
  // release.
  Registry().ReleaseHardware(tuner, hardware::huRecord);
}

}  // namespace
}  // namespace streamengine::test
