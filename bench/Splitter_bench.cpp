// The media-file splitter demultiplexing a 500 MB MKV from the page cache:
// the file source, the splitter (AVIO adapter, output queues and pins) into
// a null renderer per stream, against libavformat's own av_read_frame over
// the same file in the same run. Also the peak memory the graph adds while
// it runs (the process's high-water mark, reset before).
//
// The file is made once with ffmpeg (a 720p MPEG-4 clip with MP3, repeated
// by stream copy) under the temporary folder, or taken from
// ORV_BENCH_MKV when that names one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "bench/BenchRounds.h"
#include "platform/com/ClassFactory.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/PinUtil.h"
#include "platform/media/FFmpegSplitter.h"
#include "platform/media/MediaFilters.h"
#include "platform/media/NullRenderer.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DebugOutput.h"

namespace {

constexpr int64_t kTargetBytes = 500ll * 1024 * 1024;

std::string BenchFile() {
  if (const char* given = std::getenv("ORV_BENCH_MKV")) return given;
  const auto dir = std::filesystem::temp_directory_path() / "orvanta_bench_splitter";
  std::filesystem::create_directories(dir);
  const auto big = dir / "big.mkv";
  if (std::filesystem::exists(big) && int64_t(std::filesystem::file_size(big)) >= kTargetBytes) return big.string();
  const auto base = dir / "base.mkv";
  const std::string make = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=25 "
                           "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 20 -c:v mpeg4 -q:v 2 "
                           "-c:a libmp3lame -b:a 128k '" + base.string() + "'";
  if (std::system(make.c_str()) != 0) return {};
  const int64_t baseSize = int64_t(std::filesystem::file_size(base));
  const int64_t loops = (kTargetBytes + baseSize - 1) / baseSize;
  const std::string repeat = "ffmpeg -hide_banner -loglevel error -y -stream_loop " + std::to_string(loops - 1) +
                             " -i '" + base.string() + "' -c copy '" + big.string() + "'";
  if (std::system(repeat.c_str()) != 0) return {};
  return big.string();
}

void WarmPageCache(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  while (in.read(buffer.data(), std::streamsize(buffer.size())) || in.gcount() > 0) {
  }
}

// Ours: seconds for the whole file through the graph.
double RunGraph(const std::string& path) {
  auto graph = com::CreateInstance<dshow::IGraphBuilder>(dshow::CLSID_FilterGraph, dshow::IID_IGraphBuilder);
  const std::u16string name = rtl::Utf8ToUtf16(path);
  com::ComPtr<dshow::IBaseFilter> source;
  graph->AddSourceFilter(name.c_str(), u"Source", source.Put());
  auto splitter = com::CreateInstance<dshow::IBaseFilter>(media::CLSID_FFmpegSplitter, dshow::IID_IBaseFilter);
  graph->AddFilter(splitter.Get(), u"Splitter");
  graph->ConnectDirect(dshow::PinsOf(source.Get(), dshow::PINDIR_OUTPUT).at(0).Get(),
                       dshow::PinsOf(splitter.Get(), dshow::PINDIR_INPUT).at(0).Get(), nullptr);
  for (const auto& out : dshow::PinsOf(splitter.Get(), dshow::PINDIR_OUTPUT)) {
    auto null = com::Make<media::TNullRenderer>();
    graph->AddFilter(null.Get(), nullptr);
    graph->ConnectDirect(out.Get(), dshow::PinsOf(null.Get(), dshow::PINDIR_INPUT).at(0).Get(), nullptr);
  }
  com::QueryAs<dshow::IMediaFilter>(graph.Get(), dshow::IID_IMediaFilter)->SetSyncSource(nullptr);
  auto control = com::QueryAs<dshow::IMediaControl>(graph.Get(), dshow::IID_IMediaControl);
  auto events = com::QueryAs<dshow::IMediaEventEx>(graph.Get(), dshow::IID_IMediaEventEx);
  const auto t0 = std::chrono::steady_clock::now();
  control->Run();
  int32_t code = 0;
  events->WaitForCompletion(-1, &code);
  const auto t1 = std::chrono::steady_clock::now();
  control->Stop();
  return std::chrono::duration<double>(t1 - t0).count();
}

// The peer: libavformat reading every packet of the same file itself.
double RunLibavformat(const std::string& path) {
  const auto t0 = std::chrono::steady_clock::now();
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return 0;
  avformat_find_stream_info(fmt, nullptr);
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(fmt, packet) >= 0) av_packet_unref(packet);
  av_packet_free(&packet);
  avformat_close_input(&fmt);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_SplitterVsLibavformat(benchmark::State& state) {
  rtl::SetDebugOutputSink([](std::string_view) {});
  media::RegisterMediaFilters();
  const std::string path = BenchFile();
  if (path.empty()) {
    state.SkipWithError("cannot make the MKV (ffmpeg missing?)");
    return;
  }
  const double mb = double(std::filesystem::file_size(path)) / (1024 * 1024);
  WarmPageCache(path);
  double ours = 0, peer = 0, ratio = 0;
  int64_t peakKb = 0;
  for (auto _ : state) {
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the high-water mark
    const int64_t before = bench::RssKb();
    const double o = RunGraph(path);
    peakKb = std::max(peakKb, bench::StatusKb("VmHWM:") - before);
    const double p = RunLibavformat(path);
    ours += o;
    peer += p;
    ratio += p / o;
  }
  const double n = double(state.iterations());
  state.counters["ours_MBps"] = mb * n / ours;
  state.counters["libavformat_MBps"] = mb * n / peer;
  state.counters["ours_vs_peer"] = ratio / n;
  state.counters["graph_peak_MB"] = double(peakKb) / 1024;
  state.counters["file_MB"] = mb;
}
BENCHMARK(BM_SplitterVsLibavformat)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

}  // namespace
