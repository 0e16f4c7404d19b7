// DVBSource.ini: defaults, what the property page reads and writes, the
// conversions the filter uses, and the file kept across a write.
#include <gtest/gtest.h>

#include "streamengine/source/DVBSourceIntf.h"
#include "streamengine/source/DVBSourceSettings.h"
#include "testing/TempDir.h"

namespace streamengine {
namespace {

using testing_support::TempDir;

// Getters and setters alike must fail without an open file. The 7 in a must survive the failed
// reads, which shows that a failing getter leaves its output alone.
TEST(DVBSourceSettings, EverythingFailsBeforeTheFileIsOpen) {
  TDVBSourceIni ini;
  int32_t a = 7, b = 7;
  EXPECT_EQ(com::E_FAIL, ini.GetLatency(&a));
  EXPECT_EQ(com::E_FAIL, ini.SetLatency(100));
  EXPECT_EQ(com::E_FAIL, ini.GetMaxBufferMS(&a, &b));
  EXPECT_EQ(com::E_FAIL, ini.SetUseDVBClock(1));
  EXPECT_EQ(com::E_FAIL, ini.GetMPEG2InDepth(&a));
  EXPECT_EQ(7, a);
  EXPECT_FALSE(ini.Changed());
  EXPECT_FALSE(ini.UseDVBClock());
  EXPECT_FALSE(ini.Save());
}

TEST(DVBSourceSettings, AMissingFileGivesTheDefaults) {
  TempDir dir;
  TDVBSourceIni ini;
  ini.Open(dir.file("DVBSource.ini"));
  // Each start value differs from the expected default, so a getter that returned without writing
  // would be noticed.
  int32_t tv = 0, file = -5, latency = 0, on = 5;
  EXPECT_EQ(com::S_OK, ini.GetMaxBufferMS(&tv, &file));
  EXPECT_EQ(700, tv);
  EXPECT_EQ(0, file);
  ini.GetLatency(&latency);
  EXPECT_EQ(350, latency);
  ini.GetCheckTimeStamps(&on);
  EXPECT_EQ(-1, on);
  for (auto get : {&TDVBSourceIni::GetUseDVBClock, &TDVBSourceIni::GetH264Aspect, &TDVBSourceIni::GetMPEG2InDepth}) {
    // Set again on each pass, because the previous getter left the expected 0 behind.
    on = 5;
    EXPECT_EQ(com::S_OK, (ini.*get)(&on));
    EXPECT_EQ(0, on);
  }
  EXPECT_EQ(com::E_POINTER, ini.GetLatency(nullptr));

  const TDVBSourceSettings s = ini.Load();
  // The page works in milliseconds, the filter in 100 ns units: 350 * 10000 = 3500000.
  EXPECT_EQ(3500000, s.Latency);
  // Without an entry the H.264 latency is negative, which keeps it distinct from a configured 0.
  EXPECT_LT(s.H264Latency, 0);
  EXPECT_EQ(700, s.MaxTVRadioMS);
  EXPECT_EQ(0, s.MaxFileMS);
  EXPECT_TRUE(s.CheckTimeStamps);
  EXPECT_FALSE(s.H264Aspect || s.MPEG2InDepth || s.IgnoreH264PTS);
  EXPECT_EQ(0, s.Priority);
  EXPECT_EQ(100000000, s.PCRWindow);
  EXPECT_FALSE(ini.UseDVBClock());
}

TEST(DVBSourceSettings, SettersMarkAChangeAndSurviveAWriteAndReopen) {
  TempDir dir;
  const std::string path = dir.file("DVBSource.ini");
  {
    // This object is gone before the file is opened again, so the values checked below can only
    // have come through the file.
    TDVBSourceIni ini;
    ini.Open(path);
    EXPECT_EQ(com::S_OK, ini.SetMaxBufferMS(1500, 9000));
    EXPECT_TRUE(ini.Changed());
    ini.SetLatency(200);
    ini.SetCheckTimeStamps(0);
    ini.SetUseDVBClock(7);  // any non-zero value is true
    ini.SetH264Aspect(-1);
    ini.SetMPEG2InDepth(1);
    // Load takes over the pending changes and clears the mark, yet the Save after it must still
    // succeed and keep them.
    ini.Load();
    EXPECT_FALSE(ini.Changed());
    EXPECT_TRUE(ini.Save());
  }
  TDVBSourceIni again;
  again.Open(path);
  int32_t tv = 0, file = 0, latency = 0, check = 9, clock = 0, aspect = 0, depth = 0;
  again.GetMaxBufferMS(&tv, &file);
  again.GetLatency(&latency);
  again.GetCheckTimeStamps(&check);
  again.GetUseDVBClock(&clock);
  again.GetH264Aspect(&aspect);
  again.GetMPEG2InDepth(&depth);
  EXPECT_EQ(1500, tv);
  EXPECT_EQ(9000, file);
  EXPECT_EQ(200, latency);
  EXPECT_EQ(0, check);
  // The setters got 7, -1 and 1; all three read back as -1, so only zero or non-zero survives a
  // write.
  EXPECT_EQ(-1, clock);
  EXPECT_EQ(-1, aspect);
  EXPECT_EQ(-1, depth);
  EXPECT_TRUE(again.UseDVBClock());
  EXPECT_EQ(2000000, again.Load().Latency);
  // Pins the file layout too: the section header, CRLF line ends and the buffer time as first key.
  EXPECT_NE(std::string::npos, dir.read("DVBSource.ini").find("[Params]\r\nudMaxTVRadioMS=1500\r\n"));
}

// Each row writes a few keys and checks all four converted values, so the keys left out are
// checked for their defaults. A priority of 5 or -3 falls back to 0, while -2 and 2 are kept.
// PCRDelta is scaled by 10000000: 215 gives 2150000000, above the signed 32-bit maximum of
// 2147483647. A latency of 300000 ms gives 3000000000, also too large for 32 bits.
TEST(DVBSourceSettings, ValuesFromTheFileAreConvertedWithoutWrapping) {
  struct TCase {
    const char* text;
    int64_t latency, h264Latency, window;
    int32_t priority;
  } cases[] = {
      {"Priority=5\r\n", 3500000, -10000, 100000000, 0},
      {"Priority=-2\r\nudH264Latency=0\r\n", 3500000, 0, 100000000, -2},
      {"Priority=2\r\nPCRDelta=215\r\n", 3500000, -10000, 2150000000LL, 2},  // beyond 32 bits
      {"PCRDelta=0\r\nudLatency=300000\r\n", 3000000000LL, -10000, 0, 0},
      {"Priority=-3\r\nPCRDelta=-4\r\n", 3500000, -10000, -40000000, 0},
  };
  for (const TCase& c : cases) {
    // A new folder for each row keeps one row's keys from reaching the next.
    TempDir dir;
    dir.write("DVBSource.ini", std::string("[Params]\r\n") + c.text);
    TDVBSourceIni ini;
    ini.Open(dir.file("DVBSource.ini"));
    const TDVBSourceSettings s = ini.Load();
    EXPECT_EQ(c.latency, s.Latency) << c.text;
    EXPECT_EQ(c.h264Latency, s.H264Latency) << c.text;
    EXPECT_EQ(c.window, s.PCRWindow) << c.text;
    EXPECT_EQ(c.priority, s.Priority) << c.text;
  }
}

TEST(DVBSourceContract, RecordsAndCodes) {
  // Only the low 13 bits decide: 0x8100 counts as given because they hold 0x100, while 0x4000
  // leaves 0 there. Both 0 and 8191 mean no PID, whatever the upper bits are.
  struct TPid {
    uint16_t word;
    bool given;
  } pids[] = {{0, false}, {1, true}, {0x8100, true}, {8190, true}, {8191, false}, {0xE000 | 8191, false},
              {0x4000, false}};
  for (const TPid& p : pids) EXPECT_EQ(p.given, PidGiven(p.word)) << p.word;
  // The two flags add up independently: 1 as the base, 100 for the first and 900 for the second,
  // 1001 with both.
  EXPECT_EQ(1u, DefaultBufferCount(false, false));
  EXPECT_EQ(101u, DefaultBufferCount(true, false));
  EXPECT_EQ(901u, DefaultBufferCount(false, true));
  EXPECT_EQ(1001u, DefaultBufferCount(true, true));
  // Positions 4 and 5 lead back to the video and audio pins, so a position is not a pin index.
  // Anything outside 0 to 5 gives -1.
  const int32_t pinOf[] = {pinVideo, pinAudio, pinAudio, pinData, pinVideo, pinAudio};
  for (int32_t position = 0; position <= kMaxSourcePosition; ++position) EXPECT_EQ(pinOf[position], PinOfPosition(position));
  EXPECT_EQ(-1, PinOfPosition(6));
  EXPECT_EQ(-1, PinOfPosition(-1));
  EXPECT_EQ("None", SourceEventText(0));
  EXPECT_EQ("Buffer overflow", SourceEventText(seBufferOverflow));
  EXPECT_EQ("Audio missing", SourceEventText(seAudioMissing));
  EXPECT_EQ("PCR/PTS Gap", SourceEventText(sePcrPtsGap));
  EXPECT_EQ("Graph too late", SourceEventText(seGraphTooLate));
  // A code beyond the known events reads the same as no event.
  EXPECT_EQ("None", SourceEventText(9));
}

}  // namespace
}  // namespace streamengine
