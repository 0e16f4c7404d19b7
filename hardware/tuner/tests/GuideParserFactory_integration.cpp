// A tuner with its default parser factory: guide tables fed as raw transport
// stream reach the process's EPG store, the ATSC guide PIDs come and go through
// the tuner's window, and the Premiere portal is found and followed.
#include "hardware/tuner/UGuideParserFactory.h"

#include <gtest/gtest.h>

#include "dvbdata/epg/UEPGBuffer.h"
#include "dvbdata/tests/GuideSections.h"
#include "hardware/tests/FakeDevice.h"
#include "platform/rtl/Clock.h"
#include "testing/TempDir.h"

namespace hardware {
namespace {

using namespace guide_test;
using test::MakeEntry;
using test::TFakeDevice;

constexpr uint16_t Today = 61018;  // MJD of TDateTime 46000, the virtual clock's start
constexpr uint32_t Noon = uint32_t((46000.5 - 29226.0) * 86400);

class DefaultParsers : public ::testing::Test {
protected:
  DefaultParsers() {
    dvb::EPGBuffer().Clear();
    dvb::EPGBuffer().LoadFromFile(dir_.file("epg.dat"));
  }
  ~DefaultParsers() override { dvb::EPGBuffer().Clear(); }

  void Feed(TFakeDevice& dev, uint16_t pid, const std::vector<Bytes>& sections) {
    for (const auto& p : ts_.Sections(pid, sections)) dev.ProcessBuffer(p.data(), int32_t(p.size()));
    win::ProcessMessages();  // the parsers' requests to the tuner's window
  }
  static core::TTuningRec Record(core::TTunerType type, uint16_t sid, uint16_t tsid, uint16_t network) {
    core::TTuningRec t;
    t.TunerType = type;
    t.Frequency = 11836;
    t.Symbolrate = 27500;
    t.SID = sid;
    t.StreamID = tsid;
    t.NetworkID = network;
    return t;
  }

  rtl::VirtualClock clock_;
  rtl::ScopedClock scoped_{clock_};
  testing_support::TempDir dir_;
  testing_support::TsWriter ts_;
};

TEST_F(DefaultParsers, DvbGuideReachesTheStore) {
  TFakeDevice dev;
  ASSERT_TRUE(dev.Open());
  const core::TTuningRec tuning = Record(core::ttSatellite, 0x2F1A, 0x0425, 1);
  ASSERT_TRUE(dev.SetTuner(tuning));
  ASSERT_NE(dev.EPGParser(), nullptr);
  EXPECT_TRUE(dev.HasPid(0x12));
  Feed(dev, 0x12,
       {Eit(0x4E, 0x2F1A, 1, 0x0425, 1, {{.id = 7, .mjd = Today, .hour = 20, .descriptors = ShortEvent("deu", "Film")}})});
  const auto ev = dvb::EPGBuffer().EventAt(tuning, 46000 + 20.5 / 24);
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->Title, "<deu>Film");
}

TEST_F(DefaultParsers, AtscGuidePidsAreAddedAndRemovedThroughTheTunersWindow) {
  TDeviceEntry entry = MakeEntry(core::ttATSC);
  entry.Options.Include(core::UseHardwareFilter);
  TFakeDevice dev(entry);
  ASSERT_TRUE(dev.Open());
  // The channel as the scan made it: SID = program_number, NetworkID = source_id.
  const core::TTuningRec tuning = Record(core::ttATSC, 3, 0x0801, 0x51);
  ASSERT_TRUE(dev.SetTuner(tuning));
  EXPECT_TRUE(dev.HasPid(0x1FFB));
  Feed(dev, 0x1FFB, {Vct(0x0801, {{"KABC", 7, 1, 3, 0x51}}), Mgt({{0x0100, 0x1D00}, {0x0101, 0x1D01}})});
  EXPECT_TRUE(dev.HasPid(0x1D00));
  EXPECT_FALSE(dev.HasPid(0x1D01));
  Feed(dev, 0x1D00, {AtscEit(0x51, {{.id = 1, .gpsStart = Noon, .title = "News"}})});
  EXPECT_FALSE(dev.HasPid(0x1D00));
  EXPECT_TRUE(dev.HasPid(0x1D01));
  const auto ev = dvb::EPGBuffer().EventAt(tuning, 46000.5 + 60 / 86400.0);
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->Title, "News");
}

TEST_F(DefaultParsers, PremierePortalIsFoundAndItsGuideRead) {
  TFakeDevice dev;
  ASSERT_TRUE(dev.Open());
  ASSERT_TRUE(dev.SetTuner(Record(core::ttSatellite, 1, 4, 133)));
  ASSERT_NE(dev.PortalParser(), nullptr);
  const Bytes pat = pmt_test::Pat(4, 0, {{18, 0x100}});  // the portal service 18 of stream 4
  Feed(dev, 0, {pat});
  EXPECT_TRUE(dev.HasPid(0x100));
  Feed(dev, 0, {pat});  // the PAT that follows a new PMT PID is read again
  Feed(dev, 0x100, {pmt_test::Pmt(18, 0, 0x1FFF, {}, {{0x05, 0x109, Desc(0x90, {0})}})});
  ASSERT_NE(dev.PremiereParser(), nullptr);
  EXPECT_EQ(dev.PortalParser(), nullptr);  // done with once the portal is known
  EXPECT_TRUE(dev.HasPid(0x109));
  Feed(dev, 0x109, {ContentInformation(1, 3600, Join({ShortEvent("deu", "Premiere"),
                                                      Transmission(4, 133, 0x0A, {{Today, {{{20, 0, 0}}}}})}))});
  const auto ev = dvb::EPGBuffer().EventAt(core::TServiceKey{0x0A, 4, 133, core::ttSatellite + 1}, 46000 + 20.5 / 24);
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->Title, "<deu>Premiere");
}

}  // namespace
}  // namespace hardware
