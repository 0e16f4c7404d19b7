// Frames of the software device presented into the video panel of a real SDL2
// window on an X server of the test's own (Xvfb): the screen read back shows
// exactly the frame the panel recorded, which is the frame a recording sink
// gets from the same scene.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/d3d9/tests/SceneHelpers.h"
#include "platform/vcl/backends/SdlBackend.h"
#include "testing/xtest/PumpUntil.h"
#include "testing/xtest/SdlOnX.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/video/VideoPanel.h"

namespace d3d9::test {
namespace {

// Runs one scene per frame on two devices: the one tied to the panel draws on a short-lived
// thread, and the reference draws on the test thread. Because both go through this function with
// the same frame number, a mismatch points at the presentation path and not at the drawing. The
// opaque video goes down first with blending off, then the half-transparent band is blended over
// it. The band's transition runs through 0, 0.25, 0.5 and 0.75.
void DrawScene(IDirect3DDevice9* d, IDirect3DTexture9* video, IDirect3DTexture9* overlay, int frame) {
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
  d->BeginScene();
  ApplyFixedState(d, D3DTEXF_LINEAR);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  DrawQuad(d, video, TQuad{}, Identity());
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  TQuad band{-0.9f, -0.5f, 0.9f, -0.9f};
  band.Alpha = 160;
  DrawQuad(d, overlay, band, TransitionWorld(5, frame * 0.25f));
  d->EndScene();
}

TEST(VideoPanelWindow, PresentedFramesShowOnTheScreen) {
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
    // The form's own pixels must be on the screen first, so the later comparisons start from a
    // settled window.
    ASSERT_TRUE(xtest::PumpUntil([&] { return x.Differences(form.Left, form.Top, form.Framebuffer()) == 0; }));

    ComPtr<IDirect3D9Ex> d3d;
    ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, d3d.Put()), D3D_OK);
    D3DPRESENT_PARAMETERS pp;
    pp.Windowed = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = panel->Handle();
    ComPtr<IDirect3DDevice9Ex> device;
    // The multithreaded flag is needed because the device is created here but draws and presents
    // on the render thread.
    ASSERT_EQ(d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, panel->Handle(), D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED,
                                  &pp, nullptr, device.Put()),
              D3D_OK);
    // The same scene into a recording sink on a second device.
    TTestDevice reference;
    // The size equals the panel's 200 x 150 bounds; the hashes could not match otherwise.
    ASSERT_EQ(reference.Create(200, 150), D3D_OK);

    const gdi::Bitmap videoPicture = Gradient(96, 64), overlayPicture = Gradient(64, 16, 200);
    // A texture belongs to the device that made it, so each picture is uploaded once per device.
    ComPtr<IDirect3DTexture9> video = Upload(device.Get(), videoPicture), overlay = Upload(device.Get(), overlayPicture);
    ComPtr<IDirect3DTexture9> refVideo = Upload(reference.Device.Get(), videoPicture);
    ComPtr<IDirect3DTexture9> refOverlay = Upload(reference.Device.Get(), overlayPicture);
    for (int frame = 0; frame < 4; ++frame) {
      SCOPED_TRACE(frame);
      std::thread render([&] {
        DrawScene(device.Get(), video.Get(), overlay.Get(), frame);
        EXPECT_EQ(device->PresentEx(nullptr, nullptr, win::HWND{}, nullptr, 0), D3D_OK);
      });
      // Joining first ensures that PresentEx has returned before LastFrame is read, and that the
      // captured frame number outlives its use.
      render.join();
      DrawScene(reference.Device.Get(), refVideo.Get(), refOverlay.Get(), frame);
      ASSERT_EQ(reference.Device->Present(nullptr, nullptr, win::HWND{}, nullptr), D3D_OK);
      const gdi::Bitmap recorded = panel->LastFrame();
      EXPECT_EQ(TRecordingSink::Hash(recorded), TRecordingSink::Hash(reference.Sink.Last()));
      // The panel sits at (10, 10) in the form, so a form at (50, 40) is compared from screen
      // position (60, 50).
      EXPECT_TRUE(xtest::PumpUntil([&] { return x.Differences(form.Left + 10, form.Top + 10, recorded) == 0; }))
          << x.Differences(form.Left + 10, form.Top + 10, recorded) << " pixels differ";
    }
    EXPECT_EQ(panel->FrameCount(), 4);
  }
}

}  // namespace
}  // namespace d3d9::test
