// Transponder list files, the scan rasters and the channel numbers beside a frequency.
#include <gtest/gtest.h>

#include <filesystem>

#include "hardware/scan/UTransponderList.h"
#include "core/ULog.h"
#include "core/tests/ConfigFixture.h"
#include "testing/TempDir.h"

namespace hardware {
namespace {

// When kept is false, want is left empty and never compared, so such a row tests just the refusal.
struct LineCase {
  const char* line;
  uint8_t kind;
  bool kept;
  TTransponder want;
};

// The wanted values stand in the order frequency, symbol rate, polarisation, FEC, system. Row one
// shows the mapping: V becomes 1, FEC text 34 becomes 3 and S2 becomes 4. The kind decides how the
// same fields are read: 11778000 shrinks to 11778 on a satellite, while 1394000 stays as it is on
// cable.
const LineCase kLines[] = {
    {"12480,V,27500,34,S2", lkSatellite, true, {12480, 27500, 1, 3, 4}},
    {"11778000,H,27500,56,0", lkSatellite, true, {11778, 27500, 0, 4, 0}},  // kHz for MHz
    {"11836,h,27500000,910,s2,x", lkSatellite, true, {11836, 27500, 0, 9, 4}},  // symbols/s for kSym/s
    {"12480,V,27500,|34,S2", lkSatellite, true, {12480, 27500, 1, 0, 0}},    // "|" ends the line
    {"12480,V,27500,34,|S2", lkSatellite, true, {12480, 27500, 1, 3, 0}},
    {"12480,V,27500,99,DVB", lkSatellite, true, {12480, 27500, 1, 0, 0}},   // unknown FEC and system
    {"12480,V,27500,x,S2", lkSatellite, true, {12480, 27500, 1, 0, 0}},      // non-number FEC ends the line
    {"12480,V,fast,34", lkSatellite, true, {12480, 0, 1, 0, 0}},
    {"12480,V,27500,23,2", lkSatellite, true, {12480, 27500, 1, 2, 2}},
    {"12480", lkSatellite, true, {12480, 0, 0, 0, 0}},                         // short: the rest 0
    {"394000,3,6900", lkCable, true, {394000, 6900, 3, 0, 0}},
    {"394000,,6900", lkCable, true, {394000, 6900, 0, 0, 0}},                  // empty counts as "0"
    {"1394000,5,6900", lkCable, true, {1394000, 6900, 5, 0, 0}},               // kHz stays kHz off satellites
    {"506000,8,6900,34", lkTerrestrial, true, {506000, 0, 8, 0, 0}},           // terrestrial stops after the bandwidth
    {"57000,0", lkATSC, true, {57000, 0, 0, 0, 0}},
    {"", lkSatellite, false, {}},
    {"abc,V,27500", lkSatellite, false, {}},
    {"-5,V,27500", lkCable, false, {}},
};

TEST(TransponderList, LinesParseByTheirKind) {
  for (const LineCase& c : kLines) {
    SCOPED_TRACE(c.line);
    TTransponder t;
    // The assertion ends the whole test at the first wrong verdict, so later rows are not tried;
    // the trace names the row that failed.
    ASSERT_EQ(ParseTransponderLine(c.line, c.kind, t), c.kept);
    if (!c.kept) continue;
    EXPECT_EQ(t.Frequency, c.want.Frequency);
    EXPECT_EQ(t.SymbolRate, c.want.SymbolRate);
    EXPECT_EQ(t.Polarisation, c.want.Polarisation);
    EXPECT_EQ(t.FEC, c.want.FEC);
    EXPECT_EQ(t.System, c.want.System);
  }
}

// One folder holds good lists, a list of another tuner type and several defective ones, so a
// single read shows both what is kept and in which order. Each file that must vanish lacks one
// thing, which tells the rules apart when the entry count is wrong.
TEST(TransponderList, FolderGivesTheListsOfOneTypeSortedAndSkipsBadFiles) {
  testing_support::TempDir dir;
  // The upper-case extension must be accepted too. Key 0 announces four transponders, but the
  // second is junk, so three remain, and they come back sorted by frequency: 10971, 11766, 12380.
  dir.write("b_sat.INI",
            "[SATTYPE]\n1=130\n2=Hot 13E\n3=4\n4=9750\n5=10600\n6=11700\n"
            "[DVB]\n0=4\n1=12380,V,27500,34\n2=junk,H\n3=10971,H,29700,23\n4=11766000,V,27500,23,S2\n");
  // Position 3550 still counts as a satellite. There is no key 3, and the entry is expected to get
  // DiSEqC 3 all the same.
  dir.write("A_sat.ini", "[SATTYPE]\n1=3550\n2=West 5W\n[DVB]\n0=1\n1=11000,H,27500\n");
  dir.write("cable.ini", "[SATTYPE]\n1=4000\n2=Cable\n[DVB]\n0=1\n1=346000,3,6900\n");
  // Without key 2 there is no name, and the list is dropped although its transponder is valid.
  dir.write("noname.ini", "[SATTYPE]\n1=192\n[DVB]\n0=1\n1=11836,H,27500\n");
  dir.write("noposition.ini", "[SATTYPE]\n2=Nowhere\n[DVB]\n0=1\n1=11836,H,27500\n");
  // A count of 0 drops the list, even though a line with key 1 follows.
  dir.write("empty.ini", "[SATTYPE]\n1=192\n2=Empty\n[DVB]\n0=0\n1=11836,H,27500\n");
  dir.write("short.ini", "[SATTYPE]\n1=192\n2=Short\n[DVB]\n0=5\n1=11836,H,27500\n");  // lines 2-5 missing
  dir.write("other.txt", "[SATTYPE]\n1=192\n2=Not a list\n[DVB]\n0=1\n1=11836,H,27500\n");

  // Four entries are the leading one, named by the third argument, plus West 5W, Hot 13E and
  // Short.
  const TSatList sat = ReadSatList(core::ttSatellite, dir.str(), "Complete Scan");
  ASSERT_EQ(sat.Entries.size(), 4u);
  EXPECT_EQ(sat.Entries[0].Name, "Complete Scan");
  EXPECT_TRUE(sat.Entries[0].Transponders.empty());
  EXPECT_EQ(sat.Entries[1].Name, "West 5W");  // folder order ignores case: A_sat, b_sat, short
  EXPECT_EQ(sat.Entries[1].DiSEqC, 3);
  const TSatPos& hot = sat.Entries[2];
  EXPECT_EQ(hot.Name, "Hot 13E");
  EXPECT_EQ(hot.DiSEqC, 4);
  EXPECT_EQ(hot.Position, 130);
  ASSERT_EQ(hot.Transponders.size(), 3u);
  EXPECT_EQ(hot.Transponders[0].Frequency, 10971u);
  EXPECT_EQ(hot.Transponders[1].Frequency, 11766u);
  EXPECT_EQ(hot.Transponders[1].System, 4);
  EXPECT_EQ(hot.Transponders[2].Frequency, 12380u);
  EXPECT_EQ(sat.Entries[3].Name, "Short");
  // Five lines were announced and one exists: the list survives with what could be read.
  EXPECT_EQ(sat.Entries[3].Transponders.size(), 1u);

  // The same folder read for cable keeps just the cable file. Here the leading entry is not empty
  // but holds the 106 raster frequencies.
  const TSatList cable = ReadSatList(core::ttCable, dir.str(), "Complete Scan");
  ASSERT_EQ(cable.Entries.size(), 2u);
  EXPECT_EQ(cable.Entries[0].Transponders.size(), 106u);
  EXPECT_EQ(cable.Entries[1].Kind, lkCable);

  // A folder that does not exist is no failure: the leading entry still comes back with the full
  // ATSC raster of 69.
  const TSatList missing = ReadSatList(core::ttATSC, dir.file("absent"), "Complete Scan");
  ASSERT_EQ(missing.Entries.size(), 1u);
  EXPECT_EQ(missing.Entries[0].Transponders.size(), 69u);
}

// The pairs sit on the borders between kinds: 3550 and 4000 part satellite from cable, 4999 and
// 5000 part cable from terrestrial. From 8000 the kind is satellite again.
TEST(TransponderList, KindsOfPositions) {
  const std::pair<int32_t, uint8_t> cases[] = {{192, lkSatellite}, {3550, lkSatellite}, {4000, lkCable},
                                               {4999, lkCable},      {5000, lkTerrestrial}, {6500, lkATSC},
                                               {7000, lkOther},      {8000, lkSatellite}};
  for (auto [position, kind] : cases) EXPECT_EQ(KindOfPosition(position), kind) << position;
}

// The positions checked are the ends of each evenly spaced block, so a wrong step or start shows
// up. Cable runs from 50500 to 99500 in steps of 7000 (positions 0 to 7), and from 306000 to
// 858000 in steps of 8000 (36 to 105).
TEST(TransponderList, RastersAndTheirDefaultsAgree) {
  struct Case {
    core::TTunerType type;
    size_t count;
    std::vector<std::pair<size_t, uint32_t>> at;  // position, kHz
  };
  const Case cases[] = {
      {core::ttCable, 106, {{0, 50500}, {7, 99500}, {8, 107500}, {35, 296500}, {36, 306000}, {105, 858000}}},
      {core::ttTerrestrial, 60, {{0, 50000}, {2, 64000}, {3, 177500}, {10, 226500}, {11, 474000}, {59, 858000}}},
      {core::ttATSC, 69, {{0, 57000}, {2, 69000}, {3, 79000}, {4, 85000}, {5, 177000}, {11, 213000}, {12, 473000}, {68, 809000}}},
      {core::ttSatellite, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.type));
    const std::vector<uint32_t> f = RasterFrequencies(c.type);
    ASSERT_EQ(f.size(), c.count);
    for (auto [i, khz] : c.at) EXPECT_EQ(f[i], khz) << i;
    // Satellites have no raster, and back() on an empty vector is undefined.
    if (!f.empty()) {
      EXPECT_EQ(ScanDefaultsOf(c.type).End, f.back());  // cable included
    }
  }
  EXPECT_EQ(ScanDefaultsOf(core::ttSatellite).Step, 5u);
}

// Three ways of numbering are compared. With EUR set, the number follows the frequency even though
// the entry holds no transponders: 858000 is 21 + (858000 - 474000) / 8000 = 69. Without it, the
// number is the place in the entry's own list, counted from 1. A frequency that matches no channel
// gives 0.
TEST(TransponderList, ChannelNumbers) {
  TSatPos eur;
  eur.Kind = lkTerrestrial;
  eur.EUR = true;
  TSatPos plain = eur;
  plain.EUR = false;
  plain.Transponders = {{.Frequency = 306000}, {.Frequency = 474000}};
  TSatPos atsc;
  // ATSC numbers are the raster position plus 2: 79000 is at position 3 and gives 5, 809000 is at
  // 68 and gives 70.
  FillRaster(atsc, core::ttATSC);
  const struct {
    const TSatPos* entry;
    uint32_t frequency;
    int number;
  } cases[] = {
      {&eur, 50000, 2},  {&eur, 64000, 4},  {&eur, 57500, 0},    {&eur, 177500, 5}, {&eur, 226500, 12},
      {&eur, 474000, 21}, {&eur, 858000, 69}, {&eur, 866000, 0}, {&eur, 475000, 0},
      {&plain, 474000, 2}, {&plain, 306000, 1}, {&plain, 482000, 0},
      {&atsc, 57000, 2},  {&atsc, 79000, 5},  {&atsc, 809000, 70}, {&atsc, 80000, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ChannelNumber(*c.entry, c.frequency), c.number) << c.frequency;
}

// Values with no entry of their own fall back to a default index: satellite 3, cable 7 and
// terrestrial 4 each give index 1.
TEST(TransponderList, PolarisationTextsAndSymbolRates) {
  const struct {
    core::TTunerType type;
    uint8_t p, index;
    const char* text;
  } cases[] = {{core::ttSatellite, 0, 0, "HOR"}, {core::ttSatellite, 3, 1, "VER"}, {core::ttCable, 3, 3, "Q64"},
               {core::ttCable, 7, 1, "Q16"},     {core::ttTerrestrial, 8, 2, "8 Mhz"}, {core::ttTerrestrial, 7, 1, "7 Mhz"},
               {core::ttATSC, 6, 0, "6 Mhz"},    {core::ttTerrestrial, 4, 1, "7 Mhz"}};
  for (const auto& c : cases) {
    EXPECT_EQ(PolarityIndex(c.type, c.p), c.index) << int(c.p);
    EXPECT_EQ(PolarisationText(c.type, c.p), c.text) << int(c.p);
  }
  // Text that is no number, a zero and the empty piece after the last comma are all dropped.
  EXPECT_EQ(ParseSymbolRates("6900,x,0,6875,"), (std::vector<uint32_t>{6900, 6875}));
  // The list is capped: of 21 rates, 20 are kept.
  EXPECT_EQ(ParseSymbolRates("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21").size(), 20u);
  EXPECT_TRUE(ParseSymbolRates("").empty());
}

}  // namespace
}  // namespace hardware

namespace {
class TransponderListLog : public ConfigFixture {
protected:
  TransponderListLog() {
    core::FreeLog();  // a log of an earlier test writes elsewhere
    Start("[Mode]\r\nUserMode=0\r\n");
  }
  // A derived destructor runs before its base's, so the log is released while the fixture still
  // exists.
  ~TransponderListLog() override { core::FreeLog(); }
};
}  // namespace

// A file of the folder that gives no list (unreadable, empty, not a list) is
// left out with a log line; a list of another tuner type is left out silently.
TEST_F(TransponderListLog, FilesThatGiveNoListAreLogged) {
  using namespace hardware;
  dir_.write("lists/empty.ini", "");
  dir_.write("lists/cable.ini", "[SATTYPE]\n1=4000\n2=Cable\n[DVB]\n0=1\n1=346000,3,6900\n");
  const TSatList sat = ReadSatList(core::ttSatellite, dir_.file("lists"), "Complete Scan");
  // Just the leading entry is left, since neither file adds one.
  EXPECT_EQ(sat.Entries.size(), 1u);
  // The log is released before its file is read back.
  core::FreeLog();
  const std::string log = dir_.read("install/prog/osderror.log");
  EXPECT_NE(log.find("empty.ini; left out"), std::string::npos) << log;
  EXPECT_EQ(log.find("cable.ini"), std::string::npos) << log;
}
