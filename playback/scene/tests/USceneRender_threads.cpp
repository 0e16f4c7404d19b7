// The render thread on the virtual clock, and teardown while it draws and a
// presenter uploads.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/d3d9/RecordingSink.h"
#include "platform/rtl/Clock.h"
#include "playback/scene/tests/SceneTestSupport.h"
#include "testing/ThreadCount.h"

namespace playback {
namespace {

using namespace scene_test;

// Real-time bound on waiting for another thread to reach a state.
template <class F>
bool Eventually(F done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

class RenderThread : public testing::Test {
protected:
  void SetUp() override {
    scene_ = std::make_unique<TD3DScene>();
    // The first window makes the device through the default reset, which waits 250 ms.
    std::atomic<bool> made{false};
    std::thread ui([&] {
      scene_->SetBackBufferSize(64, 48);
      scene_->SetVideoWindow(sink_.Window());
      made = true;
    });
    ASSERT_TRUE(Eventually([&] {
      if (clock_.Sleepers() > 0) clock_.Advance(250);
      return made.load();
    }));
    ui.join();
    ASSERT_TRUE(scene_->HasDevice());
    ASSERT_TRUE(Eventually([&] { return clock_.Waiters() == 1; }));
    // Whatever wait was under way ends within 100 ms; the next one too, and
    // then the thread draws and waits 40 ms from here.
    for (int i = 0; i < 2; ++i) {
      clock_.Advance(100);
      Settle();
    }
  }
  void TearDown() override { scene_.reset(); }

  // Waits until the render thread has begun its next wait.
  void Settle() {
    const uint64_t cycles = scene_->RenderThreadCycles();
    ASSERT_TRUE(Eventually([&] { return clock_.Waiters() == 1 && scene_->RenderThreadCycles() > cycles; }));
  }
  // Moves the clock in steps of `step` ms for `total` ms; frames drawn meanwhile.
  int Run(uint64_t total, uint64_t step) {
    const int before = sink_.Frames();
    for (uint64_t t = 0; t < total; t += step) {
      clock_.Advance(step);
      Settle();
    }
    return sink_.Frames() - before;
  }

  rtl::VirtualClock clock_{46000.0, false};
  rtl::ScopedClock scopedClock_{clock_};
  d3d9::TRecordingSink sink_;
  std::unique_ptr<TD3DScene> scene_;
};

TEST_F(RenderThread, DrawsEvery40msWhileIdleAndLeavesDrawingToAPresenter) {
  EXPECT_EQ(Run(400, 40), 10);
  EXPECT_EQ(Run(400, 80), 5);  // a late wake draws once

  // A presenter delivers: the thread polls every 100 ms and draws nothing.
  scene_->SetVideoActive(true);
  EXPECT_EQ(Run(40, 40), 0);  // the 40 ms wait ends, then 100 ms polls
  for (int i = 0; i < 5; ++i) {
    const int frames = sink_.Frames();
    EXPECT_EQ(scene_->Render(true), com::S_OK);
    Run(100, 100);
    EXPECT_EQ(sink_.Frames() - frames, 1) << "only the presenter's picture";
  }
  // 1000 ms after the last presenter frame the thread draws again.
  EXPECT_EQ(Run(800, 100), 0);
  EXPECT_EQ(Run(100, 100), 1);
  EXPECT_EQ(Run(200, 40), 5);

  // Suspended: no drawing until the reset.
  scene_->Suspended = true;
  scene_->SetVideoActive(false);
  EXPECT_EQ(Run(400, 100), 0);
  scene_->Suspended = false;
  EXPECT_EQ(Run(100, 100), 1);
}

TEST_F(RenderThread, TeardownJoinsTheThreadWhileAPresenterUploads) {
  const size_t threadsBefore = testing_support::ThreadCount();
  clock_.SetAutoAdvance(true);  // the render thread now draws as fast as it can
  scene_->SetVideoActive(true);
  auto* overlay = new TTexture;
  scene_->AddTexture(overlay);
  overlay->StartTransition(tkShow, 0.05f);
  std::atomic<bool> stop{false};
  std::atomic<int> uploads{0};
  std::thread presenter([&] {
    const gdi::Bitmap frame = Quarters(32, 18);
    while (!stop) {
      d3d9::IDirect3DDevice9* device = nullptr;
      if (com::SUCCEEDED(scene_->LockDevice(&device))) {
        com::ComPtr<d3d9::IDirect3DTexture9> texture;
        if (com::SUCCEEDED(device->CreateTexture(32, 18, 1, 0, d3d9::D3DFMT_A8R8G8B8, d3d9::D3DPOOL_DEFAULT,
                                                 texture.Put(), nullptr)))
          scene_->MainTexture().SetTexture(texture.Get(), {0, 0, 1, 1}, 32, 18);
        overlay->LoadFromBitmap(&frame, device);
        scene_->UnlockDevice();
      }
      scene_->Render(true);
      ++uploads;
    }
  });
  std::thread ui([&] {
    for (int i = 0; i < 20; ++i) {
      overlay->StartTransition(i % 2 ? tkHide : tkShow, 0.05f);
      scene_->MainTexture().SetAspect(i % 2 ? 16.0f / 9 : 4.0f / 3);
      scene_->SetBackBufferSize(64 + i, 48);
    }
  });
  ASSERT_TRUE(Eventually([&] { return uploads > 20 && sink_.Frames() > 20; }));
  ui.join();
  // Resources go first, as the main window does at its end; the presenter goes on meanwhile.
  scene_->ReleaseResources();
  EXPECT_FALSE(scene_->HasDevice());
  stop = true;
  presenter.join();
  scene_.reset();
  EXPECT_EQ(testing_support::ThreadCount(), threadsBefore - 1);
}

}  // namespace
}  // namespace playback
