// Frontend tuning of terrestrial carriers, the hardware PID filter, sample
// sizes and counters, and the TS source's pacing and impairments.
#include "sim/tuner/Frontend.h"

#include <gtest/gtest.h>

#include "platform/rtl/Clock.h"
#include "sim/tuner/tests/SimStreams.h"
#include "testing/TempDir.h"

using namespace sim;
using sim_test::CyclingStream;
using sim_test::PidAt;

namespace {

// A cable frontend on a virtual clock that collects what it delivers. The clock is declared first
// because the scoped clock refers to it, and it is destroyed last, after the frontend. Fill the
// world, then call Make, then Tune.
struct CableRig {
  rtl::VirtualClock clock{46000.0, false};
  rtl::ScopedClock use{clock};
  std::shared_ptr<World> world = std::make_shared<World>();
  std::unique_ptr<Frontend> fe;
  std::vector<std::vector<uint8_t>> samples;

  void Make(TunerSpec t) {
    fe = std::make_unique<Frontend>(world, std::move(t));
    // Copies each sample, so the tests can inspect it after the delivery has returned. The
    // callback holds this, so a rig must not be moved or copied once Make has run.
    fe->Attach([this](const uint8_t* d, size_t n) { samples.emplace_back(d, d + n); });
  }
  void Tune(uint32_t kHz, uint32_t sr = 6900, int32_t modulation = 3) {
    // Writes change only pending registers, and the commit applies them together. The second that
    // follows is meant to outlast the lock delay, so callers can check for lock straight away.
    fe->Write([&](TuningRegisters& r) {
      r.frequencyKHz = kHz;
      r.symbolRate = sr;
      r.modulation = modulation;
    });
    fe->Commit();
    clock.Advance(1000);
  }
};

TunerSpec CableTuner(uint32_t pidSlots = 0, SampleSizes sizes = {}) {
  TunerSpec t;
  t.deliveries = {Delivery::Cable};
  t.pidSlots = pidSlots;
  t.samples = sizes;
  return t;
}

TEST(Frontend, CableAndTerrestrialCarriersMatchFrequencyRateModulationAndBandwidth) {
  // The carrier is 346000 kHz, 6900 kS/s, 64-QAM. An offset of 1500 kHz is still caught, while
  // 8000 kHz is not. Modulation 3 is 64-QAM, 11 is 256-QAM, and -1 accepts whatever is there.
  struct Case {
    const char* what;
    uint32_t kHz, sr;
    int32_t modulation;
    bool locks;
  } cases[] = {
      {"exact", 346000, 6900, 3, true},
      {"1.5 MHz off", 347500, 6900, 3, true},
      {"next channel", 354000, 6900, 3, false},
      {"symbol rate", 346000, 6111, 3, false},
      {"256-QAM asked", 346000, 6900, 11, false},
      {"modulation left open", 346000, 6900, -1, true},
  };
  for (const Case& c : cases) {
    // A new rig for each case, so no lock or register survives from the one before.
    CableRig rig;
    rig.world->Cable({346000, 6900, 64});
    rig.Make(CableTuner());
    rig.Tune(c.kHz, c.sr, c.modulation);
    EXPECT_EQ(rig.fe->Statistics().locked, c.locks) << c.what;
  }

  CableRig rig;
  rig.world->Terrestrial({506000, 8});
  TunerSpec t;
  t.deliveries = {Delivery::Terrestrial};
  rig.Make(t);
  rig.fe->Write([](TuningRegisters& r) { r.frequencyKHz = 506000, r.bandwidthMHz = 7; });
  rig.fe->Commit();
  rig.clock.Advance(1000);
  // The wrong bandwidth means no carrier at all, not just a missing lock.
  EXPECT_FALSE(rig.fe->Statistics().present);
  // Only the bandwidth is written again; the 506000 kHz from the earlier write stays in the
  // registers and is used by the next commit.
  rig.fe->Write([](TuningRegisters& r) { r.bandwidthMHz = 8; });
  EXPECT_FALSE(rig.fe->Statistics().present) << "pending registers act only when committed";
  rig.fe->Commit();
  rig.clock.Advance(1000);
  EXPECT_TRUE(rig.fe->Statistics().locked);
}

TEST(Frontend, PidFilterDeliversOnlyMappedPidsWithinItsSlots) {
  CableRig rig;
  rig.world->Cable({346000, 6900, 64}).TsData(CyclingStream({0x100, 0x200, 0x300}, 300)).Pace(Pacing::Fast);
  rig.Make(CableTuner(2, {.kind = SampleSizes::Fixed, .sizes = {188 * 30}}));
  rig.Tune(346000);

  // An empty map passes everything.
  ASSERT_EQ(rig.fe->Pump(1), 1u);
  ASSERT_EQ(rig.samples.at(0).size(), 188u * 30);

  EXPECT_TRUE(rig.fe->MapPid(0x100));
  EXPECT_TRUE(rig.fe->MapPid(0x200));
  // Mapping a PID again succeeds and leaves the table as it was; the two slots are already taken
  // by 0x100 and 0x200.
  EXPECT_TRUE(rig.fe->MapPid(0x200));  // already mapped
  EXPECT_FALSE(rig.fe->MapPid(0x300)) << "two slots";
  rig.samples.clear();
  ASSERT_EQ(rig.fe->Pump(5), 5u);
  size_t packets = 0;
  for (const auto& s : rig.samples) {
    ASSERT_EQ(s.size() % 188, 0u);
    for (size_t i = 0; i < s.size(); i += 188, ++packets) EXPECT_NE(PidAt(&s[i]), 0x300);
  }
  // The filter works on packets already read: each sample takes 30 from the stream and keeps 20.
  // It is not topped up, so five samples hold 100 packets.
  EXPECT_EQ(packets, 5u * 20) << "two of every three packets of the stream";
  // Unmapping frees the slot that 0x300 was refused before.
  EXPECT_TRUE(rig.fe->UnmapPid(0x200));
  EXPECT_TRUE(rig.fe->MapPid(0x300));
  EXPECT_EQ(rig.fe->MappedPids(), (std::vector<uint16_t>{0x100, 0x300}));

  const DeliveryCounters c = rig.fe->Counters();
  // One unfiltered sample and five filtered ones. Clearing the collected samples does not touch
  // the counters, and packets dropped by the filter are not counted.
  EXPECT_EQ(c.samples, 6u);
  EXPECT_EQ(c.packetsPerPid.at(0x300), 10u) << "only from the unfiltered sample";
  EXPECT_EQ(c.packetsPerPid.at(0x100), 10u + 50u);
}

TEST(Frontend, SampleSizesAndDetachedDeliveriesAreCounted) {
  CableRig rig;
  rig.world->Cable({346000, 6900, 64}).TsData(CyclingStream({0x100}, 50)).Pace(Pacing::Fast);
  // The list is used in turn and starts over, so the fourth sample has 188 bytes again. Sizes need
  // not be whole packets.
  rig.Make(CableTuner(0, {.kind = SampleSizes::List, .sizes = {188, 1000, 7}}));
  rig.Tune(346000);
  ASSERT_EQ(rig.fe->Pump(4), 4u);
  ASSERT_EQ(rig.samples.size(), 4u);
  EXPECT_EQ(rig.samples[0].size(), 188u);
  EXPECT_EQ(rig.samples[1].size(), 1000u);
  EXPECT_EQ(rig.samples[2].size(), 7u);
  EXPECT_EQ(rig.samples[3].size(), 188u);

  rig.fe->Detach();
  // Without a receiver the stream still runs: the three samples count as pumped and as detached,
  // which gives 4 + 3 = 7 in total.
  ASSERT_EQ(rig.fe->Pump(3), 3u);
  EXPECT_EQ(rig.samples.size(), 4u);
  EXPECT_EQ(rig.fe->Counters().samplesDetached, 3u);
  EXPECT_EQ(rig.fe->Counters().samples, 7u);

  // Random sizes stay within their bounds and repeat with the seed.
  auto sizes = [](uint64_t seed) {
    CableRig r;
    r.world->Cable({346000, 6900, 64}).TsData(CyclingStream({0x100}, 50)).Pace(Pacing::Fast);
    r.Make(CableTuner(0, {.kind = SampleSizes::Random, .min = 100, .max = 900, .seed = seed}));
    r.Tune(346000);
    r.fe->Pump(20);
    std::vector<size_t> out;
    for (const auto& s : r.samples) out.push_back(s.size());
    return out;
  };
  const auto a = sizes(7);
  for (size_t n : a) EXPECT_TRUE(n >= 100 && n <= 900) << n;
  EXPECT_EQ(a, sizes(7));
  EXPECT_NE(a, sizes(8));
}

TEST(Frontend, NoDataBeforeLockOrAfterAStreamPlayedOnceEnds) {
  CableRig rig;
  rig.world->Cable({346000, 6900, 64}).TsData(CyclingStream({0x100}, 10)).Pace(Pacing::Fast).Once().LockDelay(300);
  rig.Make(CableTuner(0, {.sizes = {188 * 4}}));
  // Symbol rate and modulation are left at their defaults, which do not prevent the lock.
  rig.fe->Write([](TuningRegisters& r) { r.frequencyKHz = 346000; });
  rig.fe->Commit();
  EXPECT_EQ(rig.fe->Pump(1), 0u);
  // Exactly the lock delay, so the boundary itself must already count as locked.
  rig.clock.Advance(300);
  EXPECT_EQ(rig.fe->Pump(10), 3u);  // 4 + 4 + 2 packets, then the end
  EXPECT_EQ(rig.samples.back().size(), 188u * 2);
}

TEST(TsSource, PcrTimesLoopsAndSeededImpairments) {
  // PCR every 3rd packet, 10 ms apart: 30 packets are 100 ms.
  auto content = std::make_shared<const TsContent>(CyclingStream({0x100, 0x101, 0x102}, 30, 0x100, 10));
  EXPECT_EQ(content->TimeAt(0), 0u);
  EXPECT_EQ(content->TimeAt(3 * 188), 10u);
  EXPECT_EQ(content->TimeAt(4 * 188 + 5), 13u);
  // The last PCR is at packet 27, at 90 ms. The three packets from there to the end are given the
  // same rate, which adds 10 ms.
  EXPECT_EQ(content->Duration(), 100u);

  TsSpec plain;
  TsSource looped(content, plain);
  std::vector<uint8_t> buf(188 * 31);
  ASSERT_EQ(looped.Read(buf.data(), buf.size()), buf.size());
  EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 188 * 30, buf.end()),
            std::vector<uint8_t>(content->Bytes().begin(), content->Bytes().begin() + 188));
  // After 31 packets the source is one packet into its second round: 100 ms plus a third of 10 ms,
  // rounded down to 103. Time goes on across the loop.
  EXPECT_EQ(looped.DueMs(), 103u);

  TsSpec damaged;
  damaged.impairments = {.seed = 5, .errorRate = 0.5, .cutOnRetune = true};
  // The last argument tells the first tuning from a retune. With 0 the stream starts on a packet
  // boundary, which the 188-byte steps below need.
  TsSource first(content, damaged, 0), retuned(content, damaged, 1);
  std::vector<uint8_t> a(188 * 30), b(188 * 30);
  ASSERT_EQ(first.Read(a.data(), a.size()), a.size());
  size_t errors = 0;
  // 0x80 in the second byte is the transport error bit. With a rate of 0.5 about 15 of 30 packets
  // should have it, so the limits are wide but exclude none and all.
  for (size_t i = 0; i < a.size(); i += 188) errors += (a[i + 1] & 0x80) != 0;
  EXPECT_GT(errors, 5u);
  EXPECT_LT(errors, 25u);
  ASSERT_EQ(retuned.Read(b.data(), b.size()), b.size());
  EXPECT_NE(b[0], 0x47) << "a retune starts at a random byte";

  TsSpec garbage;
  garbage.impairments = {.seed = 9, .garbageRate = 1.0, .garbageMax = 10};
  TsSource noisy(content, garbage);
  // The garbage counts towards the bytes read, so the read is still filled completely and the
  // packets shift within it.
  ASSERT_EQ(noisy.Read(a.data(), 188 * 2), 188u * 2);
  // A burst may contain 0x47 by chance, so only both positions matching together would count as
  // undamaged.
  EXPECT_FALSE(a[0] == 0x47 && a[188] == 0x47) << "every packet comes after a burst";
}

TEST(TsSource, FilesAreReadAndMissingOnesReported) {
  testing_support::TempDir dir;
  dir.write("a.ts", CyclingStream({0x100}, 3));
  TsSpec spec;
  spec.file = dir.file("a.ts");
  auto content = TsContent::Load(spec);
  ASSERT_TRUE(content);
  EXPECT_EQ(content->Bytes().size(), 3u * 188);
  std::string error;
  spec.file = dir.file("missing.ts");
  EXPECT_FALSE(TsContent::Load(spec, &error));
  EXPECT_NE(error.find("missing.ts"), std::string::npos);
}

}  // namespace
