/*
 * Pins down the tuning record and the helper functions around it. The first tests fix the 52-byte
 * file layout in both directions; the others check PIDs and flags, the comparisons that decide
 * whether two records share a transponder, service or LNB setting, the packed modulation byte,
 * service keys and the tolerant number parsers. Most work from tables of cases, with Sat supplying
 * a complete satellite record from which a case changes one or two fields.
 */
#include "core/UTuner.h"

#include <gtest/gtest.h>

#include <vector>

using namespace core;

namespace {

// A baseline for comparisons: records built here differ only in frequency until a test changes
// another field.
TTuningRec Sat(uint32_t freq) {
  TTuningRec t;
  t.TunerType = ttSatellite;
  t.Frequency = freq;
  t.Symbolrate = 27500;
  t.LNB = 10600;
  t.LNBSelection = 1;
  t.DiseqC = 3;
  t.SID = 28006;
  t.VPID = 0x1FF;
  return t;
}

}  // namespace

TEST(TuningRec, FieldsSitAtTheirOffsetsLittleEndian) {
  // Nearly every byte gets its own value, so a swapped field or byte order shows up as a mismatch
  // at one offset.
  TTuningRec t;
  t.TunerType = ttTerrestrial;
  t.Group = 7;
  t.Encrypted = 0x99;
  t.Frequency = 0x04030201;
  t.Symbolrate = 0x08070605;
  t.LNB = 0x0A09;
  t.PMTPID = 0x0C0B;
  t.Volume = 0x0D;
  t.SatModulation = 0x0E;
  t.AC3 = 0x0F;
  t.FEC = 0x10;
  t.Audiochannel = 0x11;
  t.Polarity = 0x12;
  t.OrbitalPos = 0x1413;
  t.LNBSelection = 0x15;
  t.EPGFlag = 0x16;
  t.DiSEqCValue = 0x1817;
  t.DiseqC = 0x19;
  SetLanguageCode("deu", t.Language);
  t.APID = 0x1B1A;
  t.VPID = 0x1D1C;
  t.StreamID = 0x1F1E;
  t.TelePID = 0x2120;
  t.NetworkID = 0x2322;
  t.SID = 0x2524;
  t.PCRPID = 0x2726;
  // The zeros at offsets 2, 17, 22, 23, 25, 38 and 39 are reserved bytes that belong to no field.
  const std::vector<uint8_t> expected = {
      0x02, 0x07, 0x00, 0x99, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
      0x0A, 0x0B, 0x0C, 0x0D, 0x00, 0x0E, 0x0F, 0x10, 0x11, 0x00, 0x00, 0x12, 0x00,
      0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 'd',  'e',  'u',  0x1A, 0x1B, 0x00,
      0x00, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27};
  rtl::ByteWriter w;
  WriteTuningRec(w, t);
  ASSERT_EQ(w.size(), TuningRecSize);
  EXPECT_EQ(w.data(), expected);

  rtl::ByteReader r(expected.data(), expected.size());
  // Reading must give the same record back and use up exactly the 52 bytes.
  EXPECT_EQ(ReadTuningRec(r), t);
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.atEnd());
}

TEST(TuningRec, ReservedBytesAreDroppedAndShortInputFlagged) {
  // Filling everything with 0xEE puts rubbish in the reserved bytes, which reading must not carry
  // into the record.
  std::vector<uint8_t> bytes(TuningRecSize, 0xEE);
  rtl::ByteReader r(bytes.data(), bytes.size());
  TTuningRec t = ReadTuningRec(r);
  rtl::ByteWriter w;
  WriteTuningRec(w, t);
  for (size_t off : {2, 17, 22, 23, 25, 38, 39}) EXPECT_EQ(w.data()[off], 0) << off;

  // One byte short, which cuts the last field, PCRPID, in half.
  rtl::ByteReader shortReader(bytes.data(), 51);
  ReadTuningRec(shortReader);
  EXPECT_FALSE(shortReader.ok());
}

TEST(UTuner, PidsAndLanguageAndFlags) {
  // Valid PIDs run from 1 to 8190; the cases stand on both sides of each end.
  for (auto [pid, valid] : std::vector<std::pair<uint16_t, bool>>{
           {0, false}, {1, true}, {8190, true}, {8191, false}, {65535, false}})
    EXPECT_EQ(IsValidPid(pid), valid) << pid;

  std::array<char, 3> code{'x', 'x', 'x'};
  SetLanguageCode("de", code);
  EXPECT_EQ(code, (std::array<char, 3>{'d', 'e', 0}));
  // Longer codes are cut to three characters, shorter ones padded with NUL, so nothing of the
  // previous code remains.
  SetLanguageCode("english", code);
  EXPECT_EQ(code, (std::array<char, 3>{'e', 'n', 'g'}));
  SetLanguageCode("", code);
  EXPECT_EQ(code, (std::array<char, 3>{0, 0, 0}));

  TTuningRec t;
  // An invalid video PID with the video flag already set: the flag must stay, while the valid
  // audio PID adds its own.
  t.VPID = 8191;
  t.APID = 100;
  t.Encrypted = EncHasVideo | EncScrambled;
  UpdateAVFlags(t);  // never clears
  EXPECT_EQ(t.Encrypted, EncHasVideo | EncScrambled | EncHasAudio);
}

TEST(UTuner, TransponderAndLnbComparisons) {
  struct Case {
    const char* what;
    TTuningRec a, b;
    bool sameTransponder;
  };
  auto withDiseqc = [](TTuningRec t, uint8_t mode, uint16_t value) {
    t.DiseqC = mode;
    t.DiSEqCValue = value;
    return t;
  };
  TTuningRec terrA, terrB;
  terrA.TunerType = terrB.TunerType = ttTerrestrial;
  terrA.Frequency = terrB.Frequency = 506000;
  terrA.Symbolrate = 1;
  terrB.Symbolrate = 2;
  // Same frequency, opposite polarity: on a satellite these are two transponders.
  TTuningRec otherPol = Sat(11838);
  otherPol.Polarity = 1;
  TTuningRec type4a, type4b;
  // A value cast into the enum checks the path for the remaining tuner types, where the symbol
  // rate does count.
  type4a.TunerType = type4b.TunerType = TTunerType(4);
  type4a.Frequency = type4b.Frequency = 5;
  type4b.Symbolrate = 9;
  // Satellite frequencies may differ by up to 2 MHz. The DiSEqC value counts in mode 7 but not in
  // mode 3.
  const std::vector<Case> cases = {
      {"2 MHz apart", Sat(11836), Sat(11838), true},
      {"3 MHz apart", Sat(11835), Sat(11838), false},
      {"other polarity", Sat(11838), otherPol, false},
      {"preset position differs", withDiseqc(Sat(11836), 7, 1), withDiseqc(Sat(11836), 7, 2), false},
      {"switch mode ignores value", withDiseqc(Sat(11836), 3, 1), withDiseqc(Sat(11836), 3, 2), true},
      {"terrestrial ignores symbol rate", terrA, terrB, true},
      {"type 4 compares symbol rate", type4a, type4b, false},
  };
  for (const Case& c : cases) EXPECT_EQ(SameTransponder(c.a, c.b), c.sameTransponder) << c.what;

  TTuningRec svc = Sat(11836), other = Sat(11837);
  // The frequencies are 1 MHz apart, within the tolerance, and the SID is equal.
  EXPECT_TRUE(SameService(svc, other));
  other.SID = 1;
  EXPECT_FALSE(SameService(svc, other));

  TTuningRec cable;
  cable.TunerType = ttCable;
  TTuningRec sat = Sat(11836);
  // A record that is not for satellite does not conflict with any LNB setting in this comparison.
  EXPECT_TRUE(SameLnbSetting(sat, cable));
  EXPECT_TRUE(SameLnbSetting(sat, Sat(12000)));
  TTuningRec noPcr = Sat(11836);
  // PCRPID is the only field that differs here, and it is enough to make the settings unequal.
  noPcr.PCRPID = 0xFFFF;
  EXPECT_FALSE(SameLnbSetting(sat, noPcr));
  TTuningRec high = Sat(11836);
  high.LNBSelection = 0;
  EXPECT_FALSE(SameLnbSetting(sat, high));
}

TEST(UTuner, ModulationBits) {
  TTuningRec s = Sat(11836);
  // From the low end: bits 0-1 modulation (2), bit 2 second generation (0), bits 3-4 roll-off (3),
  // bits 5-6 inversion (3), bit 7 pilot (1).
  s.SatModulation = 0b11111010;  // pilot, inversion 3, roll-off 3, S1, 8PSK
  EXPECT_EQ(GetSatModulation(s), 2);
  EXPECT_FALSE(IsSecondGeneration(s));
  // Roll-off and pilot are set in the byte but count only for the second generation, so both read
  // as off until bit 2 is set below.
  EXPECT_EQ(GetRollOff(s), 0);
  EXPECT_FALSE(GetPilot(s));
  EXPECT_EQ(GetSpectralInversion(s), 3);
  s.SatModulation |= 4;
  EXPECT_TRUE(IsSecondGeneration(s));
  EXPECT_EQ(GetRollOff(s), 3);
  EXPECT_TRUE(GetPilot(s));

  TTuningRec c;
  c.TunerType = ttCable;
  // The low three bits are set, yet cable reports neither a modulation nor a second generation;
  // only the inversion, 2, is read. The same byte on a terrestrial record does give second
  // generation.
  c.SatModulation = 0b01000111;
  EXPECT_EQ(GetSatModulation(c), 0);
  EXPECT_FALSE(IsSecondGeneration(c));
  EXPECT_EQ(GetSpectralInversion(c), 2);
  c.TunerType = ttTerrestrial;
  EXPECT_TRUE(IsSecondGeneration(c));
}

TEST(UTuner, ServiceKeys) {
  TTuningRec t = Sat(11836);
  t.SID = 28006;
  t.StreamID = 1101;
  t.NetworkID = 1;
  const TServiceKey k = MakeServiceKey(t);
  // The tuner type is stored one higher than in the record, 2 for satellite, which leaves 0 free
  // as the wildcard.
  EXPECT_EQ(k, (TServiceKey{28006, 1101, 1, 2}));
  // SID fills bits 0-15, StreamID 16-31, network id 32-47 and the tuner type starts at bit 48.
  EXPECT_EQ(ServiceKeyToInt64(k), 28006u + 1101ull * 65536 + (1ull << 32) + (2ull << 48));
  EXPECT_EQ(ServiceKeyFromInt64(ServiceKeyToInt64(k)), k);

  // Only the sign of a comparison is promised, so results are reduced to -1, 0 or 1.
  auto sign = [](int32_t v) { return (v > 0) - (v < 0); };
  struct Case {
    TServiceKey a, b;
    int expected;
  };
  // A tuner type of 0 also stops the network ids from counting: 7 against 9 still compares equal
  // in the third case.
  const std::vector<Case> cases = {
      {{1, 2, 0, 0}, {5, 1, 0, 0}, 1},    // StreamID first
      {{5, 1, 0, 0}, {6, 1, 0, 0}, -1},   // then SID
      {{5, 1, 7, 0}, {5, 1, 9, 4}, 0},    // tuner type 0 matches any
      {{5, 1, 7, 2}, {5, 1, 9, 3}, -1},   // tuner types differ
      {{5, 1, 9, 2}, {5, 1, 7, 2}, 1},    // network ids differ
      {{5, 1, 0, 2}, {5, 1, 7, 2}, 0},    // network id 0 matches any
      {{0xFFFF, 0xFFFF, 0, 0}, {0, 0, 0, 0}, 1},  // compared unsigned
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(CompareServiceKeys(c.a, c.b)), c.expected);
    // Swapping the operands must flip the sign; a binary search depends on that.
    EXPECT_EQ(sign(CompareServiceKeys(c.b, c.a)), -c.expected);
  }
}

TEST(UTuner, StrToIntLoose) {
  // Parsing stops at the first character that does not fit. A digit that would overflow is such a
  // character: 2147483648 loses its last digit and gives 214748364. Hex may use all 32 bits, so
  // $FFFFFFFF is -1, and a ninth hex digit is dropped.
  const std::vector<std::pair<const char*, int32_t>> cases = {
      {"", 0},           {"   ", 0},         {"42", 42},           {"  -17", -17},
      {"+8", 8},         {"$1F", 31},         {"x10", 16},          {"0x1f", 31},
      {"-$10", -16},     {"$FFFFFFFF", -1},   {"12ab", 12},         {"-12ab", 12},
      {"abc", 0},        {"-", 0},            {"0x", 0},            {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},             {"2147483648", 214748364},
      {"99999999999999999999", 999999999},    {"$123456789", 0x12345678},
  };
  for (auto [text, value] : cases) EXPECT_EQ(StrToIntLoose(text), value) << text;
}

TEST(UTuner, OrbitalPositions) {
  // Positions are tenths of a degree counted eastwards through 3600. Above 1800 the distance from
  // the other side is shown: 3550 is 50 tenths west, hence "5".
  const std::vector<std::pair<int32_t, const char*>> toStr = {
      {192, "19.2"}, {3550, "5"}, {1800, "180"}, {1801, "179.9"}, {0, "0"}, {130, "13"}};
  for (auto [pos, text] : toStr) EXPECT_EQ(OrbitalPosToStr(pos), text) << pos;

  struct Case {
    const char* text;
    bool east;
    int32_t pos;
  };
  // West is stored as 3600 minus the tenths, so 19.2 gives 3408. Text that is no number or lies
  // beyond 180 gives 0. Halves round to the even tenth: 2.5 becomes 2 and 3.5 becomes 4.
  const std::vector<Case> fromStr = {
      {"19.2", true, 192}, {"19.2", false, 3408}, {"181", true, 0}, {"0", true, 0},
      {"junk", false, 0},  {"180", false, 1800},  {"0.25", true, 2}, {"0.35", true, 4},
  };
  for (const Case& c : fromStr) EXPECT_EQ(StrToOrbitalPos(c.text, c.east), c.pos) << c.text;
}

TEST(UTuner, HardwareOptions) {
  EXPECT_STREQ(HardwareOptionName(HasCI), "HasCI");
  EXPECT_STREQ(HardwareOptionName(ForceAutoModulation), "ForceAutoModulation");
  // The last member must match the count, or the table of names and the enum have drifted apart.
  EXPECT_EQ(int(ForceAutoModulation), HardwareOptionCount - 1);
  THardwareOptions o;
  o.Include(DVBS2);
  // Each option is one bit at its enum position, here the ninth.
  EXPECT_EQ(o.Bits, 1u << 8);
  EXPECT_TRUE(o.Contains(DVBS2));
  o.Exclude(DVBS2);
  EXPECT_FALSE(o.Contains(DVBS2));
}
