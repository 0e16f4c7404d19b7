#include "hardware/diseqc/UDiSEqC.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "core/ULog.h"
#include "core/tests/ConfigFixture.h"
#include "testing/TempDir.h"

using namespace hardware;

namespace {

std::vector<uint8_t> StepBytes(const TDiSEqCStep& s) { return {s.Payload.begin(), s.Payload.begin() + s.Length}; }

TEST(DiSEqCStep, LayoutPauseAndTemplates) {
  static_assert(sizeof(TDiSEqCStep) == 12);
  TDiSEqCStep p = TDiSEqCStep::Pause(0x01020304);
  EXPECT_TRUE(p.IsPause());
  EXPECT_EQ(p.PauseMs(), 0x01020304u);
  EXPECT_EQ(p.Payload[0], 0x04);  // little-endian in the payload
  EXPECT_EQ(p.Payload[3], 0x01);

  struct Row {
    TDiSEqCStep step;
    uint8_t flags;
    std::vector<uint8_t> msg;
  } rows[] = {
      {CommittedSwitchTemplate(), 0x03, {0xE0, 0x10, 0x38, 0xF0}},
      {StoredPositionTemplate(), 0x02, {0xE0, 0x31, 0x6B, 0x00}},
      {GotoAngularTemplate(), 0x02, {0xE0, 0x31, 0x6E, 0x00, 0x00}},
      {UnicableTemplate(), 0x12, {0xE0, 0x10, 0x5A, 0x00, 0x00}},
      {UnicablePinTemplate(), 0x12, {0xE0, 0x10, 0x5C, 0x00, 0x00, 0x00}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.step.Flags, r.flags);
    EXPECT_EQ(StepBytes(r.step), r.msg);
    EXPECT_EQ(r.step.Reserved[0] | r.step.Reserved[1], 0);
  }
}

TEST(DiSEqCParser, TonesPausesAndLastFlag) {
  TDiSEqCSequence seq;
  ASSERT_TRUE(ParseDiSEqCCommands("A W100 B", seq));
  ASSERT_EQ(seq.size(), 3u);
  EXPECT_EQ(StepBytes(seq[0]), (std::vector<uint8_t>{0xE0, 0x10, 0x38, 0xF0}));
  EXPECT_EQ(seq[0].Flags, 0x07);
  EXPECT_TRUE(seq[1].IsPause());
  EXPECT_EQ(seq[1].PauseMs(), 100u);
  EXPECT_EQ(StepBytes(seq[2]), (std::vector<uint8_t>{0xE0, 0x10, 0x38, 0xF4}));
  EXPECT_EQ(seq[2].Flags, 0x0F);

  ASSERT_TRUE(ParseDiSEqCCommands("[E0 10 38 F0] W50 [E0 31 6B 02]", seq));
  ASSERT_EQ(seq.size(), 3u);
  EXPECT_EQ(seq[0].Flags, 0x00);
  EXPECT_EQ(seq[1].PauseMs(), 50u);
  EXPECT_EQ(seq[2].Flags, 0x02);
  EXPECT_EQ(StepBytes(seq[2]), (std::vector<uint8_t>{0xE0, 0x31, 0x6B, 0x02}));

  // A trailing pause does not take the last flag; braces mark band/polarisation.
  ASSERT_TRUE(ParseDiSEqCCommands("{e0 10 38 f0}  w20 x", seq));
  ASSERT_EQ(seq.size(), 2u);
  EXPECT_EQ(seq[0].Flags, 0x03);
  EXPECT_EQ(seq[1].PauseMs(), 20u);
}

TEST(DiSEqCParser, RawCommandValidity) {
  struct Row {
    const char* text;
    bool ok;
    size_t steps;
  } rows[] = {
      {"[E0 10 38 F0]", true, 1},
      {"[E7 10 38 F0 01 02]", true, 1},
      {"[E0 10]", false, 0},                    // too short
      {"[F0 10 38 F0]", false, 0},              // framing byte
      {"[E0 10 38 F0 00 00 00]", false, 0},     // 7 bytes
      {"[E0 10 3G F0]", false, 0},              // not hex
      {"[E0 10 138 F0]", false, 0},             // not a byte
      {"[E0 10 38", false, 0},                  // unterminated
      {"W0", false, 0},
      {"Wx", false, 0},
      {"W99999999999", false, 0},
      {"[E0 10] A", false, 1},                  // rest still parsed
      {"hello A", true, 1},                     // unknown tokens ignored
      {"", true, 0},
  };
  for (const Row& r : rows) {
    TDiSEqCSequence seq;
    EXPECT_EQ(ParseDiSEqCCommands(r.text, seq), r.ok) << r.text;
    EXPECT_EQ(seq.size(), r.steps) << r.text;
  }
}

TEST(DiSEqCIni, KeysSiteAndSequences) {
  EXPECT_EQ(DiSEqCPositionKey(192), "0192");
  EXPECT_EQ(DiSEqCPositionKey(3300), "3300");
  EXPECT_EQ(DiSEqCPositionKey(0), "0000");

  testing_support::TempDir dir;
  dir.write("DiSEqC.ini",
            "[DiSEqC]\r\nLatitude=52,52\r\nLongitude=-13.40\r\n[Commands2]\r\n0192=A W100 {E0 10 38 F0}\r\n"
            "0130=[E0 10]\r\n3300=[E0 31 6E 00 00]\r\n");
  TDiSEqCIni ini;
  ini.Load(dir.file("DiSEqC.ini"));
  EXPECT_DOUBLE_EQ(ini.Site().Latitude, 52.52);
  EXPECT_DOUBLE_EQ(ini.Site().Longitude, -13.40);

  TDiSEqCSequence seq;
  GetDiSEqCSequence(192, seq, ini);
  EXPECT_EQ(seq.size(), 3u);
  EXPECT_TRUE(DiSEqCCommandHasBraces(192, ini));
  EXPECT_FALSE(DiSEqCCommandHasBraces(3300, ini));

  GetDiSEqCSequence(130, seq, ini);  // bad string
  EXPECT_TRUE(seq.empty());
  GetDiSEqCSequence(235, seq, ini);  // missing key
  EXPECT_TRUE(seq.empty());

  // The placeholder bytes are replaced by the angle for 30.0 W seen from Berlin.
  GetDiSEqCSequence(3300, seq, ini);
  ASSERT_EQ(seq.size(), 1u);
  EXPECT_EQ(StepBytes(seq[0]), (std::vector<uint8_t>{0xE0, 0x31, 0x6E, 0xD2, 0xF4}));

  TDiSEqCIni missing;
  missing.Load(dir.file("none.ini"));
  EXPECT_EQ(missing.Site().Latitude, 0);
  GetDiSEqCSequence(192, seq, missing);
  EXPECT_TRUE(seq.empty());

  // Without a site the USALS step cannot be computed: the whole sequence goes.
  TDiSEqCIni noSite;
  noSite.LoadText("[Commands2]\n3300=A [E0 31 6E 00 00]\n");
  GetDiSEqCSequence(3300, seq, noSite);
  EXPECT_TRUE(seq.empty());
}

// Reference bytes from tools/usals_vectors.py (dish geometry, not this formula).
// Longitude as DiSEqC.ini stores it: east negative.
TEST(Usals, MatchesDishGeometry) {
  struct Row {
    double lat, lon;
    uint16_t pos;
    uint8_t hi, lo;
  } rows[] = {
    {52.52, -13.40, 192, 0xE0, 0x66},  // Berlin +6.387 deg, elevation 29.7
    {52.52, -13.40, 130, 0xD0, 0x07},  // Berlin -0.441 deg, elevation 29.9
    {52.52, -13.40, 235, 0xE0, 0xB2},  // Berlin +11.117 deg, elevation 29.2
    {52.52, -13.40, 282, 0xE1, 0x04},  // Berlin +16.279 deg, elevation 28.4
    {52.52, -13.40, 3300, 0xD2, 0xF4},  // Berlin -47.278 deg, elevation 18.0
    {52.52, -13.40, 3550, 0xD1, 0x44},  // Berlin -20.224 deg, elevation 27.6
    {52.52, -13.40, 3430, 0xD2, 0x15},  // Berlin -33.297 deg, elevation 23.7
    {52.52, -13.40, 3380, 0xD2, 0x6B},  // Berlin -38.700 deg, elevation 21.7
    {51.48, 0.00, 192, 0xE1, 0x52},  // London +21.148 deg, elevation 28.4
    {51.48, 0.00, 130, 0xE0, 0xE5},  // London +14.337 deg, elevation 29.8
    {51.48, 0.00, 235, 0xE1, 0x9E},  // London +25.855 deg, elevation 27.1
    {51.48, 0.00, 282, 0xE1, 0xF0},  // London +30.980 deg, elevation 25.4
    {51.48, 0.00, 3300, 0xD2, 0x0F},  // London -32.937 deg, elevation 24.7
    {51.48, 0.00, 3550, 0xD0, 0x58},  // London -5.519 deg, elevation 30.9
    {51.48, 0.00, 3430, 0xD1, 0x2C},  // London -18.734 deg, elevation 28.9
    {51.48, 0.00, 3380, 0xD1, 0x83},  // London -24.215 deg, elevation 27.6
    {40.42, 3.70, 192, 0xE1, 0x9C},  // Madrid +25.771 deg, elevation 37.7
    {40.42, 3.70, 130, 0xE1, 0x2D},  // Madrid +18.831 deg, elevation 40.2
    {40.42, 3.70, 235, 0xE1, 0xE9},  // Madrid +30.557 deg, elevation 35.5
    {40.42, 3.70, 282, 0xE2, 0x3C},  // Madrid +35.760 deg, elevation 33.0
    {40.42, 3.70, 3300, 0xD1, 0xD9},  // Madrid -29.557 deg, elevation 36.0
    {40.42, 3.70, 3550, 0xD0, 0x18},  // Madrid -1.469 deg, elevation 43.2
    {40.42, 3.70, 3430, 0xD0, 0xF0},  // Madrid -15.009 deg, elevation 41.3
    {40.42, 3.70, 3380, 0xD1, 0x4A},  // Madrid -20.625 deg, elevation 39.6
    {60.17, -24.94, 192, 0xD0, 0x63},  // Helsinki -6.206 deg, elevation 21.6
    {60.17, -24.94, 130, 0xD0, 0xCE},  // Helsinki -12.903 deg, elevation 21.0
    {60.17, -24.94, 235, 0xD0, 0x19},  // Helsinki -1.557 deg, elevation 21.7
    {60.17, -24.94, 282, 0xE0, 0x38},  // Helsinki +3.525 deg, elevation 21.7
    {60.17, -24.94, 3300, 0xD3, 0xAA},  // Helsinki -58.624 deg, elevation 8.0
    {60.17, -24.94, 3550, 0xD2, 0x04},  // Helsinki -32.241 deg, elevation 17.2
    {60.17, -24.94, 3430, 0xD2, 0xD0},  // Helsinki -44.990 deg, elevation 13.2
    {60.17, -24.94, 3380, 0xD3, 0x24},  // Helsinki -50.258 deg, elevation 11.3
    {-33.87, -151.21, 1560, 0xD0, 0x58},  // Sydney +5.477 deg, elevation 50.3
    {-33.87, -151.21, 1690, 0xD1, 0x45},  // Sydney +20.286 deg, elevation 46.2
    {45.50, 73.57, 3300, 0xE3, 0x02},  // Montreal +48.097 deg, elevation 22.5
    {45.50, 73.57, 3550, 0xE4, 0xA7},  // Montreal +74.433 deg, elevation 6.2
    {45.50, 73.57, 3430, 0xE3, 0xDF},  // Montreal +61.940 deg, elevation 14.3
    {45.50, 73.57, 3380, 0xE3, 0x8A},  // Montreal +56.652 deg, elevation 17.5
  };
  for (const Row& r : rows) {
    TDiSEqCStep step = GotoAngularTemplate();
    ASSERT_TRUE(ComputeUsalsAngle(r.pos, step, {r.lat, r.lon})) << r.lat << " " << r.pos;
    EXPECT_EQ(step.Payload[3], r.hi) << r.lat << " " << r.lon << " " << r.pos;
    EXPECT_EQ(step.Payload[4], r.lo) << r.lat << " " << r.lon << " " << r.pos;
  }
}

TEST(Usals, InvalidLatitudeLeavesStep) {
  for (double lat : {0.0, 90.0, -90.0, 123.0}) {
    TDiSEqCStep step = GotoAngularTemplate();
    step.Payload[3] = 0x12;
    step.Payload[4] = 0x34;
    const TDiSEqCStep before = step;
    EXPECT_FALSE(ComputeUsalsAngle(192, step, {lat, 10.0})) << lat;
    EXPECT_EQ(step, before);
  }
}

TEST(DiSEqCPortRange, DataByteSelectsRange) {
  TDiSEqCStep s = CommittedSwitchTemplate();
  s.Flags |= dfCommitted;
  const std::pair<uint8_t, int32_t> rows[] = {{0xF0, 0}, {0xF3, 0}, {0xF4, 1}, {0xF8, 256}, {0xFC, 257}, {0xFF, 257}};
  for (auto [data, range] : rows) {
    s.Payload[3] = data;
    EXPECT_EQ(DiSEqCPortRange(s), range) << int(data);
  }
  EXPECT_EQ(DiSEqCPortRange(CommittedSwitchTemplate()), -1);
}

}  // namespace

namespace {
class DiSEqCIniLog : public ConfigFixture {
protected:
  DiSEqCIniLog() {
    core::FreeLog();  // a log of an earlier test writes elsewhere
    Start("[Mode]\r\nUserMode=0\r\n");
  }
  ~DiSEqCIniLog() override { core::FreeLog(); }
  std::string Log() {
    core::FreeLog();
    return dir_.read("install/prog/osderror.log");
  }
};
}  // namespace

// A DiSEqC.ini that is there but gives nothing (unreadable, or empty) says so.
TEST_F(DiSEqCIniLog, UnreadableOrEmptyFileIsLogged) {
  std::filesystem::create_directories(Prog() + "folder.ini");
  dir_.write("install/prog/empty.ini", "");
  TDiSEqCIni ini;
  ini.Load(Prog() + "folder.ini");
  ini.Load(Prog() + "empty.ini");
  ini.Load(Prog() + "missing.ini");
  const std::string log = Log();
  EXPECT_NE(log.find("cannot read " + Prog() + "folder.ini"), std::string::npos) << log;
  EXPECT_NE(log.find(Prog() + "empty.ini holds no sections"), std::string::npos) << log;
  EXPECT_EQ(log.find("missing.ini"), std::string::npos) << log;
}
