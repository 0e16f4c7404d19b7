// A BDA tuner opened on a simulated world: the graph it builds, the network
// provider it takes, its receiver components, the PID capacity, and that a
// failed open leaves nothing behind.
#include <gtest/gtest.h>

#include "hardware/bda/UBDADevice.h"
#include "hardware/bda/UDVBNetworkProvider.h"
#include "hardware/bda/UFilterPins.h"
#include "hardware/bda/USysDevEnum.h"
#include "hardware/tests/BDAWorld.h"
#include "platform/bda/BdaTypes.h"
#include "platform/com/HResult.h"
#include "platform/dshow/PinUtil.h"

namespace hardware::test {
namespace {

// Each test describes tuners in a simulated world, installs that world, makes a device entry from
// an installed tuner and opens a TBDADevice on it. It then compares the device's public fields
// with what the simulated tuner says about streaming. The order is therefore world, Install,
// SimEntry, Open, and teardown runs the other way: the device goes before the installation beneath
// it. Failure tests also watch TBDADump::LiveCount, which shows a sink that was left over. The
// last test reaches the same kind of device through a registry, where claims on tuners come into
// play.
class BDADeviceTest : public ::testing::Test {
protected:
  BDADeviceTest() { dshow::RegisterClasses(); }

  std::unique_ptr<TBDADevice> Open(const TDeviceEntry& entry) {
    auto d = std::make_unique<TBDADevice>(entry);
    // The device keeps a plain pointer to the fixture's log. The devices are locals of the test
    // bodies, so they are gone before the log is destroyed.
    d->Log = &log;
    // The result goes into a member so that the device itself can be returned and examined after a
    // failed open too.
    opened = d->Open();
    return d;
  }
  // An old installation is dropped only after the new one is built, so the tests that loop reset
  // install at the end of a pass.
  void Install(sim::ProviderSet providers = {}) { install = std::make_unique<sim::TSimInstallation>(world, providers); }
  // Names come in chain order, tuner first, so comparing the list checks the order of the filters
  // as well as their presence.
  std::vector<std::string> ChainNames(TBDADevice& d) {
    std::vector<std::string> names;
    for (const auto& f : d.FilterChain) names.push_back(GraphName(f.Get()));
    return names;
  }

  std::shared_ptr<sim::World> world = SatWorld();
  std::unique_ptr<sim::TSimInstallation> install;
  TLogLines log;
  bool opened = false;
};

TEST_F(BDADeviceTest, StandardPathUsesTheSystemProviderAndRegistersTheSink) {
  world->Bda(SatTuner());
  Install();
  // NoStandard alone selects the internal provider, as the next test shows; together with useMSNP
  // the system provider is taken, just as with no bits at all. The shifts bind tighter than the
  // bar, so the second value has exactly these two bits set.
  for (uint32_t options : {0u, 1u << core::NoStandard | 1u << core::useMSNP}) {
    TDeviceEntry e = SimEntry(*install);
    e.Options.Bits = options;
    auto d = Open(e);
    ASSERT_TRUE(opened) << options;
    EXPECT_EQ(ClassOf(d->NetworkProvider.Get()), bda::DVB_SATELLITE_TV_NETWORK_TYPE);
    EXPECT_EQ(GraphName(d->NetworkProvider.Get()), "Microsoft DVB-S Network Provider");
    EXPECT_TRUE(d->TunerCtl);
    EXPECT_NE(d->TifContext, 0u) << "the sink is the transport-information filter";
    EXPECT_EQ(ChainNames(*d), (std::vector<std::string>{"Sim S2", "Sim Capture"}));
    EXPECT_EQ(GraphName(d->DumperFilter.Get()), "BDA Sample Dumper");
    EXPECT_EQ(d->DeviceControls.size(), 1u);
    EXPECT_EQ(d->SignalStatistics.size(), 2u) << "RF and demodulator nodes";
    EXPECT_FALSE(d->PidMap);
    EXPECT_NE(d->RotCookie, 0u);
    // StreamState is 2 while the graph runs; the StopStream test below sees 0 for a stopped one.
    EXPECT_EQ(d->StreamState, 2);
    EXPECT_TRUE(install->Device(0).Tuner().Streaming());
  }
  // The device was local to the loop body, so its destructor has already run here without an
  // explicit Close.
  EXPECT_FALSE(install->Device(0).Tuner().Streaming()) << "closing stops the graph";
  EXPECT_EQ(TBDADump::LiveCount(), 0);
}

TEST_F(BDADeviceTest, InternalProviderWhenAskedOrWhenTheSystemOneIsMissing) {
  world->Bda(SatTuner());
  struct Case {
    uint32_t options;
    bool satelliteProvider;
    bool logs99;
  };
  // In the first case the satellite provider is installed but passed over because NoStandard is
  // set. In the second nothing is asked for and the provider is absent, so the internal one steps
  // in; that unrequested fallback is the one that must leave a log line.
  for (const Case c : {Case{1u << core::NoStandard, true, false}, Case{0, false, true}}) {
    // The log belongs to the fixture and spans both passes; a line from an earlier pass would
    // otherwise count for this one.
    log.lines.clear();
    Install({.satellite = c.satelliteProvider});
    TDeviceEntry e = SimEntry(*install);
    e.Options.Bits = c.options;
    auto d = Open(e);
    ASSERT_TRUE(opened);
    EXPECT_EQ(ClassOf(d->NetworkProvider.Get()), CLSID_DVBNetworkProvider);
    EXPECT_EQ(GraphName(d->NetworkProvider.Get()), "Internal DVB-X Network Provider");
    EXPECT_FALSE(d->TunerCtl);
    EXPECT_EQ(d->TifContext, 0u) << "no registration with the internal provider";
    EXPECT_EQ(ChainNames(*d), (std::vector<std::string>{"Sim S2", "Sim Capture"})) << "the lazy tuner made its pins";
    bool logged = false;
    for (const auto& l : log.lines) logged |= l.starts_with("Add Networkprovider|");
    EXPECT_EQ(logged, c.logs99);
    d.reset();
    install.reset();
  }
}

TEST_F(BDADeviceTest, ReceiverComponentsByPathAndMedium) {
  // Both paths differ from the simulated tuner's own, so these components can be found by medium
  // but not by path. A component listed without a devicePath counts as the tuner's own, which the
  // last case relies on.
  const std::string foreignA = "\\\\?\\pci#ven_other&dev_1#1#{fd0a5af4-b41d-11d2-9c95-00c04f7971e0}\\a";
  const std::string foreignB = "\\\\?\\pci#ven_other&dev_2#1#{fd0a5af4-b41d-11d2-9c95-00c04f7971e0}\\b";
  struct Case {
    const char* what;
    std::vector<sim::ComponentSpec> components;
    uint8_t skip;
    std::vector<std::string> chain;
  };
  // The last two cases fix the order of the search. With skip 1, A is passed over and B is
  // connected; with a foreign A listed ahead of Own, Own still wins, because a match by path goes
  // before a match by medium.
  const Case cases[] = {
      {"no component: the sink sits behind the tuner", {}, 0, {"Sim S2"}},
      {"a component whose medium does not match is not connected",
       {{.name = "Sim Capture", .matchingMedium = false}}, 0, {"Sim S2"}},
      {"foreign components match by medium", {{.name = "A", .devicePath = foreignA}, {.name = "B", .devicePath = foreignB}},
       0, {"Sim S2", "A"}},
      {"SkipComponents passes over the first foreign one",
       {{.name = "A", .devicePath = foreignA}, {.name = "B", .devicePath = foreignB}}, 1, {"Sim S2", "B"}},
      {"the device's own component before a foreign one",
       {{.name = "A", .devicePath = foreignA}, {.name = "Own"}}, 0, {"Sim S2", "Own"}},
  };
  for (const Case& c : cases) {
    world = SatWorld();
    world->Bda(SatTuner(c.components));
    Install();
    TDeviceEntry e = SimEntry(*install);
    e.SkipComponents = c.skip;
    auto d = Open(e);
    ASSERT_TRUE(opened) << c.what;
    EXPECT_EQ(ChainNames(*d), c.chain) << c.what;
    com::ComPtr<dshow::IPin> sinkIn;
    ASSERT_TRUE(GetInputPin(d->DumperFilter.Get(), sinkIn));
    // The chain list alone would not prove a connection, so this walks from the sink's input pin
    // to its peer and on to the peer's filter. SameObject compares COM identity, since two
    // interface pointers to one object may differ in value.
    EXPECT_TRUE(dshow::SameObject(dshow::FilterOf(dshow::ConnectedPin(sinkIn.Get()).Get()).Get(), d->FilterChain.back().Get()))
        << c.what;
    d.reset();
    install.reset();
  }
}

TEST(BDADeviceKey, ComponentKeyFromTheDevicePath) {
  // The key is the part of the path that a tuner and its components share: the moniker prefix and
  // everything from "#{" on are cut away.
  EXPECT_EQ(ComponentKey("@device:pnp:\\\\?\\pci#ven_1131&dev_7160#5&1#{71985f48-1ca1-11d3-9cc8-00c04f7971e0}\\x"),
            "\\\\?\\pci#ven_1131&dev_7160#5&1");
  EXPECT_EQ(ComponentKey("@device:pnp:\\\\?\\usb#vid_1"), "\\\\?\\usb#vid_1");
  // For a software device the class GUID goes too and the name after the backslash remains.
  EXPECT_EQ(ComponentKey("@device:sw:{71985F48-1CA1-11D3-9CC8-00C04F7971E0}\\Sim"), "Sim");
  // Without a known prefix the first character is still dropped, while an empty string stays
  // empty.
  EXPECT_EQ(ComponentKey("xabc"), "abc");
  EXPECT_EQ(ComponentKey(""), "");
}

// A device whose vendor library answers as told.
class TVendorDevice : public TBDADevice {
public:
  using TBDADevice::TBDADevice;
  // Closing happens here, not in the base destructor, because virtual calls made from there would
  // no longer reach this class's overrides.
  ~TVendorDevice() override { Close(); }
  bool devolo = false;
  bool afatechLoads = false;

protected:
  bool ProbeDevolo() override { return devolo; }
  bool LoadAfatech(bool& fullStream) override {
    // The out parameter is set on both outcomes, so the caller has a defined value even when
    // loading fails.
    fullStream = false;
    return afatechLoads;
  }
};

TEST_F(BDADeviceTest, PidLimitIsTheSmallestCapThatApplies) {
  struct Case {
    const char* what;
    uint8_t vendor;
    uint32_t pidSlots;
    uint32_t options;
    bool devolo, afatech;
    int32_t maxPids;
    size_t mapped;
  };
  // A transport stream has 13-bit PIDs, so 8192 means no limit. A PID-map node brings 255,
  // whatever its slot count (64 here), and a vendor cap then lowers MaxPids alone: FireDTV with a
  // map ends at min(255, 15) = 15 but keeps 255 map entries. In the third row the
  // UseHardwareFilter bit turns the map off, so limit and map are those of a tuner without one.
  const Case cases[] = {
      {"no PID filter", bvNone, 0, 0, false, false, 8192, 0},
      {"PID-map node", bvNone, 64, 0, false, false, 255, 255},
      {"PID-map node but the whole stream wanted", bvNone, 64, 1u << core::UseHardwareFilter, false, false, 8192, 0},
      {"FireDTV without a PID map", bvFireDTV, 0, 0, false, false, 15, 0},
      {"FireDTV with a PID map", bvFireDTV, 64, 0, false, false, 15, 255},
      {"devolo with a PID map", bvUnknown, 64, 0, true, false, 32, 255},
      {"Afatech with a PID map", bvAfatech15, 64, 0, false, true, 32, 255},
  };
  for (const Case& c : cases) {
    world = SatWorld();
    world->Bda(SatTuner({}, c.pidSlots));
    Install();
    TDeviceEntry e = SimEntry(*install, 0, c.vendor);
    e.Options.Bits = c.options;
    // The fixture's Open cannot be used: it makes a plain TBDADevice and opens it at once, while
    // the vendor answers must be set before opening.
    auto d = std::make_unique<TVendorDevice>(e);
    d->devolo = c.devolo;
    d->afatechLoads = c.afatech;
    d->Log = &log;
    ASSERT_TRUE(d->Open()) << c.what;
    EXPECT_EQ(d->MaxPids, c.maxPids) << c.what;
    EXPECT_EQ(d->MappedPids.size(), c.mapped) << c.what;
    d.reset();
    install.reset();
  }
}

TEST_F(BDADeviceTest, FailedOpenLeavesNothingBehind) {
  world->Bda(SatTuner());
  Install();
  // No extension library is installed: the Afatech 05 device fails after its graph ran.
  auto d = Open(SimEntry(*install, 0, bvAfatech05));
  EXPECT_FALSE(opened);
  EXPECT_TRUE(log.Has("Opendevice|TerratecXE failure"));
  EXPECT_FALSE(d->Opened);
  EXPECT_FALSE(d->Graph);
  EXPECT_FALSE(d->MediaControl);
  EXPECT_FALSE(d->Dumper);
  EXPECT_TRUE(d->FilterChain.empty());
  EXPECT_EQ(d->RotCookie, 0u);
  EXPECT_FALSE(install->Device(0).Tuner().Streaming()) << "the graph is stopped";
  EXPECT_EQ(TBDADump::LiveCount(), 0) << "the sink is gone, once";
  // The failed open has already cleaned up, so the destructor must find nothing more to release; a
  // second release of the sink would disturb the count checked next.
  d.reset();
  EXPECT_EQ(TBDADump::LiveCount(), 0);

  // The Afatech 15 device opens without it.
  auto d15 = Open(SimEntry(*install, 0, bvAfatech15));
  EXPECT_TRUE(opened);
}

TEST_F(BDADeviceTest, ATunerThatWillNotRunFailsTheOpen) {
  auto spec = SatTuner();
  // The graph can be built completely and fails only when it is started, so this covers the
  // clean-up after the last building step.
  spec.bda.failures.run = true;
  world->Bda(spec);
  Install();
  auto d = Open(SimEntry(*install));
  EXPECT_FALSE(opened);
  EXPECT_TRUE(log.Has("Opendevice|Sim S2 did not start: bvNone"));
  EXPECT_FALSE(d->Graph);
  EXPECT_EQ(TBDADump::LiveCount(), 0);
}

TEST_F(BDADeviceTest, AMissingTunerFailsTheOpen) {
  world->Bda(SatTuner());
  Install();
  TDeviceEntry e = SimEntry(*install);
  // The name still fits an installed tuner; one extra character in the ID is enough to make the
  // open fail, so a match by name does not stand in for the path.
  e.DeviceID += "x";
  auto d = Open(e);
  EXPECT_FALSE(opened);
  EXPECT_EQ(TBDADump::LiveCount(), 0);
}

TEST_F(BDADeviceTest, WithStopStreamTheGraphRunsOnlyAroundTunes) {
  world->Bda(SatTuner());
  Install();
  TDeviceEntry e = SimEntry(*install);
  e.Options.Include(core::StopStream);
  auto d = Open(e);
  ASSERT_TRUE(opened);
  EXPECT_EQ(d->StreamState, 0);
  EXPECT_FALSE(install->Device(0).Tuner().Streaming()) << "stopped after the set-up run";
  ASSERT_TRUE(d->StartStream());
  EXPECT_TRUE(install->Device(0).Tuner().Streaming());
}

TEST_F(BDADeviceTest, PropertySetOfAPinOrOfTheFilter) {
  auto spec = SatTuner();
  // The tuner is used on its own here, with no graph around it, so its pins have to exist from the
  // start.
  spec.bda.lazyPins = false;
  world->Bda(spec);
  Install();
  auto tuner = GetFilterFromSysEnum(bda::KSCATEGORY_BDA_NETWORK_TUNER, "Sim S2", SimEntry(*install).DeviceID);
  ASSERT_TRUE(tuner);
  // Direction 0 and 1 choose the input and output pin, and 2 the filter itself. The simulated
  // device records the target of each property call, so the value sent does not matter.
  const std::pair<uint8_t, sim::KsTarget> cases[] = {
      {0, sim::KsTarget::InputPin}, {1, sim::KsTarget::OutputPin}, {2, sim::KsTarget::Filter}};
  for (auto [direction, target] : cases) {
    com::ComPtr<bda::IKsPropertySet> set;
    ASSERT_TRUE(TBDADevice::GetKsPropertySet(tuner.Get(), set, direction));
    uint32_t value = 0;
    set->Set(bda::KSPROPSETID_BdaSignalStats, 0, &value, 4, &value, 4);
    EXPECT_EQ(install->Device(0).Calls().back().target, target) << int(direction);
  }
  com::ComPtr<bda::IKsPropertySet> none;
  EXPECT_FALSE(TBDADevice::GetKsPropertySet(nullptr, none, 0));
}

struct TClosingModule : ICIModule {
  void ClearChannels() override {}
  bool UpdateChannel(const core::TTuningRec&) override { return true; }
  bool RemoveChannel(const core::TTuningRec&) override { return true; }
  void DeviceClosing() override { ++*closing; }
  // Has no initial value: it must point to a counter before the module is handed to a device.
  int* closing;
};

TEST_F(BDADeviceTest, CloseTellsTheCamModuleAndFreesIt) {
  world->Bda(SatTuner());
  Install();
  auto d = Open(SimEntry(*install));
  ASSERT_TRUE(opened);
  // The counter lives outside the module because Close destroys the module, and the count is read
  // after that.
  int closing = 0;
  auto module = std::make_unique<TClosingModule>();
  module->closing = &closing;
  d->CIModule = std::move(module);
  d->Close();
  EXPECT_EQ(closing, 1);
  EXPECT_FALSE(d->CIModule);
}

// ---- The registry opens simulated tuners --------------------------------------------

class BDARegistryTest : public RegistryFixture {};

TEST_F(BDARegistryTest, GetHardwareOpensASimulatedTunerAndGivesItsClaimBack) {
  auto w = SatWorld();
  w->Bda(SatTuner());
  w->Bda({.name = "Sim Afatech", .odu = sim::OduSpec::Direct(192)});
  sim::TSimInstallation install(w);
  TDVBDevice registry(&log_);
  // The callback replaces the real enumeration, which lets the second tuner be entered as an
  // Afatech 05; that vendor cannot open without its extension library.
  RegisterBDADevice(registry, [&] {
    registry.AddDevice(SimEntry(install, 0));
    TDeviceEntry bad = SimEntry(install, 1, bvAfatech05);
    registry.AddDevice(bad);
  });
  registry.GetAllDevices();
  ASSERT_EQ(registry.DeviceCount(), 2);

  core::TTuningRec tuning{};
  tuning.TunerType = core::ttSatellite;
  TDVBHardware* device = registry.AllocateHardware(1, huView);
  EXPECT_EQ(device, nullptr) << "the Afatech 05 device fails to open";
  // BusyList names a claimed tuner by its index, so "sim:1" would remain here if the failed open
  // kept the claim.
  EXPECT_EQ(BusyList().find("sim:1"), std::string::npos) << "its claim is given back";

  device = registry.GetHardware(tuning, huView);
  ASSERT_NE(device, nullptr);
  auto* bda = dynamic_cast<TBDADevice*>(device);
  ASSERT_NE(bda, nullptr);
  EXPECT_TRUE(bda->Opened);
  EXPECT_EQ(bda->Name, "Sim S2");
  EXPECT_NE(BusyList().find("sim:0"), std::string::npos);
  EXPECT_EQ(registry.ReleaseHardware(device, huView), com::S_OK);
  EXPECT_EQ(BusyList().find("sim:0"), std::string::npos);
  // This was the only user, so releasing it also closes the device and stops its graph.
  EXPECT_FALSE(install.Device(0).Tuner().Streaming());
}

}  // namespace
}  // namespace hardware::test
