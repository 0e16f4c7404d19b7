// The software device's resources, state and presentation: lock pitch,
// uploads, fills, render-target switching, state blocks, calls it must refuse
// without changing anything, creation, and device loss through present and
// reset.
#include "platform/d3d9/Software.h"
#include "platform/d3d9/tests/SceneHelpers.h"
#include "platform/vcl/backends/Backend.h"
#include "platform/win/SystemVersion.h"

namespace d3d9::test {
namespace {

// Pitch counts bytes, so the offset is y * Pitch + 4 * x, and the helper fits 4-byte formats only.
// memcpy reads the pixel without assuming alignment or a uint32_t object behind the pointer.
uint32_t PixelAt(const D3DLOCKED_RECT& lr, int x, int y) {
  uint32_t p;
  std::memcpy(&p, static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch + 4 * size_t(x), 4);
  return p;
}

// Reads a render target through a system-memory copy.
std::vector<uint32_t> ReadBack(IDirect3DDevice9* d, IDirect3DSurface9* rt) {
  D3DSURFACE_DESC desc;
  rt->GetDesc(&desc);
  ComPtr<IDirect3DSurface9> copy;
  EXPECT_EQ(d->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, copy.Put(), nullptr), D3D_OK);
  EXPECT_EQ(d->GetRenderTargetData(rt, copy.Get()), D3D_OK);
  D3DLOCKED_RECT lr;
  std::vector<uint32_t> out;
  if (copy->LockRect(&lr, nullptr, D3DLOCK_READONLY) != D3D_OK) return out;
  // Rows are collected without the padding of the pitch, so pixel (x, y) ends up at index y *
  // Width + x.
  for (UINT y = 0; y < desc.Height; ++y)
    for (UINT x = 0; x < desc.Width; ++x) out.push_back(PixelAt(lr, int(x), int(y)));
  copy->UnlockRect();
  return out;
}

// GoogleTest builds a fresh fixture for each test, so device state and sink frames do not carry
// over from one test to the next. D() lends the pointer without a reference; t keeps the device
// alive.
class DeviceTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(t.Create(64, 32), D3D_OK); }
  IDirect3DDevice9* D() { return t.Device.Get(); }
  TTestDevice t;
};

TEST_F(DeviceTest, LockPitchIsWiderThanARowAndRectsOffsetIntoIt) {
  struct TCase {
    D3DFORMAT Format;
    int BytesPerPixel;
  };
  for (const TCase c : {TCase{D3DFMT_X8R8G8B8, 4}, {D3DFMT_A8R8G8B8, 4}, {D3DFMT_R5G6B5, 2}, {D3DFMT_YUY2, 2}, {D3DFMT_NV12, 1}}) {
    SCOPED_TRACE(c.Format);
    ComPtr<IDirect3DSurface9> s;
    ASSERT_EQ(D()->CreateOffscreenPlainSurface(30, 10, c.Format, D3DPOOL_SYSTEMMEM, s.Put(), nullptr), D3D_OK);
    D3DLOCKED_RECT whole, part;
    ASSERT_EQ(s->LockRect(&whole, nullptr, 0), D3D_OK);
    EXPECT_GT(whole.Pitch, 30 * c.BytesPerPixel);
    ASSERT_EQ(s->UnlockRect(), D3D_OK);
    const RECT r{4, 2, 10, 8};  // even, as the YUV formats need
    ASSERT_EQ(s->LockRect(&part, &r, 0), D3D_OK);
    EXPECT_EQ(part.Pitch, whole.Pitch);
    // Two rows down and four pixels in. PitchFor gives 192 for 30 pixels of 4 bytes, so the
    // distance is 2 * 192 + 16 = 400; for NV12 the pitch is 96 and the distance 196.
    EXPECT_EQ(static_cast<uint8_t*>(part.pBits) - static_cast<uint8_t*>(whole.pBits), 2 * whole.Pitch + 4 * c.BytesPerPixel);
    ASSERT_EQ(s->UnlockRect(), D3D_OK);
  }
}

TEST_F(DeviceTest, UpdateTextureAndColorFillReachTheRenderTarget) {
  // A picture uploaded through a system-memory texture, drawn over a
  // render-target texture that was filled first, then read back.
  gdi::Bitmap bmp(8, 4);
  // Red grows with x and blue with y, so all 32 pixels differ and a shifted or swapped one shows.
  // Pixel (7, 3) has red 210 and blue 180, which is 0xFFD200B4, and both stay below 256.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) bmp.ScanLine(y)[x] = 0xFF000000u | uint32_t(x * 30) << 16 | uint32_t(y * 60);
  ComPtr<IDirect3DTexture9> tex = Upload(D(), bmp);
  ASSERT_TRUE(tex);
  ComPtr<IDirect3DTexture9> rtTex;
  ASSERT_EQ(D()->CreateTexture(16, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, rtTex.Put(), nullptr), D3D_OK);
  ComPtr<IDirect3DSurface9> rt;
  ASSERT_EQ(rtTex->GetSurfaceLevel(0, rt.Put()), D3D_OK);
  const RECT right{8, 0, 16, 8};
  ASSERT_EQ(D()->ColorFill(rt.Get(), nullptr, 0xFF112233), D3D_OK);
  ASSERT_EQ(D()->ColorFill(rt.Get(), &right, 0xFF445566), D3D_OK);
  std::vector<uint32_t> px = ReadBack(D(), rt.Get());
  ASSERT_EQ(px.size(), 128u);
  // Index 0 is the top left pixel, 8 the first one of the right half, and 7 * 16 + 15 = 127 the
  // last of the picture. Together they show where the second fill starts and that it reaches the
  // far corner.
  EXPECT_EQ(px[0], 0xFF112233u);
  EXPECT_EQ(px[8], 0xFF445566u);
  EXPECT_EQ(px[7 * 16 + 15], 0xFF445566u);

  // StretchRect of the texture's level onto the left half, point filter, 1:1 in x and 2:1 in y.
  ComPtr<IDirect3DSurface9> level;
  ASSERT_EQ(tex->GetSurfaceLevel(0, level.Put()), D3D_OK);
  const RECT left{0, 0, 8, 8};
  ASSERT_EQ(D()->StretchRect(level.Get(), nullptr, rt.Get(), &left, D3DTEXF_POINT), D3D_OK);
  px = ReadBack(D(), rt.Get());
  // Target rows 0 and 1 come from source row 0, rows 6 and 7 from row 3, which is y / 2 in whole
  // numbers.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(px[size_t(y) * 16 + x], bmp.ScanLine(y / 2)[x]) << x << "," << y;
  EXPECT_EQ(px[8], 0xFF445566u);
}

// Clears two targets in turn and reads both only afterwards, so a clear that went to the wrong
// surface would show in one of them.
TEST_F(DeviceTest, RenderTargetSwitchingDrawsIntoTheTargetSet) {
  ComPtr<IDirect3DSurface9> back, other;
  ASSERT_EQ(D()->GetRenderTarget(0, back.Put()), D3D_OK);
  ASSERT_EQ(D()->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, other.Put(), nullptr), D3D_OK);
  ASSERT_EQ(D()->SetRenderTarget(0, other.Get()), D3D_OK);
  D3DVIEWPORT9 vp;
  ASSERT_EQ(D()->GetViewport(&vp), D3D_OK);
  EXPECT_EQ(vp.Width, 16u);  // the viewport follows the new target
  ASSERT_EQ(D()->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80FF0000, 1, 0), D3D_OK);
  ASSERT_EQ(D()->SetRenderTarget(0, back.Get()), D3D_OK);
  ASSERT_EQ(D()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1, 0), D3D_OK);
  EXPECT_EQ(ReadBack(D(), other.Get())[0], 0x80FF0000u);
  EXPECT_EQ(ReadBack(D(), back.Get())[0], 0xFF00FF00u);
  ASSERT_EQ(D()->Present(nullptr, nullptr, win::HWND{}, nullptr), D3D_OK);
  // Present shows the back buffer, so the sink must hold the green of the second clear, not the
  // red of the other target.
  EXPECT_EQ(t.Sink.Last().GetPixel(5, 5), 0xFF00FF00u);
}

// Between BeginStateBlock and EndStateBlock the setters write into the block instead of the
// device, so the values read back stay old until Apply.
TEST_F(DeviceTest, StateBlocksRecordWithoutApplyingAndApplyLater) {
  ASSERT_EQ(D()->BeginStateBlock(), D3D_OK);
  ApplyFixedState(D(), D3DTEXF_LINEAR);
  ComPtr<IDirect3DStateBlock9> block;
  ASSERT_EQ(D()->EndStateBlock(block.Put()), D3D_OK);
  DWORD v = 0;
  D()->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
  EXPECT_EQ(v, 0u);  // recording does not change the device
  ASSERT_EQ(block->Apply(), D3D_OK);
  D()->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
  EXPECT_EQ(v, 1u);
  D()->GetSamplerState(0, D3DSAMP_MAGFILTER, &v);
  EXPECT_EQ(v, DWORD(D3DTEXF_LINEAR));
  D()->GetFVF(&v);
  EXPECT_EQ(v, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  // A state the block did not record stays as it is; Capture takes the device's values.
  D()->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  D()->SetRenderState(D3DRS_FOGENABLE, 1);
  // Blending was just set to 0, so Capture overwrites the recorded 1 with 0. The next line sets
  // the device back to 1, so the 0 read below can come only from Apply.
  ASSERT_EQ(block->Capture(), D3D_OK);
  D()->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  ASSERT_EQ(block->Apply(), D3D_OK);
  D()->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
  EXPECT_EQ(v, 0u);
  D()->GetRenderState(D3DRS_FOGENABLE, &v);
  EXPECT_EQ(v, 1u);
  ComPtr<IDirect3DStateBlock9> all;
  // A block made by CreateStateBlock takes the device's values at once, without a recording, so it
  // holds fog as 1. Fog then goes to 0 and Apply brings the 1 back.
  ASSERT_EQ(D()->CreateStateBlock(D3DSBT_ALL, all.Put()), D3D_OK);
  D()->SetRenderState(D3DRS_FOGENABLE, 0);
  all->Apply();
  D()->GetRenderState(D3DRS_FOGENABLE, &v);
  EXPECT_EQ(v, 1u);
}

// Each call is refused with D3DERR_INVALIDCALL (or the code named) and leaves
// what it was given as it was.
TEST_F(DeviceTest, InvalidCallsAreRefusedAndChangeNothing) {
  // The two surfaces cover both sides of the pool rules: plain is in the default pool, sys in
  // system memory, so a case can pass one where the other is required.
  ComPtr<IDirect3DSurface9> plain, sys;
  ASSERT_EQ(D()->CreateOffscreenPlainSurface(16, 16, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, plain.Put(), nullptr), D3D_OK);
  ASSERT_EQ(D()->CreateOffscreenPlainSurface(16, 16, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, sys.Put(), nullptr), D3D_OK);
  ComPtr<IDirect3DTexture9> rtTex, sysTex, odd;
  ASSERT_EQ(D()->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, rtTex.Put(), nullptr), D3D_OK);
  ASSERT_EQ(D()->CreateTexture(8, 8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, sysTex.Put(), nullptr), D3D_OK);
  ComPtr<IDirect3DSurface9> rt;
  rtTex->GetSurfaceLevel(0, rt.Put());
  D3DLOCKED_RECT lr{};
  const RECT outside{8, 8, 17, 12}, empty{4, 4, 4, 8};
  ComPtr<IDirect3DTexture9> made;
  ComPtr<IDirect3DSurface9> madeSurface;
  const TVertex quad[4] = {};
  struct TCase {
    const char* Name;
    std::function<HRESULT()> Call;
    HRESULT Want = D3DERR_INVALIDCALL;
  };
  // The order matters: the first case leaves sys locked, and the second uses up that lock before
  // it is refused. The rectangle cases after it therefore start from an unlocked surface, so their
  // refusal comes from the rectangle. Nothing runs here yet; the loop below makes the calls, and
  // the lambdas reach the locals by reference.
  const TCase cases[] = {
      {"second lock", [&] { sys->LockRect(&lr, nullptr, 0); return sys->LockRect(&lr, nullptr, 0); }},
      {"unlock twice", [&] { sys->UnlockRect(); return sys->UnlockRect(); }},
      {"lock outside", [&] { return sys->LockRect(&lr, &outside, 0); }},
      {"lock empty rect", [&] { return sys->LockRect(&lr, &empty, 0); }},
      {"lock a default-pool texture", [&] { return rtTex->LockRect(0, &lr, nullptr, 0); }},
      {"lock level 1", [&] { return sysTex->LockRect(1, &lr, nullptr, 0); }},
      {"texture of width 0", [&] { return D()->CreateTexture(0, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, made.Put(), nullptr); }},
      {"texture above the largest side",
       [&] { return D()->CreateTexture(gdi::Bitmap::MaxSide + 1, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, made.Put(), nullptr); }},
      {"surface above the largest side",
       [&] { return D()->CreateOffscreenPlainSurface(8, gdi::Bitmap::MaxSide + 1, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, madeSurface.Put(), nullptr); }},
      {"surface of too many pixels",
       [&] { return D()->CreateOffscreenPlainSurface(30000, 30000, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, madeSurface.Put(), nullptr); },
       D3DERR_OUTOFVIDEOMEMORY},
      {"YUY2 of odd width", [&] { return D()->CreateOffscreenPlainSurface(15, 8, D3DFMT_YUY2, D3DPOOL_DEFAULT, madeSurface.Put(), nullptr); }},
      {"YUV texture", [&] { return D()->CreateTexture(16, 16, 1, 0, D3DFMT_YUY2, D3DPOOL_DEFAULT, made.Put(), nullptr); }, D3DERR_NOTAVAILABLE},
      {"managed pool on an extended device",
       [&] { return D()->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, made.Put(), nullptr); }},
      {"mipmap chain", [&] { return D()->CreateTexture(16, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, made.Put(), nullptr); }, D3DERR_NOTAVAILABLE},
      {"UpdateTexture into system memory", [&] { return D()->UpdateTexture(rtTex.Get(), sysTex.Get()); }},
      {"UpdateTexture of other sizes", [&] { return D()->UpdateTexture(sysTex.Get(), rtTex.Get()); }},
      {"UpdateSurface from video memory", [&] { return D()->UpdateSurface(plain.Get(), nullptr, rt.Get(), nullptr); }},
      {"StretchRect from system memory", [&] { return D()->StretchRect(sys.Get(), nullptr, rt.Get(), nullptr, D3DTEXF_NONE); }},
      {"StretchRect outside the source", [&] { return D()->StretchRect(plain.Get(), &outside, rt.Get(), nullptr, D3DTEXF_NONE); }},
      {"StretchRect with an unknown filter", [&] { return D()->StretchRect(plain.Get(), nullptr, rt.Get(), nullptr, D3DTEXTUREFILTERTYPE(9)); }},
      {"StretchRect onto itself", [&] { return D()->StretchRect(plain.Get(), nullptr, plain.Get(), nullptr, D3DTEXF_NONE); }},
      {"ColorFill of system memory", [&] { return D()->ColorFill(sys.Get(), nullptr, 0xFFFFFFFF); }},
      {"ColorFill outside", [&] { return D()->ColorFill(plain.Get(), &outside, 0xFFFFFFFF); }},
      {"SetRenderTarget to a plain surface", [&] { return D()->SetRenderTarget(0, plain.Get()); }},
      {"SetRenderTarget to nothing", [&] { return D()->SetRenderTarget(0, nullptr); }},
      {"second render target", [&] { return D()->SetRenderTarget(1, rt.Get()); }},
      {"system-memory texture on a stage", [&] { return D()->SetTexture(0, sysTex.Get()); }},
      {"draw outside a scene", [&] { return D()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TVertex)); }},
      {"end a scene never begun", [&] { return D()->EndScene(); }},
      {"clear the depth buffer that is not there", [&] { return D()->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1, 0); }},
      {"viewport beyond the target", [&] { D3DVIEWPORT9 vp{0, 0, 65, 32, 0, 1}; return D()->SetViewport(&vp); }},
      {"shader constants beyond the registers", [&] { const float c[8] = {}; return D()->SetPixelShaderConstantF(223, c, 2); }},
      {"pixel shader without code", [&] {
         IDirect3DPixelShader9* ps = nullptr;
         return D()->CreatePixelShader(nullptr, &ps);
       }},
      {"vertex shader code as pixel shader", [&] {
         // The high word 0xFFFE marks vertex shader code in Direct3D, where a pixel shader has
         // 0xFFFF; 0x0000FFFF ends the code. The refusal thus comes from the kind of shader, not
         // from a missing end.
         const DWORD code[2] = {0xFFFE0200u, 0x0000FFFFu};
         IDirect3DPixelShader9* ps = nullptr;
         return D()->CreatePixelShader(code, &ps);
       }},
      {"GPU priority out of range", [&] { return t.DeviceEx->SetGPUThreadPriority(8); }},
  };
  // Taken before the cases and compared after them, since several cases name this target as their
  // destination. ReadBack locks a copy of its own and leaves sys alone.
  std::vector<uint32_t> before = ReadBack(D(), rt.Get());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Call(), c.Want);
    EXPECT_FALSE(made);
    EXPECT_FALSE(madeSurface);
  }
  sys->UnlockRect();
  EXPECT_EQ(ReadBack(D(), rt.Get()), before);
  // The device still works.
  ASSERT_EQ(D()->BeginScene(), D3D_OK);
  ASSERT_EQ(D()->EndScene(), D3D_OK);
}

TEST(Direct3D, CreationFollowsTheSdkVersionAndTheSystem) {
  // SDK versions 31 and 32 are both accepted, with or without the high bit, which the debug
  // headers of Direct3D set.
  for (UINT v : {32u, 31u, 32u | 0x80000000u, 31u | 0x80000000u}) {
    ComPtr<IDirect3D9> d3d(Direct3DCreate9(v), false);
    EXPECT_TRUE(d3d) << v;
  }
  EXPECT_EQ(Direct3DCreate9(30), nullptr);
  ComPtr<IDirect3D9Ex> ex;
  EXPECT_EQ(Direct3DCreate9Ex(32 | 0x80000000u, ex.Put()), D3D_OK);
  EXPECT_EQ(Direct3DCreate9Ex(31 | 0x80000000u, ex.Put()), D3DERR_NOTAVAILABLE);
  const win::TSystemVersion saved = win::GetSystemVersion();
  // Version 5.1 is Windows XP, which has no Direct3D 9Ex, so even SDK version 32 is refused. The
  // setting outlives this test, which is why the saved one goes back afterwards; EXPECT_EQ lets
  // the test run on to that line even when it fails.
  win::SetSystemVersion({5, 1, 2600});
  EXPECT_EQ(Direct3DCreate9Ex(32, ex.Put()), D3DERR_NOTAVAILABLE);
  win::SetSystemVersion(saved);
}

TEST(Direct3D, CapsFollowTheProfileAndAdaptersTheMonitors) {
  // The profile is process-wide, so it is saved here and put back at the end for the tests that
  // follow.
  const TCapsProfile saved = CapsProfile();
  TCapsProfile p;
  p.PowerOfTwoTextures = true;
  p.PixelShaderVersion = D3DPS_VERSION(1, 4);
  p.HardwareTransformAndLighting = false;
  p.LinearStretch = false;
  SetCapsProfile(p);
  ComPtr<IDirect3D9> d3d(Direct3DCreate9(D3D_SDK_VERSION), false);
  ASSERT_TRUE(d3d);
  EXPECT_EQ(d3d->GetAdapterCount(), UINT(vcl::Backend().Monitors().size() ? vcl::Backend().Monitors().size() : 1));
  EXPECT_EQ(d3d->GetAdapterMonitor(0), HMONITOR(1));
  EXPECT_EQ(d3d->GetAdapterMonitor(d3d->GetAdapterCount()), HMONITOR(0));
  D3DCAPS9 caps;
  ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_TRUE(caps.TextureCaps & D3DPTEXTURECAPS_POW2);
  EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(1, 4));
  EXPECT_FALSE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
  EXPECT_FALSE(caps.StretchRectFilterCaps & D3DPTFILTERCAPS_MAGFLINEAR);
  TRecordingSink sink;
  D3DPRESENT_PARAMETERS pp;
  pp.Windowed = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = sink.Window();
  ComPtr<IDirect3DDevice9> device;
  // The profile above switched hardware transform and lighting off, so a device that asks for
  // hardware vertex processing cannot be had.
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, sink.Window(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, device.Put()),
            D3DERR_NOTAVAILABLE);
  // Until this call ClientSize reports 0 by 0 and returns false. CreateDevice writes the size it
  // settles on back into pp, which is how the 300 shows up there below.
  sink.SetClientSize(300, 200);
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, sink.Window(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, device.Put()), D3D_OK);
  EXPECT_EQ(pp.BackBufferWidth, 300u);  // a size of 0 takes the window's
  EXPECT_EQ(pp.BackBufferFormat, D3DFMT_X8R8G8B8);
  ComPtr<IDirect3DTexture9> tex;
  // 48 is no power of two and fails under the profile's texture limit; 64 by 64 passes. The
  // managed pool is open here because this is a plain device, unlike the extended one in the
  // fixture.
  EXPECT_EQ(device->CreateTexture(48, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, tex.Put(), nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, tex.Put(), nullptr), D3D_OK);
  // An injected creation failure answers once.
  InjectCreateFailures(1);
  ComPtr<IDirect3DDevice9> second;
  // The single injected failure is used up here, so the same call with the same parameters
  // succeeds on the next line.
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, sink.Window(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, second.Put()), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, sink.Window(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, second.Put()), D3D_OK);
  SetCapsProfile(saved);
}

TEST(DeviceLoss, PlainDeviceIsLostUntilResetAfterItsResourcesAreGone) {
  TTestDevice t;
  ASSERT_EQ(t.Create(32, 16, false), D3D_OK);
  IDirect3DDevice9* d = t.Device.Get();
  ComPtr<IDirect3DTexture9> tex;
  ASSERT_EQ(d->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, tex.Put(), nullptr), D3D_OK);
  D3DPRESENT_PARAMETERS chainParams;
  chainParams.Windowed = 1;
  chainParams.SwapEffect = D3DSWAPEFFECT_DISCARD;
  // 40 by 20 differs from the device's 32 by 16, so the width of the last picture tells which
  // chain presented.
  chainParams.BackBufferWidth = 40;
  chainParams.BackBufferHeight = 20;
  chainParams.hDeviceWindow = t.Sink.Window();
  ComPtr<IDirect3DSwapChain9> chain;
  ASSERT_EQ(d->CreateAdditionalSwapChain(&chainParams, chain.Put()), D3D_OK);
  ASSERT_EQ(chain->Present(nullptr, nullptr, win::HWND{}, nullptr, 0), D3D_OK);
  EXPECT_EQ(t.Sink.Last().Width(), 40);
  EXPECT_EQ(t.Sink.Frames(), 1);

  ASSERT_EQ(InjectPresentResult(d, D3DERR_DEVICELOST), D3D_OK);
  // The result was injected into the device, yet a present of its additional chain answers it too.
  // The present after this one fails because the device is now lost, not because of a second
  // injection.
  EXPECT_EQ(chain->Present(nullptr, nullptr, win::HWND{}, nullptr, 0), D3DERR_DEVICELOST);
  EXPECT_EQ(d->Present(nullptr, nullptr, win::HWND{}, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(d->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(t.Sink.Frames(), 1);  // nothing shown while lost
  D3DPRESENT_PARAMETERS pp;
  pp.Windowed = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.BackBufferWidth = pp.BackBufferHeight = 1;
  pp.hDeviceWindow = t.Sink.Window();
  // One for the texture and one for the swap chain. The texture's level does not count itself, or
  // this would be 3.
  EXPECT_EQ(ResetBlockers(d), 2);
  // The refused Reset leaves the device lost but still resettable, so the same parameters work
  // once both blockers are gone.
  EXPECT_EQ(d->Reset(&pp), D3DERR_INVALIDCALL);  // the texture and the swap chain are still there
  EXPECT_EQ(d->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  tex.Reset();
  chain.Reset();
  EXPECT_EQ(ResetBlockers(d), 0);
  ASSERT_EQ(d->Reset(&pp), D3D_OK);
  EXPECT_EQ(d->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(d->Present(nullptr, nullptr, win::HWND{}, nullptr), D3D_OK);
  EXPECT_EQ(t.Sink.Frames(), 2);
  // A width of 1 shows that the last picture came from the reset device, since the frame before it
  // was 40 wide.
  EXPECT_EQ(t.Sink.Last().Width(), 1);
}

TEST(DeviceLoss, ExtendedDeviceAnswersModeChangeOnceAndResetsWithResources) {
  TTestDevice t;
  ASSERT_EQ(t.Create(32, 16, true, D3DCREATE_MULTITHREADED, D3DSWAPEFFECT_FLIPEX, 4), D3D_OK);
  ComPtr<IDirect3DSurface9> b0, b1;
  ASSERT_EQ(t.Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, b0.Put()), D3D_OK);
  ASSERT_EQ(InjectPresentResult(t.Device.Get(), S_PRESENT_MODE_CHANGED), D3D_OK);
  // S_PRESENT_MODE_CHANGED is a success code, so a caller that tests only for failure would miss
  // that nothing was shown.
  EXPECT_EQ(t.DeviceEx->PresentEx(nullptr, nullptr, win::HWND{}, nullptr, 0), S_PRESENT_MODE_CHANGED);
  EXPECT_EQ(t.Sink.Frames(), 0);
  EXPECT_EQ(t.DeviceEx->PresentEx(nullptr, nullptr, win::HWND{}, nullptr, 0), D3D_OK);
  EXPECT_EQ(t.Sink.Frames(), 1);
  // A flip chain hands out the next buffer.
  ASSERT_EQ(t.Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, b1.Put()), D3D_OK);
  // After a shown present, index 0 names another of the four buffers, so a caller must fetch the
  // back buffer again for the next frame.
  EXPECT_NE(b0.Get(), b1.Get());

  ComPtr<IDirect3DTexture9> tex;
  ASSERT_EQ(t.Device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, tex.Put(), nullptr), D3D_OK);
  ASSERT_EQ(InjectPresentResult(t.Device.Get(), D3DERR_DEVICELOST), D3D_OK);
  EXPECT_EQ(t.DeviceEx->PresentEx(nullptr, nullptr, win::HWND{}, nullptr, 0), D3DERR_DEVICELOST);
  D3DPRESENT_PARAMETERS pp;
  pp.Windowed = 1;
  pp.SwapEffect = D3DSWAPEFFECT_FLIPEX;
  pp.BackBufferCount = 4;
  pp.BackBufferWidth = 64;
  pp.BackBufferHeight = 48;
  pp.hDeviceWindow = t.Sink.Window();
  // tex, b0 and b1 are all still referenced at this point, whereas the plain device's Reset was
  // refused over its texture and swap chain.
  ASSERT_EQ(t.DeviceEx->ResetEx(&pp, nullptr), D3D_OK);  // resources may stay on an extended device
  EXPECT_EQ(t.DeviceEx->PresentEx(nullptr, nullptr, win::HWND{}, nullptr, 0), D3D_OK);
  // 64 is the width given to ResetEx; the device began with 32.
  EXPECT_EQ(t.Sink.Last().Width(), 64);
  EXPECT_EQ(InjectPresentResult(t.Device.Get(), com::E_FAIL), com::E_INVALIDARG);
}

}  // namespace
}  // namespace d3d9::test
