// RenderStream of the "DVB Source" video and audio pins (MPEG-2 + MP2 and
// H.264 + AAC) beside the graph's own intelligent Render of the same pins in
// the same run. Both sides end each round with the same decoders behind the
// pins; the chains are taken down again between rounds, untimed. Our side
// writes its log lines into a string, as the program's log would.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "bench/BenchRounds.h"
#include "platform/com/ClassFactory.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/FilterMapper.h"
#include "platform/dshow/PinUtil.h"
#include "platform/media/MediaFilters.h"
#include "platform/media/SampleRecorder.h"
#include "platform/media/audio/AudioDevice.h"
#include "platform/media/audio/AudioRenderer.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/CodePage.h"
#include "playback/graph/UVxGBTypes.h"
#include "playback/graph/UVxGraphBuilder.h"
#include "streamengine/source/PushSource.h"
#include "testing/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace streamengine;
namespace gb = playback::graph;

fs::path TsFixtures() {
  fs::path file = __FILE__;
  std::error_code ec;
  // A relative __FILE__ is resolved against the directory two levels above the executable, not the
  // working directory: /p/build/graph_bench gives /p, then /p/bench/GraphBuild_bench.cpp.
  if (file.is_relative()) file = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / file;
  return file.parent_path() / "../streamengine/source/tests/fixtures/ts";
}

constexpr com::GUID kBenchVideoSink = {0xBE7C0001, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

// The classes both sides use: the landed decoders, the DirectSound renderer
// on a capture device and a video sink the filter mapper offers.
void RegisterBenchClasses() {
  // Both captured benchmarks call this in one process; the second call must not register the
  // classes again.
  static bool done = false;
  if (done) return;
  done = true;
  media::RegisterMediaFilters();
  RegisterDVBSource();
  // Each renderer made here gets a capture device of its own.
  com::RegisterClassObject(media::CLSID_DSoundRender, [](com::IUnknown*, const com::IID& iid, void** out) {
    return com::Make<media::TAudioRenderer>(media::CLSID_DSoundRender, std::make_shared<media::TCaptureAudioDevice>())
        ->QueryInterface(iid, out);
  }).Keep();
  com::RegisterClassObject(kBenchVideoSink, [](com::IUnknown*, const com::IID& iid, void** out) {
    return com::Make<media::TSampleRecorder>()->QueryInterface(iid, out);
  }).Keep();
  dshow::TRegFilter sink;
  sink.Clsid = kBenchVideoSink;
  sink.Name = "Video Sink";
  // The graph's own Render finds filters through the mapper by merit, so the sink needs one high
  // enough to be tried.
  sink.Merit = dshow::MERIT_NORMAL;
  // GUID_NULL as the subtype matches any video format, so the entry does not tie the sink to one
  // decoder's output.
  sink.Pins = {{dshow::PINDIR_INPUT, true, false, false, {{dshow::MEDIATYPE_Video, com::GUID_NULL}}}};
  dshow::RegisterFilter(sink).Keep();
  gb::LoadDefaultMediaTypeGroups();
  gb::PreferredAudioRenderer = gb::AutoFilterItem;
  // The same class the mapper offers, so that our side ends in the same sink as the peer;
  // otherwise the chains would differ.
  gb::PreferredVideoRenderer = {"Video Sink", kBenchVideoSink};
  gb::UseWaveOut = true;
}

// A source whose pins know their formats, in a graph of its own.
struct TBenchGraph {
  // Declared before the graph and the source, and so destroyed after them: the clock is still
  // there while they are torn down.
  rtl::VirtualClock clock{46000.0, false};
  rtl::ScopedClock scoped{clock};
  testing_support::TempDir dir;
  com::ComPtr<dshow::IGraphBuilder> graph;
  com::ComPtr<TBCPushSource> source;

  TBenchGraph(const char* file, uint16_t videoKind, uint16_t audioKind) {
    std::ifstream f(TsFixtures() / file, std::ios::binary);
    const std::vector<uint8_t> ts{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    // A file that could not be opened also reads as empty and ends here.
    if (ts.empty()) throw std::runtime_error("missing fixture");
    graph = com::CreateInstance<dshow::IGraphBuilder>(dshow::CLSID_FilterGraph, dshow::IID_IGraphBuilder);
    source = TBCPushSource::Create();
    source->SetSettingsPath(dir.file("DVBSource.ini"));
    graph->AddFilter(source.Get(), u"DVB Source");
    IDVBSourceSet* set = source.Get();
    TSourcePids pids;
    // The codec kind sits in the high bits of the same 16-bit word as the PID. A kind of 0 leaves
    // plain 0x100 for video and 0x101 for audio.
    pids.VideoPid = uint16_t(videoKind | 0x100);
    pids.AudioPid = uint16_t(audioKind | 0x101);
    pids.PcrPid = 0x100;
    pids.Flags = spTSFile;
    set->SetPids(&pids);
    uint32_t flags = wfVideo | wfAudio;
    std::atomic<bool> done = false;
    // WaitForFormats blocks while it sleeps on the virtual clock, which only this thread advances,
    // so it needs a thread of its own. Data is fed once that thread is seen sleeping.
    std::thread wait([&] {
      set->WaitForFormats(&flags, 5000);
      done = true;
    });
    while (clock.Sleepers() == 0) std::this_thread::yield();
    // Pieces of 32 transport packets, 6016 bytes, so each starts on a packet boundary if the file
    // does; the last one takes the remainder.
    for (size_t i = 0; i < ts.size(); i += 188 * 32) set->AddData(ts.data() + i, uint32_t(std::min<size_t>(188 * 32, ts.size() - i)));
    while (!done) {
      // Time moves only while somebody sleeps on the clock, so the wait's limit is not used up
      // while other threads are still working.
      if (clock.Sleepers() > 0) clock.Advance(10);
      std::this_thread::yield();
    }
    wait.join();
  }
  dshow::IPin* Pin(int32_t n) { return source->Pin(n); }
  // The filter names behind the source, sorted: what both sides must build.
  std::string Chains() {
    std::vector<std::string> names;
    int32_t n = 0;
    gb::TFilterList list;
    gb::GetGraphFilters(graph.Get(), n, list);
    for (auto& flt : list) {
      com::CLSID id{};
      // Filters are compared by class id, which does not depend on the name a side gave its filter
      // in the graph.
      flt->GetClassID(&id);
      names.push_back(com::GUIDToString(id));
    }
    // The two sides may add filters in a different order; sorting makes A B and B A equal.
    // Duplicates stay, so an extra decoder still shows.
    std::sort(names.begin(), names.end());
    std::string all;
    for (auto& s : names) all += s + " ";
    return all;
  }
  // Removes what hangs behind both pins but keeps the source, whose formats are already known, for
  // the next build.
  void TakeDown() {
    gb::RemoveDownstream(graph.Get(), Pin(pinVideo));
    gb::RemoveDownstream(graph.Get(), Pin(pinAudio));
  }
};

void BM_RenderStreamDvbSource(benchmark::State& state, const char* file, uint16_t videoKind, uint16_t audioKind) {
  RegisterBenchClasses();
  bench::TPinnedToOneCore pinned;
  TBenchGraph g(file, videoKind, audioKind);
  bench::TSpread ours, peer, ratio;
  std::string logText;
  // Appending to the string falls inside our timed part, so the cost of logging is counted.
  const gb::TGraphLogEvent log = [&](const std::string& line) { logText += line + "\n"; };
  for (auto _ : state) {
    for (int r = 0; r < bench::Rounds(); ++r) {
      logText.clear();
      auto t0 = bench::Clock::now();
      // Exactly S_OK is asked for, so a partial success counts as a failure on our side. If video
      // fails, audio is not tried.
      const bool okOurs = gb::RenderStream(g.graph.Get(), g.Pin(pinVideo), log) == com::S_OK &&
                          gb::RenderStream(g.graph.Get(), g.Pin(pinAudio), log) == com::S_OK;
      const double sOurs = bench::Seconds(t0);
      // Taken after the clock is read and before the chains are removed, so it costs no measured
      // time.
      const std::string chainOurs = g.Chains();
      g.TakeDown();
      t0 = bench::Clock::now();
      // Any success code passes here, even a partial render; the comparison of chains below
      // catches a missing filter.
      const bool okPeer = com::SUCCEEDED(g.graph->Render(g.Pin(pinVideo))) && com::SUCCEEDED(g.graph->Render(g.Pin(pinAudio)));
      const double sPeer = bench::Seconds(t0);
      const std::string chainPeer = g.Chains();
      g.TakeDown();
      // Times are comparable only for equal graphs, so a mismatch ends the benchmark with both
      // lists in the message.
      if (!okOurs || !okPeer || chainOurs != chainPeer) {
        state.SkipWithError(("the two sides built different graphs: " + chainOurs + "| " + chainPeer).c_str());
        return;
      }
      ours.Add(sOurs);
      peer.Add(sPeer);
      // Taken within each round, so a slow spell of the machine tends to touch both sides: 12 ms
      // against 10 ms gives 1.2.
      ratio.Add(sOurs / sPeer);
    }
  }
  ours.Report(state, "ours_ms", 1e3);
  peer.Report(state, "peer_ms", 1e3);
  ratio.Report(state, "ratio");
}

// The two zeros are the codec kinds and leave the PIDs without any kind bits, as the MPEG-2 and
// MP2 fixture needs.
BENCHMARK_CAPTURE(BM_RenderStreamDvbSource, Mpeg2Mp2, "mpeg2_mp2.ts", 0, 0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderStreamDvbSource, H264Aac, "h264_aac.ts", kVideoKindH264, kAudioKindAac)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
