/*
 * Checks the exact bytes, flags, waits and return values of the DiSEqC and Unicable operations
 * without a device. A fake tuner records what it is asked to send or tune, and a virtual clock
 * lets the tests compare waiting times exactly. Ini contents come from text or a site set
 * directly, so no DiSEqC.ini file is read. Many tests reuse one fake across steps, so the order of
 * assignments to its fields and the clearing of its record matter.
 */
#include "hardware/diseqc/UDiSEqCTuner.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/Clock.h"

using namespace hardware;
using core::TTuningRec;

namespace {

// Its fields are set directly by each test. The defaults describe a device that sends once, has no
// user band and never fails.
class FakeTuner : public IDiSEqCTuner {
public:
  int32_t count = 1;
  int32_t slotFrequency = 0;
  uint8_t slot = 0;
  uint8_t pin = 0;
  bool usePin = false;
  TTuningRec current;
  // The default of -1 matches no index, so sends succeed.
  int failAt = -1;  // index of the send that fails
  std::vector<TDiSEqCStep> sent;
  std::vector<TTuningRec> tuned;

  int32_t DiSEqCCount() const override { return count; }
  int32_t SlotFrequency() const override { return slotFrequency; }
  uint8_t Slot() const override { return slot; }
  uint8_t UnicablePIN() const override { return pin; }
  bool UseUnicablePIN() const override { return usePin; }
  const TTuningRec& CurrentTuning() const override { return current; }
  bool SendDiSEqCCommand(const TDiSEqCStep& step) override {
    sent.push_back(step);
    // The step is recorded before the result is decided, so a failed send is counted in sent as
    // well.
    return int(sent.size()) - 1 != failAt;
  }
  bool TuneDevice(const TTuningRec& t, bool needs) override {
    // TuneIdle is the only operation here that tunes, and it must not ask for DiSEqC.
    EXPECT_FALSE(needs);
    tuned.push_back(t);
    return true;
  }
};

// Cuts the payload at Length, so unused trailing bytes do not enter the comparison.
std::vector<uint8_t> Message(const TDiSEqCStep& s) { return {s.Payload.begin(), s.Payload.begin() + s.Length}; }

// The default polarity and band contribute no bits to a switch byte, and the default frequencies
// give an intermediate frequency of 1450.
TTuningRec Sat(uint8_t mode, uint8_t polarity = 1, uint8_t band = 0, uint16_t value = 0) {
  TTuningRec t;
  t.TunerType = core::ttSatellite;
  t.Frequency = 11200;
  t.LNB = 9750;
  t.DiseqC = mode;
  t.Polarity = polarity;
  t.LNBSelection = band;
  t.DiSEqCValue = value;
  return t;
}

struct ClockFixture : ::testing::Test {
  // Declared before scoped, so the clock is destroyed after the object that refers to it.
  rtl::VirtualClock clock;
  rtl::ScopedClock scoped{clock};
  uint64_t Elapsed(uint64_t since) { return clock.TickCount64() - since; }
};

using SwitchLNBTest = ClockFixture;

TEST_F(SwitchLNBTest, CommittedSwitchBytesAndFlags) {
  struct Row {
    // The flags add up from the template's 0x03, dfCommitted 0x20, the tone burst 0x04 for modes 1
    // and 2, and dfBurstB 0x08 where data bit 2 is set. Mode 2 therefore gives 0x2F and mode 4
    // gives 0x2B.
    uint8_t mode, polarity, band, data, flags;
  } rows[] = {
      {1, 1, 0, 0xF0, 0x27}, {1, 0, 1, 0xF3, 0x27}, {2, 1, 0, 0xF4, 0x2F}, {2, 0, 1, 0xF7, 0x2F},
      {3, 0, 1, 0xF3, 0x23}, {3, 1, 0, 0xF0, 0x23}, {4, 0, 0, 0xF6, 0x2B}, {4, 1, 1, 0xF5, 0x2B},
      {5, 1, 1, 0xF9, 0x23}, {5, 0, 0, 0xFA, 0x23}, {6, 1, 0, 0xFC, 0x2B}, {6, 0, 1, 0xFF, 0x2B},
  };
  for (const Row& r : rows) {
    FakeTuner tuner;
    const uint64_t start = clock.TickCount64();
    EXPECT_TRUE(SwitchLNB(tuner, Sat(r.mode, r.polarity, r.band)));
    ASSERT_EQ(tuner.sent.size(), 1u);
    EXPECT_EQ(Message(tuner.sent[0]), (std::vector<uint8_t>{0xE0, 0x10, 0x38, r.data})) << int(r.mode);
    EXPECT_EQ(tuner.sent[0].Flags, r.flags) << int(r.mode);
    // The settle wait happens once per switch, after the sends.
    EXPECT_EQ(Elapsed(start), 100u);
  }
}

TEST_F(SwitchLNBTest, PositionerUnicableAndSilentModes) {
  TDiSEqCIni ini;
  // Longitude is negative for east, so this site lies at 13.40 degrees east.
  ini.SetSite({52.52, -13.40});
  FakeTuner tuner;
  EXPECT_TRUE(SwitchLNB(tuner, Sat(7, 1, 0, 0x0105), ini));
  EXPECT_TRUE(SwitchLNB(tuner, Sat(8, 1, 0, 192), ini));
  ASSERT_EQ(tuner.sent.size(), 2u);
  // Only the low byte of 0x0105 is sent as the stored position.
  EXPECT_EQ(Message(tuner.sent[0]), (std::vector<uint8_t>{0xE0, 0x31, 0x6B, 0x05}));
  EXPECT_EQ(tuner.sent[0].Flags, 0x02);
  // The low 12 bits are 0x066, or 102 sixteenths: a motor angle of 6.375 degrees.
  EXPECT_EQ(Message(tuner.sent[1]), (std::vector<uint8_t>{0xE0, 0x31, 0x6E, 0xE0, 0x66}));

  // No site: USALS sends nothing and does not wait.
  tuner.sent.clear();
  uint64_t start = clock.TickCount64();
  // A default ini has latitude 0, which the angle computation refuses.
  EXPECT_FALSE(SwitchLNB(tuner, Sat(8, 1, 0, 192), TDiSEqCIni{}));
  for (uint8_t mode : {0, 10, 11, 12, 13, 14, 16, 255}) EXPECT_FALSE(SwitchLNB(tuner, Sat(mode)));
  EXPECT_TRUE(tuner.sent.empty());
  EXPECT_EQ(Elapsed(start), 0u);

  start = clock.TickCount64();
  EXPECT_TRUE(SwitchLNB(tuner, Sat(15, 1, 0, 0x613B)));
  tuner.usePin = true;
  tuner.pin = 0x5A;
  EXPECT_TRUE(SwitchLNB(tuner, Sat(15, 1, 0, 0x613B)));
  ASSERT_EQ(tuner.sent.size(), 2u);
  EXPECT_EQ(Message(tuner.sent[0]), (std::vector<uint8_t>{0xE0, 0x10, 0x5A, 0x61, 0x3B}));
  EXPECT_EQ(Message(tuner.sent[1]), (std::vector<uint8_t>{0xE0, 0x10, 0x5C, 0x61, 0x3B, 0x5A}));
  EXPECT_EQ(tuner.sent[1].Flags, 0x12);
  // Two Unicable commands wait 10 ms each, with no settle wait on top.
  EXPECT_EQ(Elapsed(start), 20u);

  // A failed send skips the settle pause.
  FakeTuner failing;
  failing.failAt = 0;
  start = clock.TickCount64();
  EXPECT_FALSE(SwitchLNB(failing, Sat(3)));
  EXPECT_EQ(Elapsed(start), 0u);
}

TEST_F(SwitchLNBTest, SequenceFillsBandPolarityAndPauses) {
  TDiSEqCIni ini;
  // The entry for 0130 has two bytes, below the minimum of three, so its string is rejected as a
  // whole.
  ini.LoadText("[Commands2]\n0192={E0 10 38 F4} W30 [E0 11 38 F0] A\n0130=[E0 10]\n");
  FakeTuner tuner;
  tuner.count = 2;
  const uint64_t start = clock.TickCount64();
  EXPECT_TRUE(SwitchLNB(tuner, Sat(9, 0, 1, 192), ini));
  EXPECT_EQ(Elapsed(start), 30u);  // the sequence's own pause, no settle pause
  // Three commands are each sent twice. Indexes 0 and 1 are the braces, 2 and 3 the brackets, 4
  // and 5 the "A"; the pause is not a send.
  ASSERT_EQ(tuner.sent.size(), 6u);
  // Polarity 0 and band 1 turn the two low bits of F4 into 3.
  EXPECT_EQ(Message(tuner.sent[1]), (std::vector<uint8_t>{0xE0, 0x10, 0x38, 0xF7}));
  EXPECT_EQ(tuner.sent[1].Flags, 0x09);  // braces + position B, not last
  EXPECT_EQ(Message(tuner.sent[3]), (std::vector<uint8_t>{0xE0, 0x11, 0x38, 0xF0}));  // no braces: as written
  EXPECT_EQ(tuner.sent[3].Flags, 0x00);
  EXPECT_EQ(tuner.sent[4].Flags, 0x05);  // "A" repeated: last flag only on the second send
  EXPECT_EQ(tuner.sent[5].Flags, 0x07);

  tuner.sent.clear();
  EXPECT_FALSE(SwitchLNB(tuner, Sat(9, 0, 1, 130), ini));  // bad string
  EXPECT_FALSE(SwitchLNB(tuner, Sat(9, 0, 1, 235), ini));  // missing
  EXPECT_TRUE(tuner.sent.empty());

  FakeTuner failing;
  failing.failAt = 0;
  EXPECT_FALSE(SendDiSEqCSequence(failing, Sat(9, 0, 1, 192), ini));
  // The first failure ends the sequence, so neither the pause nor the later commands run.
  EXPECT_EQ(failing.sent.size(), 1u);
}

TEST(SendDiSEqCRepeated, CountsLastFlagAndFailures) {
  const TDiSEqCStep step = CommittedSwitchTemplate();
  FakeTuner tuner;
  tuner.count = 2;
  EXPECT_TRUE(SendDiSEqCRepeated(tuner, step));
  ASSERT_EQ(tuner.sent.size(), 2u);
  // The template's 0x03 loses dfLast on the first of the two sends.
  EXPECT_EQ(tuner.sent[0].Flags, 0x01);
  EXPECT_EQ(tuner.sent[1].Flags, 0x03);

  FakeTuner none;
  none.count = 0;
  // With a count of 0 nothing goes out, which is reported as failure.
  EXPECT_FALSE(SendDiSEqCRepeated(none, step));
  EXPECT_TRUE(none.sent.empty());

  FakeTuner failing;
  failing.count = 3;
  failing.failAt = 1;
  EXPECT_FALSE(SendDiSEqCRepeated(failing, step));
  // The second send fails, so the third is not tried.
  EXPECT_EQ(failing.sent.size(), 2u);
}

TEST(NeedsDiSEqC, Rules) {
  TDiSEqCIni ini;
  ini.LoadText("[Commands2]\n0192={E0 10 38 F0}\n0130=[E0 10 38 F0]\n");
  FakeTuner tuner;
  // The rows below are compared against this record, so each differs from it in one respect or
  // none.
  tuner.current = Sat(3, 1, 0);

  struct Row {
    TTuningRec rec;
    bool needs;
    const char* what;
  } rows[] = {
      {Sat(0), false, "no DiSEqC"},
      {Sat(4, 1, 0), true, "mode changed"},
      {Sat(3, 1, 0), false, "same LNB setting"},
      {Sat(3, 0, 0), true, "polarisation changed"},
      {Sat(3, 1, 1), true, "band changed"},
  };
  for (const Row& r : rows) EXPECT_EQ(NeedsDiSEqC(tuner, r.rec, ini), r.needs) << r.what;

  tuner.current = Sat(1, 1, 0);
  EXPECT_FALSE(NeedsDiSEqC(tuner, Sat(1, 0, 1), ini));  // tone-burst modes carry no band bits
  tuner.current = Sat(7, 1, 0, 3);
  EXPECT_TRUE(NeedsDiSEqC(tuner, Sat(7, 1, 0, 4), ini));
  // Same stored position with another polarity: a change that mode 7 does not act on.
  EXPECT_FALSE(NeedsDiSEqC(tuner, Sat(7, 0, 0, 3), ini));
  tuner.current = Sat(9, 1, 0, 192);
  EXPECT_TRUE(NeedsDiSEqC(tuner, Sat(9, 0, 0, 192), ini));  // braces
  tuner.current = Sat(9, 1, 0, 130);
  // The string for 0130 uses square brackets, so the record's polarity cannot alter what would be
  // sent.
  EXPECT_FALSE(NeedsDiSEqC(tuner, Sat(9, 0, 0, 130), ini));

  tuner.current = Sat(3, 1, 0);
  tuner.slotFrequency = 1210;  // Unicable: every satellite tune
  EXPECT_TRUE(NeedsDiSEqC(tuner, Sat(0), ini));
  TTuningRec cable = Sat(3, 0, 1);
  // The tuner type is checked before the user band, so the band set above does not count for
  // cable.
  cable.TunerType = core::ttCable;
  EXPECT_FALSE(NeedsDiSEqC(tuner, cable, ini));
  // A repeat count of 0 overrides the user band and the changed mode.
  tuner.count = 0;
  EXPECT_FALSE(NeedsDiSEqC(tuner, Sat(4), ini));
}

TEST(Unicable, TuningRewrite) {
  FakeTuner tuner;
  tuner.slotFrequency = 1210;
  TTuningRec u;
  // The intermediate frequency is 11200 - 9750 = 1450, and with slot frequency 1210 T is (1450 +
  // 1210 + 2) / 4.
  ASSERT_TRUE(MakeUnicableTuning(tuner, Sat(0, 1, 0), u));
  EXPECT_EQ(u.Frequency, 10960u);  // T = 665
  EXPECT_EQ(u.DiSEqCValue, 315);
  EXPECT_EQ(u.LNB, 9750);
  EXPECT_EQ(u.DiseqC, 15);
  EXPECT_EQ(u.Polarity, 1);
  EXPECT_EQ(u.LNBSelection, 0);

  // In the row for 12603 the rounding shows: 9750 - 2003 + 4 * 851 = 11151, which is 1401 above
  // the new LNB value instead of 1400. The slot 7 row checks that the top three bits still fit 16
  // bits.
  struct Row {
    uint32_t freq;
    uint16_t lnb;
    uint8_t mode, polarity, band, slot;
    int32_t slotFreq;
    uint32_t outFreq;
    uint16_t value;
  } rows[] = {
      {11200, 9750, 0, 1, 0, 0, 1210, 10960, 315},
      {12603, 10600, 2, 0, 1, 3, 1400, 11151, 501 + 1024 + 2048 + 4096 + 3 * 8192},  // T = 3405 div 4 = 851
      {10714, 9750, 5, 1, 0, 7, 1680, 11430, 311 + 7 * 8192},
      {10714, 9750, 6, 0, 0, 1, 1680, 11430, 311 + 2048 + 4096 + 8192},
  };
  for (const Row& r : rows) {
    tuner.slot = r.slot;
    tuner.slotFrequency = r.slotFreq;
    TTuningRec rec = Sat(r.mode, r.polarity, r.band);
    rec.Frequency = r.freq;
    rec.LNB = r.lnb;
    ASSERT_TRUE(MakeUnicableTuning(tuner, rec, u)) << r.freq;
    EXPECT_EQ(u.Frequency, r.outFreq) << r.freq;
    EXPECT_EQ(u.DiSEqCValue, r.value) << r.freq;
  }
}

TEST(Unicable, RefusesValuesOutsideTheirFields) {
  FakeTuner tuner;
  // Mode 1 differs from the mode 0 record passed in, so a refusal that still copied the input into
  // out would be noticed.
  const TTuningRec untouched = Sat(1);
  struct Row {
    uint32_t freq;
    int32_t slotFreq;
    uint8_t slot;
  } rows[] = {
      {11200, 1210, 8},   // slot would spill into nothing / wrap
      {10700, 350, 0},    // T - 350 negative: would borrow from the bank bits
      {11900, 3400, 0},   // T - 350 = 1038: would set the band bit
      {11900, 3344, 0},   // T - 350 = 1024
      {13000, 4000, 7},
  };
  for (const Row& r : rows) {
    tuner.slotFrequency = r.slotFreq;
    tuner.slot = r.slot;
    TTuningRec rec = Sat(0, 1, 0);
    rec.Frequency = r.freq;
    TTuningRec out = untouched;
    EXPECT_FALSE(MakeUnicableTuning(tuner, rec, out)) << r.freq << " " << r.slotFreq;
    EXPECT_EQ(out, untouched);
  }
  // The edges are accepted: T - 350 of 0 and of 1023.
  TTuningRec out;
  tuner.slot = 0;
  // (950 + 448 + 2) / 4 is exactly 350, the smallest T accepted.
  tuner.slotFrequency = 448;
  TTuningRec rec = Sat(0, 1, 0);
  rec.Frequency = 9750 + 950;  // IF 950, T = 350
  EXPECT_TRUE(MakeUnicableTuning(tuner, rec, out));
  EXPECT_EQ(out.DiSEqCValue, 0);
  // (2150 + 3340 + 2) / 4 is 1373, which gives the largest step the ten bits hold.
  tuner.slotFrequency = 3340;
  rec.Frequency = 9750 + 2150;  // T = 1373
  EXPECT_TRUE(MakeUnicableTuning(tuner, rec, out));
  EXPECT_EQ(out.DiSEqCValue, 1023);
}

using UnicableSwitchOffTest = ClockFixture;

TEST_F(UnicableSwitchOffTest, SwitchOffMessage) {
  FakeTuner tuner;
  tuner.count = 2;
  // The slot frequency is still 0 here, so the call returns before sending or waiting.
  EXPECT_FALSE(UnicableSwitchOff(tuner));  // no user band
  tuner.slotFrequency = 1210;
  tuner.slot = 3;
  const uint64_t start = clock.TickCount64();
  EXPECT_TRUE(UnicableSwitchOff(tuner));
  // The 50 ms wait follows both repeats; it is not taken per send.
  EXPECT_EQ(Elapsed(start), 50u);
  ASSERT_EQ(tuner.sent.size(), 2u);
  // Slot 3 times 32 is 0x60, and the second data byte stays 0.
  EXPECT_EQ(Message(tuner.sent[1]), (std::vector<uint8_t>{0xE0, 0x10, 0x5A, 0x60, 0x00}));
  EXPECT_EQ(tuner.sent[1].Flags, 0x12);

  tuner.sent.clear();
  tuner.usePin = true;
  tuner.pin = 0x21;
  tuner.slot = 7;
  EXPECT_TRUE(UnicableSwitchOff(tuner));
  // Slot 7 gives 0xE0, the highest value the slot bits hold, and the PIN is added as the sixth
  // byte.
  EXPECT_EQ(Message(tuner.sent[1]), (std::vector<uint8_t>{0xE0, 0x10, 0x5C, 0xE0, 0x00, 0x21}));

  // Slot 8 would wrap to slot 0's switch-off: another receiver's band.
  tuner.sent.clear();
  tuner.slot = 8;
  EXPECT_FALSE(UnicableSwitchOff(tuner));
  EXPECT_TRUE(tuner.sent.empty());
}

TEST(TuneIdle, BuiltInRecordWithModeAsPolarity) {
  FakeTuner tuner;
  // 0x13 is more than a single polarity bit, so this shows that the mode byte reaches the record
  // unmasked.
  EXPECT_TRUE(TuneIdle(tuner, 0x13));
  ASSERT_EQ(tuner.tuned.size(), 1u);
  TTuningRec expected;
  expected.TunerType = core::ttSatellite;
  expected.Frequency = 11568;
  expected.Symbolrate = 22000;
  expected.LNB = 9750;
  expected.Polarity = 0x13;
  // Comparing the whole record also checks that the fields not named here keep their defaults.
  EXPECT_EQ(tuner.tuned[0], expected);
  EXPECT_TRUE(tuner.sent.empty());
}

}  // namespace
