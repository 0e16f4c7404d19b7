/*
 * Tests the live player on a fake tuner, from the first PMT through channel, track and subtitle
 * changes to timeshift and destruction. Packets are mostly handed to the player directly on the
 * test thread, so their effect on lists and files can be checked right after the call.
 * Notifications and stop requests arrive as window messages and need the message queue to be
 * processed first. Positions are fractions from 0 to 1, where 1 means live, while the timeshift
 * range is in seconds. The tuner is checked by counting the entries that carry the player's
 * callback.
 */
#include "playback/players/UDVBSourceRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "core/UConfigDir.h"
#include "core/UDvbMessages.h"
#include "core/ULog.h"
#include "core/USettings.h"
#include "hardware/tests/FakeDevice.h"
#include "platform/dshow/Classes.h"
#include "platform/rtl/Clock.h"
#include "platform/win/HiddenWindow.h"
#include "playback/scene/UInfo.h"
#include "playback/scene/USceneRender.h"
#include "testing/FaultyFileSystem.h"
#include "testing/PmtSections.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"

namespace playback::players {
namespace {

// Leaving the video PID unset makes this a radio service. The service number 0x2F is 47 in
// decimal, as it appears in the log.
core::TTuningRec EinsRadio() {
  core::TTuningRec r;
  r.SID = 0x2F;
  r.APID = 0x102;
  r.PMTPID = 0x64;
  r.PCRPID = 0x102;
  r.AC3 = 0;
  return r;
}

// The second stream is private data (type 0x06) that becomes AC-3 through its 0x6A descriptor, and
// the optional third becomes a DVB subtitle through descriptor 0x59. The version has to differ
// from the previous one for the player to take the tables as new.
std::vector<uint8_t> PatAndPmt(uint8_t version, bool withSubtitles) {
  testing_support::TsWriter ts;
  std::vector<pmt_test::Stream> streams{
      {0x03, 0x102, pmt_test::Lang("deu")},
      {0x06, 0x103, pmt_test::Join({pmt_test::Lang("eng"), pmt_test::Desc(0x6A, {})})},
  };
  if (withSubtitles)
    streams.push_back({0x06, 0x105, pmt_test::Desc(0x59, {'d', 'e', 'u', 0x10, 0, 1, 0, 1})});
  // The PAT goes first because it names the PID, 0x64, on which the PMT of the service follows.
  auto packets = ts.Sections(0, {pmt_test::Pat(1, version, {{0x2F, 0x64}})});
  auto pmt = ts.Sections(0x64, {pmt_test::Pmt(0x2F, version, 0x102, {}, streams)});
  packets.insert(packets.end(), pmt.begin(), pmt.end());
  return testing_support::Concat(packets);
}

// A PAT and a PMT for service 0x2F whose streams are only the given ones.
std::vector<uint8_t> PatAndPmtWith(uint8_t version, const std::vector<pmt_test::Stream>& streams) {
  testing_support::TsWriter ts;
  auto packets = ts.Sections(0, {pmt_test::Pat(1, version, {{0x2F, 0x64}})});
  auto pmt = ts.Sections(0x64, {pmt_test::Pmt(0x2F, version, 0x102, {}, streams)});
  packets.insert(packets.end(), pmt.begin(), pmt.end());
  return testing_support::Concat(packets);
}

// A log that cannot be read counts as 0, because the text then stays empty. Callers compare with a
// count taken earlier, so lines already in the log do no harm.
int DebugLogCount(const std::string& text) {
  std::string log;
  rtl::ReadFileBytes(core::GetLog().Folder() + "debug.log", log);
  int n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

class DVBSourceRendererTest : public ::testing::Test {
protected:
  DVBSourceRendererTest()
      : user_("ORVANTA_USER_APPDATA", dir_.file("user")),
        common_("ORVANTA_COMMON_APPDATA", dir_.file("common")),
        videos_("ORVANTA_VIDEOS", dir_.file("videos") + "/") {
    for (const char* f : {"install/prog/.keep", "user/.keep", "common/.keep", "videos/.keep", "shift/.keep"})
      dir_.write(f, "");
    dshow::RegisterClasses();
    core::InitConfigDir(dir_.file("install/prog") + "/");
    core::GetSettings().WriteString("Recorder", "TimshiftPath", dir_.file("shift"));
    // The window stands in for the main window and keeps the code of each notification, in order
    // of arrival, for Count to search.
    window_ = win::AllocateHWnd([this](win::TMessage& m) {
      if (m.Msg == core::WM_DVBNOTIFY) posts_.push_back(m.WParam);
    });
  }
  ~DVBSourceRendererTest() override {
    win::DeallocateHWnd(window_);
    core::FreeSettings();
    FreeD3DScene();  // with it the overlays, before the window table goes at exit
  }
  // The hook registers the PIDs of the player's current tuning under its callback, whatever the
  // flag says. The counter shows how often the player asked for that.
  std::unique_ptr<TDVBSourceRenderer> Make(const core::TTuningRec& rec) {
    return std::make_unique<TDVBSourceRenderer>(
        rec,
        [this](TDVBSourceRenderer* p, bool add) {
          ++hookCalls_;
          for (uint16_t pid : TDVBSourceRenderer::PidsToRegister(p->Tuning())) tuner_.AddPid(pid, 0, p->PacketCallback());
        },
        window_, &tuner_);
  }
  // Goes past the tuner straight to the player. Bytes after the last whole packet are dropped.
  void Feed(TDVBSourceRenderer& r, const std::vector<uint8_t>& bytes) {
    for (size_t at = 0; at + 188 <= bytes.size(); at += 188) r.ReceivePacket(bytes.data() + at);
  }
  // The queue is emptied first, since posted notifications are recorded only then. The list is not
  // cleared in between, so the result covers the whole test so far.
  int Count(win::WPARAM code) {
    win::ProcessMessages();
    return int(std::count(posts_.begin(), posts_.end(), code));
  }

  testing_support::TempDir dir_;
  testing_support::ScopedEnv user_, common_, videos_;
  hardware::test::TFakeDevice tuner_;
  win::HWND window_;
  std::vector<win::WPARAM> posts_;
  int hookCalls_ = 0;
};

TEST_F(DVBSourceRendererTest, RadioRegistersItsPidsAndTakesTheTrackListsFromThePmt) {
  auto r = Make(EinsRadio());
  ASSERT_TRUE(r->Graph);
  ASSERT_TRUE(r->SourceSet());
  EXPECT_EQ(r->FilterVersion(), streamengine::kDVBSourceVersion);
  EXPECT_EQ(hookCalls_, 1);
  EXPECT_EQ(TDVBSourceRenderer::PidsToRegister(EinsRadio()), (std::vector<uint16_t>{0, 0x102, 0, 0x64}));
  EXPECT_TRUE(tuner_.HasPid(0x64));

  Feed(*r, PatAndPmt(1, true));
  EXPECT_EQ(Count(core::DVBN_SUBTITLES_READY), 1);
  EXPECT_EQ(Count(core::DVBN_PMT_PID), 1);
  ASSERT_EQ(r->AudioCount(), 2);
  EXPECT_EQ(r->GetAudioName(5), "");
  ASSERT_EQ(r->SubtitleCount(), 1);
  EXPECT_EQ(r->GetSubtitleName(0), "DVB: deu");
  EXPECT_EQ(r->GetSubtitleName(1), "");

  Feed(*r, PatAndPmt(2, false));  // a new version: lists follow, no second post
  EXPECT_EQ(Count(core::DVBN_SUBTITLES_READY), 1);
  EXPECT_EQ(r->SubtitleCount(), 0);
  EXPECT_EQ(r->GetDuration(), 1.0);
  EXPECT_EQ(r->GetPosition(), 1.0);  // live
}

TEST_F(DVBSourceRendererTest, APmtWithoutPlayableStreamStopsThePlayerUntilOneArrives) {
  // The text must match the player's log line exactly, with the service number in decimal.
  const std::string line = "PMT of service 47 names no playable stream";
  const int before = DebugLogCount(line);
  auto r = Make(EinsRadio());
  r->Play();
  ASSERT_EQ(r->State, kStateRunning);
  // Teletext alone, then nothing at all: neither can be played.
  Feed(*r, PatAndPmtWith(1, {{0x06, 0x104, pmt_test::Desc(0x56, {'d', 'e', 'u', 0x09, 0x00})}}));
  // A new version makes the player judge the PMT again, yet it must not write a second log line.
  Feed(*r, PatAndPmtWith(2, {}));
  // Feeding only requests the stop, and the player carries it out when the message is processed
  // here.
  win::ProcessMessages();
  EXPECT_TRUE(r->NoPlayableStream());
  EXPECT_EQ(r->State, kStateStopped);
  EXPECT_EQ(r->AudioCount(), 0);
  EXPECT_EQ(DebugLogCount(line), before + 1);  // once, not per PMT version
  // Playing must not override the verdict while the latest PMT still has nothing to play.
  r->Play();
  EXPECT_EQ(r->State, kStateStopped);

  // One playable stream lifts the block, after which playing works again on the same player.
  Feed(*r, PatAndPmtWith(3, {{0x03, 0x102, pmt_test::Lang("deu")}}));
  win::ProcessMessages();
  EXPECT_FALSE(r->NoPlayableStream());
  EXPECT_EQ(r->AudioCount(), 1);
  r->Play();
  EXPECT_EQ(r->State, kStateRunning);
}

// The two refused records change the sound to AAC or add video, which the existing graph cannot
// take. The accepted one differs only in its audio PID.
TEST_F(DVBSourceRendererTest, ChangeChannelRefusesAnotherStreamKind) {
  auto r = Make(EinsRadio());
  core::TTuningRec aac = EinsRadio();
  aac.AC3 = 2;
  EXPECT_FALSE(r->ChangeChannel(aac));
  core::TTuningRec tv = EinsRadio();
  tv.VPID = 0x100;
  EXPECT_FALSE(r->ChangeChannel(tv));
  core::TTuningRec other = EinsRadio();
  other.APID = 0x202;
  EXPECT_TRUE(r->ChangeChannel(other));
  EXPECT_EQ(r->Tuning().APID, 0x202);
  // One call comes from creating the player and one from the accepted change, so a refused change
  // leaves the tuner alone.
  EXPECT_EQ(hookCalls_, 2);
}

TEST_F(DVBSourceRendererTest, SelectAudioIgnoresIndexesOutsideTheList) {
  auto r = Make(EinsRadio());
  Feed(*r, PatAndPmt(1, false));
  const auto callback = r->PacketCallback();
  // The PMT lists two tracks, so 2 is the first index past the end, and INT32_MIN covers
  // arithmetic on extreme values.
  for (int32_t index : {-1, 2, 7, INT32_MIN}) {
    r->SelectAudio(index);
    EXPECT_EQ(r->Tuning().APID, 0x102) << index;
  }
  r->SelectAudio(1);  // to the AC-3 track: the tuner follows
  EXPECT_EQ(r->Tuning().APID, 0x103);
  // Only the low four bits name the sound, and the upper ones are left out because they concern
  // the video.
  EXPECT_EQ(r->Tuning().AC3 & 0x0F, 1);
  // Exactly one entry shows that the new PID was registered, and not twice.
  EXPECT_EQ(tuner_.PidNodeCount(0x103, callback), 1);
  EXPECT_EQ(r->AudioIndex(), 1);
}

TEST_F(DVBSourceRendererTest, SubtitleSwitchesLeaveNoStaleSubtitlePidOnTheTuner) {
  auto r = Make(EinsRadio());
  Feed(*r, PatAndPmt(1, true));
  ASSERT_EQ(r->SubtitleCount(), 1);
  const auto callback = r->PacketCallback();
  r->SelectSubtitle(0);
  EXPECT_EQ(GetDVBSubtitle()->GetPID(), 0x105);
  EXPECT_EQ(tuner_.PidNodeCount(0x105, callback), 1);
  r->SelectSubtitle(0);  // the same index again does nothing
  EXPECT_EQ(tuner_.PidNodeCount(0x105, callback), 1);
  // An index past the end keeps the current subtitle, unlike -1 below, which switches subtitles
  // off.
  r->SelectSubtitle(5);  // past the end
  EXPECT_EQ(r->GetSubtitleIndex(), 0);
  r->SelectSubtitle(-1);
  // 8191 stands for no PID, so that no subtitle packets are routed any more.
  EXPECT_EQ(GetDVBSubtitle()->GetPID(), 8191);
  EXPECT_EQ(tuner_.PidNodeCount(0x105, callback), 0);
  EXPECT_EQ(r->GetSubtitleIndex(), -1);
}

TEST_F(DVBSourceRendererTest, PauseStartsTheTimeshiftFileAndOffDeletesIt) {
  auto r = Make(EinsRadio());
  r->Play();
  // Pausing live playback turns timeshift on by itself and moves the player to the file, so that
  // nothing is missed meanwhile.
  r->Pause();
  ASSERT_TRUE(r->TimeshiftActive());
  EXPECT_TRUE(r->TimeshiftWriting());
  EXPECT_EQ(r->TimeshiftFile(), dir_.file("shift") + "/Timeshift.ts");
  EXPECT_TRUE(std::filesystem::exists(r->TimeshiftFile()));
  EXPECT_TRUE(r->PlayingFromFile());
  const auto feed = PatAndPmt(1, false);
  Feed(*r, feed);
  // The size can be compared at once because no writer thread holds packets back.
  EXPECT_EQ(std::filesystem::file_size(r->TimeshiftFile()), feed.size());  // radio writes directly
  r->SetPosition(1.5);  // above 1: live
  EXPECT_FALSE(r->PlayingFromFile());
  EXPECT_EQ(r->GetPosition(), 1.0);
  // The name is copied while timeshift is on, so the check below does not depend on what the
  // player reports afterwards.
  const std::string file = r->TimeshiftFile();
  r->SetTimeshift(false);
  EXPECT_FALSE(r->TimeshiftActive());
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(DVBSourceRendererTest, PlayResumesOneMegabyteBehindTheLiveEdge) {
  auto r = Make(EinsRadio());
  r->Play();
  r->SetTimeshift(true);
  EXPECT_FALSE(r->PlayingFromFile());  // still live while the file grows
  std::vector<uint8_t> packet(188, 0xFF);
  packet[0] = 0x47;
  packet[1] = 0x1F;
  packet[2] = 0xFF;  // null packets
  // The count is rounded down to whole packets: 3145728 / 188 gives 16732 packets, or 3145616
  // bytes.
  const int64_t count = 3 * 1048576 / 188;
  for (int64_t i = 0; i < count; ++i) r->ReceivePacket(packet.data());
  r->Pause();
  ASSERT_TRUE(r->PlayingFromFile());
  const int64_t size = count * 188;
  EXPECT_EQ(r->Reader()->GetFileSize(), size);
  // One megabyte before the end is byte 2097040, which rounds down to the packet start at 2096952,
  // about two thirds into the file.
  EXPECT_EQ(r->Reader()->Position(), (size - 1048576) / 188 * 188);
  EXPECT_NEAR(r->GetPosition(), double((size - 1048576) / 188 * 188) / double(size), 1e-9);
  double total = -1, current = -1;
  r->GetTimeshiftRange(total, current);
  EXPECT_GE(total, 0);
  EXPECT_NEAR(current, total * r->GetPosition(), 1e-6);
  r->SetPosition(0.25);
  EXPECT_EQ(r->Reader()->Position(), int64_t(std::llround(double(size) * 0.25)) / 188 * 188);
  r->SetPosition(1.0);
  EXPECT_FALSE(r->PlayingFromFile());
  EXPECT_EQ(r->GetPosition(), 1.0);
}

TEST_F(DVBSourceRendererTest, SeekTimeshiftMovesWithinTheRecordedSpan) {
  // The virtual clock has to be in place before the player is created, so that the times of the
  // recording are taken from it and minutes pass without waiting.
  rtl::VirtualClock clock;
  rtl::ScopedClock scoped(clock);
  auto r = Make(EinsRadio());
  r->Play();
  r->SetTimeshift(true);
  std::vector<uint8_t> packet(188, 0xFF);
  packet[0] = 0x47;
  packet[1] = 0x1F;
  const int64_t count = 2 * 1048576 / 188;
  for (int64_t i = 0; i < count; ++i) r->ReceivePacket(packet.data());
  clock.Advance(60000);
  // Once writing has ended the span is fixed, which is why the 30 seconds added below do not
  // lengthen it.
  r->SetTimeshiftWriting(false);  // the span ends here
  double total = 0, current = 0;
  r->GetTimeshiftRange(total, current);
  EXPECT_GE(total, 60.0);
  EXPECT_EQ(current, total);  // live
  clock.Advance(30000);
  double later = 0;
  r->GetTimeshiftRange(later, current);
  EXPECT_EQ(later, total);

  r->Pause();
  r->SeekTimeshift(total / 4);
  const int64_t size = count * 188;
  // The file has 11155 packets, or 2097140 bytes. A quarter is byte 524285, which rounds down to
  // 524144.
  EXPECT_EQ(r->Reader()->Position(), int64_t(std::llround(double(size) * 0.25)) / 188 * 188);
  r->GetTimeshiftRange(later, current);
  // Rounding down loses less than one packet, so the tolerance is the playing time of one packet,
  // about 5 ms for a span of 60 seconds.
  EXPECT_NEAR(current, total / 4, total * 188.0 / double(size));
  r->SeekTimeshift(total * 2);  // past the end: live
  EXPECT_FALSE(r->PlayingFromFile());
  r.reset();
  FreeD3DScene();  // its render thread waits on this clock
}

TEST_F(DVBSourceRendererTest, AFullDiskEndsTimeshiftAndKeepsTheFile) {
  testing_support::FaultyFileSystem fs;
  fs.SetCapacity(4 * 188);
  auto r = Make(EinsRadio());
  // The file system must be exchanged before timeshift starts, because that is when the file is
  // opened.
  r->SetFileSystem(fs);
  r->SetTimeshift(true);
  std::vector<uint8_t> many;
  // Each copy holds at least one PAT and one PMT packet, so three copies exceed the room for four
  // packets.
  for (int i = 0; i < 3; ++i) {
    auto part = PatAndPmt(1, false);
    many.insert(many.end(), part.begin(), part.end());
  }
  Feed(*r, many);
  // The failure is noticed while packets arrive, but this call is what acts on it: it reports the
  // failure, ends timeshift and returns to live playback. The recorded part stays on disk, unlike
  // when timeshift is switched off by hand.
  EXPECT_TRUE(r->CheckTimeshiftWriter());
  EXPECT_FALSE(r->TimeshiftActive());
  EXPECT_FALSE(r->PlayingFromFile());
  EXPECT_TRUE(std::filesystem::exists(dir_.file("shift") + "/Timeshift.ts"));
  Feed(*r, many);  // live again, nothing written
  EXPECT_EQ(fs.Used(), 4 * 188);
}

TEST_F(DVBSourceRendererTest, DestructionTakesThePlayerOffTheTuner) {
  auto r = Make(EinsRadio());
  // The callback is copied first because it identifies the player's entries on the tuner after the
  // player is gone.
  const auto callback = r->PacketCallback();
  EXPECT_GT(tuner_.PidNodeCount(0x64, callback), 0);
  r.reset();
  EXPECT_EQ(tuner_.PidNodeCount(0x64, callback), 0);
  EXPECT_EQ(tuner_.PidNodeCount(0x102, callback), 0);
}

}  // namespace
}  // namespace playback::players
