#pragma once
// What the overlay tests share: a scene on a recording sink drawn by hand, on
// a virtual clock, with textures in the managed pool (the system profile
// before Vista) so their pixels can be read back, and local time in UTC so the
// banner's clock is the same everywhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/ULog.h"
#include "platform/d3d9/RecordingSink.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Files.h"
#include "playback/scene/tests/SceneTestSupport.h"
#include "testing/Snapshot.h"

namespace playback::overlay_test {

class TUtcZone : public testing::Environment {
public:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};
inline testing::Environment* const kUtcZone = testing::AddGlobalTestEnvironment(new TUtcZone);

inline std::string OverlaySnapshot(const std::string& name) {
  return std::string(SCENE_TEST_DATA) + "/overlay_" + name + ".png";
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Lines of the debug log holding the text.
inline int OverlayLogLines(const std::string& text) {
  std::string log;
  rtl::ReadFileBytes(core::GetLog().Folder() + "debug.log", log);
  int n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

// The picture part of a texture's level 0 as a 32-bit bitmap (alpha kept);
// empty without texture.
inline gdi::Bitmap TexturePicture(TTexture& t) {
  gdi::Bitmap out;
  std::lock_guard lock(t.Mutex());
  if (!t.HasTexture || !t.Texture) return out;
  d3d9::D3DLOCKED_RECT lr;
  if (com::FAILED(t.Texture->LockRect(0, &lr, nullptr, d3d9::D3DLOCK_READONLY))) return out;
  out.SetSize(t.PictureWidth, t.PictureHeight);
  for (int y = 0; y < t.PictureHeight; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch);
    for (int x = 0; x < t.PictureWidth; ++x) out.ScanLine(y)[x] = row[x];
  }
  t.Texture->UnlockRect(0);
  return out;
}

class OverlayFixture : public testing::Test {
protected:
  void SetUp() override {
    scene_.NotifyWindow = resets_.Window();
    scene_.SetBackBufferSize(180, 144);
    scene_.SetVideoWindow(sink_.Window());
    ASSERT_TRUE(scene_.HasDevice());
  }
  // Moves the clock and lets the due timers fire.
  void Pass(uint64_t ms) {
    clock_.Advance(ms);
    win::ProcessMessages();
  }
  // Draws the scene as the render thread would, n times.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) scene_.Render(false);
  }

  rtl::VirtualClock clock_;
  rtl::ScopedClock scopedClock_{clock_};
  scene_test::TScopedProfile xp_{evr::TVideoProfile::WindowsXP()};
  scene_test::TResetCounter resets_;
  d3d9::TRecordingSink sink_;
  TD3DScene scene_{false};
};

}  // namespace playback::overlay_test
