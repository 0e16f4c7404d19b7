// The full scene of the main window at 1920 x 1080, drawn by TD3DScene::Render:
// the main texture from a 1024 x 1024 picture and the seven overlays in their
// order (picture in picture in its corner, radio picture, DVB subtitles,
// loading animation, info band, caption band, OSD), the info band and the
// OSD in mid-transition. Render clears, draws every layer through the camera
// and presents (into a window without a sink: composition only). pixman
// composes the same layers at the same screen rectangles in the same
// iteration: the video scaled (SRC), then every overlay scaled bilinear and
// OVER, premultiplied. Reported: median and 99th percentile of each side per
// frame, each timed in its thread's CPU time, and the median ratio.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <vector>

#include "platform/rtl/Clock.h"
#include "platform/win/HiddenWindow.h"
#include "playback/scene/USceneRender.h"

namespace {

using namespace playback;

struct CpuClock {
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<CpuClock, duration>;
  static time_point now() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return time_point(duration(int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec));
  }
};

constexpr int kSceneW = 1920, kSceneH = 1080, kVideoSide = 1024;

// An overlay at a fixed quad (what the overlays' own placement computes).
class TPlacedOverlay final : public TTexture {
public:
  explicit TPlacedOverlay(TFloatRect quad) : place_(quad) {}
  void UpdateQuad() override { Quad = place_; }

private:
  TFloatRect place_;
};

struct TLayer {
  const char* Name;
  int W, H;
  TFloatRect Quad;
  int32_t Kind;
  float Progress;
  bool Keyed;  // 24-bit with the transparent key
};

// Quads in device units, as the overlays place themselves.
const TLayer kLayers[] = {
    {"picture in picture", 720, 576, {-1, 1, 1, -1}, tkToCorner, 1.0f, false},
    {"radio picture", 400, 300, {-0.3f, 0.4f, 0.3f, -0.4f}, tkNone, 0, false},
    {"DVB subtitles", 720, 576, {-1, 1, 1, -1}, tkNone, 0, true},
    {"loading animation", 128, 128, {-0.07f, 0.12f, 0.07f, -0.12f}, tkNone, 0, false},
    {"info band", 720, 60, {-0.75f, 0.95f, 0.75f, 0.8f}, tkShow, 0.5f, false},
    {"caption band", 720, 100, {-0.75f, -0.45f, 0.75f, -0.63f}, tkNone, 0, true},
    {"OSD", 720, 100, {-0.75f, -0.65f, 0.75f, -0.9f}, tkHide, 0.5f, false},
};

uint32_t NextNoise(uint32_t& s) { return s = s * 1664525u + 1013904223u; }

gdi::Bitmap MakePicture(int w, int h, bool keyed, uint32_t seed) {
  gdi::Bitmap b(w, h);
  b.PixelFormat = keyed ? gdi::TPixelFormat::pf24bit : gdi::TPixelFormat::pf32bit;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t p = 0xFF000000u | uint32_t(x * 255 / w) << 16 | uint32_t(y * 255 / h) << 8 | (NextNoise(seed) >> 24);
      // Subtitles and captions: text rows over the key.
      if (keyed && (y % 40) > 12) p = 0xFF000000u | kTransparentKey;
      b.ScanLine(y)[x] = p;
    }
  return b;
}

// The screen rectangle of a quad under the scene's camera and a translation.
pixman_box32_t ScreenBox(const TFloatRect& q, const d3d9::D3DMATRIX& world) {
  const double tx = world.m[3][0], ty = world.m[3][1], tz = world.m[3][2];
  const double viewZ = tz + 2.4142136;
  const double cot = 1 / std::tan(M_PI / 8);
  auto sx = [&](double x) { return ((x + tx) * 6 / cot / viewZ + 1) / 2 * kSceneW; };
  auto sy = [&](double y) { return (1 - (y + ty) * cot / viewZ) / 2 * kSceneH; };
  return {int32_t(std::lround(sx(q.Left))), int32_t(std::lround(sy(q.Top))), int32_t(std::lround(sx(q.Right))),
          int32_t(std::lround(sy(q.Bottom)))};
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void BM_FullSceneRenderVsPixman(benchmark::State& state) {
  win::HWND window = win::AllocateHWnd([](win::TMessage&) {});
  rtl::VirtualClock clock;  // the device's first reset waits on it
  rtl::ScopedClock scoped(clock);
  TD3DScene scene(false);
  scene.SetBackBufferSize(kSceneW, kSceneH);
  scene.SetVideoWindow(window);
  if (!scene.HasDevice()) {
    state.SkipWithError("no device");
    return;
  }
  std::vector<TPlacedOverlay*> overlays;
  std::vector<gdi::Bitmap> pictures;
  for (const TLayer& l : kLayers) {
    auto* o = new TPlacedOverlay(l.Quad);
    scene.AddTexture(o);
    overlays.push_back(o);
    pictures.push_back(MakePicture(l.W, l.H, l.Keyed, uint32_t(l.W * 7 + l.H)));
  }
  const gdi::Bitmap video = MakePicture(kVideoSide, kVideoSide, false, 1);
  d3d9::IDirect3DDevice9* device = nullptr;
  scene.LockDevice(&device);
  scene.MainTexture().LoadFromBitmap(&video, device);
  for (size_t i = 0; i < overlays.size(); ++i) overlays[i]->LoadFromBitmap(&pictures[i], device);
  scene.UnlockDevice();
  for (size_t i = 0; i < overlays.size(); ++i) {
    overlays[i]->StartTransition(kLayers[i].Kind, 0);
    overlays[i]->Progress = kLayers[i].Progress;
  }

  // pixman's side: the same pictures premultiplied (the key as transparent).
  std::vector<uint32_t> frame(size_t(kSceneW) * kSceneH);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kSceneW, kSceneH, frame.data(), kSceneW * 4);
  std::vector<std::vector<uint32_t>> bits;
  std::vector<pixman_image_t*> images;
  std::vector<pixman_box32_t> boxes;
  auto addImage = [&](const gdi::Bitmap& b, pixman_format_code_t format, pixman_box32_t box) {
    std::vector<uint32_t> px(size_t(b.Width()) * b.Height());
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) {
        uint32_t p = b.ScanLine(y)[x];
        if (b.PixelFormat == gdi::TPixelFormat::pf24bit) p = (p & 0xFFFFFF) == kTransparentKey ? 0 : p | 0xFF000000u;
        px[size_t(y) * b.Width() + x] = p;
      }
    bits.push_back(std::move(px));
    pixman_image_t* img = pixman_image_create_bits(format, b.Width(), b.Height(), bits.back().data(), b.Width() * 4);
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(double(b.Width()) / std::max(1, box.x2 - box.x1)),
                                pixman_double_to_fixed(double(b.Height()) / std::max(1, box.y2 - box.y1)));
    pixman_image_set_transform(img, &t);
    pixman_image_set_filter(img, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(img, PIXMAN_REPEAT_PAD);
    images.push_back(img);
    boxes.push_back(box);
  };
  addImage(video, PIXMAN_x8r8g8b8,
           ScreenBox({-1, 1, 1, -1}, d3d9::D3DMATRIX{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}));
  for (size_t i = 0; i < overlays.size(); ++i)
    addImage(pictures[i], PIXMAN_a8r8g8b8,
             ScreenBox(kLayers[i].Quad, TransitionTransform(kLayers[i].Kind, kLayers[i].Progress)));
  const pixman_color_t black{0, 0, 0, 0xFFFF};
  const pixman_box32_t whole{0, 0, kSceneW, kSceneH};

  std::vector<double> ours, peer, ratios;
  for (auto _ : state) {
    // The transitions stay where they are: every frame draws the same scene.
    overlays[4]->Progress = kLayers[4].Progress;
    overlays[6]->Progress = kLayers[6].Progress;
    const auto t0 = CpuClock::now();
    scene.Render(false);
    const auto t1 = CpuClock::now();
    pixman_image_fill_boxes(PIXMAN_OP_SRC, dst, &black, 1, &whole);
    for (size_t i = 0; i < images.size(); ++i) {
      const pixman_box32_t& b = boxes[i];
      pixman_image_composite32(i == 0 ? PIXMAN_OP_SRC : PIXMAN_OP_OVER, images[i], nullptr, dst, 0, 0, 0, 0, b.x1, b.y1,
                               b.x2 - b.x1, b.y2 - b.y1);
    }
    const auto t2 = CpuClock::now();
    benchmark::DoNotOptimize(frame.data());
    const double a = std::chrono::duration<double, std::milli>(t1 - t0).count();
    const double b = std::chrono::duration<double, std::milli>(t2 - t1).count();
    ours.push_back(a);
    peer.push_back(b);
    ratios.push_back(a / b);
  }
  state.counters["ours_median_ms"] = Percentile(ours, 0.5);
  state.counters["ours_p99_ms"] = Percentile(ours, 0.99);
  state.counters["pixman_median_ms"] = Percentile(peer, 0.5);
  state.counters["pixman_p99_ms"] = Percentile(peer, 0.99);
  state.counters["ratio"] = Percentile(ratios, 0.5);
  for (auto* img : images) pixman_image_unref(img);
  pixman_image_unref(dst);
  win::DeallocateHWnd(window);
}
BENCHMARK(BM_FullSceneRenderVsPixman)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
