// The overlays' own work. TOSD.DrawInfo of a full banner with its upload into
// the texture, beside the same texts drawn by FreeType alone through
// gdi::TCanvas onto a plain bitmap; and the upload of a full 720 x 576 DVB
// subtitle page by the subtitle overlay (the decoder's page event), beside a
// memcpy of the page, on Windows 7 and on XP (whose
// texture is written directly). Both sides alternate in rounds on one core; each round
// checks that both did their work. Goals: a banner redraw under 2 ms; the page
// upload within 2 x memcpy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/BenchRounds.h"
#include "platform/evr/Profile.h"
#include "platform/rtl/Clock.h"
#include "platform/win/HiddenWindow.h"
#include "playback/scene/UInfo.h"
#include "playback/scene/UOSD.h"
#include "playback/scene/USceneRender.h"
#include "playback/scene/VistaReady.h"

namespace {

using namespace playback;

// A scene with a device on a window that shows nothing (composition only).
struct TBenchScene {
  TBenchScene() : window(win::AllocateHWnd([](win::TMessage&) {})) {
    scene.SetBackBufferSize(720, 576);
    scene.SetVideoWindow(window);
  }
  ~TBenchScene() { win::DeallocateHWnd(window); }
  rtl::VirtualClock clock;  // the device's first reset waits on it
  rtl::ScopedClock scoped{clock};
  win::HWND window;
  TD3DScene scene{false};
};

const char* const kTitle = "Tagesschau mit Wetter und Sport";
const char* const kFirst = "20:00 - 20:15  Nachrichten";
const char* const kThird = "Danach: Tatort - Der letzte Schnitt";
const char* const kFourth = "Untertitel, Stereo, 16:9";

void BM_OsdDrawInfoVsCanvasText(benchmark::State& state) {
  bench::TPinnedToOneCore pinned;
  TBenchScene s;
  if (!s.scene.HasDevice()) {
    state.SkipWithError("no device");
    return;
  }
  auto* osd = new TOSD(&s.scene);
  s.scene.AddTexture(osd);
  osd->SetVisible(true);
  gdi::Bitmap plain(TOSD::Width, TOSD::Height);
  const int n = bench::Scaled(200, 2);
  bench::TSpread ours, peer, ratio;
  for (auto _ : state) {
    for (int round = 0; round < bench::Rounds(); ++round) {
      auto t0 = bench::Clock::now();
      for (int i = 0; i < n; ++i) osd->DrawInfo(100 + i % 10, kFirst, true, gdi::DEFAULT_CHARSET, kFourth, kThird, kTitle);
      const double a = bench::Seconds(t0) / n;
      t0 = bench::Clock::now();
      for (int i = 0; i < n; ++i) {
        gdi::TCanvas c(plain);
        c.Brush.Style = gdi::TBrushStyle::bsClear;
        c.Font.Style = gdi::fsBold;
        c.Font.Color = gdi::clWhite;
        c.Font.SetSize(30);
        c.TextOut(20, 30, std::to_string(100 + i % 10));
        c.Font.SetSize(16);
        c.TextOut(150, 25, kTitle);
        c.Font.SetSize(10);
        c.TextOut(152, 10, kFirst);
        c.TextOut(152, 50, kThird);
        c.TextOut(152, 70, kFourth);
        c.TextOut(590, 10, "18.12.26 01:00");
      }
      const double b = bench::Seconds(t0) / n;
      if (!osd->HasTexture) {
        state.SkipWithError("the banner was not uploaded");
        return;
      }
      ours.Add(a);
      peer.Add(b);
      ratio.Add(a / b);
    }
  }
  ours.Report(state, "osd_ms", 1e3);
  peer.Report(state, "canvas_ms", 1e3);
  ratio.Report(state, "ratio");
}
BENCHMARK(BM_OsdDrawInfoVsCanvasText)->Iterations(1)->Unit(benchmark::kMillisecond);

// Argument 0: Windows 7 (through a staging texture), 1: XP (the texture itself).
void BM_SubtitlePageUploadVsMemcpy(benchmark::State& state) {
  bench::TPinnedToOneCore pinned;
  struct TProfile {
    explicit TProfile(bool xp) {
      evr::ApplyVideoProfile(xp ? evr::TVideoProfile::WindowsXP() : evr::TVideoProfile::Windows7());
      VistaReadyEnd();
      VistaReadyStart();
    }
    ~TProfile() {
      evr::ApplyVideoProfile(evr::TVideoProfile::Windows7());
      VistaReadyEnd();
    }
  } profile(state.range(0) == 1);
  TBenchScene s;
  if (!s.scene.HasDevice()) {
    state.SkipWithError("no device");
    return;
  }
  auto* subs = new TDVBSubtitle(&s.scene);
  s.scene.AddTexture(subs);
  // A page as the decoder leaves it: key colour with two text rows.
  gdi::Bitmap page(720, 576);
  page.Fill(TDVBSubtitle::KeyColor);
  page.FillRect({100, 450, 620, 480}, gdi::clWhite);
  page.FillRect({100, 500, 620, 530}, gdi::RGB(255, 255, 0));
  std::vector<uint8_t> copy(page.Stride() * size_t(page.Height()));
  const int n = bench::Scaled(200, 2);
  bench::TSpread ours, peer, ratio;
  for (auto _ : state) {
    for (int round = 0; round < bench::Rounds(); ++round) {
      auto t0 = bench::Clock::now();
      for (int i = 0; i < n; ++i) subs->PageReady(subs->Decoder(), page, 0);
      const double a = bench::Seconds(t0) / n;
      t0 = bench::Clock::now();
      for (int i = 0; i < n; ++i) {
        std::memcpy(copy.data(), page.Bits(), copy.size());
        benchmark::DoNotOptimize(copy.data());
      }
      const double b = bench::Seconds(t0) / n;
      if (!subs->HasTexture || std::memcmp(copy.data(), page.Bits(), copy.size()) != 0) {
        state.SkipWithError("the page did not arrive");
        return;
      }
      ours.Add(a);
      peer.Add(b);
      ratio.Add(a / b);
    }
  }
  ours.Report(state, "upload_us", 1e6);
  peer.Report(state, "memcpy_us", 1e6);
  ratio.Report(state, "ratio");
}
BENCHMARK(BM_SubtitlePageUploadVsMemcpy)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
