// The 7730 tuners against a simulated BDA tuner: the library's own DVB-S
// graph, its tuning space in the system container, and CI access on the
// tuner's "Input0" pin once the provider is connected.
#include "camlib/BdaGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "camlib/CiDevice.h"
#include "camlib/Kavlet.h"
#include "camlib/Log.h"
#include "platform/bda/TuningSpaceContainer.h"
#include "platform/dshow/Classes.h"
#include "sim/cam/CamPersonality.h"
#include "sim/tuner/Installation.h"
#include "sim/tuner/TuningModel.h"
#include "sim/tuner/tests/SimGraph.h"

namespace {

using com::ComPtr;

constexpr const char16_t* kTunerA = u"Qex 7730 DVBS/S2 Tuner A";

// Gives an empty string for a null filter, for a failed query and for a filter without a name,
// which is how a test sees that the tuner has left its graph.
std::string FilterName(dshow::IBaseFilter* f) {
  dshow::FILTER_INFO info{};
  if (!f || com::FAILED(f->QueryFilterInfo(&info))) return {};
  // QueryFilterInfo adds a reference to the graph. Without this release each call would keep the
  // graph alive after the device is closed.
  if (info.pGraph) info.pGraph->Release();
  return com::Utf8FromWide(info.achName);
}

// Each test installs one simulated tuner backed by cam_ and opens it through the library. The log
// is kept line by line, so a test can demand exactly one message or none.
class KavletDvbsGraph : public ::testing::Test {
protected:
  void SetUp() override { LOG_SetSink([this](const std::string& l) { log_.push_back(l); }); }
  void TearDown() override {
    // Closed while the sink, the tuner and the installation still exist; the sink refers to this
    // fixture and is taken out next.
    CI_CloseDevice();
    LOG_SetSink({});
  }
  // One tuner of the given name whose driver reaches cam_ through its input pin.
  void Install(const std::string& name, sim::ProviderSet providers = {}) {
    // Counts across all tests, so each installation registers its cam_ under a name not used
    // before.
    static int personalities = 0;
    const std::string personality = "qex-ci-" + std::to_string(++personalities);
    sim::RegisterCamPersonality(personality, cam_);
    auto world = std::make_shared<sim::World>();
    world->Bda({.name = name, .bda = {.personality = personality}});
    dshow::RegisterClasses();
    install_ = std::make_unique<sim::TSimInstallation>(world, providers);
    const auto tuners = sim_test::Enumerate(bda::KSCATEGORY_BDA_NETWORK_TUNER);
    // The tests rely on a single tuner: Device(0) and tuners[0] are then the same one.
    ASSERT_EQ(1u, tuners.size());
    tuner_ = sim_test::Bind(tuners[0].moniker.Get());
    ASSERT_TRUE(tuner_);
  }
  std::vector<sim::KsCall> CiCalls() {
    auto calls = install_->Device(0).Calls();
    // Leaves only the CI access calls, as the driver may see properties of other sets too.
    std::erase_if(calls, [](const sim::KsCall& c) { return c.set != bda::KSPROPSETID_BdaCiAccess; });
    return calls;
  }
  bool Logged(const std::string& text) { return std::find(log_.begin(), log_.end(), text) != log_.end(); }
  static uint8_t CardStatus() {
    // Starts as zeros and the result of the query is not looked at, so 0 means either no card or a
    // query that never reached the driver.
    uint8_t buffer[bda::CI_ACCESS_BUFFER_SIZE] = {};
    buffer[bda::CIA_COMMAND] = bda::CIOP_CICAM_STATUS;
    KS_GetCiAccess(buffer);
    return buffer[bda::CIA_DATA];
  }

  // The order of these members matters: they are destroyed from the last to the first, so the
  // tuner goes before the installation and the installation before the CAM it uses.
  sim::TSimCam cam_;
  std::unique_ptr<sim::TSimInstallation> install_;
  ComPtr<dshow::IBaseFilter> tuner_;
  std::vector<std::string> log_;
};

TEST_F(KavletDvbsGraph, TheTunerSitsInAGraphWithTheProviderAndIsReachedThroughItsInputPin) {
  Install("Qex 7730 DVBS/S2 Tuner A");
  ASSERT_GE(CI_OpenDevice(tuner_.Get(), kTunerA), 0);
  // An empty log shows that no step of building the graph failed; a start can succeed and still
  // log a failure.
  EXPECT_EQ(std::vector<std::string>{}, log_);

  EXPECT_EQ(1, CardStatus());
  const auto calls = CiCalls();
  ASSERT_FALSE(calls.empty());
  for (const auto& c : calls) {
    EXPECT_EQ(sim::KsTarget::InputPin, c.target);
    EXPECT_EQ(bda::KSPROPERTY_BDA_CI_ACCESS, c.id);
  }
  // The support query comes before any transfer, and the last call is the Get made by
  // CardStatus().
  EXPECT_EQ(sim::KsKind::QuerySupported, calls.front().kind);
  EXPECT_EQ(sim::KsKind::Get, calls.back().kind);

  // The tuner under the caller's name, its antenna input fed by the provider.
  EXPECT_EQ("Qex 7730 DVBS/S2 Tuner A", FilterName(tuner_.Get()));
  auto input = dshow::PinsOf(tuner_.Get(), dshow::PINDIR_INPUT);
  ASSERT_EQ(1u, input.size());
  EXPECT_EQ(u"Input0", dshow::PinName(input[0].Get()));
  // Goes from the tuner's input pin to the pin connected to it and on to the filter that owns that
  // one.
  auto provider = dshow::FilterOf(dshow::ConnectedPin(input[0].Get()).Get());
  EXPECT_EQ("Network DVBS Provider", FilterName(provider.Get()));
  auto tuner = com::QueryAs<bda::ITuner>(provider.Get(), bda::IID_ITuner);
  ASSERT_TRUE(tuner);
  ComPtr<bda::ITuningSpace> used;
  ComPtr<bda::ITuneRequest> request;
  ASSERT_EQ(com::S_OK, tuner->get_TuningSpace(used.Put()));
  // A tune request has to be there as well as the space.
  EXPECT_EQ(com::S_OK, tuner->get_TuneRequest(request.Put()));
  sim::SpaceValues v;
  ASSERT_TRUE(sim::ReadTuningSpace(used.Get(), v));
  EXPECT_EQ(u"qexmedia dvb-s", v.uniqueName);

  // The space was made and kept by the system container, with every value set.
  auto kept = install_->TuningSpaces().Spaces();
  // The container was empty before the start, so this one space is the library's.
  ASSERT_EQ(1u, kept.size());
  ASSERT_TRUE(sim::ReadTuningSpace(kept[0].Get(), v));
  EXPECT_EQ(sim::SpaceKind::DvbS, v.kind);
  EXPECT_EQ(u"qexmedia dvb-s", v.uniqueName);
  EXPECT_EQ(u"Local DVBS Tuner", v.friendlyName);
  EXPECT_EQ(u"", v.frequencyMapping);
  EXPECT_EQ(u"-1", v.inputRange);
  EXPECT_EQ(bda::CLSID_DVBSNetworkProvider, v.networkType);
  EXPECT_EQ(bda::DVB_Satellite, v.systemType);
  EXPECT_EQ(-1, v.lowOscillator);
  EXPECT_EQ(-1, v.highOscillator);
  EXPECT_EQ(-1, v.lnbSwitch);
  EXPECT_EQ(bda::BDA_SPECTRAL_INVERSION_NOT_SET, v.inversion);
  ComPtr<bda::ILocator> locator;
  // The locator hangs on the space and is a separate object, so its kind is checked by itself.
  ASSERT_EQ(com::S_OK, kept[0]->get_DefaultLocator(locator.Put()));
  sim::LocatorValues lv;
  ASSERT_TRUE(sim::ReadLocator(locator.Get(), lv));
  EXPECT_EQ(sim::LocatorKind::DvbS, lv.kind);

  // Closing lets go of the graph and everything in it; a second start finds the kept space.
  provider.Reset(), tuner.Reset(), used.Reset(), request.Reset(), input.clear();
  // The test's own references were dropped just before; held any longer, they would keep the
  // provider and its space alive past the close.
  CI_CloseDevice();
  // The tuner filter itself lives on through tuner_, but outside a graph it has no name.
  EXPECT_EQ("", FilterName(tuner_.Get()));
  input = dshow::PinsOf(tuner_.Get(), dshow::PINDIR_INPUT);
  EXPECT_FALSE(dshow::ConnectedPin(input[0].Get()));
  // The same filter is opened under another name, and the mode goes by that name.
  ASSERT_GE(CI_OpenDevice(tuner_.Get(), u"Qex 7730 DVBS/S2 Tuner B"), 0);
  EXPECT_EQ(4, CI_DeviceMode());
  // Still one: the second start took the kept space and added no other.
  EXPECT_EQ(1u, install_->TuningSpaces().Spaces().size());
  EXPECT_EQ(1, CardStatus());
}

TEST_F(KavletDvbsGraph, AKeptSpaceOfTheSameNameIsUsedAsItStands) {
  Install("Qex 7730 DVBS/S2 Tuner A");
  auto own = CreateDVBSTuningSpace();
  ASSERT_TRUE(own);
  // Only the friendly name is changed. The unique name, by which the space is found again, stays
  // the same.
  own->put_FriendlyName(u"Someone's");
  ASSERT_EQ(com::S_OK, install_->TuningSpaces().Add(own.Get(), nullptr));
  // The container refuses a second space of the same unique name, so the start cannot simply add
  // its own.
  EXPECT_EQ(sim::kDuplicateName, install_->TuningSpaces().Add(own.Get(), nullptr));
  ASSERT_GE(CI_OpenDevice(tuner_.Get(), kTunerA), 0);
  const auto kept = install_->TuningSpaces().Spaces();
  ASSERT_EQ(1u, kept.size());
  sim::SpaceValues v;
  ASSERT_TRUE(sim::ReadTuningSpace(kept[0].Get(), v));
  // Had the start replaced the space or filled in its values anew, this would read "Local DVBS
  // Tuner".
  EXPECT_EQ(u"Someone's", v.friendlyName);
}

// The two failures differ in weight. Without a provider the device still opens, only without CI
// access; without the property the start itself fails.
TEST_F(KavletDvbsGraph, WithoutProviderOrSupportTheStartSaysWhy) {
  struct Case {
    const char* what;
    sim::ProviderSet providers;
    bool unsupported;
    bool started;
    const char* text;
    bool ciAccess;
  } cases[] = {
      {"no DVB-S provider", {.satellite = false}, false, true, "CreateDVBSNetworkProvider Failed", false},
      {"property not supported", {}, true, false, "ERROR: Qexmedia  KSPROPERTY_BDA_CI_ACCESS not supported!", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_.clear();
    // Set before the device is opened, because the support query is made during the start.
    cam_.Faults().unsupported = c.unsupported;
    Install("Qex 7730 DVBS/S2 Tuner A", c.providers);
    EXPECT_EQ(c.started, CI_OpenDevice(tuner_.Get(), kTunerA) >= 0);
    EXPECT_EQ(std::vector<std::string>{c.text}, log_);
    // Without CI access a status query leaves the buffer as it was.
    if (c.started) EXPECT_EQ(0, CardStatus());
    // Without a provider the driver sees no CI call at all. In the other case it sees at least the
    // support query that it turns down.
    EXPECT_EQ(c.ciAccess, !CiCalls().empty());
    // The fixture serves both cases, so the device, the tuner and the installation are let go of
    // in this order before the next Install().
    CI_CloseDevice();
    tuner_.Reset();
    install_.reset();
  }
}

TEST_F(KavletDvbsGraph, ConnectPinsNamesEachFailure) {
  Install("Qex 7730 DVBS/S2 Tuner A");
  // A graph of the test's own, so each failure of ConnectPins can be brought about without opening
  // the device.
  ComPtr<dshow::IGraphBuilder> graph;
  ASSERT_EQ(com::S_OK, dshow::CreateFilterGraph(nullptr, dshow::IID_IGraphBuilder, reinterpret_cast<void**>(graph.Put())));
  auto provider = CreateDVBSNetworkProvider();
  ASSERT_TRUE(provider);
  // Declared before the filter that uses it, so that it is destroyed after it.
  sim::TSimCam other;
  ComPtr<dshow::IBaseFilter> refusing(sim::TSimCamFilter::Create(other, sim::TSimCamFilter::TKind::PinProperty), false);
  // Pins can only be connected between filters of the same graph, so all three go in first.
  for (dshow::IBaseFilter* f : {provider.Get(), tuner_.Get(), refusing.Get()}) graph->AddFilter(f, nullptr);
  // The order of the cases counts. The one that connects comes last but one, as it takes up both
  // pins, and the final case needs them taken.
  struct Case {
    dshow::IGraphBuilder* builder;
    dshow::IBaseFilter *from, *to;
    const char16_t* outName;
    const char* text;  // empty: connected
  } cases[] = {
      {nullptr, provider.Get(), tuner_.Get(), nullptr, "ConnectPins builder == NULL"},
      {graph.Get(), nullptr, tuner_.Get(), nullptr, "ConnectPins out_from == NULL"},
      {graph.Get(), provider.Get(), nullptr, nullptr, "ConnectPins in_to == NULL"},
      {graph.Get(), provider.Get(), tuner_.Get(), u"Antenna", "CBDAGraph::ConnectPins() - No output pin found on filter"},
      {graph.Get(), tuner_.Get(), provider.Get(), nullptr, "CBDAGraph::ConnectPins() - No input pin found on filter"},
      {graph.Get(), provider.Get(), refusing.Get(), nullptr, "CBDAGraph::ConnectPins() - Could not connect pins together."},
      {graph.Get(), provider.Get(), tuner_.Get(), u"Antenna Out", ""},
      // Both pins are taken now.
      {graph.Get(), provider.Get(), tuner_.Get(), nullptr, "CBDAGraph::ConnectPins() - No output pin found on filter"},
  };
  for (const Case& c : cases) {
    log_.clear();
    const com::HRESULT hr = CBDAGraph::ConnectPins(c.builder, c.from, c.to, c.outName);
    // An empty text stands for success, so the result and the log have to agree: a failure logs
    // exactly its one line and a success logs nothing.
    EXPECT_EQ(*c.text == 0, com::SUCCEEDED(hr)) << c.text;
    EXPECT_EQ(*c.text ? std::vector<std::string>{c.text} : std::vector<std::string>{}, log_);
  }
  // The graph still holds the refusing filter, which uses other. Left to the end of the scope, the
  // graph would go after other and release the filter too late.
  graph.Reset();
}

TEST_F(KavletDvbsGraph, TheExportsRunTheTasksOverTheInputPin) {
  Install("Qex 7730 DVBS/S2 Tuner B");
  void* handle = On_Start_CI(tuner_.Get(), u"Qex 7730 DVBS/S2 Tuner B");
  ASSERT_NE(nullptr, handle);
  EXPECT_EQ(1, Camavailable(handle));
  // The card is taken out while the device is open, and the next Camavailable already sees it: the
  // answer follows the card and is not fixed at the start.
  cam_.SetCardPresent(false);
  EXPECT_EQ(0, Camavailable(handle));
  // Ends what On_Start_CI began, while the tuner is still held by the fixture.
  On_Exit_CI(handle);
}

}  // namespace
