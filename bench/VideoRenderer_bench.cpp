// The own video renderer's per-frame work for a 720 x 576 YUY2 and a
// 1920 x 1080 RGB32 frame: the row copy into a locked off-screen surface
// beside memcpy of the same bytes, and libswscale converting the same
// picture, as YUY2, to RGB32, all in the same rounds. Also the whole
// DoRenderSample (copy, stretch into the texture) without and with the
// scene drawn afterwards. Goals: the row copy within 1.2 x memcpy's time;
// a whole DoRenderSample of a 1080p frame under 6 ms.
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstring>
#include <vector>

#include "bench/BenchRounds.h"
#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/MediaSample.h"
#include "platform/rtl/Clock.h"
#include "platform/win/HiddenWindow.h"
#include "playback/scene/UVideoFilter.h"

namespace {

using namespace playback;

struct TFrameCase {
  int W, H;
  bool Rgb;
};

// Describes tightly packed rows: 720 x 576 YUY2 gives 829,440 bytes and 1920 x 1080 RGB32 gives
// 8,294,400. A positive height means a bottom-up picture for RGB, which the copy and the final
// check both account for.
dshow::MediaType FrameType(int w, int h, bool rgb) {
  dshow::VideoInfoHeader v;
  v.Bmi.Width = w;
  v.Bmi.Height = h;
  v.Bmi.BitCount = rgb ? 32 : 16;
  v.Bmi.SizeImage = uint32_t(w * h * (rgb ? 4 : 2));
  return dshow::MediaType(dshow::MEDIATYPE_Video, rgb ? dshow::MEDIASUBTYPE_RGB32 : dshow::MEDIASUBTYPE_YUY2,
                          dshow::FORMAT_VideoInfo, dshow::BuildVideoInfoHeader(v));
}

void BM_RendererCopy(benchmark::State& state) {
  const bool fullHd = state.range(0) != 0;
  // The smaller sizes keep an even width, as YUY2 stores pixels in pairs of four bytes.
  const int w = bench::Scaled(fullHd ? 1920 : 720, 64), h = bench::Scaled(fullHd ? 1080 : 576, 32);
  const bool rgb = fullHd;
  const int bpp = rgb ? 4 : 2;
  const size_t bytes = size_t(w) * size_t(h) * size_t(bpp);
  const int frames = bench::Scaled(100, 2);

  // A plain handle, so each way out of this function has to deallocate it.
  win::HWND window = win::AllocateHWnd([](win::TMessage&) {});
  rtl::VirtualClock clock;
  // The code under test runs on the virtual clock while this is in scope; the measurements use
  // bench::Clock.
  rtl::ScopedClock scoped(clock);
  TD3DScene scene(false);
  scene.SetBackBufferSize(uint32_t(bench::Scaled(1920, 64)), uint32_t(bench::Scaled(1080, 36)));
  scene.SetVideoWindow(window);
  scene.SetVideoActive(true);
  auto renderer = com::Make<TCTrulmVR>(&scene);
  if (!scene.HasDevice() || com::FAILED(renderer->SetMediaType(FrameType(w, h, rgb)))) {
    state.SkipWithError("no device");
    win::DeallocateHWnd(window);
    return;
  }

  std::vector<uint8_t> frame(bytes), copy(bytes), yuy2(size_t(w) * size_t(h) * 2), rgb32(size_t(w) * size_t(h) * 4);
  // The second term makes rows differ. A 1080p row is 7,680 bytes, a multiple of 256, so i * 7
  // alone would repeat the same row and the check at the end could not tell the first from the
  // last.
  for (size_t i = 0; i < bytes; ++i) frame[i] = uint8_t(i * 7 + i / 4096);
  // Values run from 16 to 235, the nominal range of video luma.
  for (size_t i = 0; i < yuy2.size(); ++i) yuy2[i] = uint8_t(16 + (i * 13) % 220);
  dshow::TBCMediaSample sample(nullptr, frame.data(), int32_t(bytes));
  // The sample lives on the stack; this extra reference keeps balanced AddRef and Release pairs
  // from bringing its count to zero.
  sample.AddRef();
  sample.SetActualDataLength(int32_t(bytes));

  // An off-screen surface of the renderer's kind for the bare row copy.
  com::ComPtr<d3d9::IDirect3DSurface9> surface;
  {
    d3d9::IDirect3DDevice9* device = nullptr;
    scene.LockDevice(&device);
    // The sides come from NextPowerOfTwo, not straight from w and h, so surface rows may lie
    // further apart than w * bpp. The copy therefore goes by the locked Pitch.
    device->CreateOffscreenPlainSurface(uint32_t(NextPowerOfTwo(uint32_t(w))), uint32_t(NextPowerOfTwo(uint32_t(h))),
                                        rgb ? d3d9::D3DFMT_X8R8G8B8 : d3d9::D3DFMT_YUY2, d3d9::D3DPOOL_DEFAULT,
                                        surface.Put(), nullptr);
    scene.UnlockDevice();
  }
  // Source and target have the same size, so this measures pixel format conversion rather than
  // scaling. BGRA is the byte order of RGB32 in memory.
  SwsContext* sws =
      sws_getContext(w, h, AV_PIX_FMT_YUYV422, w, h, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
  if (!surface || !sws) {
    state.SkipWithError("no surface or converter");
    win::DeallocateHWnd(window);
    return;
  }

  bench::TPinnedToOneCore pinned;
  bench::TSpread copyMBps, memcpyMBps, swsMBps, ratio, sampleMs, renderMs;
  const double mb = double(bytes) / 1e6;
  for (auto _ : state) {
    for (int round = 0; round < bench::Rounds(); ++round) {
      auto t = bench::Clock::now();
      for (int i = 0; i < frames; ++i) {
        d3d9::D3DLOCKED_RECT locked;
        const d3d9::RECT r{0, 0, w, h};
        surface->LockRect(&locked, &r, 0);
        // The last argument turns the picture over for RGB, whose frames are stored bottom row
        // first; YUY2 rows keep their order.
        TCTrulmVR::CopyFrameRows(static_cast<uint8_t*>(locked.pBits), locked.Pitch, frame.data(), bytes,
                                 uint32_t(w * bpp), h, size_t(w * bpp), rgb);
        surface->UnlockRect();
      }
      const double ours = bench::Seconds(t);
      t = bench::Clock::now();
      for (int i = 0; i < frames; ++i) {
        std::memcpy(copy.data(), frame.data(), bytes);
        // Keeps the compiler from dropping copies whose result is never read.
        benchmark::DoNotOptimize(copy.data());
      }
      const double peer = bench::Seconds(t);
      t = bench::Clock::now();
      for (int i = 0; i < frames; ++i) {
        // Both formats are packed, so only the first plane is set and the others stay null.
        const uint8_t* src[4] = {yuy2.data()};
        const int srcStride[4] = {w * 2};
        uint8_t* dst[4] = {rgb32.data()};
        const int dstStride[4] = {w * 4};
        sws_scale(sws, src, srcStride, 0, h, dst, dstStride);
      }
      const double conv = bench::Seconds(t);
      // Set before the clock starts. The two passes differ only in the flag, so the gap between
      // sample_ms and sample_with_render_ms is the cost of drawing the scene.
      renderer->SetTarget(&scene.MainTexture(), false);
      t = bench::Clock::now();
      for (int i = 0; i < frames; ++i) renderer->DoRenderSample(&sample);
      const double presented = bench::Seconds(t);
      renderer->SetTarget(&scene.MainTexture(), true);
      t = bench::Clock::now();
      for (int i = 0; i < frames; ++i) renderer->DoRenderSample(&sample);
      const double rendered = bench::Seconds(t);

      copyMBps.Add(mb * frames / ours);
      memcpyMBps.Add(mb * frames / peer);
      // Counted in source bytes: a 1080p frame is 4.15 MB of YUY2 here but 8.29 MB in the copy
      // figures, so compare the rates with that in mind.
      swsMBps.Add(double(yuy2.size()) / 1e6 * frames / conv);
      // Our time over memcpy's, so lower is better and 1.2 means a fifth slower.
      ratio.Add(ours / peer);
      sampleMs.Add(presented * 1000 / frames);
      renderMs.Add(rendered * 1000 / frames);
    }
  }
  // The copy reached the surface unchanged (first row of the picture).
  {
    d3d9::D3DLOCKED_RECT locked;
    surface->LockRect(&locked, nullptr, d3d9::D3DLOCK_READONLY);
    // For RGB the surface's top row is the frame's last one, at byte 1079 * 7680 = 8,286,720 for
    // 1080p. Only w * bpp bytes are compared, leaving out whatever the pitch adds.
    const uint8_t* first = frame.data() + (rgb ? size_t(h - 1) * size_t(w * bpp) : 0);
    if (std::memcmp(locked.pBits, first, size_t(w * bpp)) != 0) state.SkipWithError("row copy differs");
    surface->UnlockRect();
  }
  copyMBps.Report(state, "copy_MBps");
  memcpyMBps.Report(state, "memcpy_MBps");
  swsMBps.Report(state, "swscale_MBps");
  ratio.Report(state, "copy_vs_memcpy");
  sampleMs.Report(state, "sample_ms");
  renderMs.Report(state, "sample_with_render_ms");
  sws_freeContext(sws);
  // Lets go of the renderer while the scene and window it was set up with still exist.
  renderer.Reset();
  win::DeallocateHWnd(window);
}
// Argument 0 runs the 720 x 576 YUY2 case and 1 the 1080p RGB32 case. The rounds loop inside the
// single iteration, so the counters are the result, not the reported time.
BENCHMARK(BM_RendererCopy)->Arg(0)->Arg(1)->ArgName("fullhd_rgb32")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
