// Tuning a simulated BDA tuner: the record's values, both tuning paths end to
// end with DiSEqC and Unicable, the sample callback around a tune, the
// hardware PID filter and the signal statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iterator>
#include <thread>

#include "hardware/bda/UBDADevice.h"
#include "hardware/bda/UBDATuning.h"
#include "hardware/diseqc/UDiSEqC.h"
#include "hardware/tests/BDAWorld.h"
#include "platform/bda/BdaTypes.h"
#include "platform/com/ComObject.h"
#include "platform/rtl/Clock.h"

namespace hardware::test {
namespace {

using namespace std::chrono_literals;

// ---- Values of a record ------------------------------------------------------------

core::TTuningRec SatAt(uint32_t mhz, uint8_t band, uint16_t lnb) {
  // LNB is the local oscillator in MHz; MakeTuneValues hands it back as LowOsc for band 0 and as
  // HighOsc for band 1.
  core::TTuningRec r;
  r.TunerType = core::ttSatellite;
  r.Frequency = mhz;
  r.LNBSelection = band;
  r.LNB = lnb;
  return r;
}

TEST(BDATuneValues, EdgeCases) {
  core::TTuningRec cable;
  cable.TunerType = core::ttCable;
  cable.Polarity = 6;
  core::TTuningRec s2 = SatAt(12000, 1, 10600);
  // The byte comes to 0x8E. Its low two bits hold the modulation index, here 2, and the FireDTV
  // packing of this record gives 14 + 32 + 128 = 174.
  s2.SatModulation = 0x04 | 0x02 | 0x08 | 0x80;  // S2, 8PSK, roll-off 1, pilot on
  s2.FEC = 9;
  // The rows at 11700 MHz sit exactly on the band switch, where frequency alone cannot tell the
  // band. The switch therefore moves 10 MHz out of the way, to 11710 or 11690, so that the tuner
  // picks the band the record names; at 12000 it stays at 11700.
  struct Case {
    const char* what;
    int32_t got, want;
  } cases[] = {
      {"low band at the switch: switch moves above", MakeTuneValues(SatAt(11700, 0, 9750), bvNone, false).Switch, 11710},
      {"low oscillator", MakeTuneValues(SatAt(11700, 0, 9750), bvNone, false).LowOsc, 9750},
      {"high band at the switch: switch moves below", MakeTuneValues(SatAt(11700, 1, 10600), bvNone, false).Switch, 11690},
      {"high oscillator", MakeTuneValues(SatAt(11700, 1, 10600), bvNone, false).HighOsc, 10600},
      {"high band above the switch", MakeTuneValues(SatAt(12000, 1, 10600), bvNone, false).Switch, 11700},
      {"cable index 6", MakeTuneValues(cable, bvNone, false).Modulation, bda::BDA_MOD_NOT_SET},
      {"EMPIA forced auto modulation", [&] { auto c = cable; c.Polarity = 3; return MakeTuneValues(c, bvEMPIA, true).Modulation; }(),
       bda::BDA_MOD_NOT_DEFINED},
      {"FEC byte 10", InnerFecRate(10), 0},
      {"FEC 9/10", InnerFecRate(9), bda::BDA_BCC_RATE_9_10},
      {"FEC 8/9", InnerFecRate(6), bda::BDA_BCC_RATE_8_9},
      {"polarisation 7", SatPolarisation(7), bda::BDA_POLARISATION_LINEAR_H},
      {"S2 8PSK FireDTV", SatModulationValue(bvFireDTV, s2), bda::BDA_MOD_NBC_8PSK},
      {"S2 KNC", SatModulationValue(bvKNC, s2), bda::BDA_MOD_8PSK},
      {"S2 other vendor", SatModulationValue(bvNone, s2), 23},
      // 9/10 = 14, roll-off 1 packs to 2, pilot on to 2
      {"FireDTV S2 FEC packing", SatFecValue(bvFireDTV, s2), 14 | 2 << 4 | 2 << 6},
      {"other vendors: plain FEC", SatFecValue(bvTeVii, s2), 14},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// Every modulation value a tune hands the driver, as numbers: a renamed or
// renumbered constant must not change what goes out.
TEST(BDATuneValues, EveryModulationSentHasItsNumber) {
  core::TTuningRec cable;
  cable.TunerType = core::ttCable;
  // Indexes 6 and 7 lie past the known cable modulations and must come out as -1, the number
  // behind BDA_MOD_NOT_SET.
  const int32_t cableWant[] = {0, 1, 2, 3, 7, 11, -1, -1};
  for (uint8_t index = 0; index < std::size(cableWant); ++index) {
    cable.Polarity = index;
    EXPECT_EQ(cableWant[index], MakeTuneValues(cable, bvNone, false).Modulation) << "cable index " << int(index);
  }

  // This table and the two below are indexed by the low two bits of SatModulation.
  // First-generation values are the same for every vendor.
  const int32_t firstGeneration[] = {0, 20, 27, 1};
  const int32_t fireDTV[] = {-1, 31, 32, 1};
  // Differs from the fireDTV table at index 0, where 32 goes out instead of -1.
  const int32_t nbc[] = {32, 31, 32, 1};
  // The loop walks every vendor number, so a vendor added without a case here is held to the
  // default of 23.
  for (uint8_t vendor = 0; vendor <= kLastBDAVendor; ++vendor) {
    // Null means that the vendor sends one fixed number for all four S2 modulations.
    const int32_t* s2 = nullptr;
    int32_t fixed = 23;  // 8VSB: what most drivers take as "second generation"
    switch (vendor) {
      case bvFireDTV: case bvMedion: s2 = fireDTV; break;
      case bvHauppauge: case bvQexmedia: case bvDVBWorld: case bvTeVii: case bvConexant:
      case bvZelbo: case bvDevolo: case bvGeniaTech: case bvQexmediaNew: s2 = nbc; break;
      case bvKNC: case bvKNCNew: case bvOmicom: fixed = 27; break;
      default: break;
    }
    for (uint8_t m = 0; m < 4; ++m) {
      core::TTuningRec sat = SatAt(12000, 1, 10600);
      sat.SatModulation = m;
      EXPECT_EQ(firstGeneration[m], MakeTuneValues(sat, vendor, false).Modulation)
          << "vendor " << int(vendor) << " modulation " << int(m);
      // The S2 flag sits just above the modulation index, so indexes 0 to 3 become bytes 4 to 7.
      sat.SatModulation = uint8_t(m | 0x04);
      EXPECT_EQ(s2 ? s2[m] : fixed, MakeTuneValues(sat, vendor, false).Modulation)
          << "vendor " << int(vendor) << " S2 modulation " << int(m);
    }
  }
  EXPECT_EQ(23, bda::BDA_MOD_8VSB);
  EXPECT_EQ(27, bda::BDA_MOD_8PSK);
  EXPECT_EQ(20, bda::BDA_MOD_QPSK);
  EXPECT_EQ(31, bda::BDA_MOD_NBC_QPSK);
  EXPECT_EQ(32, bda::BDA_MOD_NBC_8PSK);
}

// ---- Signal statistics -------------------------------------------------------------

class TFakeStats final : public com::TUnknown, public bda::IBDA_SignalStatistics {
public:
  // Strength, quality and lock are fixed for the object's life. The other getters and all setters
  // refuse with E_NOTIMPL, so the device has to work out level and lock from these three.
  TFakeStats(int32_t strength, int32_t quality, uint8_t locked) : strength_(strength), quality_(quality), locked_(locked) {}
  COM_DECLARE_UNKNOWN(bda::IBDA_SignalStatistics)
  com::HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override {
    // The cast picks the statistics base, because the class has two bases and the caller must get
    // the pointer to the right one. Other interfaces are left to TUnknown.
    if (iid == bda::IID_IBDA_SignalStatistics) return com::GetInterface(static_cast<bda::IBDA_SignalStatistics*>(this), out);
    return TUnknown::NonDelegatingQueryInterface(iid, out);
  }
  com::HRESULT put_SignalStrength(int32_t) override { return com::E_NOTIMPL; }
  com::HRESULT get_SignalStrength(int32_t* v) override { *v = strength_; return com::S_OK; }
  com::HRESULT put_SignalQuality(int32_t) override { return com::E_NOTIMPL; }
  com::HRESULT get_SignalQuality(int32_t* v) override { *v = quality_; return com::S_OK; }
  com::HRESULT put_SignalPresent(uint8_t) override { return com::E_NOTIMPL; }
  com::HRESULT get_SignalPresent(uint8_t*) override { return com::E_NOTIMPL; }
  com::HRESULT put_SignalLocked(uint8_t) override { return com::E_NOTIMPL; }
  com::HRESULT get_SignalLocked(uint8_t* v) override { *v = locked_; return com::S_OK; }
  com::HRESULT put_SampleTime(int32_t) override { return com::E_NOTIMPL; }
  com::HRESULT get_SampleTime(int32_t*) override { return com::E_NOTIMPL; }

private:
  int32_t strength_, quality_;
  uint8_t locked_;
};

TEST(BDASignal, LevelAndLockFromTheStatisticsNodes) {
  // In these rows a non-zero strength decides by itself: -60000 gives 40 although the quality is
  // 70, and 150 gives 50. A strength of 0 lets the quality through, held to 0..100, so 250 becomes
  // 100 and -5 becomes 0.
  struct Case {
    int32_t strength, quality, want;
  } cases[] = {
      {-60000, 70, 40}, {150, 0, 50}, {0, 70, 70}, {250, 0, 0}, {0, 250, 100}, {0, -5, 0}, {100, 20, 100},
  };
  TDeviceEntry e;
  e.TunerType = core::ttSatellite;
  for (const auto& c : cases) {
    // Nodes are appended to SignalStatistics, so each row gets a new device; otherwise the node of
    // an earlier row would still be asked.
    TBDADevice d(e);
    d.SignalStatistics.push_back(com::Make<TFakeStats>(c.strength, c.quality, 0));
    EXPECT_EQ(d.SignalLevel(), c.want) << c.strength << " / " << c.quality;
  }
  TBDADevice d(e);
  // A device without statistics nodes reports no lock and level 0 rather than failing.
  EXPECT_FALSE(d.SignalLocked());
  EXPECT_EQ(d.SignalLevel(), 0);
  d.SignalStatistics.push_back(com::Make<TFakeStats>(0, 0, 1));
  d.SignalStatistics.push_back(com::Make<TFakeStats>(0, 0, 0));
  EXPECT_FALSE(d.SignalLocked()) << "the last node answering decides";
}

TEST(BDADiSEqC, UnknownVendorWithAnEmptyStepSendsNothing) {
  TDeviceEntry e;
  e.TunerType = core::ttSatellite;
  e.Vendor = bvUnknown;
  // The device is not opened, so the two results below depend on the step and the vendor alone.
  TBDADevice d(e);
  EXPECT_TRUE(d.SendDiSEqCCommand(TDiSEqCStep{}));
  TDiSEqCStep step = CommittedSwitchTemplate();
  step.Flags |= dfCommitted;
  EXPECT_FALSE(d.SendDiSEqCCommand(step)) << "no path took it: a failure, not a success";
}

// ---- End to end on the simulated world ------------------------------------------

// Orbital 192 with one transponder whose PID 0 packets carry 0, 2, 4, ... 198 as first payload byte.
void AddSat192(sim::World& w) {
  // The two PIDs take turns in a cycle of 200 packets, so PID 0 sees every other counter value.
  // ExpectNoGaps relies on that step of 2.
  w.Sat(192)
      .Tp({11836, 'H', 27500})
      .TsData(sim_test::CyclingStream({0x000, 0x100}, 200))
      .Pace(sim::Pacing::Fast)
      .LockDelay(0);
}

// Orbital 130 behind port A, 192 behind port B of a committed switch.
std::shared_ptr<sim::World> SwitchedWorld() {
  auto w = std::make_shared<sim::World>();
  // Both orbitals carry the same transponder, but this one has no PID 0. A tune that leaves the
  // switch at port A would still find a signal, yet deliver nothing to the sink, and the test
  // would notice.
  w->Sat(130).Tp({11836, 'H', 27500}).TsData(sim_test::CyclingStream({0x300}, 100)).Pace(sim::Pacing::Fast).LockDelay(0);
  AddSat192(*w);
  w->Tuner({.name = "Sim S2",
            .odu = sim::OduSpec::Switch(sim::SwitchKind::Committed, {130, 192}),
            .pidSlots = 8,
            .bda = {.lazyPins = true, .components = {{.name = "Sim Capture"}}}});
  return w;
}

// Payload bytes of PID 0 packets as they arrive.
struct TPidSink {
  // Runs on the streaming thread while the test thread counts, hence the lock. Byte 4 is the first
  // one after the four-byte transport stream header.
  void Packet(const uint8_t* p) {
    std::lock_guard g(m);
    bytes.push_back(p[4]);
  }
  size_t Count() {
    std::lock_guard g(m);
    return bytes.size();
  }
  // Polls for up to about ten seconds of real time. n is the total since the sink was made, so a
  // caller that wants new packets adds to Count() first.
  bool WaitFor(size_t n) {
    for (int i = 0; i < 1000 && Count() < n; ++i) std::this_thread::sleep_for(10ms);
    return Count() >= n;
  }
  std::mutex m;
  std::vector<uint8_t> bytes;
};

void ExpectNoGaps(TPidSink& sink) {
  // The lock is held for the whole check, so the vector cannot grow meanwhile. The first byte may
  // be any, since a tune joins the stream midway; after that 198 is followed by (198 + 2) % 200 =
  // 0. An empty sink passes, so callers wait for packets first.
  std::lock_guard g(sink.m);
  for (size_t i = 1; i < sink.bytes.size(); ++i)
    ASSERT_EQ(sink.bytes[i], uint8_t((sink.bytes[i - 1] + 2) % 200)) << "packet " << i;
}

core::TTuningRec PositionB() {
  core::TTuningRec r = SatAt(11836, 1, 10600);
  r.Symbolrate = 27500;
  r.Polarity = 0;  // H
  r.DiseqC = 2;    // committed switch, position B
  // Index 1 without the S2 flag, which goes out as 20, BDA_MOD_QPSK.
  r.SatModulation = 1;
  r.FEC = 3;
  return r;
}

// The parameter picks the tuning path: true sets NoStandard and tunes through the nodes, false
// goes through the tune request.
class BDATuneTest : public ::testing::TestWithParam<bool> {
protected:
  BDATuneTest() { dshow::RegisterClasses(); }
  // Takes Options, SlotFrequency and Slot from patch and the rest from the simulated installation.
  // The device keeps a pointer to the fixture's log, so it must not outlive the fixture. A failed
  // Open is only an EXPECT, because ASSERT cannot leave a function that returns a value.
  template <class Device = TBDADevice>
  std::unique_ptr<Device> Open(std::shared_ptr<sim::World> w, TDeviceEntry patch = {}) {
    install = std::make_unique<sim::TSimInstallation>(w);
    TDeviceEntry e = SimEntry(*install);
    e.DiSEqCCount = 1;
    e.Options = patch.Options;
    e.SlotFrequency = patch.SlotFrequency;
    e.Slot = patch.Slot;
    // Without a raw DiSEqC path of its own, the tune-request path switches through this vendor's change set.
    e.Vendor = GetParam() ? bvNone : bvMedion;
    if (GetParam()) e.Options.Include(core::NoStandard);
    auto d = std::make_unique<Device>(e);
    d->Log = &log;
    EXPECT_TRUE(d->Open());
    return d;
  }
  // Valid only after Open, which creates install.
  sim::Frontend& FE() { return install->Device(0).Tuner(); }
  // Collects every DiSEqC message since the installation was made, so comparing with a list of one
  // also proves that nothing was sent twice.
  std::vector<std::vector<uint8_t>> Messages() {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& ev : FE().ODU().Log())
      if (ev.kind == sim::OduEvent::Diseqc) out.push_back(ev.message);
    return out;
  }
  // Returns the value of the latest event of this kind, or 0 if there was none; a test that
  // expects 0 could not tell the two apart.
  uint32_t Last(sim::OduEvent::Kind kind) {
    uint32_t v = 0;
    for (const auto& ev : FE().ODU().Log())
      if (ev.kind == kind) v = ev.value;
    return v;
  }
  void ExpectInOrder(TPidSink& sink) { ExpectNoGaps(sink); }

  std::unique_ptr<sim::TSimInstallation> install;
  TLogLines log;
};

TEST_P(BDATuneTest, ASwitchedRecordTunesAndDeliversItsPackets) {
  auto d = Open(SwitchedWorld());
  TPidSink sink;
  // The callback is registered before the tune, so it is in place when the first packet arrives.
  ASSERT_EQ(d->AddPid(0, 0, PidMethod<&TPidSink::Packet>(&sink)), com::S_OK);
  ASSERT_TRUE(d->SetTuner(PositionB()));

  // Position B, horizontal, high band: E0 10 38 F0 | 4 | 2 | 1 as a range with the tune;
  // as an LNB source (port 2) the node path names only the port.
  const std::vector<uint8_t> committed{0xE0, 0x10, 0x38, uint8_t(GetParam() ? 0xF4 : 0xF7)};
  EXPECT_EQ(Messages(), std::vector<std::vector<uint8_t>>{committed});
  // 18 V selects horizontal polarisation and the tone selects the high band, matching Polarity 0
  // and LNBSelection 1 of the record.
  EXPECT_EQ(Last(sim::OduEvent::Voltage), 18u);
  EXPECT_EQ(Last(sim::OduEvent::Tone), 1u);
  const sim::TuningRegisters r = FE().Committed();
  // Records hold MHz and the tuner's registers kHz, so 11836 becomes 11836000.
  EXPECT_EQ(r.frequencyKHz, 11836000u);
  EXPECT_EQ(r.lofHighKHz, 10600000u);
  EXPECT_EQ(r.polarisation, sim::PolLinearH);
  EXPECT_EQ(r.symbolRate, 27500u);

  ASSERT_TRUE(sink.WaitFor(60)) << "locked " << FE().Statistics().locked << ", samples "
                                << FE().Counters().samples << ", detached " << FE().Counters().samplesDetached;
  EXPECT_TRUE(FE().Statistics().locked);
  EXPECT_TRUE(d->SignalLocked());
  ExpectInOrder(sink);
  // The sink was declared after the device and is destroyed before it. Closing here stops the
  // callbacks while the sink still exists.
  d->Close();
}

TEST_P(BDATuneTest, UnicableTunesTheUserBandAndSwitchesItOffAtClose) {
  if (!GetParam()) GTEST_SKIP() << "raw DiSEqC needs the command node or a vendor routine";
  auto w = std::make_shared<sim::World>();
  AddSat192(*w);
  w->Tuner({.name = "Sim S2",
            .odu = sim::OduSpec::Unicable({.userBands = {1210, 1420}, .ownBand = 1, .positions = {{.orbital = 192}}}),
            .bda = {.lazyPins = true, .components = {{.name = "Sim Capture"}}}});
  TDeviceEntry patch;
  // 1420 MHz is entry 1 of the user bands above, so frequency, slot and ownBand have to agree.
  patch.SlotFrequency = 1420;
  patch.Slot = 1;
  auto d = Open(w, patch);
  TPidSink sink;
  ASSERT_EQ(d->AddPid(0, 0, PidMethod<&TPidSink::Packet>(&sink)), com::S_OK);
  core::TTuningRec rec = PositionB();
  rec.DiseqC = 0;
  ASSERT_TRUE(d->SetTuner(rec));

  // IF 11836 - 10600 = 1236 MHz; T = round((1236 + 1420) / 4) - 350; bank: horizontal, high band.
  const uint16_t word = uint16_t(std::lround((1236.0 + 1420.0) / 4.0) - 350);
  auto commands = FE().ODU().UnicableCommands();
  // back() on an empty vector is undefined, so the test stops here if no command was sent.
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back().userBand, 1);
  EXPECT_EQ(commands.back().word, word);
  EXPECT_EQ(commands.back().bank, 3);
  ASSERT_TRUE(sink.WaitFor(20));
  ExpectInOrder(sink);

  d->Close();
  commands = FE().ODU().UnicableCommands();
  EXPECT_EQ(commands.back().word, 0) << "the user band is switched off at close";
}

TEST_P(BDATuneTest, AFailedTuneKeepsTheCallbackAndARetryRetunes) {
  auto d = Open(SwitchedWorld());
  TPidSink sink;
  ASSERT_EQ(d->AddPid(0, 0, PidMethod<&TPidSink::Packet>(&sink)), com::S_OK);
  ASSERT_TRUE(d->SetTuner(PositionB()));
  ASSERT_TRUE(sink.WaitFor(10));

  core::TTuningRec other = PositionB();
  // The simulated satellites have no transponder at 11900, so the retry is judged by the committed
  // frequency and not by packets.
  other.Frequency = 11900;
  auto failures = install->Device(0).Failures();
  // Both failures are set so that the tune fails whichever path the parameter picked.
  failures.tuneRequest = true;
  failures.commit = true;
  install->Device(0).SetFailures(failures);
  EXPECT_FALSE(d->SetTuner(other));
  // The old carrier still flows: the callback came back although the tune failed.
  const size_t before = sink.Count();
  EXPECT_TRUE(sink.WaitFor(before + 10));

  install->Device(0).SetFailures({});
  // Read before the retry, this shows further down that the failed attempt had not already
  // committed 11900 MHz.
  const uint32_t khz = FE().Committed().frequencyKHz;
  // The same record goes in again. A device that had remembered the failed record as its current
  // one could skip the work and leave the old frequency standing.
  EXPECT_TRUE(d->SetTuner(other));
  EXPECT_EQ(FE().Committed().frequencyKHz, 11900000u);
  EXPECT_NE(khz, 11900000u);
  d->Close();
}

TEST_P(BDATuneTest, PidMapFollowsThePidTable) {
  auto d = Open(SwitchedWorld());
  TPidSink sink;
  d->BeginPidUpdate();
  d->AddPid(0x100, 0, PidMethod<&TPidSink::Packet>(&sink));
  d->AddPid(0x200, 0, PidMethod<&TPidSink::Packet>(&sink));
  d->AddPid(0x000, 0, PidMethod<&TPidSink::Packet>(&sink));
  d->EndPidUpdate();
  // Sorted, because this check is about which PIDs the tuner passes and not about their slots.
  // Nothing has been tuned yet: the map follows the table without a carrier.
  auto mapped = [&] {
    auto m = FE().MappedPids();
    std::sort(m.begin(), m.end());
    return m;
  };
  EXPECT_EQ(mapped(), (std::vector<uint16_t>{0x000, 0x100, 0x200}));
  d->RemovePid(0x100, PidMethod<&TPidSink::Packet>(&sink));
  EXPECT_EQ(mapped(), (std::vector<uint16_t>{0x000, 0x200}));
  ASSERT_EQ(d->MappedPidCount, 2);
  // The table does keep an order: with 0x100 gone from the front, the remaining PIDs stay as they
  // were added, 0x200 before 0x000.
  EXPECT_EQ(std::vector<uint32_t>(d->MappedPids.begin(), d->MappedPids.begin() + 2), (std::vector<uint32_t>{0x200, 0x000}));
  d->Close();
}

// Looks at the packets arriving while the device is in the middle of a tune.
class TMidTuneDevice final : public TBDADevice {
public:
  using TBDADevice::TBDADevice;
  // Must be set before the first S2 tune, since SetS2Params uses it unchecked.
  TPidSink* sink = nullptr;
  // -1 means that SetS2Params has not run since the last reset.
  int64_t arrivedMidTune = -1;

protected:
  // Called in the middle of an S2 tune, it holds the tune up for 30 ms. With fast pacing, packets
  // would pile up in that time if the callback were still attached.
  void SetS2Params(const core::TTuningRec&) override {
    const size_t before = sink->Count();
    std::this_thread::sleep_for(30ms);
    arrivedMidTune = int64_t(sink->Count() - before);
  }
};

TEST_P(BDATuneTest, NoSampleArrivesDuringATune) {
  auto d = Open<TMidTuneDevice>(SwitchedWorld());
  TPidSink sink;
  d->sink = &sink;
  ASSERT_EQ(d->AddPid(0, 0, PidMethod<&TPidSink::Packet>(&sink)), com::S_OK);
  core::TTuningRec s2 = PositionB();
  // The S2 flag is what brings the tune through SetS2Params.
  s2.SatModulation |= 4;
  ASSERT_TRUE(d->SetTuner(s2));
  ASSERT_TRUE(sink.WaitFor(10)) << "attached after the first tune";
  // Without this reset, the 0 expected below could be left over from the first tune.
  d->arrivedMidTune = -1;
  ASSERT_TRUE(d->TuneDevice(s2, false));  // the same carrier again: the stream keeps flowing
  EXPECT_EQ(d->arrivedMidTune, 0);
  const size_t after = sink.Count();
  EXPECT_TRUE(sink.WaitFor(after + 10)) << "re-attached after the tune";
  d->Close();
}

INSTANTIATE_TEST_SUITE_P(Paths, BDATuneTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Nodes" : "TuneRequest"; });

// Runs fn on a thread of its own; the clock moves only while fn sleeps.
template <class Fn>
auto WhileSleepsPass(rtl::VirtualClock& clock, Fn fn) {
  // done is atomic because both threads use it. result needs no lock: it is written before done is
  // set and read after the join.
  std::atomic<bool> done{false};
  // fn must return a value that can be default-constructed, so a call without a result has to
  // return a dummy.
  decltype(fn()) result{};
  std::thread worker([&] {
    result = fn();
    done = true;
  });
  // Small steps, each given time to wake the sleeper, so the clock never runs far past its deadline.
  while (!done) {
    // The clock stands still while fn works and moves 5 ms at a time once a thread sleeps on it.
    if (clock.Sleepers() > 0) clock.Advance(5);
    std::this_thread::sleep_for(200us);
  }
  worker.join();
  return result;
}

TEST(BDAUsals, NoLockUntilTheRotorArrives) {
  dshow::RegisterClasses();
  rtl::VirtualClock clock(46000.0, false);
  // Put in place before the world and the installation are made, so that they run on virtual time
  // from the start.
  rtl::ScopedClock scoped(clock);
  auto w = std::make_shared<sim::World>();
  w->Site(52.52, 13.40);
  AddSat192(*w);
  w->Tuner({.name = "Sim Rotor",
            .odu = sim::OduSpec::Rotor({.speedDegPerSec = 1.5}),
            .bda = {.lazyPins = true, .personality = "firedtv", .components = {{.name = "Sim Capture"}}}});
  sim::TSimInstallation install(w);
  sim::Frontend& fe = install.Device(0).Tuner();
  // The site is shared by the whole process, so it is saved here and put back at the end for later
  // tests.
  const TDiSEqCSite site = DiSEqCIni().Site();
  DiSEqCIni().SetSite({52.52, -13.40});  // the USALS sense: east negative

  TDeviceEntry e = SimEntry(install, 0, bvFireDTV);
  e.Options.Include(core::UseHardwareFilter);
  TBDADevice d(e);
  TLogLines log;
  d.Log = &log;
  ASSERT_TRUE(WhileSleepsPass(clock, [&] { return d.Open(); }));
  TPidSink sink;
  ASSERT_EQ(d.AddPid(0, 0, PidMethod<&TPidSink::Packet>(&sink)), com::S_OK);
  core::TTuningRec rec = PositionB();
  rec.DiseqC = 8;  // USALS
  // The orbital position in tenths of a degree, 19.2 east.
  rec.DiSEqCValue = 192;
  ASSERT_TRUE(WhileSleepsPass(clock, [&] { return d.SetTuner(rec); }));

  // The FireDTV driver put the goto-angular command on the cable; the rotor turns.
  std::vector<uint8_t> sent;
  // The loop keeps the last DiSEqC message and its tick; the rotor's travel time is counted from
  // there.
  uint64_t sentAt = 0;
  for (const auto& ev : fe.ODU().Log())
    if (ev.kind == sim::OduEvent::Diseqc) sent = ev.message, sentAt = ev.tick;
  // In the last two bytes the nibble E gives the direction and 0x066 the angle in sixteenths of a
  // degree: 102 / 16 = 6.375.
  ASSERT_EQ(sent, (std::vector<uint8_t>{0xE0, 0x31, 0x6E, 0xE0, 0x66})) << "Berlin to 19.2E: +6.375 degrees";
  // 6.375 degrees at 1.5 degrees per second take 4.25 s, so travelMs is 4250.
  const uint64_t travelMs = uint64_t(std::ceil(6.375 / 1.5 * 1000));
  EXPECT_TRUE(fe.ODU().RotorMoving());
  EXPECT_FALSE(d.SignalLocked());

  // Advance takes a distance, and the helper has already moved the clock by an amount the test
  // does not know. Subtracting the current tick lands exactly 1 ms before arrival.
  clock.Advance(sentAt + travelMs - 1 - clock.TickCount64());
  EXPECT_TRUE(fe.ODU().RotorMoving());
  EXPECT_FALSE(d.SignalLocked());
  // This is real time: the streaming thread gets a chance to deliver something wrongly while
  // virtual time stands still.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(sink.Count(), 0u) << "nothing arrives while the dish moves";

  clock.Advance(1);
  EXPECT_FALSE(fe.ODU().RotorMoving());
  EXPECT_TRUE(d.SignalLocked());
  clock.Advance(20);  // the tuner's idle poll ends
  ASSERT_TRUE(sink.WaitFor(20)) << "samples " << fe.Counters().samples << ", detached " << fe.Counters().samplesDetached
                                << ", locked " << fe.Statistics().locked << ", streaming " << fe.Streaming();
  ExpectNoGaps(sink);

  // A sleep inside Close would wait on a clock that nobody moves, so closing needs the helper too.
  WhileSleepsPass(clock, [&] {
    d.Close();
    return true;
  });
  DiSEqCIni().SetSite(site);
}

}  // namespace
}  // namespace hardware::test
