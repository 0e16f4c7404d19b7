// One video frame composed by the software Direct3D device as the scene draws
// it: a 1024 x 1024 X8R8G8B8 video texture stretched with linear filtering over
// a 1920 x 1080 back buffer (blending off), then three alpha-blended 720 x 150
// overlays. pixman does the same work in the same iteration: a bilinear scale
// of the video (SRC) and three OVER composites of premultiplied overlays,
// after clearing the frame as the scene clears its target.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstring>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/d3d9/D3D9Interfaces.h"

namespace {

using namespace d3d9;
using com::ComPtr;
// Each side is timed in the thread's own CPU time, so that a loaded machine
// taking the core away now and then does not count against either.
struct Clock {
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<Clock, duration>;
  // The count covers the calling thread only, so two readings may be subtracted only when both
  // were taken on the same thread, as the loop below does.
  static time_point now() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return time_point(duration(int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec));
  }
};

constexpr int kW = 1920, kH = 1080, kVideo = 1024, kOverW = 720, kOverH = 150;

// The field order and the 24-byte size must match the FVF set below (position, diffuse colour, one
// texture coordinate pair), and Quad passes the size as the stride.
struct TVertex {
  float X, Y, Z;
  D3DCOLOR Diffuse;
  float U, V;
};

// Steps the caller's seed in place. Picture uses only the top byte, because the low bits of such a
// generator repeat after short periods.
uint32_t Noise(uint32_t& s) { return s = s * 1664525u + 1013904223u; }

// The pixels are straight, not premultiplied, and depend only on the arguments, so the same seed
// gives the same picture.
std::vector<uint32_t> Picture(int w, int h, bool alpha, uint32_t seed) {
  std::vector<uint32_t> p(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Alpha runs from 40 to 239, so no overlay pixel is fully transparent or fully opaque and
      // each one needs a real blend.
      const uint32_t a = alpha ? uint32_t(40 + (x + y) % 200) : 255;
      p[size_t(y) * w + x] = a << 24 | (uint32_t(x * 255 / w) << 16) | (uint32_t(y * 255 / h) << 8) | (Noise(seed) >> 24);
    }
  return p;
}

// A texture in the default pool cannot be locked like this, so the pixels go through a system
// memory copy of the same size and format. The staging texture is released on return.
ComPtr<IDirect3DTexture9> Upload(IDirect3DDevice9* d, const std::vector<uint32_t>& px, int w, int h, D3DFORMAT f) {
  ComPtr<IDirect3DTexture9> staging, tex;
  d->CreateTexture(w, h, 1, 0, f, D3DPOOL_SYSTEMMEM, staging.Put(), nullptr);
  D3DLOCKED_RECT lr;
  staging->LockRect(0, &lr, nullptr, 0);
  // Rows are copied one at a time because the pitch may be wider than the w * 4 bytes of a row.
  for (int y = 0; y < h; ++y) std::memcpy(static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch, &px[size_t(y) * w], size_t(w) * 4);
  staging->UnlockRect(0);
  d->CreateTexture(w, h, 1, 0, f, D3DPOOL_DEFAULT, tex.Put(), nullptr);
  d->UpdateTexture(staging.Get(), tex.Get());
  return tex;
}

// An orthographic quad over a pixel rectangle of the back buffer.
void Quad(IDirect3DDevice9* d, IDirect3DTexture9* t, float x0, float y0, float x1, float y1, uint8_t alpha) {
  // Pixels map to -1..1 with y flipped: x = 600 gives 600 / 1920 * 2 - 1 = -0.375, and y = 0 gives
  // the top edge, 1.
  auto nx = [](float x) { return x / kW * 2 - 1; };
  auto ny = [](float y) { return 1 - y / kH * 2; };
  // Only the alpha counts, since the colour stage takes the texture alone; 255 leaves the
  // texture's own alpha unchanged.
  const D3DCOLOR c = D3DCOLOR_ARGB(alpha, 0, 0, 0);
  const TVertex v[4] = {{nx(x0), ny(y0), 0.5f, c, 0, 0}, {nx(x1), ny(y0), 0.5f, c, 1, 0},
                        {nx(x0), ny(y1), 0.5f, c, 0, 1}, {nx(x1), ny(y1), 0.5f, c, 1, 1}};
  d->SetTexture(0, t);
  d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TVertex));
}

// Whole pixel rows, so the cast to int for pixman loses nothing. At 150 rows each the overlays
// cover 60-210, 465-615 and 870-1020 and never overlap.
constexpr float kOverlayY[3] = {60, 465, 870};

void BM_SceneFrameVsPixman(benchmark::State& state) {
  ComPtr<IDirect3D9Ex> d3d;
  Direct3DCreate9Ex(D3D_SDK_VERSION, d3d.Put());
  D3DPRESENT_PARAMETERS pp;
  pp.Windowed = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.BackBufferWidth = kW;
  pp.BackBufferHeight = kH;
  pp.hDeviceWindow = win::HWND(1);  // no window shows it: composition only
  ComPtr<IDirect3DDevice9Ex> device;
  if (d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, pp.hDeviceWindow, D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED,
                          &pp, nullptr, device.Put()) != D3D_OK) {
    state.SkipWithError("no device");
    return;
  }
  IDirect3DDevice9* d = device.Get();
  const auto video = Picture(kVideo, kVideo, false, 1);
  std::vector<std::vector<uint32_t>> overlays;
  for (uint32_t i = 0; i < 3; ++i) overlays.push_back(Picture(kOverW, kOverH, true, 7 + i));
  ComPtr<IDirect3DTexture9> videoTex = Upload(d, video, kVideo, kVideo, D3DFMT_X8R8G8B8);
  std::vector<ComPtr<IDirect3DTexture9>> overlayTex;
  for (const auto& o : overlays) overlayTex.push_back(Upload(d, o, kOverW, kOverH, D3DFMT_A8R8G8B8));
  D3DMATRIX identity;
  for (int i = 0; i < 4; ++i) identity.m[i][i] = 1;
  // With all three transforms at identity, the coordinates Quad computes are already the final
  // device coordinates.
  d->SetTransform(D3DTS_WORLD, &identity);
  d->SetTransform(D3DTS_VIEW, &identity);
  d->SetTransform(D3DTS_PROJECTION, &identity);
  // Clamping keeps linear filtering at the picture's border from blending in the opposite edge;
  // PIXMAN_REPEAT_PAD does the same for the peer.
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  // Without this the default modulation would multiply the picture by the black vertex colour.
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_LIGHTING, 0);
  // The device multiplies by source alpha while blending, so its overlays stay straight; pixman's
  // OVER expects that multiplication done beforehand.
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);

  // pixman's side: premultiplied overlays, the same video picture.
  std::vector<uint32_t> frame(size_t(kW) * kH);
  std::vector<std::vector<uint32_t>> premultiplied = overlays;
  for (auto& o : premultiplied)
    for (auto& p : o) {
      const uint32_t a = p >> 24;
      // Rounds to nearest: a channel of 200 at alpha 100 gives (20000 + 127) / 255 = 78. The
      // result never exceeds the alpha, as premultiplied pixels require.
      auto m = [&](int sh) { return ((p >> sh & 0xFF) * a + 127) / 255 << sh; };
      p = a << 24 | m(16) | m(8) | m(0);
    }
  // pixman uses these buffers in place, so frame, video and premultiplied must neither move nor be
  // freed until the images are released at the end.
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, frame.data(), kW * 4);
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_x8r8g8b8, kVideo, kVideo, const_cast<uint32_t*>(video.data()), kVideo * 4);
  pixman_transform_t scale;
  // The transform maps destination to source, hence the inverse of the enlargement: 1024 / 1920 =
  // 0.533 source pixels per screen pixel across, 1024 / 1080 = 0.948 down.
  pixman_transform_init_scale(&scale, pixman_double_to_fixed(double(kVideo) / kW), pixman_double_to_fixed(double(kVideo) / kH));
  pixman_image_set_transform(src, &scale);
  pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
  std::vector<pixman_image_t*> over;
  for (auto& o : premultiplied) {
    over.push_back(pixman_image_create_bits(PIXMAN_a8r8g8b8, kOverW, kOverH, o.data(), kOverW * 4));
    pixman_image_set_filter(over.back(), PIXMAN_FILTER_BILINEAR, nullptr, 0);
  }

  // The scene clears its target before drawing; the peer does too.
  const pixman_color_t black{0, 0, 0, 0xFFFF};
  const pixman_box32_t whole{0, 0, kW, kH};
  double ours = 0, peer = 0, main = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    d->BeginScene();
    // Needed in every iteration, as the overlays of the previous one left blending on.
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    Quad(d, videoTex.Get(), 0, 0, kW, kH, 255);
    // Splits off the video's share; the total for our side still runs from t0 to t1.
    const auto tMain = Clock::now();
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    for (int i = 0; i < 3; ++i) Quad(d, overlayTex[size_t(i)].Get(), 600, kOverlayY[i], 600 + kOverW, kOverlayY[i] + kOverH, 255);
    d->EndScene();
    const auto t1 = Clock::now();
    pixman_image_fill_boxes(PIXMAN_OP_SRC, dst, &black, 1, &whole);
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
    for (int i = 0; i < 3; ++i)
      pixman_image_composite32(PIXMAN_OP_OVER, over[size_t(i)], nullptr, dst, 0, 0, 0, 0, 600, int(kOverlayY[i]), kOverW, kOverH);
    const auto t2 = Clock::now();
    benchmark::DoNotOptimize(frame.data());
    const double a = std::chrono::duration<double, std::milli>(t1 - t0).count();
    const double b = std::chrono::duration<double, std::milli>(t2 - t1).count();
    ours += a;
    main += std::chrono::duration<double, std::milli>(tMain - t0).count();
    peer += b;
    ratios.push_back(a / b);
  }
  // Sorted for the median, which with an even count is the upper of the two middle values. It is a
  // median of per-frame ratios, so it need not equal ours_ms / pixman_ms, which are means.
  std::sort(ratios.begin(), ratios.end());
  const double n = double(state.iterations());
  state.counters["ours_ms"] = ours / n;
  state.counters["pixman_ms"] = peer / n;
  state.counters["ours_video_ms"] = main / n;  // clear and video picture, before the overlays
  state.counters["ratio"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
  for (auto* o : over) pixman_image_unref(o);
  pixman_image_unref(src);
  pixman_image_unref(dst);
}
BENCHMARK(BM_SceneFrameVsPixman)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
