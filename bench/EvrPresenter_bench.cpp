// A 60 s 1920 x 1080 H.264 transport stream through the splitter, the H.264
// decoder, the Enhanced Video Renderer with our presenter and its scheduler,
// with no clock (as fast as it goes), each picture presented into the scene;
// beside `ffmpeg -i same.ts -f null -` on the same file in the same rounds,
// both on one core. Also the scene's composition of one 1080p frame alone.
// Goal: our time per frame at most 1.5 x ffmpeg's plus the composition; the
// pool stays five surfaces and the memory flat over the rounds.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench/BenchRounds.h"
#include "platform/com/ClassFactory.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/PinUtil.h"
#include "platform/evr/Evr.h"
#include "platform/media/FFmpegSplitter.h"
#include "platform/media/MediaFilters.h"
#include "platform/rtl/CodePage.h"
#include "platform/win/HiddenWindow.h"
#include "playback/presenters/UEVRAllocator.h"

namespace {

using com::ComPtr;

// The name carries size and length, so each combination is encoded once and a non-empty file from
// an earlier run is reused. An empty return means the encode failed; the caller tests for that.
std::string BenchStream(int seconds, int w, int h) {
  const auto dir = std::filesystem::temp_directory_path() / "orvanta_bench_evr";
  std::filesystem::create_directories(dir);
  const auto ts = dir / ("h264_" + std::to_string(w) + "x" + std::to_string(h) + "_" + std::to_string(seconds) + ".ts");
  if (std::filesystem::exists(ts) && std::filesystem::file_size(ts) > 0) return ts.string();
  // The 25 frames a second set here are counted on by the benchmark, which expects seconds * 25
  // pictures; change both together. The single quotes keep the path one word for the shell.
  const std::string make = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" + std::to_string(w) + "x" +
                           std::to_string(h) + ":rate=25 -t " + std::to_string(seconds) +
                           " -c:v libx264 -preset veryfast -pix_fmt yuv420p -f mpegts '" + ts.string() + "'";
  if (std::system(make.c_str()) != 0) return {};
  return ts.string();
}

// The renderer's mixer and an event sink of our own, and no clock: every
// picture is presented as it comes.
class TNoClockLookup final : public evr::IMFTopologyServiceLookup, public dshow::IMediaEventSink, public com::TUnknown {
public:
  explicit TNoClockLookup(evr::TEvrMixer* mixer) : mixer_(mixer) {}
  COM_DECLARE_UNKNOWN(evr::IMFTopologyServiceLookup)
  com::HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override {
    if (iid == evr::IID_IMFTopologyServiceLookup)
      return com::GetInterface(static_cast<evr::IMFTopologyServiceLookup*>(this), out);
    if (iid == dshow::IID_IMediaEventSink) return com::GetInterface(static_cast<dshow::IMediaEventSink*>(this), out);
    return TUnknown::NonDelegatingQueryInterface(iid, out);
  }
  // Gives at most one object per call, whatever number was asked for. The mixer service is passed
  // on to the mixer; the render service knows only the event sink, so a request there for a clock
  // gets MF_E_NOT_FOUND.
  evr::HRESULT LookupService(evr::MF_SERVICE_LOOKUP_TYPE, evr::DWORD, const evr::GUID& service, const evr::IID& iid,
                             void** objects, evr::DWORD* count) override {
    // Cleared first, so a service that matches no branch leaves null with a count of 0.
    objects[0] = nullptr;
    evr::HRESULT hr = com::MF_E_NOT_FOUND;
    if (service == evr::MR_VIDEO_MIXER_SERVICE)
      hr = static_cast<evr::IMFTransform*>(mixer_.Get())->QueryInterface(iid, objects);
    else if (service == evr::MR_VIDEO_RENDER_SERVICE && iid == dshow::IID_IMediaEventSink)
      hr = QueryInterface(iid, objects);
    *count = evr::SUCCEEDED(hr) ? 1 : 0;
    return hr;
  }
  // Events sent to this sink are accepted and dropped. RunOurs learns of the end from the graph's
  // own event interface instead.
  evr::HRESULT Notify(int32_t, intptr_t, intptr_t) override { return com::S_OK; }

private:
  ComPtr<evr::TEvrMixer> mixer_;
};

// The zero defaults matter: a run that could not connect is returned as it stands, and its 0
// frames fail the caller's frame check.
struct TRun {
  double Seconds = 0;
  int Frames = 0;
  size_t Pool = 0;
};

// Builds a new graph, renderer and presenter for each call, while the scene is the caller's and is
// shared by all rounds.
TRun RunOurs(const std::string& path, playback::TD3DScene& scene) {
  TRun run;
  auto graph = com::CreateInstance<dshow::IGraphBuilder>(dshow::CLSID_FilterGraph, dshow::IID_IGraphBuilder);
  const std::u16string name = rtl::Utf8ToUtf16(path);
  ComPtr<dshow::IBaseFilter> source;
  graph->AddSourceFilter(name.c_str(), u"Source", source.Put());
  auto splitter = com::CreateInstance<dshow::IBaseFilter>(media::CLSID_FFmpegSplitter, dshow::IID_IBaseFilter);
  graph->AddFilter(splitter.Get(), u"Splitter");
  // A direct connection puts no filter in between; the null media type leaves the format to the
  // two pins.
  graph->ConnectDirect(dshow::PinsOf(source.Get(), dshow::PINDIR_OUTPUT).at(0).Get(),
                       dshow::PinsOf(splitter.Get(), dshow::PINDIR_INPUT).at(0).Get(), nullptr);
  auto renderer = com::Make<evr::TEvrRenderer>();
  evr::HRESULT hr = com::E_FAIL;
  auto presenter = com::Make<playback::TEVRCustomPresenter>(scene, hr, nullptr);
  // Null asks for the default mixer, while the presenter is ours. The mixer is fetched for the
  // lookup only after this call.
  com::QueryAs<evr::IMFVideoRenderer>(static_cast<dshow::IBaseFilter*>(renderer.Get()), evr::IID_IMFVideoRenderer)
      ->InitializeRenderer(nullptr, presenter.Get());
  auto lookup = com::Make<TNoClockLookup>(renderer->Mixer());
  // The presenter is handed its services through our lookup, which offers it the mixer and the
  // sink but no clock.
  presenter->InitServicePointers(lookup.Get());
  graph->AddFilter(static_cast<dshow::IBaseFilter*>(renderer.Get()), u"EVR");
  bool connected = false;
  // Connect, unlike ConnectDirect, may put a decoder in between. The first output pin that reaches
  // the renderer wins and the rest are passed over, so an audio pin that fails does no harm.
  for (const auto& out : dshow::PinsOf(splitter.Get(), dshow::PINDIR_OUTPUT))
    if (!connected)
      connected = evr::SUCCEEDED(graph->Connect(out.Get(), dshow::PinsOf(renderer.Get(), dshow::PINDIR_INPUT).at(0).Get()));
  if (!connected) return run;
  // Has to come before Run: a graph that was never told otherwise picks a default clock, and the
  // 60 s stream would then take about 60 s.
  com::QueryAs<dshow::IMediaFilter>(graph.Get(), dshow::IID_IMediaFilter)->SetSyncSource(nullptr);
  auto control = com::QueryAs<dshow::IMediaControl>(graph.Get(), dshow::IID_IMediaControl);
  auto events = com::QueryAs<dshow::IMediaEventEx>(graph.Get(), dshow::IID_IMediaEventEx);
  // Timing starts with the graph already built, so only running and decoding count, up to the
  // completion event.
  const auto t0 = bench::Clock::now();
  control->Run();
  int32_t code = 0;
  // -1 waits without a time limit. Whether the run was complete is judged by the caller from the
  // frame count.
  events->WaitForCompletion(-1, &code);
  run.Seconds = bench::Seconds(t0);
  run.Frames = presenter->FramesDrawn();
  run.Pool = presenter->PoolCount();
  control->Stop();
  for (auto* f : {source.Get(), splitter.Get(), static_cast<dshow::IBaseFilter*>(renderer.Get())}) graph->RemoveFilter(f);
  return run;
}

// Returns 0 for a failed run, which the caller tests for. The time includes starting the shell and
// the process.
double RunFFmpeg(const std::string& path) {
  const std::string cmd = "ffmpeg -hide_banner -loglevel error -i '" + path + "' -f null -";
  const auto t0 = bench::Clock::now();
  if (std::system(cmd.c_str()) != 0) return 0;
  return bench::Seconds(t0);
}

// The scene's composition of one frame in the main texture, alone.
double ComposeSeconds(playback::TD3DScene& scene, int w, int h, int frames) {
  d3d9::IDirect3DDevice9* device = nullptr;
  // No device means no measurement, and the result is 0.
  if (evr::FAILED(scene.LockDevice(&device))) return 0;
  ComPtr<d3d9::IDirect3DTexture9> tex;
  device->CreateTexture(uint32_t(w), uint32_t(h), 1, d3d9::D3DUSAGE_RENDERTARGET, d3d9::D3DFMT_X8R8G8B8,
                        d3d9::D3DPOOL_DEFAULT, tex.Put(), nullptr);
  scene.UnlockDevice();
  scene.MainTexture().SetTexture(tex.Get(), {0, 0, 1, 1}, w, h);
  const auto t0 = bench::Clock::now();
  for (int i = 0; i < frames; ++i) scene.Render(true);
  // The mean over all frames; a single composition would be short against the timer.
  const double s = bench::Seconds(t0) / frames;
  // The scene outlives this call and goes on to the next round, so the test texture is taken out
  // of it here.
  scene.MainTexture().ReleaseTexture();
  return s;
}

void BM_EvrPresenterVsFFmpeg(benchmark::State& state) {
  const int seconds = bench::Scaled(60, 1), w = bench::Scaled(1920, 320), h = bench::Scaled(1080, 180);
  const std::string path = BenchStream(seconds, w, h);
  if (path.empty()) {
    state.SkipWithError("cannot make the stream (ffmpeg or libx264 missing?)");
    return;
  }
  // Both registrations must precede RunOurs, which creates the splitter by its class id and lets
  // Connect look for a decoder.
  media::RegisterMediaFilters();
  evr::RegisterVideoRenderers();
  win::HWND window = win::AllocateHWnd([](win::TMessage&) {});
  playback::TD3DScene scene(false);
  scene.SetBackBufferSize(uint32_t(w), uint32_t(h));
  scene.SetVideoWindow(window);
  scene.SetVideoActive(true);
  // Held over all rounds. On Linux a child process inherits its parent's affinity, so ffmpeg
  // shares the core.
  bench::TPinnedToOneCore pinned;
  bench::TSpread ours, peer, compose, rssGrowth;
  // 60 s give 1500 pictures. With no clock none may be dropped as late, so any other count ends
  // the measurement.
  const int expected = seconds * 25;
  int64_t firstRss = 0;
  for (auto _ : state) {
    for (int r = 0; r < bench::Rounds(); ++r) {
      const TRun run = RunOurs(path, scene);
      if (run.Frames != expected) {
        state.SkipWithError(("presented " + std::to_string(run.Frames) + " of " + std::to_string(expected)).c_str());
        // Leaves only the loop over rounds; the window is still destroyed at the end.
        break;
      }
      if (run.Pool > size_t(playback::TEVRCustomPresenter::kPoolSize)) {
        state.SkipWithError("the pool grew");
        break;
      }
      ours.Add(run.Seconds / run.Frames);
      const double f = RunFFmpeg(path);
      if (f <= 0) {
        state.SkipWithError("ffmpeg failed");
        break;
      }
      peer.Add(f / expected);
      compose.Add(ComposeSeconds(scene, w, h, bench::Scaled(50, 2)));
      const int64_t rss = bench::RssKb();
      // The first round is the base, so what is loaded once does not count as growth: 200000 kB
      // and then 200512 kB give 0 and 512. A shrinking process gives a negative value.
      if (r == 0) firstRss = rss;
      rssGrowth.Add(double(rss - firstRss));
    }
  }
  ours.Report(state, "ours_ms_per_frame", 1000);
  peer.Report(state, "ffmpeg_ms_per_frame", 1000);
  compose.Report(state, "compose_ms_per_frame", 1000);
  rssGrowth.Report(state, "rss_growth_kb");
  // Reported beside the results, not enforced. With medians of 4 ms for ffmpeg and 1 ms for the
  // composition the goal is 1.5 * 4 + 1 = 7 ms.
  state.counters["goal_ms_per_frame"] = (1.5 * peer.Median() + compose.Median()) * 1000;
  win::DeallocateHWnd(window);
}
// One iteration, as the rounds inside do the repeating. Real time is used because ffmpeg's work is
// done in another process.
BENCHMARK(BM_EvrPresenterVsFFmpeg)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
