// A BDA graph running: samples flow from the frontend's thread through tuner
// and capture into the sink, and the graph stops and runs again cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/rtl/Clock.h"
#include "sim/tuner/Installation.h"
#include "sim/tuner/tests/SimGraph.h"

using namespace sim;
using namespace sim_test;

namespace {

TEST(BdaGraphThreads, SamplesFlowWhileRunningAndStopCleanly) {
  rtl::VirtualClock clock(46000.0, true);
  rtl::ScopedClock use(clock);
  auto w = SatWorld();
  w->Bda({.name = "Sim S", .odu = OduSpec::Direct(192), .bda = {.lazyPins = true, .components = {{.name = "Sim Capture"}}}});
  TSimInstallation install(w);
  SatGraph g;
  ASSERT_TRUE(BuildSatGraph(g));
  ASSERT_EQ(TuneSat(g.provider.Get(), 11836000, bda::BDA_POLARISATION_LINEAR_H, 27500), com::S_OK);
  auto control = com::QueryAs<dshow::IMediaControl>(g.graph.Get(), dshow::IID_IMediaControl);
  for (int round = 0; round < 5; ++round) {
    const size_t before = g.sink->bytes;
    ASSERT_TRUE(com::SUCCEEDED(control->Run()));
    ASSERT_TRUE(WaitReal([&] { return g.sink->bytes >= before + 188 * 200; })) << "round " << round;
    control->Stop();
    EXPECT_FALSE(install.Device(0).Tuner().Streaming());
  }
  EXPECT_EQ(g.sink->bytes % 188, 0u);
  EXPECT_EQ(install.Device(0).Tuner().Counters().samplesDetached, 0u) << "the thread stops before the sink goes";
}

}  // namespace
