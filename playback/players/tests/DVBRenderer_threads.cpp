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
    auto writer = std::make_unique<streamengine::TAsyncFileStream>(round % 2 ? 0 : 256 * 1024, 64 * 1024);
    writer->StartFile(dir.file("Timeshift.ts"));
    slot.Start(std::move(writer));
    std::this_thread::yield();
    slot.Stop();
  }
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
    for (int32_t i = -1; i < lists.AudioCount() + 1; ++i) seen += int64_t(lists.AudioName(i).size());
    seen += int64_t(lists.DvbSubtitles().size());
    if (lists.AudioEntry(1)) lists.SetAudioIndex(1);
    lists.Reset();
  }
  feeder.join();
  EXPECT_GE(seen, 0);
}

}  // namespace
}  // namespace playback::players
