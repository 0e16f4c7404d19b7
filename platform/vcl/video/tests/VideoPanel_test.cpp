// The video panel on the headless back-end: frames handed to its window from
// another thread reach the form's framebuffer within the panel's rectangle,
// and only that rectangle is presented again.
#include <thread>

#include "testing/HeadlessFixture.h"
#include "platform/vcl/video/VideoPanel.h"

using namespace vcl;

namespace {

class VideoPanelTest : public HeadlessForms {};

gdi::Bitmap Frame(int w, int h, uint32_t seed) {
  gdi::Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.ScanLine(y)[x] = 0xFF000000u | ((uint32_t(x) * 7 + uint32_t(y) * 13 + seed) & 0xFFFFFF);
  return b;
}

TEST_F(VideoPanelTest, FramesFromAnotherThreadReachTheFormInThePanelsRectangle) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 150);
  auto* panel = form.Create<TVideoPanel>();
  panel->SetParent(&form);
  panel->SetBounds(30, 20, 64, 48);
  form.Show();
  const win::HWND window = panel->Handle();
  form.Framebuffer();
  const int presentsBefore = headless->State(form).Presents;

  // Without a frame the panel shows its colour.
  EXPECT_EQ(form.Framebuffer().GetPixel(30, 20) & 0xFFFFFF, 0u);
  int w = 0, h = 0;
  ASSERT_TRUE(FrameSinkClientSize(window, w, h));
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);

  const gdi::Bitmap frame = Frame(80, 60, 5);
  std::thread presenter([&] {
    // The picture is the 64 x 48 part of the back buffer from (8, 6).
    EXPECT_TRUE(DeliverFrame(window, frame, gdi::Rect(8, 6, 72, 54)));
  });
  presenter.join();
  EXPECT_EQ(panel->FrameCount(), 1);
  win::ProcessMessages();  // the posted repaint
  form.PaintInvalid();
  const gdi::Bitmap& fb = form.Framebuffer();
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(fb.GetPixel(30 + x, 20 + y) & 0xFFFFFF, frame.GetPixel(8 + x, 6 + y) & 0xFFFFFF) << x << "," << y;
  EXPECT_GT(headless->State(form).Presents, presentsBefore);
  EXPECT_EQ(headless->State(form).LastPresented, gdi::Rect(30, 20, 94, 68));

  // A frame of another size is stretched over the panel.
  DeliverFrame(window, Frame(32, 24, 9), gdi::Rect(0, 0, 32, 24));
  win::ProcessMessages();
  form.PaintInvalid();
  EXPECT_EQ(form.Framebuffer().GetPixel(30 + 63, 20 + 47) & 0xFFFFFF, Frame(32, 24, 9).GetPixel(31, 23) & 0xFFFFFF);
}

TEST_F(VideoPanelTest, AGonePanelTakesNoMoreFrames) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 100, 100);
  auto* panel = form.Create<TVideoPanel>();
  panel->SetParent(&form);
  form.Show();
  const win::HWND window = panel->Handle();
  ASSERT_TRUE(DeliverFrame(window, Frame(8, 8, 1), gdi::Rect(0, 0, 8, 8)));
  delete panel;
  EXPECT_FALSE(DeliverFrame(window, Frame(8, 8, 1), gdi::Rect(0, 0, 8, 8)));
  win::ProcessMessages();  // the repaint posted for the gone panel is dropped
  form.PaintInvalid();
}

}  // namespace
