// Channel switches as a person makes them: TfrmMain::PlayChannel on the demo
// world (paced by PCR as a real tuner is), from the call to the first picture
// the program's own renderer of the new player puts into the scene's main
// texture. Three cases from "Orvanta Eins": to "Orvanta Zwei" on the same
// transponder (MPEG-2), to "Orvanta HD" on the other satellite (H.264) and
// to "Cable News" on the cable tuner. Every timed switch starts from "Orvanta
// Eins" playing. The peer is ffmpeg decoding the first picture of the same
// service from its multiplex file. Headless, on the real clock.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench/BenchRounds.h"
#include "core/UInstanceTable.h"
#include "core/ULog.h"
#include "core/uChannelDef.h"
#include "hardware/tuner/UDVBDevice.h"
#include "platform/com/ClassFactory.h"
#include "platform/d3d9/RecordingSink.h"
#include "platform/media/audio/AudioDevice.h"
#include "platform/media/audio/AudioRenderer.h"
#include "platform/vcl/backends/Headless.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/win/Messages.h"
#include "playback/graph/UVxGBMediaTypes.h"
#include "playback/graph/UVxGBTypes.h"
#include "playback/graph/UVxGraphBuilder.h"
#include "playback/scene/USceneRender.h"
#include "playback/scene/UVideoFilter.h"
#include "sim/broadcast/app/Lineup.h"
#include "sim/tuner/Installation.h"
#include "sim/tuner/WorldFile.h"
#include "testing/DemoChannels.h"
#include "testing/TempDir.h"
#include "ui/shell/UProgram.h"
#include "ui/shell/UStartup.h"
#include "ui/shell/UfrmMain.h"

namespace {

namespace gb = playback::graph;

const std::string kMainSwitchDemo = ORVANTA_DEMO_DIR;
// The demo encodes one keyframe a second.
constexpr double kKeyframeIntervalMs = 1000;

// The demo world paced by the streams' PCR.
std::shared_ptr<sim::World> PacedWorld() {
  std::ifstream f(kMainSwitchDemo + "/world.ini");
  std::string out, line;
  while (std::getline(f, line)) {
    out += line + "\n";
    if (line.rfind("File=", 0) == 0) out += "Pacing=PCR\nLockDelay=0\n";
  }
  auto world = std::make_shared<sim::World>();
  std::string error;
  if (!sim::ReadWorldText(out, *world, &error, kMainSwitchDemo)) throw std::runtime_error("demo world: " + error);
  return world;
}

// The multiplex file and service id of a demo service.
bool DemoService(const std::string& name, std::string& file, uint16_t& sid) {
  for (const broadcast::Multiplex& m : broadcast::DemoLineup())
    for (const broadcast::Service& s : m.services)
      if (s.name == name) {
        file = kMainSwitchDemo + "/" + m.file;
        sid = s.id;
        return true;
      }
  return false;
}

// The own renderer of a player's graph, held while it is read.
struct TOwnRenderer {
  com::ComPtr<dshow::IBaseFilter> held;
  playback::TCTrulmVR* renderer = nullptr;
  uint64_t Frames() const { return renderer ? renderer->FramesShown() : 0; }
};

TOwnRenderer OwnRendererOf(playback::players::TRenderer* player) {
  int32_t count = 0;
  gb::TFilterList list;
  if (!player || !player->Graph || com::FAILED(gb::GetGraphFilters(player->Graph.Get(), count, list))) return {};
  for (auto& filter : list)
    if (auto* own = dynamic_cast<playback::TCTrulmVR*>(filter.Get())) return {filter, own};
  return {};
}

// The program's units, the tuners of the demo world and the main window, as the program starts them.
struct TMainWindowBench {
  testing_support::TempDir dir;
  d3d9::TRecordingSink sink;
  std::unique_ptr<ui::TProgramUnits> units;
  std::vector<com::TClassRegistration> speakers;
  ui::TfrmMain* main = nullptr;

  TMainWindowBench() {
    for (const char* f : {"prog/.keep", "user/.keep", "common/.keep", "objects/.keep"}) dir.write(f, "");
    setenv("ORVANTA_USER_APPDATA", dir.file("user").c_str(), 1);
    setenv("ORVANTA_COMMON_APPDATA", dir.file("common").c_str(), 1);
    setenv("ORV_NAMED_OBJECTS_DIR", dir.file("objects").c_str(), 1);
    vcl::SetBackend(std::make_unique<vcl::THeadlessBackend>());
    units = std::make_unique<ui::TProgramUnits>(dir.file("prog") + "/", [](std::string&) -> std::shared_ptr<void> {
      return std::make_shared<sim::TSimInstallation>(PacedWorld());
    });
    // Sound goes to a capture device: the machine may have none.
    for (const com::CLSID* clsid : {&media::CLSID_DSoundRender, &media::CLSID_AudioRender})
      speakers.push_back(com::RegisterClassObject(*clsid, [clsid](com::IUnknown*, const com::IID& iid, void** out) {
        return com::Make<media::TAudioRenderer>(*clsid, std::make_shared<media::TCaptureAudioDevice>())
            ->QueryInterface(iid, out);
      }));
    gb::UseWaveOut = true;
    gb::BlackList = {};
    gb::PreferredAudioRenderer = gb::AutoFilterItem;
    gb::PreferredVideoRenderer = {"Orvanta Video Renderer", gb::kOwnRendererID};
    if (!core::RegisterInstance()) throw std::runtime_error("instance table");
    hardware::TDVBDevice& devices = hardware::DVBDevices();
    devices.InitDevice();
    // The first satellite tuner reaches the second satellite through its committed switch.
    for (int i = 0; i < devices.DeviceCount(); ++i) {
      hardware::TDeviceEntry e;
      devices.GetDeviceEntry(i, e);
      if (e.TunerType != core::ttSatellite) continue;
      e.DiSEqCCount = 1;
      e.Options.Include(core::NoStandard);
      devices.SetDeviceEntry(i, e);
    }
    main = vcl::Application().CreateForm<ui::TfrmMain>();
    ui::frmMain = main;
    playback::TD3DScene& scene = playback::GetD3DScene();
    scene.SetBackBufferSize(320, 180);
    scene.SetVideoWindow(sink.Window());
    scene.SetVideoActive(true);
    testing_support::FillDemoChannelList();
  }
  ~TMainWindowBench() {
    main->StopVideo(true);
    hardware::DVBDevices().CloseAll();
    core::UnregisterInstance();
    gb::PreferredVideoRenderer = {};
    ui::DestroyProgramForms();
    win::ProcessMessages();
    units.reset();
    core::FreeLog();
    vcl::SetBackend(nullptr);
  }

  core::TBaseChannel* Named(const std::string& name) {
    auto& list = core::GlobalChannelList();
    for (int i = 0; i < list.Count(); ++i)
      if (list.GetChannel(i)->Name == name) return list.GetChannel(i);
    return nullptr;
  }

  // Seconds from PlayChannel to the first picture of the new player in the main texture; -1 when none came.
  // call: the seconds PlayChannel itself took (tuning, graph, formats).
  double Play(core::TBaseChannel* channel, double* call = nullptr) {
    const auto t0 = bench::Clock::now();
    if (!channel || !main->PlayChannel(channel, true) || !main->Hardware()) return -1;
    if (call) *call = bench::Seconds(t0);
    // The renderer is looked up afresh each round: a replay (a PMT that
    // differs from the list) or a rebuilt stream may replace it.
    const auto until = bench::Clock::now() + std::chrono::seconds(20);
    TOwnRenderer own = OwnRendererOf(main->Player.get());
    while (own.Frames() == 0 && bench::Clock::now() < until) {
      own = {};
      win::ProcessMessages();
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      own = OwnRendererOf(main->Player.get());
    }
    return own.Frames() > 0 ? bench::Seconds(t0) : -1;
  }
};

double FFmpegFirstPictureOf(const std::string& file, uint16_t sid) {
  const auto t0 = bench::Clock::now();
  const std::string cmd = "ffmpeg -hide_banner -loglevel error -i '" + file + "' -map 0:p:" + std::to_string(sid) +
                          " -frames:v 1 -f null - </dev/null";
  if (std::system(cmd.c_str()) != 0) return -1;
  return bench::Seconds(t0);
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t at = size_t(std::ceil(p * double(v.size()))) - 1;
  return v[std::min(at, v.size() - 1)];
}

void BM_MainWindowSwitch(benchmark::State& state, const std::string& target) {
  std::string file;
  uint16_t sid = 0;
  if (!DemoService(target, file, sid)) {
    state.SkipWithError("no such demo service");
    return;
  }
  bench::TPinnedToOneCore pinned;
  TMainWindowBench b;
  bench::TSpread ours, peer, call;
  std::vector<double> all;
  const int switches = bench::Scaled(std::max(50, bench::Rounds()), 2);
  for (auto _ : state) {
    for (int n = 0; n < switches; ++n) {
      if (b.Play(b.Named("Orvanta Eins")) < 0) {
        state.SkipWithError(("\"Orvanta Eins\" showed no picture: " + b.main->LastInfoText).c_str());
        return;
      }
      double sCall = 0;
      const double sOurs = b.Play(b.Named(target), &sCall);
      const double sPeer = FFmpegFirstPictureOf(file, sid);
      if (sOurs < 0 || sPeer < 0) {
        state.SkipWithError(sOurs < 0 ? ("no picture after the switch: " + b.main->LastInfoText).c_str()
                                      : "ffmpeg failed");
        return;
      }
      ours.Add(sOurs);
      peer.Add(sPeer);
      call.Add(sCall);
      all.push_back(sOurs);
    }
  }
  ours.Report(state, "ours_ms", 1e3);
  peer.Report(state, "ffmpeg_ms", 1e3);
  call.Report(state, "play_call_ms", 1e3);
  state.counters["ours_p95_ms"] = Percentile(all, 0.95) * 1e3;
  state.counters["switches"] = switches;
  state.counters["keyframe_interval_ms"] = kKeyframeIntervalMs;
  state.counters["goal_ms"] = 300 + kKeyframeIntervalMs;
}

BENCHMARK_CAPTURE(BM_MainWindowSwitch, same_transponder_mpeg2, std::string("Orvanta Zwei"))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MainWindowSwitch, other_satellite_h264, std::string("Orvanta HD"))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MainWindowSwitch, cable, std::string("Cable News"))->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
