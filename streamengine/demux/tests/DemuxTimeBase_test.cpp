// The demultiplexer's time base against synthetic PCR and PTS sequences:
// counter wraps, live jumps (reported) and file jumps (repaired); and the
// event posting behind the gap reports.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/win/HiddenWindow.h"
#include "streamengine/demux/DemuxTimeBase.h"
#include "streamengine/demux/tests/FakeDemuxHost.h"

namespace streamengine {
namespace {

constexpr int64_t kWrap33 = int64_t(1) << 33;
// A PCR counts 300 ticks of 27 MHz for each 90 kHz step of its 33-bit base, hence the factor.
constexpr int64_t kPcrWrap = kWrap33 * 300;

// The first 14 bytes of a PES header carrying pts.
std::array<uint8_t, 14> PesHeader(int64_t pts) {
  const uint64_t p = uint64_t(pts) & (uint64_t(kWrap33) - 1);
  // Byte 7 announces a PTS and byte 8 the five bytes that hold it. Its 33 bits are split 3, 8, 7,
  // 8 and 7, with a marker bit ending the first, third and fifth byte: 900000 becomes 21 00 37 77
  // 41.
  return {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x80, 0x05,
          uint8_t(0x21 | ((p >> 29) & 0x0E)), uint8_t(p >> 22), uint8_t(((p >> 14) & 0xFE) | 1),
          uint8_t(p >> 7), uint8_t(((p << 1) & 0xFE) | 1)};
}

// Collects what reaches a notify window.
struct TEventWindow {
  TEventWindow() {
    window = win::AllocateHWnd([this](win::TMessage& m) {
      if (m.Msg == WM_DVBSOURCE) posts.push_back({uint32_t(m.WParam), uint32_t(m.LParam)});
    });
  }
  ~TEventWindow() { win::DeallocateHWnd(window); }
  // Posted messages wait until ProcessMessages delivers them to the handler. The exchange empties
  // the list, so each call returns only what came since the last one.
  std::vector<std::pair<uint32_t, uint32_t>> Take() {
    win::ProcessMessages();
    return std::exchange(posts, {});
  }
  win::HWND window;
  std::vector<std::pair<uint32_t, uint32_t>> posts;
};

struct TimeBaseTest : ::testing::Test {
  TimeBaseTest() {
    events.SetRunning(true);
    events.SetNotifyWindow(target.window, WM_DVBSOURCE, 0xFFFF);
  }
  test::TFakeDemuxHost host;
  TSourceEvents events;
  TTimeBase base{host, events};
  TEventWindow target;
};

// The wrap row goes from 27000 ticks before the wrap to 54000 after it, 81000 ticks or 3 ms.
// Exactly 3 s, 81000000 ticks, is still no gap. In file mode 1000 becomes 297000000 + 1080000, and
// 28000 then keeps its distance of 27000.
TEST_F(TimeBaseTest, PcrSequences) {
  struct TCase {
    const char* name;
    bool fileMode;
    std::vector<int64_t> pcrs;
    std::vector<int64_t> clocks;  // stream clock after each PCR
    uint32_t gaps;                // sePcrPtsGap occurrences
  } cases[] = {
      {"steady", false, {1000, 28000, 55000}, {1000, 28000, 55000}, 0},
      {"33-bit base wrap 3 ms later", false, {kPcrWrap - 27000, 54000, 81000},
       {kPcrWrap - 27000, kPcrWrap + 54000, kPcrWrap + 81000}, 0},
      {"live jump of 10 s is followed and reported", false, {27000000, 297000000, 297027000},
       {27000000, 297000000, 297027000}, 1},
      {"live jump back of 10 s", false, {297000000, 27000000}, {297000000, 27000000}, 1},
      {"jump of exactly 3 s is no gap", false, {0 + 1, 81000001}, {1, 81000001}, 0},
      {"file jump goes on 40 ms later", true, {297000000, 1000, 28000},
       {297000000, 297000000 + 1080000, 297000000 + 1080000 + 27000}, 0},
  };
  for (const TCase& c : cases) {
    // The rows share one base: without Reset a row's first PCR would be measured against the
    // previous row's last, and without ClearCounters the gaps would add up.
    base.Reset();
    events.ClearCounters();
    base.SetFileMode(c.fileMode);
    for (size_t i = 0; i < c.pcrs.size(); ++i) {
      base.UpdateClock(c.pcrs[i]);
      EXPECT_EQ(c.clocks[i], base.StreamClock()) << c.name << " #" << i;
      EXPECT_EQ(c.pcrs[i], base.LastPcr()) << c.name;
    }
    EXPECT_EQ(c.gaps, events.Occurrences(sePcrPtsGap)) << c.name;
  }
}

// In 90 kHz units, 1000 after 8589930000 becomes 1000 + 2^33 = 8589935592, while after 4294960000
// only 2^32 is added. Stepping back over the wrap gives a negative time, -4592. The file jump
// continues at 1800000 + 3600.
TEST_F(TimeBaseTest, PtsSequences) {
  struct TCase {
    const char* name;
    bool fileMode;
    std::vector<int64_t> pts;
    std::vector<int64_t> out;
    uint32_t gaps;
  } cases[] = {
      {"33-bit wrap", false, {8589930000, 1000, 4600}, {8589930000, 8589935592, 8589939192}, 0},
      {"32-bit wrap", false, {4294960000, 1000}, {4294960000, 4294968296}, 0},
      {"backwards over the wrap", false, {1000, 8589930000}, {1000, 8589930000 - kWrap33}, 0},
      {"live jump is kept and reported", false, {900000, 1800000, 1803600}, {900000, 1800000, 1803600}, 1},
      {"file jump without help goes on 40 ms later", true, {1800000, 1000, 4600}, {1800000, 1803600, 1807200}, 0},
  };
  for (const TCase& c : cases) {
    base.Reset();
    events.ClearCounters();
    base.SetFileMode(c.fileMode);
    for (size_t i = 0; i < c.pts.size(); ++i) {
      const auto header = PesHeader(c.pts[i]);
      EXPECT_EQ(c.out[i], base.ReadPts(pinVideo, header)) << c.name << " #" << i;
    }
    EXPECT_EQ(c.gaps, events.Occurrences(sePcrPtsGap)) << c.name;
  }
  TSourceStats stats;
  base.FillStats(stats);
  // Left by the last row, so a row added at the end changes this value. The rows read pinVideo
  // only, hence no audio time.
  EXPECT_EQ(1807200, stats.VideoPTS);
  EXPECT_EQ(kNoTime, stats.AudioPTS);
}

TEST_F(TimeBaseTest, HeadersWithoutAUsablePtsGiveNoTime) {
  auto header = PesHeader(900000);
  // Each header fails for one reason: here the fifth PTS byte is cut off, then the PTS flag is
  // clear, the header length is too short for five bytes, and the last marker bit is missing.
  EXPECT_EQ(kNoTime, base.ReadPts(pinVideo, std::span(header).first(13)));
  auto noFlag = header;
  noFlag[7] = 0;
  EXPECT_EQ(kNoTime, base.ReadPts(pinVideo, noFlag));
  auto shortHeader = header;
  shortHeader[8] = 4;
  EXPECT_EQ(kNoTime, base.ReadPts(pinVideo, shortHeader));
  auto badMarker = header;
  badMarker[13] &= 0xFE;
  EXPECT_EQ(kNoTime, base.ReadPts(pinVideo, badMarker));
  // A refused header must not leave a time behind that the next PTS would be compared with.
  EXPECT_EQ(kNoTime, base.Track(pinVideo).LastPts);
  EXPECT_EQ(900000, base.ReadPts(pinVideo, header));
}

TEST_F(TimeBaseTest, FileJumpAdoptsTheOffsetOfAStreamThatAlreadyJumped) {
  base.SetFileMode(true);
  base.ReadPts(pinAudio, PesHeader(900000));
  base.ReadPts(pinVideo, PesHeader(903600));
  // The file continues from 100: video repairs first (nothing to follow yet) ...
  EXPECT_EQ(907200, base.ReadPts(pinVideo, PesHeader(100)));
  // 903600 + 3600 = 907200, less the raw 100. Audio on its own would continue at 900000 + 3600 =
  // 903600, so its 907200 below shows that it took video's offset.
  EXPECT_EQ(907100, base.Track(pinVideo).PtsOffset);
  // ... and audio follows video's offset.
  EXPECT_EQ(907200, base.ReadPts(pinAudio, PesHeader(100)));
  EXPECT_EQ(907100, base.Track(pinAudio).PtsOffset);
  // The clock then follows the audio offset rather than making one of its own.
  base.UpdateClock(903600 * 300);
  base.UpdateClock(100 * 300);
  EXPECT_EQ(907100 * 300, base.ClockOffset());
  EXPECT_EQ(907200 * 300, base.StreamClock());
  // And a PTS jump follows the clock when neither stream offset fits.
  base.Track(pinAudio).PtsOffset = base.Track(pinVideo).PtsOffset = 0;
  base.Track(pinAudio).LastPts = kNoTime;
  base.Track(pinVideo).LastPts = 907200;
  // Only the clock's offset is left to follow: 200 + 907100 = 907300. A repair from the last PTS
  // would give 907200 + 3600 = 910800.
  EXPECT_EQ(907300, base.ReadPts(pinVideo, PesHeader(200)));
  EXPECT_EQ(907100, base.Track(pinVideo).PtsOffset);
}

TEST_F(TimeBaseTest, GapIsPostedOncePerNotifyWindowSettingAndOnlyWhileRunning) {
  base.UpdateClock(27000000);
  base.UpdateClock(297000000);
  // This second jump is counted but not posted, as the code was already posted since the window
  // was set.
  base.UpdateClock(567000000);
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{sePcrPtsGap, 1}}), target.Take());
  EXPECT_EQ(2u, events.Occurrences(sePcrPtsGap));

  events.SetNotifyWindow(target.window, WM_DVBSOURCE, 0xFFFF);
  base.UpdateClock(837000000);
  // The third jump but the second message: LParam numbers the messages, not the occurrences.
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{sePcrPtsGap, 2}}), target.Take());

  events.SetNotifyWindow(target.window, WM_DVBSOURCE, 0xFFFF & ~(1u << sePcrPtsGap));
  // Masked out, this jump is still counted, which makes four.
  base.UpdateClock(27000000);
  events.SetRunning(false);
  events.SetNotifyWindow(target.window, WM_DVBSOURCE, 0xFFFF);
  base.UpdateClock(837000000);
  EXPECT_TRUE(target.Take().empty());
  EXPECT_EQ(4u, events.Occurrences(sePcrPtsGap));  // the paused jump is not counted either

  base.SetCheckTimeStamps(false);
  events.SetRunning(true);
  base.UpdateClock(27000000);
  EXPECT_TRUE(target.Take().empty());

  TSourceStats stats;
  events.FillStats(stats);
  EXPECT_EQ(sePcrPtsGap, stats.LastEvent);
  EXPECT_EQ(4u, stats.LastEventCount);
  events.ClearCounters();
  events.FillStats(stats);
  EXPECT_EQ(0u, stats.LastEvent);
  EXPECT_EQ(0u, stats.LastEventCount);
}

TEST_F(TimeBaseTest, EventsOutsideTheCodesAreIgnoredAndFormatsArePostedAlways) {
  events.PostEvent(seNone);
  events.PostEvent(9);
  EXPECT_EQ(0u, events.LastEvent());
  events.PostEvent(seBufferOverflow);
  events.PostEvent(seBufferOverflow);
  // Format messages carry their value in LParam and are posted on every call, while the second
  // overflow above is held back.
  events.PostFormatChange(kAudioFormatMessage, 0x40);
  events.PostFormatChange(kAudioFormatMessage, 0x10);
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}, {129, 0x40}, {129, 0x10}}), target.Take());
  // Allows the code to be posted again without restarting its message number, so the next one
  // carries 2.
  events.ResetPosted();
  events.PostEvent(seBufferOverflow);
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{1, 2}}), target.Take());
}

TEST_F(TimeBaseTest, LiveClockFeedsTheDVBClockFileClockDoesNot) {
  base.Reset();
  base.UpdateClock(27000);
  base.UpdateClock(27000);  // unchanged: not fed again
  base.UpdateClock(54000);
  base.SetFileMode(true);
  base.UpdateClock(81000);
  // The kNoTime comes from Reset; the 81000 given in file mode is absent.
  EXPECT_EQ((std::vector<int64_t>{kNoTime, 27000, 54000}), host.clockFeeds);
}

TEST_F(TimeBaseTest, TimesInHundredNanoseconds) {
  int64_t t = 0;
  for (int32_t kind : {0, 1, 2, 3, 42}) {
    EXPECT_EQ(com::VFW_E_NO_CLOCK, base.GetTime(kind, &t)) << kind;
    // A failed call overwrites t as well, so no earlier value can pass for a time.
    EXPECT_EQ(kNoTime, t);
  }
  base.ReadPts(pinAudio, PesHeader(900000));
  EXPECT_EQ(900000 * 300, base.ClockTime());  // no PCR yet: the audio PTS
  EXPECT_EQ(com::S_OK, base.GetTime(stPcrClock, &t));
  // 900000 / 90000 is 10 s, or 100000000 units of 100 ns. The PCR below, 540000000 / 27000000 = 20
  // s, then replaces the audio PTS as the clock.
  EXPECT_EQ(100000000, t);
  EXPECT_EQ(com::S_OK, base.GetTime(stAudioPts, &t));
  EXPECT_EQ(100000000, t);
  base.UpdateClock(540000000);
  EXPECT_EQ(com::S_OK, base.GetTime(stPcrClock, &t));
  EXPECT_EQ(200000000, t);
  base.ReadPts(pinVideo, PesHeader(9));
  EXPECT_EQ(com::S_OK, base.GetTime(stVideoPts, &t));
  EXPECT_EQ(1000, t);
  EXPECT_EQ(com::E_POINTER, base.GetTime(stVideoPts, nullptr));
}

}  // namespace
}  // namespace streamengine
