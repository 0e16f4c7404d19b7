// The renderer against SDL's own thread: stopping, pausing and flushing the
// graph while SDL's callback pulls sound, volume changed from another thread.
#include <atomic>
#include <thread>

#include "platform/media/audio/SdlAudioDevice.h"
#include "platform/media/audio/tests/AudioTestSupport.h"

namespace media::audiotest {
namespace {

// Each of the six rounds builds a fresh device and graph, so no state carries over. The ramp is
// 100 blocks of 960 frames at 48000, two seconds of sound, while the longest round runs about 105
// ms. Stop therefore comes with most of the source still unplayed.
TEST(AudioRendererThreads, StopsWhileSdlPullsSound) {
  ASSERT_TRUE(SelectSdlAudioDriver("dummy"));
  for (int round = 0; round < 6; ++round) {
    auto device = std::make_shared<TSdlAudioDevice>();
    TRenderGraph graph(RampBlocks(100, 48000, 2, 960), PcmType(48000, 2), device);
    ASSERT_EQ(com::S_OK, graph.Connect());
    std::atomic<bool> done{false};
    std::thread volume([&] {
      auto audio = com::QueryAs<dshow::IBasicAudio>(static_cast<dshow::IBaseFilter*>(graph.Renderer()),
                                                    dshow::IID_IBasicAudio);
      auto clock = com::QueryAs<dshow::IReferenceClock>(static_cast<dshow::IBaseFilter*>(graph.Renderer()),
                                                        dshow::IID_IReferenceClock);
      // The remainder keeps the sign of its left side, so v steps 0, -100, down to -9900 and then
      // back to 0. It stays in the volume range and is never positive.
      for (int32_t v = 0; !done; v = (v - 100) % 10000) {
        audio->put_Volume(v);
        REFERENCE_TIME t = 0;
        clock->GetTime(&t);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    ASSERT_TRUE(com::SUCCEEDED(graph.Control()->Run()));
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 15 * round));
    // Odd rounds add a pause, a flush from this thread and a second Run before the stop.
    if (round % 2) {
      ASSERT_TRUE(com::SUCCEEDED(graph.Control()->Pause()));
      auto pin = graph.RendererPin();
      pin->BeginFlush();
      pin->EndFlush();
      ASSERT_TRUE(com::SUCCEEDED(graph.Control()->Run()));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(com::S_OK, graph.Control()->Stop());
    EXPECT_EQ(0, device->DeviceChannels());
    // Set only after Stop has returned, so the volume calls overlap the whole stop. The join must
    // come before the graph goes, because the thread's lambda captures it by reference.
    done = true;
    volume.join();
  }
}

}  // namespace
}  // namespace media::audiotest
