// The VMR9 allocator-presenter between the mixer's streaming thread and the
// user-interface thread: pictures presented while the scene is reset, and
// allocators made and freed while resets run.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "playback/presenters/tests/VmrTestSupport.h"

namespace playback::vmr_test {
namespace {

class VMRAllocatorThreads : public ::testing::TestWithParam<bool> {};

TEST_P(VMRAllocatorThreads, PresentImageWhileTheSceneResets) {
  TVmrScene rig(GetParam() ? evr::TVideoProfile::WindowsXP() : evr::TVideoProfile::Windows7());
  TD3DScene& scene = rig.Scene();
  ComPtr<dshow::IBaseFilter> filter;
  ASSERT_EQ(CreateVMR9Renderer(filter, scene), com::S_OK);
  auto source = com::Make<TGatedSource>(120, 64, 48, 60, 48, 32, 10);
  TVmrGraph graph(source.Get(), source->Pin(), filter.Get());
  ASSERT_EQ(graph.Connected, com::S_OK);
  ASSERT_TRUE(SUCCEEDED(graph.Run()));
  source->Stream().WaitHeld();  // pictures are flowing
  source->Stream().Open();
  for (int i = 0; i < 12; ++i) scene.ResetDevice();
  EXPECT_EQ(graph.WaitForCompletion(), com::S_OK);
  // Whatever the main texture holds now lives on the scene's device.
  d3d9::IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(scene.LockDevice(&device), com::S_OK);
  {
    TTexture& main = scene.MainTexture();
    std::lock_guard lk(main.Mutex());
    if (main.Texture) {
      ComPtr<d3d9::IDirect3DDevice9> owner;
      main.Texture->GetDevice(owner.Put());
      EXPECT_EQ(owner.Get(), device);
    }
  }
  scene.UnlockDevice();
  graph.Stop();
}

INSTANTIATE_TEST_SUITE_P(Surfaces, VMRAllocatorThreads, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "OwnTexture" : "MixerTextures");
                         });

TEST(VMRAllocatorLifetime, AllocatorsComeAndGoWhileResetsRun) {
  TVmrScene rig(evr::TVideoProfile::Windows7());
  TD3DScene& scene = rig.Scene();
  std::atomic<bool> done{false};
  std::thread ui([&] {
    while (!done) scene.ResetDevice();
  });
  for (int i = 0; i < 40; ++i) {
    ComPtr<dshow::IBaseFilter> filter;
    EXPECT_EQ(CreateVMR9Renderer(filter, scene), com::S_OK);
    Unadvise(filter.Get());
  }
  done = true;
  ui.join();
  scene.ResetDevice();  // the scene's own reset again
  EXPECT_TRUE(scene.HasDevice());
}

}  // namespace
}  // namespace playback::vmr_test
