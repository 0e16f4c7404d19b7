// A timer recorded end to end from the simulated world: a cable tuner of the
// world delivers its carrier's stream in samples to a device of the registry,
// live TV and the timer share it, and the file holds exactly the packets of
// the timer's PIDs as the tuner delivered them, streams added by a new PMT
// included from the packet after that PMT on.
#include "sim/tuner/Frontend.h"
#include "sim/tuner/World.h"
#include "streamengine/recording/tests/RecordingStreams.h"
#include "streamengine/recording/tests/VCRFixture.h"

namespace streamengine::test {
namespace {

constexpr com::CLSID kSimClassID = {0x5e1a0001, 0x7a11, 0x4c0d, {1, 2, 3, 4, 5, 6, 7, 8}};

// A registry device over one tuner of the world.
class TSimCableDevice : public hardware::TDVBHardware {
public:
  TSimCableDevice(const hardware::TDeviceEntry& entry, sim::Frontend& frontend)
      : TDVBHardware(entry), frontend_(frontend) {}
  ~TSimCableDevice() override { Close(); }

  bool OpenDevice() override {
    frontend_.Attach([this](const uint8_t* data, size_t length) { ProcessBuffer(data, int32_t(length)); });
    return true;
  }
  bool RunDevice() override { return true; }
  bool TuneDevice(const core::TTuningRec& t, bool) override {
    frontend_.Write([&](sim::TuningRegisters& r) {
      r.frequencyKHz = t.Frequency;
      r.symbolRate = t.Symbolrate;
    });
    frontend_.Commit();
    return true;
  }
  void StopDevice() override {}
  void CloseDevice() override { frontend_.Detach(); }

private:
  sim::Frontend& frontend_;
};

class TimerOnSimulatedWorld : public VCRFixture {
protected:
  void SetUp() override {
    VCRFixture::SetUp();
    Registry().RegisterVendor(
        [this] {
          hardware::TDeviceEntry e;
          e.ClassID = kSimClassID;
          e.Name = "Sim cable";
          e.DeviceID = e.InstID = "sim:0";
          e.DeviceNr = 0;
          e.TunerType = core::ttCable;
          e.Status = 1;
          e.Options.Include(core::DisableEPG);
          Registry().AddDevice(e);
        },
        kSimClassID, [this](const hardware::TDeviceEntry& e) { return std::make_unique<TSimCableDevice>(e, *frontend_); });
  }
  ~TimerOnSimulatedWorld() override {
    // The devices go before the tuner of the world they are attached to.
    vcr_.reset();
    main_.StopVideo(true);
    Registry().CloseAll();
  }
  std::shared_ptr<sim::World> world_ = std::make_shared<sim::World>();
  std::unique_ptr<sim::Frontend> frontend_;
};

TEST_F(TimerOnSimulatedWorld, RecordsWhatTheTunerDeliveredPacketByPacket) {
  core::TBaseChannel* channel = AddChannel(
      {.name = "Cable One", .frequency = 346000, .sid = 7, .telepid = 0x102, .type = core::ttCable});
  channel->Tuning.Symbolrate = 6900;
  core::TBaseChannel* other = AddChannel(
      {.name = "Cable Two", .frequency = 346000, .sid = 8, .vpid = 0x200, .apid = 0x201, .pmtpid = 0x65,
       .pcrpid = 0x200, .type = core::ttCable});
  other->Tuning.Symbolrate = 6900;

  // The carrier: PAT and PMT, the service's streams among another service's,
  // then a PMT that adds an AAC track.
  TRecordingStream s(*channel);
  std::vector<TsPacket> stream;
  std::vector<TsPacket> expected;
  auto add = [&](const std::vector<TsPacket>& packets, bool recorded) {
    stream.insert(stream.end(), packets.begin(), packets.end());
    if (recorded) expected.insert(expected.end(), packets.begin(), packets.end());
  };
  add(s.Pat(), true);
  add(s.Pmt(0, {{0x02, 0x100}, {0x03, 0x101}}), true);
  for (int i = 0; i < 400; ++i) {
    add(s.Es(0x100, 3), true);
    add(s.Es(0x101, 1), true);
    add(s.Es(0x102, i % 5 == 0 ? 1 : 0), true);
    add(s.Es(0x200, 2), false);
    add(s.Es(0x1A1, 1), false);  // not in the PMT yet
  }
  add(s.Pmt(1, {{0x02, 0x100}, {0x03, 0x101}, {0x0F, 0x1A1}}), true);
  for (int i = 0; i < 400; ++i) {
    add(s.Es(0x100, 3), true);
    add(s.Es(0x1A1, 1), true);
    add(s.Es(0x201, 1), false);
    add(s.Es(0x101, 1, /*scrambled=*/i % 7 == 0), i % 7 != 0);
  }
  world_->Cable({346000, 6900, 0}).TsData(testing_support::Concat(stream)).Pace(sim::Pacing::Fast).Once().LockDelay(0);
  sim::TunerSpec spec;
  spec.deliveries = {sim::Delivery::Cable};
  spec.samples = {.kind = sim::SampleSizes::List, .sizes = {188 * 7, 1000, 5, 188 * 40 + 3}};
  frontend_ = std::make_unique<sim::Frontend>(world_, spec);
  StartRegistry();

  At(2026, 3, 10, 19, 58);
  ASSERT_TRUE(main_.PlayChannel(other, true));  // live TV on the same carrier
  Vcr().AddEntry(Entry("Timed", *channel, rtl::EncodeDate(2026, 3, 10), 20, 0, 20, 5));
  ASSERT_FALSE(Vcr().Tick());
  At(2026, 3, 10, 20, 0, 1);
  ASSERT_TRUE(Vcr().Tick());
  TRecording* timer = Vcr().GetItem(0);
  ASSERT_TRUE(timer->Running());
  EXPECT_EQ(timer->Tuner(), main_.Hardware());
  const std::string file = timer->FileName() + ".ts";

  while (frontend_->Pump(16) > 0) {
  }
  At(2026, 3, 10, 20, 5, 1);
  ASSERT_TRUE(Vcr().Tick());
  EXPECT_EQ(Vcr().Count(), 0);

  const auto recorded = RecordedPackets(file);
  ASSERT_EQ(recorded.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(recorded[i], expected[i]) << "packet " << i;
  EXPECT_EQ(frontend_->Counters().bytes, stream.size() * 188);
}

}  // namespace
}  // namespace streamengine::test
