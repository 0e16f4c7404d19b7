// The BDA devices as the program meets them: the system device enumerator,
// bound filters with their topology and nodes, every kernel-streaming call
// recorded byte for byte, the network providers and the faults.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/bda/BdaInterfaces.h"
#include "platform/bda/KsProperty.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/SysDevEnum.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/dshow/InputPin.h"
#include "platform/dshow/PinUtil.h"
#include "platform/rtl/Clock.h"
#include "sim/tuner/Installation.h"
#include "sim/tuner/WorldFile.h"
#include "sim/tuner/TunerFilter.h"
#include "sim/tuner/tests/SimGraph.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"

using namespace sim;
using namespace sim_test;
using com::ComPtr;
using com::HRESULT;

namespace {

// ---- tests ---------------------------------------------------------------------

TEST(BdaDevices, EnumeratorListsTunersAndComponentsWithNamesAndPaths) {
  auto w = SatWorld();
  // The tuner's path ends in an interface class GUID and a reference string. The first component
  // has no path of its own, so its expected path is derived from this one, while the second keeps
  // the path given here.
  w->Bda({.name = "Sim DVB-S2", .devicePath = "\\\\?\\pci#ven_1131&dev_7146&subsys_101c13c2#4&0#{71985f48-1ca1-11d3-9cc8-00c04f7971e0}\\{x}",
          .bda = {.components = {{.name = "Sim Capture"}, {.name = "Other Capture", .devicePath = "\\\\?\\pci#ven_9999#0#{fd0a}"}}}});
  w->Bda({.name = "Sim DVB-T", .deliveries = {Delivery::Terrestrial, Delivery::Cable}});
  // A device marked gone stays in the world's list but is not enumerated, so the count of two
  // below holds although three tuners are configured.
  w->Bda({.name = "Unplugged", .bda = {.failures = {.gone = true}}});
  TSimInstallation install(w);

  const auto tuners = Enumerate(bda::KSCATEGORY_BDA_NETWORK_TUNER);
  ASSERT_EQ(tuners.size(), 2u);
  EXPECT_EQ(tuners[0].name, "Sim DVB-S2");
  EXPECT_EQ(tuners[0].path, w->Tuners()[0].devicePath);
  EXPECT_EQ(com::MonikerDisplayName(tuners[0].moniker.Get()), "@device:pnp:" + w->Tuners()[0].devicePath);
  EXPECT_EQ(tuners[1].name, "Sim DVB-T");
  // This tuner was given no path, so the enumerator has to report the one the installation
  // assigned to index 1.
  EXPECT_EQ(tuners[1].path, install.TunerPath(1));

  const auto components = Enumerate(bda::KSCATEGORY_BDA_RECEIVER_COMPONENT);
  ASSERT_EQ(components.size(), 2u);
  // Derived from the tuner's path: everything up to the last # stays, the class GUID becomes the
  // receiver component one, and the reference string {x} gives way to capture0.
  EXPECT_EQ(components[0].path,
            "\\\\?\\pci#ven_1131&dev_7146&subsys_101c13c2#4&0#{fd0a5af4-b41d-11d2-9c95-00c04f7971e0}\\capture0");
  EXPECT_EQ(components[1].path, "\\\\?\\pci#ven_9999#0#{fd0a}");

  // Node types and functions: RF tuner, one demodulator per delivery.
  auto filter = Bind(tuners[1].moniker.Get());
  auto topology = com::QueryAs<bda::IBDA_Topology>(filter.Get(), bda::IID_IBDA_Topology);
  ASSERT_TRUE(topology);
  // Twenty is only the room offered. The call reports through count how many entries it filled,
  // here one RF tuner and two demodulators because the tuner has two deliveries.
  bda::BDANODE_DESCRIPTOR d[20];
  uint32_t count = 0;
  ASSERT_EQ(topology->GetNodeDescriptors(&count, 20, d), com::S_OK);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(d[0].guidFunction, bda::KSNODE_BDA_RF_TUNER);
  EXPECT_EQ(d[1].guidFunction, bda::KSNODE_BDA_COFDM_DEMODULATOR);
  EXPECT_EQ(d[2].guidFunction, bda::KSNODE_BDA_QAM_DEMODULATOR);

  // Unplugging takes the device off the list.
  install.Device(1).SetFailures({.gone = true});
  // The new failure acts on the running installation at once, so the next enumeration drops from
  // two tuners to one.
  EXPECT_EQ(Enumerate(bda::KSCATEGORY_BDA_NETWORK_TUNER).size(), 1u);
}

TEST(BdaDevices, EveryKsCallIsRecordedWithItsBytes) {
  // Nothing advances this clock during the test, so all recorded calls must carry the same tick.
  // The loop at the end relies on that when it compares each tick with the current time.
  rtl::VirtualClock clock(46000.0, false);
  rtl::ScopedClock use(clock);
  auto w = SatWorld();
  w->Bda({.name = "Sim S", .odu = OduSpec::Switch(SwitchKind::Committed, {192, 130}), .pidSlots = 4});
  TSimInstallation install(w);
  TSimBdaDevice& dev = install.Device(0);
  auto filter = Bind(Enumerate(bda::KSCATEGORY_BDA_NETWORK_TUNER).at(0).moniker.Get());
  ASSERT_TRUE(filter);

  // A node write: a 32-byte KSP_NODE request and the value.
  auto freq = Node<bda::IBDA_FrequencyFilter>(filter.Get(), 0, bda::IID_IBDA_FrequencyFilter);
  ASSERT_TRUE(freq);
  // 11836000 is 0x00B49A60, so the recorded data must read 60 9A B4 00, lowest byte first.
  EXPECT_EQ(freq->put_Frequency(11836000), com::S_OK);
  // A pin property whose instance and data are one block.
  auto inPin = dshow::PinsOf(filter.Get(), dshow::PINDIR_INPUT).at(0);
  auto pinProps = com::QueryAs<bda::IKsPropertySet>(inPin.Get(), bda::IID_IKsPropertySet);
  std::vector<uint8_t> block{1, 2, 3, 4, 5, 6};
  const com::GUID vendorSet = {0xFAA8F3E5, 0x31D4, 0x4E41, {0x88, 0xEF, 0xD9, 0xEB, 0x71, 0x6F, 0x6E, 0xC9}};
  // A refused call is recorded as well. Its six bytes show up both as instance and as data because
  // both arguments point at the same block, and the answer stays empty because the call failed.
  EXPECT_EQ(pinProps->Get(vendorSet, 0, block.data(), 6, block.data(), 6, nullptr), com::E_PROP_SET_UNSUPPORTED);
  // IKsControl with a node: the standard DiSEqC send reaches the ODU.
  auto control = com::QueryAs<bda::IKsControl>(inPin.Get(), bda::IID_IKsControl);
  // Only the SET type is named, but passing node 0 makes this a node request: the recorded flags
  // also hold the topology bit, and the request is the full 32 bytes handed over below.
  std::vector<uint8_t> request = bda::KsRequestBytes(bda::KSPROPSETID_BdaDiseqCommand, bda::KSPROPERTY_BDA_DISEQC_SEND,
                                                     bda::KSPROPERTY_TYPE_SET, 0);
  // Two 32-bit words followed by an eight-byte message field make 16 bytes. The second word gives
  // the message length, so only E0 10 38 F4 reaches the outdoor unit and the four zero bytes are
  // padding.
  std::vector<uint8_t> send = Cat({Le32({7, 4}), {0xE0, 0x10, 0x38, 0xF4, 0, 0, 0, 0}});
  uint32_t returned = 0;
  EXPECT_EQ(control->KsProperty(request.data(), 32, send.data(), 16, &returned), com::S_OK);
  // A get: the answer bytes are kept too.
  auto stats = Node<bda::IBDA_SignalStatistics>(filter.Get(), 1, bda::IID_IBDA_SignalStatistics);
  // Starting at 7 proves that the call really writes the result. Nothing has been committed yet,
  // so the answer must be 0. The recorded data byte is 0 too, which shows that the caller's 7 does
  // not travel to the device.
  uint8_t locked = 7;
  EXPECT_EQ(stats->get_SignalLocked(&locked), com::S_OK);
  EXPECT_EQ(locked, 0);
  // A device control on the filter's kernel handle.
  auto object = com::QueryAs<bda::IKsObject>(filter.Get(), bda::IID_IKsObject);
  const uint8_t in[3] = {9, 8, 7};
  // The control code is refused but still recorded. Since a device control has no property set,
  // the code appears in the first field of the set as well as in the id.
  EXPECT_EQ(bda::KsSynchronousDeviceControl(object->KsGetObjectHandle(), 0x002F0003, in, 3, nullptr, 0, nullptr),
            com::E_NOTIMPL);
  // PID map through the node.
  auto pidMap = Node<bda::IMPEG2PIDMap>(filter.Get(), 2, bda::IID_IMPEG2PIDMap);
  const uint32_t pids[] = {0x100, 0x12};
  // The node turns this into one property write of four 32-bit words: 0, the count 2, then the
  // PIDs 0x100 and 0x12.
  EXPECT_EQ(pidMap->MapPID(2, pids, bda::MEDIA_TRANSPORT_PACKET), com::S_OK);
  // The change set commits the pending registers.
  auto deviceControl = com::QueryAs<bda::IBDA_DeviceControl>(filter.Get(), bda::IID_IBDA_DeviceControl);
  // Recorded as a method on the filter, not on a node, so its request is the 16-byte set GUID plus
  // two words and carries no node number.
  EXPECT_EQ(deviceControl->CommitChanges(), com::S_OK);

  const auto calls = dev.Calls();
  // Binding, finding pins and querying interfaces must leave no trace: the seven entries are the
  // seven calls made above. The assertion also keeps the loop from indexing past the table, which
  // has exactly seven rows.
  ASSERT_EQ(calls.size(), 7u);
  const uint32_t setTopology = bda::KSPROPERTY_TYPE_SET | bda::KSPROPERTY_TYPE_TOPOLOGY;
  const uint32_t getTopology = bda::KSPROPERTY_TYPE_GET | bda::KSPROPERTY_TYPE_TOPOLOGY;
  // One row per call, in the order in which the calls were made. A row lists everything a recorded
  // call holds except its tick, so adding a call above means adding a row at the same place.
  struct Expected {
    KsKind kind;
    KsTarget target;
    com::GUID set;
    uint32_t id, flags, node;
    std::vector<uint8_t> instance, data, answer;
    HRESULT result;
  } expected[] = {
      {KsKind::Property, KsTarget::Node, bda::KSPROPSETID_BdaFrequencyFilter, 0, setTopology, 0,
       Cat({GuidBytes(bda::KSPROPSETID_BdaFrequencyFilter), Le32({0, setTopology, 0, 0})}), {0x60, 0x9A, 0xB4, 0x00},
       {}, com::S_OK},
      {KsKind::Get, KsTarget::InputPin, vendorSet, 0, bda::KSPROPERTY_TYPE_GET, kNoNode, {1, 2, 3, 4, 5, 6},
       {1, 2, 3, 4, 5, 6}, {}, com::E_PROP_SET_UNSUPPORTED},
      {KsKind::Property, KsTarget::InputPin, bda::KSPROPSETID_BdaDiseqCommand, 4, setTopology, 0, request, send, {},
       com::S_OK},
      {KsKind::Property, KsTarget::Node, bda::KSPROPSETID_BdaSignalStats, 3, getTopology, 1,
       Cat({GuidBytes(bda::KSPROPSETID_BdaSignalStats), Le32({3, getTopology, 1, 0})}), {0}, {0}, com::S_OK},
      {KsKind::DeviceIo, KsTarget::Filter, {0x002F0003, 0, 0, {}}, 0x002F0003, 0, kNoNode, {9, 8, 7}, {}, {},
       com::E_NOTIMPL},
      {KsKind::Property, KsTarget::Node, bda::KSPROPSETID_BdaPIDFilter, 0, setTopology, 2,
       Cat({GuidBytes(bda::KSPROPSETID_BdaPIDFilter), Le32({0, setTopology, 2, 0})}), Le32({0, 2, 0x100, 0x12}), {},
       com::S_OK},
      {KsKind::Method, KsTarget::Filter, bda::KSMETHODSETID_BdaChangeSync, 2, 0, kNoNode,
       Cat({GuidBytes(bda::KSMETHODSETID_BdaChangeSync), Le32({2, 0})}), {}, {}, com::S_OK},
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    const KsCall& c = calls[i];
    const Expected& e = expected[i];
    // Adds the readable form of the call to any failure, since an index alone would not tell which
    // call differs.
    SCOPED_TRACE(c.ToString());
    EXPECT_EQ(c.kind, e.kind);
    EXPECT_EQ(c.target, e.target);
    EXPECT_EQ(c.set, e.set);
    EXPECT_EQ(c.id, e.id);
    EXPECT_EQ(c.flags, e.flags);
    EXPECT_EQ(c.node, e.node);
    EXPECT_EQ(c.instance, e.instance);
    EXPECT_EQ(c.data, e.data);
    EXPECT_EQ(c.answer, e.answer);
    EXPECT_EQ(c.result, e.result);
    EXPECT_EQ(c.tick, clock.TickCount64());
  }
  // What the calls did.
  const auto log = dev.Tuner().ODU().Log();
  ASSERT_FALSE(log.empty());
  // The DiSEqC send acts immediately, while the frequency waits for the commit. Its message is
  // therefore the first thing the outdoor unit logged.
  EXPECT_EQ(log.front().message, (std::vector<uint8_t>{0xE0, 0x10, 0x38, 0xF4}));
  EXPECT_EQ(dev.Tuner().MappedPids(), (std::vector<uint16_t>{0x100, 0x12}));
  EXPECT_EQ(dev.Tuner().Committed().frequencyKHz, 11836000u);
}

TEST(BdaDevices, NetworkProviderTurnsTuneRequestsIntoNodeWritesAndACommit) {
  rtl::VirtualClock clock(46000.0, false);
  rtl::ScopedClock use(clock);
  auto w = SatWorld();
  // With lazy pins the tuner shows no output pin until its input is connected. The capture
  // component is needed for the medium comparison below.
  w->Bda({.name = "Sim S", .odu = OduSpec::Direct(192), .bda = {.lazyPins = true, .components = {{.name = "Sim Capture"}}}});
  TSimInstallation install(w);

  auto unconnected = Bind(Enumerate(bda::KSCATEGORY_BDA_NETWORK_TUNER).at(0).moniker.Get());
  EXPECT_TRUE(dshow::PinsOf(unconnected.Get(), dshow::PINDIR_OUTPUT).empty()) << "lazy: no stream pin yet";
  SatGraph g;
  ASSERT_TRUE(BuildSatGraph(g));
  // Matching mediums between tuner and capture, as the program compares them.
  auto mediums = [](dshow::IPin* pin) {
    auto ks = com::QueryAs<bda::IKsPin>(pin, bda::IID_IKsPin);
    bda::KSMULTIPLE_ITEM* items = nullptr;
    EXPECT_EQ(ks->KsQueryMediums(&items), com::S_OK);
    const auto* b = reinterpret_cast<const uint8_t*>(items);
    std::vector<uint8_t> bytes(b, b + 32);
    com::CoTaskMemFree(items);
    return bytes;
  };
  const auto tunerOut = mediums(FirstPin(g.tuner.Get(), dshow::PINDIR_OUTPUT));
  EXPECT_EQ(tunerOut, mediums(FirstPin(g.capture.Get(), dshow::PINDIR_INPUT)));
  // Checks that the header announces 32 bytes and one medium, which is what the fixed copy length
  // above assumes.
  EXPECT_EQ(std::vector<uint8_t>(tunerOut.begin(), tunerOut.begin() + 8), Le32({32, 1})) << "size and count";

  // Only frequency, polarisation and symbol rate are passed here. The committed registers must
  // nevertheless hold both oscillator frequencies and the switch frequency, so these take part in
  // the same tune request.
  ASSERT_EQ(TuneSat(g.provider.Get(), 11836000, bda::BDA_POLARISATION_LINEAR_H, 27500), com::S_OK);
  const TuningRegisters regs = install.Device(0).Tuner().Committed();
  EXPECT_EQ(regs.frequencyKHz, 11836000u);
  EXPECT_EQ(regs.lofLowKHz, 9750000u);
  EXPECT_EQ(regs.lofHighKHz, 10600000u);
  EXPECT_EQ(regs.switchKHz, 11700000u);
  EXPECT_EQ(regs.polarisation, PolLinearH);
  EXPECT_EQ(regs.symbolRate, 27500u);
  const auto calls = install.Device(0).Calls();
  ASSERT_FALSE(calls.empty());
  // The provider brackets its node writes: the change set is opened first and committed last, so
  // the tuner never acts on half of a request.
  EXPECT_EQ(calls.front().id, bda::KSMETHOD_BDA_START_CHANGES);
  EXPECT_EQ(calls.back().id, bda::KSMETHOD_BDA_COMMIT_CHANGES);
  // Lock comes only after a delay on the virtual clock, so time has to move before the statistics
  // can report it.
  clock.Advance(1000);
  EXPECT_TRUE(install.Device(0).Tuner().Statistics().locked);

  // A DVB-T locator is not for this provider.
  EXPECT_EQ(TuneSat(g.provider.Get(), 11836000, bda::BDA_POLARISATION_LINEAR_H, 27500, bda::CLSID_DVBTLocator),
            com::E_INVALIDARG);

  // TIF registration contexts count up.
  auto tif = com::QueryAs<bda::IBDA_TIF_REGISTRATION>(g.provider.Get(), bda::IID_IBDA_TIF_REGISTRATION);
  dshow::IPin* sinkPin = FirstPin(g.sink.Get(), dshow::PINDIR_INPUT);
  uint32_t c1 = 0, c2 = 0;
  // The same pin may be registered twice, and each registration gets its own context.
  EXPECT_EQ(tif->RegisterTIFEx(sinkPin, &c1, nullptr), com::S_OK);
  EXPECT_EQ(tif->RegisterTIFEx(sinkPin, &c2, nullptr), com::S_OK);
  EXPECT_EQ(c2, c1 + 1);
  EXPECT_EQ(tif->UnregisterTIF(c1), com::S_OK);
  // A context is used up by its first unregistration, so a second attempt with the same number is
  // an invalid argument.
  EXPECT_EQ(tif->UnregisterTIF(c1), com::E_INVALIDARG);
}

TEST(BdaDevices, TheEnvironmentNamesTheWorldFile) {
  testing_support::TempDir dir;
  dir.write("world.ini", std::string("[Tuner 1]\nName=From File\nOdu=Direct\nPorts=192\n"));
  std::string error;
  {
    // Unset: the demo world the build made.
    testing_support::ScopedEnv env(kWorldFileVariable, nullptr);
    // The installation lives only as long as this block. It has to be gone before the enumeration
    // at the end, which expects exactly one tuner.
    auto demo = InstallWorldFromEnvironment(&error);
    ASSERT_TRUE(demo) << error;
    EXPECT_GE(demo->DeviceCount(), 2u);
  }
  {
    testing_support::ScopedEnv env(kWorldFileVariable, dir.file("missing.ini"));
    EXPECT_FALSE(InstallWorldFromEnvironment(&error));
    EXPECT_EQ(error, "cannot read \"" + dir.file("missing.ini") + "\"");
  }
  {
    // A broken file: the message names the file, the section and the key.
    dir.write("broken.ini", std::string("[Tuner 1]\nName=Broken\nPidSlots=many\n"));
    // The variable keeps naming the same path for both cases below; only the contents of the file
    // are replaced between the two attempts.
    testing_support::ScopedEnv env(kWorldFileVariable, dir.file("broken.ini"));
    EXPECT_FALSE(InstallWorldFromEnvironment(&error));
    EXPECT_EQ(error, dir.file("broken.ini") + ": [Tuner 1] PidSlots: bad value");
    // A stream file that is not there.
    dir.write("broken.ini", std::string("[Cable 1]\nFrequency=346000\nFile=gone.ts\n"));
    EXPECT_FALSE(InstallWorldFromEnvironment(&error));
    // The bare name gone.ts is looked up next to the world file, not in the working directory, so
    // the message shows it with the world file's folder.
    EXPECT_EQ(error, dir.file("broken.ini") + ": [Cable 1] File: no such file \"" + dir.file("gone.ts") + "\"");
  }
  testing_support::ScopedEnv env(kWorldFileVariable, dir.file("world.ini"));
  // Kept in a named variable so that the installed tuner still exists while it is enumerated.
  auto install = InstallWorldFromEnvironment(&error);
  ASSERT_TRUE(install) << error;
  const auto tuners = Enumerate(bda::KSCATEGORY_BDA_NETWORK_TUNER);
  ASSERT_EQ(tuners.size(), 1u);
  EXPECT_EQ(tuners[0].name, "From File");
}

TEST(BdaDevices, FaultsShowWhereTheyAreConfigured) {
  auto w = SatWorld();
  w->Bda({.name = "Unbindable", .bda = {.failures = {.bind = true}}});
  w->Bda({.name = "Faulty", .pidSlots = 2, .bda = {.failures = {.run = true, .commit = true, .tuneRequest = true, .pidMap = true}}});
  // The option leaves out the terrestrial provider, which the class creation further down depends
  // on.
  TSimInstallation install(w, {.terrestrial = false});
  const auto tuners = Enumerate(bda::KSCATEGORY_BDA_NETWORK_TUNER);
  ASSERT_EQ(tuners.size(), 2u);
  HRESULT hr = com::S_OK;
  // A bind fault does not hide the device: it is still enumerated, and only binding its moniker
  // fails.
  EXPECT_FALSE(Bind(tuners[0].moniker.Get(), &hr));
  EXPECT_EQ(hr, com::E_FAIL);

  auto filter = Bind(tuners[1].moniker.Get());
  ASSERT_TRUE(filter);
  EXPECT_EQ(filter->Run(0), com::E_FAIL);
  auto control = com::QueryAs<bda::IBDA_DeviceControl>(filter.Get(), bda::IID_IBDA_DeviceControl);
  EXPECT_EQ(control->CommitChanges(), com::E_FAIL);
  const uint32_t pid = 0x100;
  // The PID map is at node 2, behind the RF tuner at node 0 and the demodulator at node 1.
  EXPECT_EQ(Node<bda::IMPEG2PIDMap>(filter.Get(), 2, bda::IID_IMPEG2PIDMap)->MapPID(1, &pid, bda::MEDIA_TRANSPORT_PACKET),
            com::E_FAIL);

  // An absent provider cannot be made; a present one refuses the faulty tuner's tune requests.
  HRESULT created = com::S_OK;
  // The result starts as S_OK, so the error checked next must have been written by this call.
  com::CreateInstance<dshow::IBaseFilter>(bda::DVB_TERRESTRIAL_TV_NETWORK_TYPE, dshow::IID_IBaseFilter, &created);
  EXPECT_EQ(created, com::REGDB_E_CLASSNOTREG);

  // Unplugged while open: every call fails.
  install.Device(1).SetFailures({.gone = true});
  // The open filter still hands out its node interface; the failure appears only when a call is
  // made through it.
  auto freq = Node<bda::IBDA_FrequencyFilter>(filter.Get(), 0, bda::IID_IBDA_FrequencyFilter);
  EXPECT_EQ(freq->put_Frequency(1), kDeviceNotConnected);
  EXPECT_EQ(filter->Pause(), kDeviceNotConnected);
}


// A vendor's private set answered by its personality; the rest by the generic one.
class TAcmePersonality final : public TGenericPersonality {
public:
  static constexpr com::GUID kSet = {0xAC3E0001, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
  HRESULT Answer(KsRequest& r, DeviceContext& device) override {
    // Sets other than the private one go to the generic personality, so standard tuning keeps
    // working on such a device.
    if (r.set != kSet) return TGenericPersonality::Answer(r, device);
    // The size check guards the two writes below. A Get with a smaller buffer falls through to the
    // last line and is answered as an unsupported id.
    if (r.kind == KsKind::Get && r.data.size() >= 2) {
      r.data[0] = 0xAC, r.data[1] = 0x3E, r.returned = 2;
      return com::S_OK;
    }
    // A Set is accepted without any effect; other kinds of request on this set are refused.
    return r.kind == KsKind::Set ? com::S_OK : com::E_PROP_ID_UNSUPPORTED;
  }
};

TEST(BdaDevices, TheDevicePathSelectsAVendorPersonality) {
  // Registers a name, a path fragment and a factory. The first tuner below is chosen by its path,
  // where VEN_ACME matches despite its capitals, and the third by the name in its settings.
  RegisterPersonality("acme", "ven_acme", [] { return std::make_unique<TAcmePersonality>(); });
  auto w = SatWorld();
  w->Bda({.name = "Acme", .devicePath = "\\\\?\\pci#VEN_ACME&dev_0001#0"});
  w->Bda({.name = "Plain", .devicePath = "\\\\?\\pci#ven_0000&dev_0001#0"});
  w->Bda({.name = "Named", .bda = {.personality = "acme"}});
  TSimInstallation install(w);
  const auto tuners = Enumerate(bda::KSCATEGORY_BDA_NETWORK_TUNER);
  ASSERT_EQ(tuners.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    auto filter = Bind(tuners[i].moniker.Get());
    auto props = com::QueryAs<bda::IKsPropertySet>(filter.Get(), bda::IID_IKsPropertySet);
    uint8_t answer[4] = {};
    uint32_t returned = 0;
    const HRESULT hr = props->Get(TAcmePersonality::kSet, 0, nullptr, 0, answer, 4, &returned);
    // Only the tuner in the middle matches neither by path nor by name, so it has to answer like a
    // generic device.
    const bool acme = i != 1;
    EXPECT_EQ(hr, acme ? com::S_OK : com::E_PROP_SET_UNSUPPORTED) << tuners[i].name;
    EXPECT_EQ(returned, acme ? 2u : 0u);
    const std::vector<uint8_t> expected = acme ? std::vector<uint8_t>{0xAC, 0x3E} : std::vector<uint8_t>{};
    // Must be read before the frequency write below, which adds a newer call. The caller offered
    // four bytes, but only the two returned ones are kept as the answer.
    EXPECT_EQ(install.Device(i).Calls().back().answer, expected);
    // The standard sets still work through the generic one.
    auto freq = Node<bda::IBDA_FrequencyFilter>(filter.Get(), 0, bda::IID_IBDA_FrequencyFilter);
    EXPECT_EQ(freq->put_Frequency(10), com::S_OK);
  }
}

}  // namespace
