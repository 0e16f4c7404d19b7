// The internal network provider on simulated tuners: registration, the pins
// and topology it has a tuner make, and what its antenna pin accepts.
#include <gtest/gtest.h>

#include "hardware/bda/UBDADump.h"
#include "hardware/bda/UDVBNetworkProvider.h"
#include "hardware/bda/USysDevEnum.h"
#include "hardware/tests/BDAWorld.h"
#include "platform/com/HResult.h"
#include "platform/dshow/BaseAllocator.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/PinUtil.h"

namespace hardware::test {
namespace {

class DVBNetworkProviderTest : public ::testing::Test {
protected:
  // With lazyPins the tuner starts with its antenna pin alone; without it, both pins exist from
  // the start. A test that does not call Install has a null tuner.
  void Install(bool lazyPins) {
    auto w = SatWorld();
    auto spec = SatTuner();
    spec.bda.lazyPins = lazyPins;
    w->Bda(spec);
    install = std::make_unique<sim::TSimInstallation>(w);
    tuner = GetFilterFromSysEnum(bda::KSCATEGORY_BDA_NETWORK_TUNER, "Sim S2", "@device:pnp:" + install->TunerPath(0));
    ASSERT_TRUE(tuner);
  }
  // Asks the filter anew at each call, so pins made in between are counted.
  size_t Pins() { return dshow::PinsOf(tuner.Get()).size(); }

  std::unique_ptr<sim::TSimInstallation> install;
  com::ComPtr<dshow::IBaseFilter> tuner;
  com::ComPtr<TDVBNetworkProvider> provider = com::Make<TDVBNetworkProvider>();
};

TEST_F(DVBNetworkProviderTest, RegistrationCountsContextsAndMakesTheTunerPins) {
  Install(true);
  uint32_t context = 0;
  EXPECT_EQ(provider->RegisterDeviceFilter(nullptr, &context), com::E_POINTER);
  EXPECT_EQ(provider->RegisterDeviceFilter(tuner.Get(), nullptr), com::E_POINTER);
  // An allocator is a COM object but not a filter. It is turned down with S_FALSE and uses up no
  // context number: the first real registration below still gets 1.
  auto notAFilter = com::Make<dshow::TBCMemAllocator>();
  EXPECT_EQ(provider->RegisterDeviceFilter(static_cast<dshow::IMemAllocator*>(notAFilter.Get()), &context), com::S_FALSE);

  ASSERT_EQ(Pins(), 1u) << "a lazy tuner shows only its antenna pin";
  ASSERT_EQ(provider->RegisterDeviceFilter(tuner.Get(), &context), com::S_OK);
  EXPECT_EQ(context, 1u);
  EXPECT_EQ(Pins(), 2u) << "the registration has the tuner make its stream pin";
  // Registering the same filter again is allowed and gives it a second context.
  ASSERT_EQ(provider->RegisterDeviceFilter(tuner.Get(), &context), com::S_OK);
  EXPECT_EQ(context, 2u);
  EXPECT_EQ(provider->UnRegisterDeviceFilter(1), com::S_OK);
}

TEST_F(DVBNetworkProviderTest, ATunerWithItsPinsNeedsNothingCreated) {
  Install(false);
  ASSERT_EQ(Pins(), 2u);
  EXPECT_EQ(SetupTopology(tuner.Get()), com::S_OK);
  EXPECT_EQ(Pins(), 2u);
  // The temporary dumper lives until the end of the full expression, so the raw pointer is good
  // for the whole call.
  EXPECT_EQ(SetupTopology(static_cast<dshow::IBaseFilter*>(com::Make<TBDADumper>().Get())), com::E_FAIL)
      << "no topology, no set-up";
}

TEST_F(DVBNetworkProviderTest, AntennaPinConnectsToTheTunerOnlyWithTheAntennaType) {
  Install(true);
  com::ComPtr<dshow::IFilterGraph> graph;
  ASSERT_EQ(dshow::CreateFilterGraph(nullptr, dshow::IID_IFilterGraph, reinterpret_cast<void**>(graph.Put())), com::S_OK);
  ASSERT_EQ(graph->AddFilter(provider.Get(), u"Provider"), com::S_OK);
  ASSERT_EQ(graph->AddFilter(tuner.Get(), u"Tuner"), com::S_OK);
  auto dump = com::Make<TBDADumper>();
  ASSERT_EQ(graph->AddFilter(dump.Get(), u"Dump"), com::S_OK);
  dshow::IPin* out = provider->GetPin(0);
  EXPECT_EQ(dshow::PinName(out), u"Output");
  EXPECT_EQ(provider->GetPin(1), nullptr);

  const dshow::MediaType stream(bda::KSDATAFORMAT_TYPE_STREAM, bda::KSDATAFORMAT_SUBTYPE_BDA_MPEG2_TRANSPORT);
  // The provider's pin refuses the stream type by itself, and for that reason the direct
  // connection to the dumper fails as well.
  EXPECT_EQ(provider->GetPin(0)->CheckMediaType(stream), com::VFW_E_TYPE_NOT_ACCEPTED);
  EXPECT_TRUE(com::FAILED(graph->ConnectDirect(out, dump->GetPin(0), &stream)));

  // Without a media type the two pins agree on one themselves. Pin 0 is the antenna pin, the one a
  // lazy tuner shows before anything is connected.
  ASSERT_EQ(graph->ConnectDirect(out, dshow::PinsOf(tuner.Get())[0].Get(), nullptr), com::S_OK);
  EXPECT_EQ(Pins(), 2u) << "connecting has the tuner make its stream pin";
}

TEST_F(DVBNetworkProviderTest, RunFailsUnconnected) {
  EXPECT_EQ(provider->GetPin(0)->Run(0), com::E_FAIL);
  // Both variables start with values other than the expected ones, which proves that the calls
  // write 0 and GUID_NULL instead of leaving them alone.
  uint32_t source = 9;
  com::GUID type = bda::DVB_CABLE_TV_NETWORK_TYPE;
  EXPECT_EQ(provider->GetSignalSource(&source), com::S_OK);
  EXPECT_EQ(source, 0u);
  EXPECT_EQ(provider->GetNetworkType(&type), com::S_OK);
  EXPECT_EQ(type, com::GUID_NULL);
}

}  // namespace
}  // namespace hardware::test
