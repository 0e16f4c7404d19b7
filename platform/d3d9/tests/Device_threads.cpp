// The render thread and the presenter thread on one multithreaded device at
// once, presenting into a video panel whose form the test's thread pumps and
// paints meanwhile.
#include <atomic>
#include <thread>

#include "platform/d3d9/tests/SceneHelpers.h"
#include "platform/vcl/backends/Headless.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/video/VideoPanel.h"

namespace d3d9::test {
namespace {

// Two worker threads drive one device while the test's own thread acts as the user interface. The
// presenter thread fills a YUY2 surface and stretches it into the video texture; the render thread
// draws that texture and presents it to the panel's window. Once both counters reach 60 the
// threads are joined, and the form's pixels must equal the panel's last frame.
TEST(DeviceThreads, RenderAndPresenterThreadsShareTheDevice) {
  vcl::SetBackend(std::make_unique<vcl::THeadlessBackend>());
  {
    // Locals die in reverse order, so the device is released before the form that owns its window,
    // and both before the backend is reset.
    vcl::TForm form(nullptr);
    form.SetBounds(0, 0, 160, 120);
    auto* panel = form.Create<vcl::TVideoPanel>();
    panel->SetParent(&form);
    panel->SetBounds(0, 0, 128, 96);
    form.Show();
    const win::HWND window = panel->Handle();

    ComPtr<IDirect3D9Ex> d3d;
    ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, d3d.Put()), D3D_OK);
    D3DPRESENT_PARAMETERS pp;
    pp.Windowed = 1;
    pp.SwapEffect = D3DSWAPEFFECT_FLIPEX;
    pp.BackBufferCount = 4;
    pp.hDeviceWindow = window;  // the panel's size: 128 x 96
    ComPtr<IDirect3DDevice9Ex> device;
    ASSERT_EQ(d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, window,
                                  D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED | D3DCREATE_FPU_PRESERVE,
                                  &pp, nullptr, device.Put()),
              D3D_OK);
    // No back buffer size was set, so 128 shows that device creation took it from the window and
    // wrote it back.
    ASSERT_EQ(pp.BackBufferWidth, 128u);
    ComPtr<IDirect3DTexture9> video;
    ASSERT_EQ(device->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, video.Put(), nullptr), D3D_OK);
    ComPtr<IDirect3DSurface9> offscreen, level;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(64, 64, D3DFMT_YUY2, D3DPOOL_DEFAULT, offscreen.Put(), nullptr), D3D_OK);
    ASSERT_EQ(video->GetSurfaceLevel(0, level.Put()), D3D_OK);

    constexpr int kFrames = 60;
    std::atomic<int> uploads{0}, presents{0};
    std::thread presenter([&] {
      for (int i = 0; i < kFrames; ++i) {
        D3DLOCKED_RECT lr;
        ASSERT_EQ(offscreen->LockRect(&lr, nullptr, 0), D3D_OK);
        // A row of 64 YUY2 pixels is 128 bytes, but rows lie Pitch bytes apart. The fill runs from
        // 16 to 75.
        for (int y = 0; y < 64; ++y) std::memset(static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch, 16 + i, 128);
        ASSERT_EQ(offscreen->UnlockRect(), D3D_OK);
        ASSERT_EQ(device->StretchRect(offscreen.Get(), nullptr, level.Get(), nullptr, D3DTEXF_NONE), D3D_OK);
        ++uploads;
      }
    });
    std::thread render([&] {
      for (int i = 0; i < kFrames; ++i) {
        ComPtr<IDirect3DSurface9> back;
        ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.Put()), D3D_OK);
        ASSERT_EQ(device->SetRenderTarget(0, back.Get()), D3D_OK);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ApplyFixedState(device.Get(), D3DTEXF_LINEAR);
        TQuad q;
        q.Alpha = uint8_t(128 + i);
        // View depth is about 2.41 - 6 * (1 - e): at i = 30 it is -0.59, behind the eye, and it
        // passes the near plane at 1 only from i = 41.
        DrawQuad(device.Get(), video.Get(), q, TransitionWorld(5, i / float(kFrames)));
        ASSERT_EQ(device->EndScene(), D3D_OK);
        ASSERT_EQ(device->PresentEx(nullptr, nullptr, win::HWND{}, nullptr, 0), D3D_OK);
        ++presents;
      }
    });
    // The user-interface thread paints whatever has arrived meanwhile.
    while (presents < kFrames || uploads < kFrames) {
      win::ProcessMessages();
      form.PaintInvalid();
      D3DCAPS9 caps;
      // Brings a third thread into the device while the other two use it.
      device->GetDeviceCaps(&caps);
      std::this_thread::yield();
    }
    presenter.join();
    render.join();
    // The last present may land after the loop's final paint, so pump and paint once more before
    // comparing.
    win::ProcessMessages();
    form.PaintInvalid();
    EXPECT_EQ(panel->FrameCount(), kFrames);
    const gdi::Bitmap last = panel->LastFrame();
    ASSERT_EQ(last.Width(), 128);
    // The panel sits at the form's origin, so both images share coordinates; the mask ignores
    // alpha.
    for (int y = 0; y < 96; ++y)
      for (int x = 0; x < 128; ++x)
        ASSERT_EQ(form.Framebuffer().GetPixel(x, y) & 0xFFFFFF, last.GetPixel(x, y) & 0xFFFFFF) << x << "," << y;
  }
  win::ProcessMessages();
  vcl::SetBackend(nullptr);
}

}  // namespace
}  // namespace d3d9::test
