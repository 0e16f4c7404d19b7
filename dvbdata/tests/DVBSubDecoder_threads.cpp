/*
 * Stresses one decoder from two threads: a feeder pushes the same subtitle page 300 times while
 * the main thread keeps switching the PID, and the render callback counts bitmaps and wrong sizes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dvbdata/subtitles/DVBSubDecoder.h"
#include "testing/DvbSubBuilder.h"
#include "testing/TsBuilder.h"

using namespace testing_support::dvbsub;

// Packets on the feeder thread while the user-interface thread switches PIDs:
// every rendering sees a whole bitmap of the display size.
TEST(DVBSubDecoderThreads, PidChangesWhilePacketsArrive) {
  dvb::TDVBSubDecoder dec;
  // Callbacks may run on either thread, so both counters are atomic.
  std::atomic<int> renders{0}, bad{0};
  dec.OnRender = [&](dvb::TDVBSubDecoder&, const gdi::Bitmap& b, int64_t) {
    ++renders;
    if (b.Width() != 720 || b.Height() != 576) ++bad;
  };
  dec.SetPid(0x30);
  const Bytes pes = SubtitlePes(
      1000, {PageComposition(2, {{1, 10, 10}}),
             RegionComposition({.id = 1, .width = 64, .height = 8, .objects = {{.id = 2}}}),
             ObjectPixels(2, Bytes{0x12, 0x05, 0x06, 0x00, 0x00}, {})});
  std::thread feeder([&] {
    testing_support::TsWriter ts;
    for (int i = 0; i < 300; ++i)
      for (const auto& p : ts.Pes(0x30, pes)) dec.ProcessPacket(p);
  });
  // Even passes select 0x31, which the feeder does not send; the last pass, 199, returns to 0x30.
  for (int i = 0; i < 200; ++i) dec.SetPid(i % 2 ? 0x30 : 0x31);
  feeder.join();
  EXPECT_GT(renders.load(), 200);
  EXPECT_EQ(bad.load(), 0);
}
