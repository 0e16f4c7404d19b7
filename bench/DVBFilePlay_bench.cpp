// A 60 s 1920 x 1080 H.264 transport stream played by the DVB file player
// through the DVB Source, the H.264 decoder and the program's own renderer
// into the scene, with no clock (as fast as it goes), against
// `ffmpeg -i same.ts -f null -` in the same run: the time per frame of each,
// their ratio, the scene's composition of one frame, ours against 1.5 times
// ffmpeg's frame time plus that composition, and how the process's memory
// moves over the file.
//
// The file is made once with ffmpeg under the temporary folder, or taken
// from ORV_BENCH_TS when that names one.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench/BenchRounds.h"
#include "core/UConfigDir.h"
#include "core/USettings.h"
#include "platform/d3d9/RecordingSink.h"
#include "platform/dshow/Classes.h"
#include "platform/media/MediaFilters.h"
#include "platform/rtl/DebugOutput.h"
#include "playback/graph/UVxGBMediaTypes.h"
#include "playback/graph/UVxGBTypes.h"
#include "playback/graph/UVxGraphBuilder.h"
#include "playback/players/UDVBFileRenderer.h"
#include "playback/scene/USceneRender.h"
#include "playback/scene/UVideoFilter.h"

namespace {

std::string BenchTs(int seconds, const std::string& size) {
  if (const char* given = std::getenv("ORV_BENCH_TS")) return given;
  const auto dir = std::filesystem::temp_directory_path() / "orvanta_bench_dvbfile";
  std::filesystem::create_directories(dir);
  const auto ts = dir / ("h264_" + size + "_" + std::to_string(seconds) + "s.ts");
  if (std::filesystem::exists(ts)) return ts.string();
  const std::string make = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" + size +
                           ":rate=25 -t " + std::to_string(seconds) +
                           " -c:v libx264 -preset veryfast -b:v 8M -pix_fmt yuv420p -f mpegts '" + ts.string() + "'";
  if (std::system(make.c_str()) != 0) return {};
  return ts.string();
}

struct TPlayResult {
  double Seconds = 0;
  uint64_t Frames = 0;
  double RssHalfMb = 0, RssEndMb = 0;
  double CompositionMs = 0;  // one scene render with the last picture in place
};

// Ours: from Play to the last frame the renderer took.
TPlayResult PlayThrough(const std::string& file) {
  TPlayResult result;
  playback::players::TDVBFileRenderer player(file, {});
  if (!player.Graph || !player.Reader()) return result;
  com::ComPtr<dshow::IBaseFilter> filter;
  playback::graph::FindFilterByCLSID(player.Graph.Get(), playback::CLSID_VideoMixingRenderer, filter);
  auto* renderer = static_cast<playback::TCTrulmVR*>(filter.Get());
  if (!renderer) return result;
  com::QueryAs<dshow::IMediaFilter>(player.Graph.Get(), dshow::IID_IMediaFilter)->SetSyncSource(nullptr);
  const int64_t size = player.Reader()->GetFileSize();
  const auto t0 = bench::Clock::now();
  auto last = t0;
  uint64_t frames = 0;
  player.Play();
  for (;;) {
    const uint64_t n = renderer->FramesShown() + renderer->FramesDropped();
    const auto now = bench::Clock::now();
    if (n != frames) {
      frames = n;
      last = now;
    }
    const int64_t at = player.Reader()->Position();
    if (result.RssHalfMb == 0 && at >= size / 2) result.RssHalfMb = double(bench::RssKb()) / 1024;
    // The file is in and nothing more came for a while: the decoder is done.
    if (at >= size && now - last > std::chrono::milliseconds(300)) break;
    if (now - t0 > std::chrono::minutes(10)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  result.RssEndMb = double(bench::RssKb()) / 1024;
  result.Seconds = std::chrono::duration<double>(last - t0).count();
  result.Frames = frames;
  // The scene's own share of a frame: the composition each picture was followed by.
  constexpr int kCompositions = 20;
  const auto c0 = bench::Clock::now();
  for (int i = 0; i < kCompositions; ++i) playback::GetD3DScene().Render(true);
  result.CompositionMs = bench::Seconds(c0) * 1000 / kCompositions;
  player.Stop();
  return result;
}

// The peer: ffmpeg decoding the same file into nothing.
double RunFfmpeg(const std::string& file) {
  const auto t0 = bench::Clock::now();
  const std::string cmd = "ffmpeg -hide_banner -loglevel error -i '" + file + "' -map 0:v -f null - >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return -1;
  return bench::Seconds(t0);
}

uint64_t FfmpegFrames(const std::string& file) {
  const std::string cmd = "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                          "-of csv=p=0 '" + file + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return 0;
  char buf[64] = {};
  const size_t n = fread(buf, 1, sizeof buf - 1, p);
  pclose(p);
  return n ? std::strtoull(buf, nullptr, 10) : 0;
}

void BM_DVBFilePlayVsFfmpeg(benchmark::State& state) {
  rtl::SetDebugOutputSink([](std::string_view) {});
  const std::string file = BenchTs(bench::Scaled(60, 2), bench::Scaled<std::string>("1920x1080", "320x180"));
  if (file.empty()) {
    state.SkipWithError("cannot make the TS (ffmpeg with libx264 missing?)");
    return;
  }
  const auto dir = std::filesystem::temp_directory_path() / "orvanta_bench_dvbfile" / "prog";
  std::filesystem::create_directories(dir);
  core::InitConfigDir(dir.string() + "/");
  dshow::RegisterClasses();
  media::RegisterMediaFilters();
  playback::graph::LoadDefaultMediaTypeGroups();
  playback::graph::BlackList = {};
  playback::graph::PreferredVideoRenderer = {"Orvanta renderer", playback::graph::kOwnRendererID};
  d3d9::TRecordingSink sink;
  playback::TD3DScene& scene = playback::GetD3DScene();
  scene.SetVideoWindow(sink.Window());
  scene.SetVideoActive(true);
  const uint64_t expected = FfmpegFrames(file);

  bench::TPinnedToOneCore pinned;
  bench::TSpread oursMs, peerMs, ratio, growth, composition, againstGoal;
  for (auto _ : state) {
    for (int round = 0; round < bench::Rounds(); ++round) {
      const TPlayResult ours = PlayThrough(file);
      const double peer = RunFfmpeg(file);
      // Both sides must have decoded the file: at most the few frames still
      // in the decoder when the data ends may be missing on ours.
      if (ours.Frames == 0 || peer <= 0 || expected == 0 || ours.Frames + 5 < expected || ours.Frames > expected) {
        state.SkipWithError(("frames: ours " + std::to_string(ours.Frames) + ", ffmpeg " + std::to_string(expected))
                                .c_str());
        return;
      }
      const double o = ours.Seconds * 1000 / double(ours.Frames);
      const double p = peer * 1000 / double(expected);
      oursMs.Add(o);
      peerMs.Add(p);
      ratio.Add(o / p);
      growth.Add(ours.RssEndMb - ours.RssHalfMb);
      composition.Add(ours.CompositionMs);
      // The goal: 1.5 times ffmpeg's frame time plus the scene's composition.
      againstGoal.Add(o / (1.5 * p + ours.CompositionMs));
    }
  }
  oursMs.Report(state, "ours_ms_per_frame");
  peerMs.Report(state, "ffmpeg_ms_per_frame");
  ratio.Report(state, "ours_vs_ffmpeg");
  growth.Report(state, "rss_growth_second_half_MB");
  composition.Report(state, "composition_ms");
  againstGoal.Report(state, "ours_vs_goal");
  state.counters["frames"] = double(expected);
  playback::FreeD3DScene();
  core::FreeSettings();
}
BENCHMARK(BM_DVBFilePlayVsFfmpeg)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
