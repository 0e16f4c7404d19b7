#pragma once
// What the tests of the software device share: the video scene's camera and
// fixed render state written out here, a device presenting into a recording
// sink, texture upload, and one textured quad drawn as the scene draws it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "platform/com/ComPtr.h"
#include "platform/d3d9/D3D9Interfaces.h"
#include "platform/d3d9/RecordingSink.h"
#include "platform/gdi/Bitmap.h"

namespace d3d9::test {

using com::ComPtr;

inline D3DMATRIX Identity() {
  D3DMATRIX m;
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1;
  return m;
}

inline D3DMATRIX Translation(float x, float y, float z) {
  D3DMATRIX m = Identity();
  m.m[3][0] = x;
  m.m[3][1] = y;
  m.m[3][2] = z;
  return m;
}

inline D3DMATRIX RotationY(float a) {
  D3DMATRIX m = Identity();
  m.m[0][0] = std::cos(a);
  m.m[0][2] = -std::sin(a);
  m.m[2][0] = std::sin(a);
  m.m[2][2] = std::cos(a);
  return m;
}

inline D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
  return r;
}

// The scene's camera: eye (0, 0, -2.4142136) looking at (0, 0, 5), y up.
inline D3DMATRIX SceneView() {
  const float ez = -2.4142136f;
  // z = (0, 0, 1), x = (1, 0, 0), y = (0, 1, 0).
  D3DMATRIX m = Identity();
  m.m[3][2] = -ez;
  return m;
}

// Field of view pi/4, aspect 1, near 1, far 100, with the scene's x scale of
// 6 * aspect / cot(fov / 2).
inline D3DMATRIX SceneProjection() {
  const double s = 1.0 / std::tan(M_PI / 8);
  const float zn = 1, zf = 100;
  D3DMATRIX m;
  m.m[0][0] = float(6.0 / s);
  m.m[1][1] = float(s);
  m.m[2][2] = zf / (zf - zn);
  m.m[2][3] = 1;
  m.m[3][2] = -zn * zf / (zf - zn);
  return m;
}

// World matrix of a transition kind at a progress.
inline D3DMATRIX TransitionWorld(int kind, float progress) {
  const float p = std::min(progress, 1.0f);
  const float e = kind == 0 ? p : float((std::sin(M_PI * p - M_PI / 2) + 1) / 2);
  switch (kind) {
    case 2: return Translation(-5 * e, 5 * e, 20 * e);
    case 3: return Translation(-5 * (1 - e), 5 * (1 - e), 20 * (1 - e));
    case 4: return Translation(0, 0, -6 * e);
    case 5: return Translation(0, 0, -6 * (1 - e));
    case 6: return Translation(-2.5f * e, 2.5f * e, 7 * e);
    case 7: return Translation(-2.5f * (1 - e), 2.5f * (1 - e), 7 * (1 - e));
    default: return Identity();
  }
}

struct TVertex {
  float X, Y, Z;
  D3DCOLOR Diffuse;
  float U, V;
};
static_assert(sizeof(TVertex) == 24);

inline void ApplyFixedState(IDirect3DDevice9* d, DWORD filter) {
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
  d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_LIGHTING, 0);
  d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  const D3DMATRIX world = Identity(), view = SceneView(), proj = SceneProjection();
  d->SetTransform(D3DTS_WORLD, &world);
  d->SetTransform(D3DTS_VIEW, &view);
  d->SetTransform(D3DTS_PROJECTION, &proj);
}

struct TQuad {
  float Left = -1, Top = 1, Right = 1, Bottom = -1;           // corners at depth 0
  float U0 = 0, V0 = 0, U1 = 1, V1 = 1;                       // texture coordinates
  uint8_t Alpha = 255;
};

inline HRESULT DrawQuad(IDirect3DDevice9* d, IDirect3DTexture9* texture, const TQuad& q, const D3DMATRIX& world) {
  const D3DCOLOR c = D3DCOLOR_ARGB(q.Alpha, 0, 0, 0);
  const TVertex v[4] = {{q.Left, q.Top, 0, c, q.U0, q.V0},
                        {q.Right, q.Top, 0, c, q.U1, q.V0},
                        {q.Left, q.Bottom, 0, c, q.U0, q.V1},
                        {q.Right, q.Bottom, 0, c, q.U1, q.V1}};
  d->SetTransform(D3DTS_WORLD, &world);
  d->SetTexture(0, texture);
  const HRESULT hr = d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TVertex));
  d->SetTexture(0, nullptr);
  return hr;
}

// A device on a fresh Direct3D object presenting into a recording sink.
struct TTestDevice {
  TRecordingSink Sink;
  ComPtr<IDirect3D9Ex> D3DEx;
  ComPtr<IDirect3D9> D3D;
  ComPtr<IDirect3DDevice9> Device;
  ComPtr<IDirect3DDevice9Ex> DeviceEx;

  HRESULT Create(UINT width, UINT height, bool extended = true, DWORD flags = D3DCREATE_MULTITHREADED,
                 D3DSWAPEFFECT effect = D3DSWAPEFFECT_DISCARD, UINT buffers = 1) {
    D3DPRESENT_PARAMETERS pp;
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferCount = buffers;
    pp.SwapEffect = effect;
    pp.hDeviceWindow = Sink.Window();
    pp.Windowed = 1;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    pp.Flags = D3DPRESENTFLAG_VIDEO;
    flags |= D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    if (extended) {
      HRESULT hr = Direct3DCreate9Ex(D3D_SDK_VERSION, D3DEx.Put());
      if (FAILED(hr)) return hr;
      D3D = ComPtr<IDirect3D9>(D3DEx.Get());
      hr = D3DEx->CreateDeviceEx(0, D3DDEVTYPE_HAL, Sink.Window(), flags, &pp, nullptr, DeviceEx.Put());
      if (SUCCEEDED(hr)) Device = ComPtr<IDirect3DDevice9>(DeviceEx.Get());
      return hr;
    }
    D3D = ComPtr<IDirect3D9>(Direct3DCreate9(D3D_SDK_VERSION), false);
    if (!D3D) return E_FAIL_;
    return D3D->CreateDevice(0, D3DDEVTYPE_HAL, Sink.Window(), flags, &pp, Device.Put());
  }
  static constexpr HRESULT E_FAIL_ = com::E_FAIL;

  // Renders the quads over `background` and presents; the frame as the sink got it.
  gdi::Bitmap Render(D3DCOLOR background, const std::function<void(IDirect3DDevice9*)>& draw) {
    Device->Clear(0, nullptr, D3DCLEAR_TARGET, background, 1.0f, 0);
    EXPECT_EQ(Device->BeginScene(), D3D_OK);
    draw(Device.Get());
    EXPECT_EQ(Device->EndScene(), D3D_OK);
    EXPECT_EQ(Device->Present(nullptr, nullptr, win::HWND{}, nullptr), D3D_OK);
    return Sink.Last();
  }
};

// A texture of the device's default pool filled from a bitmap through a
// system-memory texture, as the scene uploads from Vista on.
inline ComPtr<IDirect3DTexture9> Upload(IDirect3DDevice9* d, const gdi::Bitmap& bmp, D3DFORMAT format = D3DFMT_A8R8G8B8,
                                        DWORD usage = 0) {
  ComPtr<IDirect3DTexture9> staging, texture;
  if (FAILED(d->CreateTexture(bmp.Width(), bmp.Height(), 1, 0, format, D3DPOOL_SYSTEMMEM, staging.Put(), nullptr)))
    return {};
  D3DLOCKED_RECT lr;
  if (FAILED(staging->LockRect(0, &lr, nullptr, 0))) return {};
  for (int y = 0; y < bmp.Height(); ++y)
    std::memcpy(static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch, bmp.ScanLine(y), size_t(bmp.Width()) * 4);
  staging->UnlockRect(0);
  if (FAILED(d->CreateTexture(bmp.Width(), bmp.Height(), 1, usage, format, D3DPOOL_DEFAULT, texture.Put(), nullptr)))
    return {};
  if (FAILED(d->UpdateTexture(staging.Get(), texture.Get()))) return {};
  return texture;
}

// A smooth picture: red follows x, green y, blue both; neighbours differ by at
// most one step, so a sample a fraction of a texel off changes little.
inline gdi::Bitmap Gradient(int w, int h, uint8_t alpha = 255) {
  gdi::Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.ScanLine(y)[x] = uint32_t(alpha) << 24 | uint32_t(x * 255 / std::max(1, w - 1)) << 16 |
                         uint32_t(y * 255 / std::max(1, h - 1)) << 8 | uint32_t((x + y) * 255 / std::max(1, w + h - 2));
  return b;
}

inline int MaxChannelDiff(uint32_t a, uint32_t b, bool alpha = false) {
  int d = 0;
  for (int i = 0; i < (alpha ? 4 : 3); ++i) d = std::max(d, std::abs(int((a >> (8 * i)) & 0xFF) - int((b >> (8 * i)) & 0xFF)));
  return d;
}

}  // namespace d3d9::test
