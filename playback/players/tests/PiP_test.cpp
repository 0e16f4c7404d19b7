/*
 * Drives the PiP with fake tuners, from refusals (radio channel, no tuner) through a failed graph
 * to a running picture and a change of channel. Most checks are about balance: tuner allocations
 * and PID nodes must return to the test's own share after Stop. For that, tests allocate the tuner
 * themselves too, which keeps the object alive for inspection. Where pictures are needed, a feeder
 * thread pushes a recorded stream into the tuner while the test polls the scene.
 */
#include "playback/players/UPiP.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "playback/players/tests/PiPTestSupport.h"
#include "playback/graph/UVxGraphBuilder.h"
#include "playback/scene/UVideoFilter.h"
#include "platform/media/MpegVideoDecoder.h"

namespace playback::players {
namespace {

using pip_testing::PiPChannelRec;

class PiPTest : public pip_testing::PiPFixture {
protected:
  // Feeds the fixture's packets to the tuner's PID dispatch until stopped, as its capture thread would.
  void StartFeeding(hardware::TDVBHardware* tuner) {
    feeding_ = true;
    // The bytes are moved into the thread's own closure and the tuner pointer is copied, so the
    // tuner must stay allocated until StopFeeding has returned.
    feeder_ = std::thread([this, tuner, bytes = pip_testing::PiPFixtureBytes()] {
      while (feeding_)
        for (size_t at = 0; feeding_ && at + 188 * 64 <= bytes.size(); at += 188 * 64)
          tuner->ProcessBuffer(reinterpret_cast<const uint8_t*>(bytes.data()) + at, 188 * 64);
    });
  }
  // Can be called twice, as a test and the destructor both do: after the first join the thread is
  // no longer joinable. Once it returns, nothing calls into the tuner from here.
  void StopFeeding() {
    feeding_ = false;
    if (feeder_.joinable()) feeder_.join();
  }
  // Runs before the base class frees the devices, so a test that ends early doesn't leave the
  // thread feeding a tuner that is gone. Destroying a thread that is still joinable would also end
  // the program.
  ~PiPTest() override { StopFeeding(); }

  // Written by the test and read by the feeder, hence atomic; it's checked before each block of 64
  // packets, so a stop takes effect after the current one.
  std::atomic<bool> feeding_{false};
  std::thread feeder_;
};

TEST_F(PiPTest, RadioChannelAllocatesNoTuner) {
  AddTuners(1);
  core::TTuningRec radio = PiPChannelRec();
  // A channel without a video PID has nothing to show in the corner, so Start returns to the
  // stopped state.
  radio.VPID = 0;
  radio.Encrypted = core::EncHasAudio;
  TPiP& pip = GetPiP();
  pip.Start(*Channel(radio, "Radio"));
  EXPECT_EQ(pip.Tuner(), nullptr);
  EXPECT_FALSE(pip.Visible());
  EXPECT_EQ(pip.ChannelIdNumber(), 0u);
  hardware::TDeviceEntry e;
  // Shows that a tuner was there to be had: the PiP declined it, rather than finding none.
  ASSERT_TRUE(hardware::DVBDevices().GetDeviceEntry(0, e));
  EXPECT_EQ(pip.PushPacket(std::vector<uint8_t>(188, 0).data()), true);  // no graph: dropped
}

// AddTuners isn't called, so the registry has nothing to offer and Start must come back without a
// graph.
TEST_F(PiPTest, NoFreeTunerLeavesItStopped) {
  TPiP& pip = GetPiP();
  pip.Start(*Channel(PiPChannelRec(), "Video"));
  EXPECT_EQ(pip.Tuner(), nullptr);
  EXPECT_FALSE(pip.Graph());
  EXPECT_FALSE(pip.Visible());
}

TEST_F(PiPTest, FailedRenderingKeepsTheTunerAndPutsThePreferredRendererBack) {
  AddTuners(1);
  // The test's own allocation keeps the tuner object alive after the PiP's goes.
  hardware::TDVBHardware* held = hardware::DVBDevices().AllocateHardware(0, hardware::huView);
  ASSERT_NE(held, nullptr);
  TPiP& pip = GetPiP();
  // The only decoder for the stream is barred: the pin is not rendered.
  graph::BlackList.Ignore = true;
  // The list keeps its length in Count, apart from the items, so both are set.
  graph::BlackList.Filters.Items.push_back({"MPEG-2 Video Decoder", media::CLSID_Mpeg2VideoDecoder});
  graph::BlackList.Filters.Count = 1;
  // Start goes on holding the tuner and the channel number although the video pin found no
  // decoder; only visibility is refused. The renderer swap must be undone on this path as well.
  pip.Start(*Channel(PiPChannelRec(), "Video"));
  graph::BlackList = {};
  ASSERT_EQ(pip.Tuner(), held);
  // One allocation is the test's, the other the PiP's.
  EXPECT_EQ(held->AllocCount(), 2);
  EXPECT_NE(pip.ChannelIdNumber(), 0u);
  EXPECT_EQ(graph::PreferredVideoRenderer.CLSID, graph::kVMR9RendererID);
  EXPECT_EQ(graph::PreferredVideoRenderer.Name, "Chosen renderer");
  EXPECT_FALSE(pip.Visible());
  // 0x100 is both video and PCR PID.
  for (auto [pid, count] : {std::pair{0, 1}, {4096, 1}, {0x100, 2}, {0x101, 1}})
    EXPECT_EQ(held->PidNodeCount(uint32_t(pid), pip.PacketCallback()), count) << pid;
  pip.Stop();
  EXPECT_EQ(pip.Tuner(), nullptr);
  EXPECT_EQ(pip.ChannelIdNumber(), 0u);
  // The PID had two nodes, so 0 proves that Stop removed both and not just one.
  EXPECT_EQ(held->PidNodeCount(0x100, pip.PacketCallback()), 0);
  EXPECT_EQ(held->AllocCount(), 1);
  hardware::DVBDevices().ReleaseHardware(held, hardware::huView);
}

TEST_F(PiPTest, PicturesReachThePiPTextureAndTheCorner) {
  AddTuners(1);
  // The tuner the PiP will get is the only one: feed it before Start, as a running tuner would be.
  hardware::TDVBHardware* tuner = hardware::DVBDevices().AllocateHardware(0, hardware::huView);
  ASSERT_NE(tuner, nullptr);
  StartFeeding(tuner);
  core::TTuningRec radio = PiPChannelRec();
  // The main channel is made a radio channel, so no main picture draws the scene and the PiP's own
  // frames have to.
  radio.VPID = 0;
  radio.Encrypted = core::EncHasAudio;
  const auto main = Channel(radio, "Radio main");
  TPiP& pip = GetPiP();
  ASSERT_TRUE(pip.AddToScene(GetD3DScene()));
  // Frames already drawn are noted, so that only those after Start count towards the 25 asked for
  // below.
  const int before = sink_.Frames();
  pip.Start(*Channel(PiPChannelRec(), "Video"), main.get());
  ASSERT_EQ(pip.Tuner(), tuner);
  EXPECT_TRUE(pip.RenderAfterFrame());
  EXPECT_EQ(graph::PreferredVideoRenderer.CLSID, graph::kVMR9RendererID);
  ASSERT_TRUE(pip.Graph());
  EXPECT_TRUE(pip.Visible());
  EXPECT_EQ(pip.TransitionKind.load(), kPiPCornerTransition);
  // The PiP renderer draws the scene after its frames: wait for those (an event, not a time).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool shown = false;
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lk(pip.Mutex());
      shown = pip.HasTexture && pip.PictureWidth > 0;
    }
    // All three are needed: a picture in the texture, more than 25 scene frames since Start, and
    // the transition at its end.
    if (shown && sink_.Frames() > before + 25 && pip.Progress.load() >= 1.0f) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(shown);
  EXPECT_GT(sink_.Frames(), before + 25);
  EXPECT_GE(pip.Progress.load(), 1.0f) << "the corner transition at rest";
  // The PiP is stopped while packets still arrive, as happens with a live tuner. The feeder is
  // joined before the release that follows, since it uses the tuner.
  pip.Stop();
  EXPECT_FALSE(pip.Visible());
  StopFeeding();
  hardware::DVBDevices().ReleaseHardware(tuner, hardware::huView);
}

TEST_F(PiPTest, StartWhileRunningReleasesTheFirstTuner) {
  AddTuners(2);
  // The test holds both tuners too, so their objects outlive the PiP's allocations.
  std::vector<hardware::TDVBHardware*> held;
  for (int i = 0; i < 2; ++i) held.push_back(hardware::DVBDevices().AllocateHardware(i, hardware::huView));
  ASSERT_NE(held[0], nullptr);
  ASSERT_NE(held[1], nullptr);
  TPiP& pip = GetPiP();
  pip.Start(*Channel(PiPChannelRec(), "First"));
  hardware::TDVBHardware* first = pip.Tuner();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->AllocCount(), 2);
  // Another transponder and service, so the second Start is a real change of channel and not a
  // repeat.
  core::TTuningRec other = PiPChannelRec();
  other.Frequency = 12188;
  other.SID = 2;
  pip.Start(*Channel(other, "Second"));
  ASSERT_NE(pip.Tuner(), nullptr);
  EXPECT_EQ(pip.Tuning().Frequency, 12188u);
  // Either tuner is a valid choice for the second channel. With the other one, the first must be
  // back to the test's single allocation and free of PiP nodes; with the same one, the count is 2
  // again. A count of 3 would mean that the old allocation was kept.
  if (pip.Tuner() != first) {
    EXPECT_EQ(first->AllocCount(), 1) << "the PiP's allocation of the first tuner is given back";
    EXPECT_EQ(first->PidNodeCount(0x100, pip.PacketCallback()), 0);
  } else {
    EXPECT_EQ(first->AllocCount(), 2) << "given back and taken again";
  }
  pip.Stop();
  // Whichever tuner was used, both must be down to the test's own allocation before it's given
  // back.
  for (auto* t : held) {
    EXPECT_EQ(t->AllocCount(), 1);
    EXPECT_EQ(t->PidNodeCount(0x100, pip.PacketCallback()), 0);
    hardware::DVBDevices().ReleaseHardware(t, hardware::huView);
  }
}

}  // namespace
}  // namespace playback::players
