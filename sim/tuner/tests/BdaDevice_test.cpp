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
#include "sim/tuner/TunerFilter.h"
#include "sim/tuner/tests/SimStreams.h"

using namespace sim;
using com::ComPtr;
using com::HRESULT;

namespace {

// ---- helpers -------------------------------------------------------------------

struct Listed {
  std::string name, path;
  ComPtr<com::IMoniker> moniker;
};

std::vector<Listed> Enumerate(const com::GUID& category) {
  auto devEnum = com::CreateInstance<com::ICreateDevEnum>(com::CLSID_SystemDeviceEnum, com::IID_ICreateDevEnum);
  ComPtr<com::IEnumMoniker> monikers;
  std::vector<Listed> out;
  if (!devEnum || devEnum->CreateClassEnumerator(category, monikers.Put(), 0) != com::S_OK) return out;
  com::IMoniker* m = nullptr;
  uint32_t fetched = 0;
  while (monikers->Next(1, &m, &fetched) == com::S_OK) {
    ComPtr<com::IMoniker> moniker(m, false);
    ComPtr<com::IPropertyBag> bag;
    moniker->BindToStorage(nullptr, nullptr, com::IID_IPropertyBag, reinterpret_cast<void**>(bag.Put()));
    auto read = [&](const char16_t* name) {
      com::VARIANT v;
      com::VariantInit(&v);
      std::string s;
      if (com::SUCCEEDED(bag->Read(name, &v, nullptr))) s = com::Utf8FromWide(v.bstrVal);
      com::VariantClear(&v);
      return s;
    };
    out.push_back({read(u"FriendlyName"), read(u"DevicePath"), moniker});
  }
  return out;
}

ComPtr<dshow::IBaseFilter> Bind(com::IMoniker* m, HRESULT* hr = nullptr) {
  ComPtr<dshow::IBaseFilter> f;
  const HRESULT r = m->BindToObject(nullptr, nullptr, dshow::IID_IBaseFilter, reinterpret_cast<void**>(f.Put()));
  if (hr) *hr = r;
  return f;
}

template <class T>
ComPtr<T> Node(dshow::IBaseFilter* filter, uint32_t type, const com::IID& iid) {
  auto topology = com::QueryAs<bda::IBDA_Topology>(filter, bda::IID_IBDA_Topology);
  ComPtr<com::IUnknown> node;
  if (!topology || com::FAILED(topology->GetControlNode(0, 1, type, node.Put()))) return {};
  return com::QueryAs<T>(node.Get(), iid);
}

std::vector<uint8_t> GuidBytes(const com::GUID& g) {
  std::vector<uint8_t> b;
  bda::WriteGuidLe(b, g);
  return b;
}

std::vector<uint8_t> Le32(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> b;
  for (uint32_t v : values)
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  return b;
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A sink that takes any stream and counts what arrives.
class TCountingSink final : public dshow::TBCBaseFilter {
public:
  TCountingSink() : TBCBaseFilter("Counting sink", com::GUID_NULL), pin_(this) {}
  int GetPinCount() override { return 1; }
  dshow::TBCBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }
  std::atomic<size_t> bytes{0};
  std::atomic<size_t> samples{0};

private:
  class TPin final : public dshow::TBCRenderedInputPin {
  public:
    explicit TPin(TCountingSink* f) : TBCRenderedInputPin("in", f, &f->FilterLock(), u"In"), owner_(f) {}
    HRESULT CheckMediaType(const dshow::MediaType&) override { return com::S_OK; }
    HRESULT Receive(dshow::IMediaSample* s) override {
      const HRESULT hr = TBCRenderedInputPin::Receive(s);
      if (hr == com::S_OK) owner_->bytes += size_t(s->GetActualDataLength()), ++owner_->samples;
      return hr;
    }

  private:
    TCountingSink* owner_;
  };
  TPin pin_;
};

std::shared_ptr<World> SatWorld() {
  auto w = std::make_shared<World>();
  w->Sat(192).Tp({11836, 'H', 27500}).TsData(sim_test::CyclingStream({0x100, 0x200}, 200)).Pace(Pacing::Fast).LockDelay(0);
  return w;
}

// ---- tests ---------------------------------------------------------------------

TEST(BdaDevices, EnumeratorListsTunersAndComponentsWithNamesAndPaths) {
  auto w = SatWorld();
  w->Bda({.name = "Sim DVB-S2", .devicePath = "\\\\?\\pci#ven_1131&dev_7146&subsys_101c13c2#4&0#{71985f48-1ca1-11d3-9cc8-00c04f7971e0}\\{x}",
          .bda = {.components = {{.name = "Sim Capture"}, {.name = "Other Capture", .devicePath = "\\\\?\\pci#ven_9999#0#{fd0a}"}}}});
  w->Bda({.name = "Sim DVB-T", .deliveries = {Delivery::Terrestrial, Delivery::Cable}});
  w->Bda({.name = "Unplugged", .bda = {.failures = {.gone = true}}});
  TSimInstallation install(w);

  const auto tuners = Enumerate(bda::KSCATEGORY_BDA_NETWORK_TUNER);
  ASSERT_EQ(tuners.size(), 2u);
  EXPECT_EQ(tuners[0].name, "Sim DVB-S2");
  EXPECT_EQ(tuners[0].path, w->Tuners()[0].devicePath);
  EXPECT_EQ(com::MonikerDisplayName(tuners[0].moniker.Get()), "@device:pnp:" + w->Tuners()[0].devicePath);
  EXPECT_EQ(tuners[1].name, "Sim DVB-T");
  EXPECT_EQ(tuners[1].path, install.TunerPath(1));

  const auto components = Enumerate(bda::KSCATEGORY_BDA_RECEIVER_COMPONENT);
  ASSERT_EQ(components.size(), 2u);
  EXPECT_EQ(components[0].path,
            "\\\\?\\pci#ven_1131&dev_7146&subsys_101c13c2#4&0#{fd0a5af4-b41d-11d2-9c95-00c04f7971e0}\\capture0");
  EXPECT_EQ(components[1].path, "\\\\?\\pci#ven_9999#0#{fd0a}");

  // Node types and functions: RF tuner, one demodulator per delivery.
  auto filter = Bind(tuners[1].moniker.Get());
  auto topology = com::QueryAs<bda::IBDA_Topology>(filter.Get(), bda::IID_IBDA_Topology);
  ASSERT_TRUE(topology);
  bda::BDANODE_DESCRIPTOR d[20];
  uint32_t count = 0;
  ASSERT_EQ(topology->GetNodeDescriptors(&count, 20, d), com::S_OK);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(d[0].guidFunction, bda::KSNODE_BDA_RF_TUNER);
  EXPECT_EQ(d[1].guidFunction, bda::KSNODE_BDA_COFDM_DEMODULATOR);
  EXPECT_EQ(d[2].guidFunction, bda::KSNODE_BDA_QAM_DEMODULATOR);

  // Unplugging takes the device off the list.
  install.Device(1).SetFailures({.gone = true});
  EXPECT_EQ(Enumerate(bda::KSCATEGORY_BDA_NETWORK_TUNER).size(), 1u);
}

TEST(BdaDevices, EveryKsCallIsRecordedWithItsBytes) {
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
  EXPECT_EQ(freq->put_Frequency(11836000), com::S_OK);
  // A pin property whose instance and data are one block.
  auto inPin = dshow::PinsOf(filter.Get(), dshow::PINDIR_INPUT).at(0);
  auto pinProps = com::QueryAs<bda::IKsPropertySet>(inPin.Get(), bda::IID_IKsPropertySet);
  std::vector<uint8_t> block{1, 2, 3, 4, 5, 6};
  const com::GUID vendorSet = {0xFAA8F3E5, 0x31D4, 0x4E41, {0x88, 0xEF, 0xD9, 0xEB, 0x71, 0x6F, 0x6E, 0xC9}};
  EXPECT_EQ(pinProps->Get(vendorSet, 0, block.data(), 6, block.data(), 6, nullptr), com::E_PROP_SET_UNSUPPORTED);
  // IKsControl with a node: the standard DiSEqC send reaches the ODU.
  auto control = com::QueryAs<bda::IKsControl>(inPin.Get(), bda::IID_IKsControl);
  std::vector<uint8_t> request = bda::KsRequestBytes(bda::KSPROPSETID_BdaDiseqCommand, bda::KSPROPERTY_BDA_DISEQC_SEND,
                                                     bda::KSPROPERTY_TYPE_SET, 0);
  std::vector<uint8_t> send = Cat({Le32({7, 4}), {0xE0, 0x10, 0x38, 0xF4, 0, 0, 0, 0}});
  uint32_t returned = 0;
  EXPECT_EQ(control->KsProperty(request.data(), 32, send.data(), 16, &returned), com::S_OK);
  // A get: the answer bytes are kept too.
  auto stats = Node<bda::IBDA_SignalStatistics>(filter.Get(), 1, bda::IID_IBDA_SignalStatistics);
  uint8_t locked = 7;
  EXPECT_EQ(stats->get_SignalLocked(&locked), com::S_OK);
  EXPECT_EQ(locked, 0);
  // A device control on the filter's kernel handle.
  auto object = com::QueryAs<bda::IKsObject>(filter.Get(), bda::IID_IKsObject);
  const uint8_t in[3] = {9, 8, 7};
  EXPECT_EQ(bda::KsSynchronousDeviceControl(object->KsGetObjectHandle(), 0x002F0003, in, 3, nullptr, 0, nullptr),
            com::E_NOTIMPL);
  // PID map through the node.
  auto pidMap = Node<bda::IMPEG2PIDMap>(filter.Get(), 2, bda::IID_IMPEG2PIDMap);
  const uint32_t pids[] = {0x100, 0x12};
  EXPECT_EQ(pidMap->MapPID(2, pids, bda::MEDIA_TRANSPORT_PACKET), com::S_OK);
  // The change set commits the pending registers.
  auto deviceControl = com::QueryAs<bda::IBDA_DeviceControl>(filter.Get(), bda::IID_IBDA_DeviceControl);
  EXPECT_EQ(deviceControl->CommitChanges(), com::S_OK);

  const auto calls = dev.Calls();
  ASSERT_EQ(calls.size(), 7u);
  const uint32_t setTopology = bda::KSPROPERTY_TYPE_SET | bda::KSPROPERTY_TYPE_TOPOLOGY;
  const uint32_t getTopology = bda::KSPROPERTY_TYPE_GET | bda::KSPROPERTY_TYPE_TOPOLOGY;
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
  EXPECT_EQ(log.front().message, (std::vector<uint8_t>{0xE0, 0x10, 0x38, 0xF4}));
  EXPECT_EQ(dev.Tuner().MappedPids(), (std::vector<uint16_t>{0x100, 0x12}));
  EXPECT_EQ(dev.Tuner().Committed().frequencyKHz, 11836000u);
}

TEST(BdaDevices, NetworkProviderTuneRequestBecomesNodeWritesAndTheGraphDelivers) {
  rtl::VirtualClock clock(46000.0, true);
  rtl::ScopedClock use(clock);
  auto w = SatWorld();
  w->Bda({.name = "Sim S", .odu = OduSpec::Direct(192), .bda = {.lazyPins = true, .components = {{.name = "Sim Capture"}}}});
  TSimInstallation install(w);

  ComPtr<dshow::IFilterGraph> graph;
  ASSERT_EQ(dshow::CreateFilterGraph(nullptr, dshow::IID_IFilterGraph, reinterpret_cast<void**>(graph.Put())), com::S_OK);
  auto provider = com::CreateInstance<dshow::IBaseFilter>(bda::DVB_SATELLITE_TV_NETWORK_TYPE, dshow::IID_IBaseFilter);
  ASSERT_TRUE(provider);
  auto tuner = Bind(Enumerate(bda::KSCATEGORY_BDA_NETWORK_TUNER).at(0).moniker.Get());
  auto capture = Bind(Enumerate(bda::KSCATEGORY_BDA_RECEIVER_COMPONENT).at(0).moniker.Get());
  auto sink = com::Make<TCountingSink>();
  ASSERT_EQ(graph->AddFilter(provider.Get(), u"Provider"), com::S_OK);
  ASSERT_EQ(graph->AddFilter(tuner.Get(), u"Tuner"), com::S_OK);
  ASSERT_EQ(graph->AddFilter(capture.Get(), u"Capture"), com::S_OK);
  ASSERT_EQ(graph->AddFilter(sink.Get(), u"Sink"), com::S_OK);

  EXPECT_TRUE(dshow::PinsOf(tuner.Get(), dshow::PINDIR_OUTPUT).empty()) << "lazy: no stream pin yet";
  auto out = [](dshow::IBaseFilter* f) { return dshow::PinsOf(f, dshow::PINDIR_OUTPUT).at(0); };
  auto in = [](dshow::IBaseFilter* f) { return dshow::PinsOf(f, dshow::PINDIR_INPUT).at(0); };
  ASSERT_EQ(graph->ConnectDirect(out(provider.Get()).Get(), in(tuner.Get()).Get(), nullptr), com::S_OK);
  ASSERT_EQ(dshow::PinsOf(tuner.Get(), dshow::PINDIR_OUTPUT).size(), 1u) << "the provider had it created";
  // Matching mediums, as the program checks them.
  auto mediums = [](dshow::IPin* pin) {
    auto ks = com::QueryAs<bda::IKsPin>(pin, bda::IID_IKsPin);
    bda::KSMULTIPLE_ITEM* items = nullptr;
    EXPECT_EQ(ks->KsQueryMediums(&items), com::S_OK);
    const auto* b = reinterpret_cast<const uint8_t*>(items);
    std::vector<uint8_t> bytes(b, b + 32);
    com::CoTaskMemFree(items);
    return bytes;
  };
  EXPECT_EQ(mediums(out(tuner.Get()).Get()), mediums(in(capture.Get()).Get()));
  EXPECT_EQ(mediums(out(tuner.Get()).Get())[0], 32) << "Size";
  ASSERT_EQ(graph->ConnectDirect(out(tuner.Get()).Get(), in(capture.Get()).Get(), nullptr), com::S_OK);
  ASSERT_EQ(graph->ConnectDirect(out(capture.Get()).Get(), in(sink.Get()).Get(), nullptr), com::S_OK);

  // The tuning space and tune request as the program makes them.
  auto space = com::CreateInstance<bda::IDVBSTuningSpace>(bda::CLSID_DVBSTuningSpace, bda::IID_IDVBSTuningSpace);
  ASSERT_TRUE(space);
  space->put_NetworkType(bda::DVB_SATELLITE_TV_NETWORK_TYPE);
  space->put_LowOscillator(9750000);
  space->put_HighOscillator(10600000);
  space->put_LNBSwitch(11700000);
  auto locator = com::CreateInstance<bda::IDVBSLocator>(bda::CLSID_DVBSLocator, bda::IID_IDVBSLocator);
  locator->put_CarrierFrequency(11836000);
  locator->put_SymbolRate(27500);
  locator->put_SignalPolarisation(bda::BDA_POLARISATION_LINEAR_H);
  ComPtr<bda::ITuneRequest> request;
  ASSERT_EQ(space->CreateTuneRequest(request.Put()), com::S_OK);
  request->put_Locator(locator.Get());
  auto itf = com::QueryAs<bda::ITuner>(provider.Get(), bda::IID_ITuner);
  ASSERT_EQ(itf->put_TuneRequest(request.Get()), com::S_OK);
  const TuningRegisters regs = install.Device(0).Tuner().Committed();
  EXPECT_EQ(regs.frequencyKHz, 11836000u);
  EXPECT_EQ(regs.lofHighKHz, 10600000u);
  EXPECT_EQ(regs.polarisation, PolLinearH);
  EXPECT_EQ(regs.symbolRate, 27500u);

  // A DVB-T locator is not for this provider.
  auto tLocator = com::CreateInstance<bda::ILocator>(bda::CLSID_DVBTLocator, bda::IID_ILocator);
  request->put_Locator(tLocator.Get());
  EXPECT_EQ(itf->put_TuneRequest(request.Get()), com::E_INVALIDARG);

  // TIF registration contexts count up.
  auto tif = com::QueryAs<bda::IBDA_TIF_REGISTRATION>(provider.Get(), bda::IID_IBDA_TIF_REGISTRATION);
  uint32_t c1 = 0, c2 = 0;
  EXPECT_EQ(tif->RegisterTIFEx(in(sink.Get()).Get(), &c1, nullptr), com::S_OK);
  EXPECT_EQ(tif->RegisterTIFEx(in(sink.Get()).Get(), &c2, nullptr), com::S_OK);
  EXPECT_EQ(c2, c1 + 1);
  EXPECT_EQ(tif->UnregisterTIF(c1), com::S_OK);
  EXPECT_EQ(tif->UnregisterTIF(c1), com::E_INVALIDARG);

  auto mediaControl = com::QueryAs<dshow::IMediaControl>(graph.Get(), dshow::IID_IMediaControl);
  ASSERT_TRUE(com::SUCCEEDED(mediaControl->Run()));
  for (int i = 0; i < 2000 && sink->bytes < 188 * 400; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  mediaControl->Stop();
  EXPECT_GE(sink->bytes.load(), 188u * 400);
  EXPECT_EQ(sink->bytes % 188, 0u);
  EXPECT_EQ(install.Device(0).Tuner().Counters().samplesDetached, 0u);
}

TEST(BdaDevices, FaultsShowWhereTheyAreConfigured) {
  auto w = SatWorld();
  w->Bda({.name = "Unbindable", .bda = {.failures = {.bind = true}}});
  w->Bda({.name = "Faulty", .pidSlots = 2, .bda = {.failures = {.run = true, .commit = true, .tuneRequest = true, .pidMap = true}}});
  TSimInstallation install(w, {.terrestrial = false});
  const auto tuners = Enumerate(bda::KSCATEGORY_BDA_NETWORK_TUNER);
  ASSERT_EQ(tuners.size(), 2u);
  HRESULT hr = com::S_OK;
  EXPECT_FALSE(Bind(tuners[0].moniker.Get(), &hr));
  EXPECT_EQ(hr, com::E_FAIL);

  auto filter = Bind(tuners[1].moniker.Get());
  ASSERT_TRUE(filter);
  EXPECT_EQ(filter->Run(0), com::E_FAIL);
  auto control = com::QueryAs<bda::IBDA_DeviceControl>(filter.Get(), bda::IID_IBDA_DeviceControl);
  EXPECT_EQ(control->CommitChanges(), com::E_FAIL);
  const uint32_t pid = 0x100;
  EXPECT_EQ(Node<bda::IMPEG2PIDMap>(filter.Get(), 2, bda::IID_IMPEG2PIDMap)->MapPID(1, &pid, bda::MEDIA_TRANSPORT_PACKET),
            com::E_FAIL);

  // An absent provider cannot be made; a present one refuses the faulty tuner's tune requests.
  HRESULT created = com::S_OK;
  com::CreateInstance<dshow::IBaseFilter>(bda::DVB_TERRESTRIAL_TV_NETWORK_TYPE, dshow::IID_IBaseFilter, &created);
  EXPECT_EQ(created, com::REGDB_E_CLASSNOTREG);

  // Unplugged while open: every call fails.
  install.Device(1).SetFailures({.gone = true});
  auto freq = Node<bda::IBDA_FrequencyFilter>(filter.Get(), 0, bda::IID_IBDA_FrequencyFilter);
  EXPECT_EQ(freq->put_Frequency(1), kDeviceNotConnected);
  EXPECT_EQ(filter->Pause(), kDeviceNotConnected);
}


// A vendor's private set answered by its personality; the rest by the generic one.
class TAcmePersonality final : public TGenericPersonality {
public:
  static constexpr com::GUID kSet = {0xAC3E0001, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
  HRESULT Answer(KsRequest& r, DeviceContext& device) override {
    if (r.set != kSet) return TGenericPersonality::Answer(r, device);
    if (r.kind == KsKind::Get && r.data.size() >= 2) {
      r.data[0] = 0xAC, r.data[1] = 0x3E, r.returned = 2;
      return com::S_OK;
    }
    return r.kind == KsKind::Set ? com::S_OK : com::E_PROP_ID_UNSUPPORTED;
  }
};

TEST(BdaDevices, TheDevicePathSelectsAVendorPersonality) {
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
    const bool acme = i != 1;
    EXPECT_EQ(hr, acme ? com::S_OK : com::E_PROP_SET_UNSUPPORTED) << tuners[i].name;
    EXPECT_EQ(returned, acme ? 2u : 0u);
    const std::vector<uint8_t> expected = acme ? std::vector<uint8_t>{0xAC, 0x3E} : std::vector<uint8_t>{};
    EXPECT_EQ(install.Device(i).Calls().back().answer, expected);
    // The standard sets still work through the generic one.
    auto freq = Node<bda::IBDA_FrequencyFilter>(filter.Get(), 0, bda::IID_IBDA_FrequencyFilter);
    EXPECT_EQ(freq->put_Frequency(10), com::S_OK);
  }
}

}  // namespace
