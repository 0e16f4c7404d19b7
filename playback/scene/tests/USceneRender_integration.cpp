// The scene with overlays presenting into the video panel of a form: on the
// headless back-end, and in a real SDL2 window on an X server of the test's
// own (Xvfb), where the screen read back shows the panel's frame.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/vcl/backends/SdlBackend.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/video/VideoPanel.h"
#include "playback/scene/tests/SceneTestSupport.h"
#include "testing/HeadlessFixture.h"
#include "testing/xtest/PumpUntil.h"
#include "testing/xtest/SdlOnX.h"

namespace playback {
namespace {

using namespace scene_test;

// Main picture and two overlays (a band with the colour key, and a corner
// picture) composed into the panel; the frame the panel got.
gdi::Bitmap ShowScene(vcl::TVideoPanel& panel, bool renderThread) {
  TD3DScene scene(renderThread);
  scene.SetBackBufferSize(200, 150);
  scene.SetVideoWindow(panel.Handle());
  EXPECT_TRUE(scene.HasDevice());
  auto* band = new TTexture;
  auto* corner = new TTexture;
  scene.AddTexture(corner);
  scene.AddTexture(band);
  gdi::Bitmap bandPicture(100, 40);
  bandPicture.PixelFormat = gdi::TPixelFormat::pf24bit;
  bandPicture.Fill(gdi::TColor(0x161616));
  bandPicture.FillRect({0, 28, 100, 40}, gdi::RGB(255, 255, 0));
  d3d9::IDirect3DDevice9* device = nullptr;
  if (com::FAILED(scene.LockDevice(&device))) return {};
  const gdi::Bitmap main = Quarters(64, 48), small = Quarters(32, 24);
  EXPECT_EQ(scene.MainTexture().LoadFromBitmap(&main, device), com::S_OK);
  EXPECT_EQ(band->LoadFromBitmap(&bandPicture, device), com::S_OK);
  EXPECT_EQ(corner->LoadFromBitmap(&small, device), com::S_OK);
  scene.UnlockDevice();
  corner->StartTransition(tkToCorner, 0);
  corner->Progress = 1;
  const int before = panel.FrameCount();
  if (!renderThread) {
    EXPECT_EQ(scene.Render(false), com::S_OK);
  }
  // The render thread may be finishing a frame begun before the changes above:
  // the second frame from here is drawn after them.
  const int wanted = renderThread ? before + 2 : before + 1;
  EXPECT_TRUE(xtest::PumpUntil([&] { return panel.FrameCount() >= wanted; }));
  return panel.LastFrame();
}

void ExpectComposed(const gdi::Bitmap& frame) {
  ASSERT_EQ(frame.Width(), 200);
  ASSERT_EQ(frame.Height(), 150);
  EXPECT_EQ(frame.GetPixel(100, 143) & 0xFFFFFF, 0xFFFF00u);  // the band's opaque strip
  EXPECT_EQ(frame.GetPixel(150, 60) & 0xFFFFFF, 0x20D020u);   // main picture through the key
  EXPECT_EQ(frame.GetPixel(47, 17) & 0xFFFFFF, 0x20D020u);    // the corner picture over the red quarter
}

class SceneInPanel : public HeadlessForms {};

TEST_F(SceneInPanel, HeadlessFormShowsTheScene) {
  vcl::TForm form(nullptr);
  form.SetBounds(0, 0, 240, 180);
  auto* panel = form.Create<vcl::TVideoPanel>();
  panel->SetParent(&form);
  panel->SetBounds(10, 10, 200, 150);
  form.Show();
  const gdi::Bitmap frame = ShowScene(*panel, true);
  ExpectComposed(frame);
  EXPECT_TRUE(xtest::PumpUntil([&] { return form.Framebuffer().GetPixel(110, 153) == frame.GetPixel(100, 143); }));
}

TEST(SceneInWindow, SdlWindowShowsTheScene) {
  XTEST_SDL_ON_X(on);
  xtest::Xvfb& x = on.Server();
  {
    vcl::TForm form(nullptr);
    form.Caption = "Live TV";
    form.SetBounds(50, 40, 240, 180);
    auto* panel = form.Create<vcl::TVideoPanel>();
    panel->SetParent(&form);
    panel->SetBounds(10, 10, 200, 150);
    form.Show();
    ASSERT_TRUE(form.Window());
    const gdi::Bitmap frame = ShowScene(*panel, false);
    ExpectComposed(frame);
    EXPECT_TRUE(xtest::PumpUntil([&] { return x.Differences(form.Left + 10, form.Top + 10, frame) == 0; }))
        << x.Differences(form.Left + 10, form.Top + 10, frame) << " pixels differ";
  }
}

}  // namespace
}  // namespace playback
