/*
 * Runs the live player and its parts from two threads at once, to bring out races between packet
 * delivery and control calls. One thread plays the tuner or feeder and delivers until a flag is
 * set or its rounds are done, while the test thread switches, reads, plays or destroys. The tests
 * grow from the writer slot alone, through the track lists, to complete players on a fake tuner.
 * Few exact values are checked, because the interleaving differs from run to run. What counts is
 * that nothing crashes or hangs and that the final state is right.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "playback/players/UDVBRenderer.h"
#include "testing/TempDir.h"

namespace playback::players {
namespace {

// The capture thread appends while the user-interface thread switches the
// timeshift writer on and off; no packet may reach a freed writer.
TEST(TimeshiftWriterThreads, OnAndOffWhileTheCaptureThreadAppends) {
  testing_support::TempDir dir;
  TTimeshiftWriterSlot slot;
  std::atomic<bool> done{false};
  std::atomic<int64_t> appended{0};
  std::thread capture([&] {
    uint8_t packet[188] = {0x47, 0x01, 0x00, 0x10};
    while (!done.load()) appended += slot.Append(packet) ? 1 : 0;
  });
  for (int round = 0; round < 50; ++round) {
    // Odd rounds write directly and even rounds go through 256 KB of writer memory, so both ways
    // of shutting down are met by a concurrent append.
    auto writer = std::make_unique<streamengine::TAsyncFileStream>(round % 2 ? 0 : 256 * 1024, 64 * 1024);
    writer->StartFile(dir.file("Timeshift.ts"));
    slot.Start(std::move(writer));
    // Giving up the time slice offers the capture thread a chance to append between start and
    // stop.
    std::this_thread::yield();
    slot.Stop();
  }
  // The flag has to be set before the join, or the capture loop would not end.
  done = true;
  capture.join();
  EXPECT_FALSE(slot.Writing());
  EXPECT_FALSE(slot.Failed());
}

}  // namespace
}  // namespace playback::players

#include "playback/players/UDVBTracks.h"

namespace playback::players {
namespace {

// The feeder fills the lists from PMTs while the menus read them.
TEST(DVBTrackListsThreads, PmtsWhileTheMenusRead) {
  // The lists are built on this object, so it is declared first and outlives them.
  core::TDVBLanguages languages;
  TDVBTrackLists lists(languages);
  dvb::TPMTInfo info;
  info.AudioCount = 2;
  info.AudioPids = {0x102, 0x103};
  info.AudioLanguages = {"deu", "eng"};
  info.SubtitleCount = 1;
  info.SubtitlePids = {0x105};
  info.SubtitleLanguages = {"deu"};
  std::atomic<bool> done{false};
  std::thread feeder([&] {
    for (int i = 0; i < 2000; ++i) lists.TakePmt(info, 0x103, false);
    done = true;
  });
  int64_t seen = 0;
  while (!done.load()) {
    // The index runs from one before the list to one past it. The feeder may also change the list
    // between the count and the read, so an index that was valid a moment ago has to be tolerated.
    for (int32_t i = -1; i < lists.AudioCount() + 1; ++i) seen += int64_t(lists.AudioName(i).size());
    seen += int64_t(lists.DvbSubtitles().size());
    // The check and the selection are separate calls, so the entry may be gone again by the time
    // it is selected.
    if (lists.AudioEntry(1)) lists.SetAudioIndex(1);
    // Emptying the lists makes the next PMT fill them from nothing while this loop reads.
    lists.Reset();
  }
  feeder.join();
  // The sum has no fixed value, since it depends on how often the reads met a filled list.
  EXPECT_GE(seen, 0);
}

}  // namespace
}  // namespace playback::players

#include "core/UConfigDir.h"
#include "core/USettings.h"
#include "hardware/tests/FakeDevice.h"
#include "platform/dshow/Classes.h"
#include "playback/players/UDVBSourceRenderer.h"
#include "playback/scene/USceneRender.h"
#include "testing/ScopedEnv.h"

namespace playback::players {
namespace {

// Sets up what a live player needs: registered DirectShow classes, a configuration in a temporary
// folder and a timeshift folder. The tuner belongs to the fixture and so outlives the players that
// the tests create.
class LivePlayerThreads : public ::testing::Test {
protected:
  LivePlayerThreads()
      : user_("ORVANTA_USER_APPDATA", dir_.file("user")), common_("ORVANTA_COMMON_APPDATA", dir_.file("common")) {
    for (const char* f : {"install/prog/.keep", "user/.keep", "common/.keep", "shift/.keep"}) dir_.write(f, "");
    dshow::RegisterClasses();
    // The configuration must be set up before the settings are written on the next line.
    core::InitConfigDir(dir_.file("install/prog") + "/");
    core::GetSettings().WriteString("Recorder", "TimshiftPath", dir_.file("shift"));
  }
  ~LivePlayerThreads() override {
    core::FreeSettings();
    FreeD3DScene();
  }
  static core::TTuningRec Radio() {
    core::TTuningRec r;
    r.APID = 0x102;
    r.PMTPID = 0x64;
    return r;
  }
  // The tuner's capture thread: delivers packets through the registered callbacks.
  std::thread Capture(std::atomic<bool>& done) {
    // The thread keeps a reference to the flag, so a test has to join it before the flag goes out
    // of scope.
    return std::thread([this, &done] {
      // Bytes 1 and 2 give PID 0x102, the one the tests register, so the packets do reach the
      // player.
      uint8_t packet[188] = {0x47, 0x01, 0x02, 0x10};
      while (!done.load()) tuner_.ProcessTSPacket(packet);
    });
  }
  testing_support::TempDir dir_;
  testing_support::ScopedEnv user_, common_;
  hardware::test::TFakeDevice tuner_;
};

TEST_F(LivePlayerThreads, TimeshiftOnAndOffWhileTheCaptureThreadDelivers) {
  auto player = std::make_unique<TDVBSourceRenderer>(
      Radio(), [this](TDVBSourceRenderer* p, bool) { tuner_.AddPid(0x102, 0, p->PacketCallback()); }, win::HWND{},
      &tuner_);
  std::atomic<bool> done{false};
  std::thread capture = Capture(done);
  for (int i = 0; i < 20; ++i) {
    player->SetTimeshift(true);
    // Ending the writing while timeshift stays on is a state of its own, and the loop passes
    // through it before switching off.
    player->SetTimeshiftWriting(false);
    player->SetTimeshift(false);
  }
  done = true;
  capture.join();
  EXPECT_FALSE(player->TimeshiftActive());
}

TEST_F(LivePlayerThreads, DestructionWhilePacketsArrive) {
  std::atomic<bool> done{false};
  // Capture starts before there is a player, so registering with the tuner also happens while
  // packets arrive.
  std::thread capture = Capture(done);
  for (int i = 0; i < 3; ++i) {
    auto player = std::make_unique<TDVBSourceRenderer>(
        Radio(), [this](TDVBSourceRenderer* p, bool) { tuner_.AddPid(0x102, 0, p->PacketCallback()); }, win::HWND{},
        &tuner_);
    player->SetTimeshift(true);
    // Timeshift is still on here, so the destructor has to end the writing and leave the tuner
    // while the other thread delivers.
    player.reset();
  }
  done = true;
  capture.join();
  EXPECT_FALSE(tuner_.HasPid(0x102));
}

}  // namespace
}  // namespace playback::players

#include "platform/win/HiddenWindow.h"
#include "testing/PmtSections.h"

namespace playback::players {
namespace {

// The feeder's stop request against the user-interface thread's Play, and
// against the player's end while requests are still on their way.
TEST_F(LivePlayerThreads, UnplayablePmtsWhileTheUserInterfacePlays) {
  testing_support::TsWriter ts;
  // The packets are built beforehand, so the feeder only delivers. Even versions list no stream
  // and odd ones a single audio track, so playable and unplayable PMTs alternate, also when
  // version 7 is followed by 0.
  std::vector<std::vector<uint8_t>> rounds;
  for (uint8_t version = 0; version < 8; ++version) {
    std::vector<pmt_test::Stream> streams;
    if (version % 2) streams.push_back({0x03, 0x102, pmt_test::Lang("deu")});
    auto packets = ts.Sections(0, {pmt_test::Pat(1, version, {{0x2F, 0x64}})});
    auto pmt = ts.Sections(0x64, {pmt_test::Pmt(0x2F, version, 0x102, {}, streams)});
    packets.insert(packets.end(), pmt.begin(), pmt.end());
    rounds.push_back(testing_support::Concat(packets));
  }
  core::TTuningRec rec = Radio();
  // This must equal the service number in the PAT and PMT, 0x2F.
  rec.SID = 0x2F;
  for (int i = 0; i < 3; ++i) {
    auto player = std::make_unique<TDVBSourceRenderer>(
        rec,
        [this](TDVBSourceRenderer* p, bool) {
          tuner_.AddPid(0, 0, p->PacketCallback());
          tuner_.AddPid(0x64, 0, p->PacketCallback());
        },
        win::HWND{}, &tuner_);
    std::atomic<bool> done{false};
    std::thread feeder([&] {
      for (int n = 0; !done.load(); ++n) {
        const auto& bytes = rounds[size_t(n) % rounds.size()];
        for (size_t at = 0; at + 188 <= bytes.size(); at += 188) tuner_.ProcessTSPacket(bytes.data() + at);
      }
    });
    for (int k = 0; k < 200; ++k) {
      player->Play();
      // Stop requests from the feeder travel as window messages, so they take effect only when
      // this thread processes them.
      win::ProcessMessages();
      // A PMT of these rounds brings no more than one track, so two would mean that lists of
      // different versions were mixed.
      EXPECT_LE(player->AudioCount(), 1);
    }
    // The feeder is finished first, so that any stop request it made is already posted when the
    // player goes.
    done = true;
    feeder.join();
    player.reset();
    win::ProcessMessages();  // stop requests of the freed player go nowhere
  }
  EXPECT_FALSE(tuner_.HasPid(0x64));
}

}  // namespace
}  // namespace playback::players
