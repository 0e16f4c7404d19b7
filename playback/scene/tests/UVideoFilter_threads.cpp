// The own renderer's target changed by picture in picture on another thread
// while the streaming thread presents frames.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "playback/scene/tests/VideoFilterTestSupport.h"

namespace playback {
namespace {

using namespace vr_test;

TEST_F(RendererFixture, SetTargetWhileFramesArrive) {
  constexpr int W = 32, H = 16, kFrames = 300;
  ASSERT_EQ(renderer_->SetMediaType(VideoType({&dshow::MEDIASUBTYPE_RGB32, W, H})), com::S_OK);
  // The other target holds a texture of the same size, as picture in picture's does.
  auto* pip = new TTexture;
  ASSERT_TRUE(scene_.AddTexture(pip));
  {
    d3d9::IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(scene_.LockDevice(&device), com::S_OK);
    com::ComPtr<d3d9::IDirect3DTexture9> t;
    ASSERT_EQ(device->CreateTexture(W, H, 1, d3d9::D3DUSAGE_RENDERTARGET, d3d9::D3DFMT_X8R8G8B8,
                                    d3d9::D3DPOOL_DEFAULT, t.Put(), nullptr),
              com::S_OK);
    pip->SetTexture(t.Get(), {0, 0, 1, 1}, W, H);
    scene_.UnlockDevice();
  }

  std::atomic<bool> done{false};
  std::thread streaming([&] {
    for (int i = 0; i < kFrames; ++i) {
      TTestSample sample(std::vector<uint8_t>(size_t(W) * H * 4, uint8_t(i)), int64_t(i) * 400000);
      renderer_->DoRenderSample(sample.Get());
    }
    done = true;
  });
  auto target = com::QueryAs<ITextureTarget>(static_cast<dshow::IBaseFilter*>(renderer_.Get()), IID_ITextureTarget);
  int switches = 0;
  while (!done) {
    const bool toPip = switches++ % 2 == 0;
    EXPECT_EQ(target->SetTarget(toPip ? pip : &scene_.MainTexture(), !toPip), com::S_OK);
    TTexture* now = nullptr;
    target->GetTarget(&now);
    EXPECT_EQ(now, toPip ? pip : &scene_.MainTexture());
    std::this_thread::yield();
  }
  streaming.join();
  EXPECT_EQ(renderer_->FramesShown() + renderer_->FramesDropped(), uint64_t(kFrames));
  EXPECT_EQ(renderer_->FramesShown(), uint64_t(kFrames));
  EXPECT_FLOAT_EQ(renderer_->FrameRate(), 25.0f);
}

TEST_F(RendererFixture, SceneResetFromAnotherThreadWhileFramesArrive) {
  constexpr int W = 32, H = 16, kFrames = 200;
  ASSERT_EQ(renderer_->SetMediaType(VideoType({&dshow::MEDIASUBTYPE_YUY2, W, H})), com::S_OK);
  std::atomic<bool> done{false};
  std::thread streaming([&] {
    for (int i = 0; i < kFrames; ++i) {
      TTestSample sample(std::vector<uint8_t>(size_t(W) * H * 2, 0x80));
      renderer_->DoRenderSample(sample.Get());
    }
    done = true;
  });
  int resets = 0;
  while (!done && resets < 20) {
    scene_.ResetDevice();
    ++resets;
    std::this_thread::yield();
  }
  streaming.join();
  // A reset costs the sample that finds the texture released and the one
  // that rebuilds it; the rest are shown.
  EXPECT_EQ(renderer_->FramesShown() + renderer_->FramesDropped(), uint64_t(kFrames));
  EXPECT_LE(renderer_->FramesDropped(), uint64_t(2 * resets));
  TTestSample last(std::vector<uint8_t>(size_t(W) * H * 2, 0x80));
  const uint64_t shown = renderer_->FramesShown();
  renderer_->DoRenderSample(last.Get());  // rebuilds if the last reset came after the stream
  TTestSample after(std::vector<uint8_t>(size_t(W) * H * 2, 0x80));
  renderer_->DoRenderSample(after.Get());
  EXPECT_GE(renderer_->FramesShown(), shown + 1);
}

}  // namespace
}  // namespace playback
