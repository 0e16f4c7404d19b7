// The banner, the info band and a subtitle page composed by the scene into
// the video panel of a form: on the headless back-end, and in a real SDL2
// window on an X server of the test's own (Xvfb).
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/vcl/backends/SdlBackend.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/video/VideoPanel.h"
#include "playback/scene/UInfo.h"
#include "playback/scene/UOSD.h"
#include "playback/scene/tests/SceneTestSupport.h"
#include "testing/HeadlessFixture.h"
#include "testing/xtest/PumpUntil.h"
#include "testing/xtest/SdlOnX.h"

namespace playback::overlay_test {

// The panel's frame with the three overlays shown at rest.
gdi::Bitmap ShowOverlays(vcl::TVideoPanel& panel, bool renderThread) {
  TD3DScene scene(renderThread);
  scene.SetBackBufferSize(200, 150);
  scene.SetVideoWindow(panel.Handle());
  EXPECT_TRUE(scene.HasDevice());
  auto* subs = new TDVBSubtitle(&scene);
  auto* info = new TInfoDisplay(&scene, gdi::TestFontName);
  auto* osd = new TOSD(&scene, gdi::TestFontName);
  scene.AddTexture(subs);
  scene.AddTexture(info);
  scene.AddTexture(osd);
  osd->SetColors({.Gradient = false});
  osd->DrawInfo(-1, "", false, gdi::DEFAULT_CHARSET, "", "", "");
  info->ShowText("\x02XXXXXXXX");
  gdi::Bitmap page(720, 576);
  page.Fill(TDVBSubtitle::KeyColor);
  page.FillRect({300, 250, 420, 330}, gdi::RGB(0, 255, 0));
  subs->PageReady(subs->Decoder(), page, 0);
  for (TTexture* t : std::initializer_list<TTexture*>{subs, info, osd}) t->Progress = 1;
  osd->SetVisible(true);
  info->SetVisible(true);
  subs->SetVisible(true);
  for (TTexture* t : std::initializer_list<TTexture*>{subs, info, osd}) t->Progress = 1;  // at rest
  const int before = panel.FrameCount();
  if (!renderThread) {
    EXPECT_EQ(scene.Render(false), com::S_OK);
  }
  EXPECT_TRUE(xtest::PumpUntil([&] { return panel.FrameCount() > before; }));
  return panel.LastFrame();
}

void ExpectOverlays(const gdi::Bitmap& frame) {
  ASSERT_EQ(frame.Width(), 200);
  const auto channels = [&](int x, int y) {
    const gdi::TColor c = frame.GetColor(x, y);
    return std::array<int, 3>{gdi::GetRValue(c), gdi::GetGValue(c), gdi::GetBValue(c)};
  };
  const auto osd = channels(100, 140);  // plain blue at alpha 230 over black
  EXPECT_TRUE(osd[0] < 10 && osd[1] < 10 && osd[2] > 200) << osd[0] << "," << osd[1] << "," << osd[2];
  const auto text = channels(100, 5);  // the band's red text at alpha 200
  EXPECT_TRUE(text[0] > 150 && text[1] < 20 && text[2] < 20) << text[0] << "," << text[1] << "," << text[2];
  EXPECT_EQ(frame.GetColor(100, 75), gdi::RGB(0, 255, 0));  // the subtitle page
  EXPECT_EQ(frame.GetColor(20, 75), gdi::clBlack) << "the page's key lets the picture through";
}

class OverlaysInPanel : public HeadlessForms {};

TEST_F(OverlaysInPanel, HeadlessFormShowsTheOverlays) {
  vcl::TForm form(nullptr);
  form.SetBounds(0, 0, 240, 180);
  auto* panel = form.Create<vcl::TVideoPanel>();
  panel->SetParent(&form);
  panel->SetBounds(10, 10, 200, 150);
  form.Show();
  ExpectOverlays(ShowOverlays(*panel, true));
}

TEST(OverlaysInWindow, SdlWindowShowsTheOverlays) {
  XTEST_SDL_ON_X(on);
  xtest::Xvfb& x = on.Server();
  {
    vcl::TForm form(nullptr);
    form.SetBounds(50, 40, 240, 180);
    auto* panel = form.Create<vcl::TVideoPanel>();
    panel->SetParent(&form);
    panel->SetBounds(10, 10, 200, 150);
    form.Show();
    ASSERT_TRUE(form.Window());
    const gdi::Bitmap frame = ShowOverlays(*panel, false);
    ExpectOverlays(frame);
    EXPECT_TRUE(xtest::PumpUntil([&] { return x.Differences(form.Left + 10, form.Top + 10, frame) == 0; }))
        << x.Differences(form.Left + 10, form.Top + 10, frame) << " pixels differ";
  }
}

}  // namespace playback::overlay_test
