// A channel switch to "Orvanta HD" as the main window makes it: a new live
// player on the tuned demo multiplex (read as fast as it is taken), its graph
// built around the DVB Source, its PIDs on the tuner, until the own video
// renderer has stretched the first picture into the scene's main texture.
// The peer is ffmpeg decoding the first picture of the same service from the
// multiplex file. Resident memory is read after the first switches and again
// after the last: a hundred switches must not make the process grow.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench/BenchRounds.h"
#include "core/UConfigDir.h"
#include "core/USettings.h"
#include "hardware/bda/UBDADevice.h"
#include "hardware/bda/UHardwareIni.h"
#include "platform/com/ClassFactory.h"
#include "platform/d3d9/RecordingSink.h"
#include "platform/dshow/Classes.h"
#include "platform/media/MediaFilters.h"
#include "platform/media/audio/AudioDevice.h"
#include "platform/media/audio/AudioRenderer.h"
#include "platform/win/Messages.h"
#include "playback/graph/UVxGBMediaTypes.h"
#include "playback/graph/UVxGBTypes.h"
#include "playback/graph/UVxGraphBuilder.h"
#include "playback/players/UDVBSourceRenderer.h"
#include "playback/scene/USceneRender.h"
#include "playback/scene/UVideoFilter.h"
#include "sim/tuner/Installation.h"
#include "sim/tuner/WorldFile.h"
#include "streamengine/source/PushSource.h"
#include "testing/TempDir.h"

namespace {

namespace players = playback::players;
namespace gb = playback::graph;

const std::string kDemo = ORVANTA_DEMO_DIR;
const std::string kMultiplex = kDemo + "/sat_13e0_11766v.ts";

// The demo world with every multiplex delivered as fast as it is taken.
std::shared_ptr<sim::World> FastWorld() {
  std::ifstream f(kDemo + "/world.ini");
  std::string out, line;
  while (std::getline(f, line)) {
    out += line + "\n";
    if (line.rfind("File=", 0) == 0) out += "Pacing=Fast\nLockDelay=0\n";
  }
  auto world = std::make_shared<sim::World>();
  std::string error;
  if (!sim::ReadWorldText(out, *world, &error, kDemo)) throw std::runtime_error("demo world: " + error);
  return world;
}

// "Orvanta HD" as the scan stores it.
core::TTuningRec OrvantaHd() {
  core::TTuningRec t;
  t.TunerType = core::ttSatellite;
  t.Frequency = 11766;
  t.Symbolrate = 27500;
  t.Polarity = 1;
  t.LNBSelection = 1;
  t.LNB = 10600;
  t.DiseqC = 4;
  t.OrbitalPos = 130;
  t.SatModulation = 2;
  t.SID = 4801;
  t.PMTPID = 0x400;
  t.VPID = 0x401;
  t.APID = 0x402;
  t.PCRPID = 0x401;
  t.AC3 = 0x12;  // H.264 video, AAC audio
  return t;
}

// The own renderer of a player's graph.
playback::TCTrulmVR* OwnRenderer(players::TRenderer& player) {
  int32_t count = 0;
  gb::TFilterList list;
  if (!player.Graph || com::FAILED(gb::GetGraphFilters(player.Graph.Get(), count, list))) return nullptr;
  for (auto& filter : list)
    if (auto* own = dynamic_cast<playback::TCTrulmVR*>(filter.Get())) return own;
  return nullptr;
}

struct TSwitchBench {
  testing_support::TempDir dir;
  d3d9::TRecordingSink sink;
  std::unique_ptr<sim::TSimInstallation> install;
  std::unique_ptr<hardware::TBDADevice> tuner;
  win::HWND window{};

  TSwitchBench() {
    for (const char* f : {"prog/.keep", "user/.keep", "common/.keep", "videos/.keep"}) dir.write(f, "");
    setenv("ORVANTA_USER_APPDATA", dir.file("user").c_str(), 1);
    setenv("ORVANTA_COMMON_APPDATA", dir.file("common").c_str(), 1);
    setenv("ORVANTA_VIDEOS", (dir.file("videos") + "/").c_str(), 1);
    core::InitConfigDir(dir.file("prog") + "/");
    dshow::RegisterClasses();
    media::RegisterMediaFilters();
    streamengine::RegisterDVBSource();
    // Sound goes to a capture device: the machine may have none.
    for (const com::CLSID* clsid : {&media::CLSID_DSoundRender, &media::CLSID_AudioRender})
      com::RegisterClassObject(*clsid, [clsid](com::IUnknown*, const com::IID& iid, void** out) {
        return com::Make<media::TAudioRenderer>(*clsid, std::make_shared<media::TCaptureAudioDevice>())
            ->QueryInterface(iid, out);
      }).Keep();
    gb::LoadDefaultMediaTypeGroups();
    gb::BlackList = {};
    gb::UseWaveOut = true;
    gb::PreferredAudioRenderer = gb::AutoFilterItem;
    gb::PreferredVideoRenderer = {"Orvanta Video Renderer", gb::kOwnRendererID};
    playback::TD3DScene& scene = playback::GetD3DScene();
    scene.SetBackBufferSize(320, 180);
    scene.SetVideoWindow(sink.Window());
    scene.SetVideoActive(true);

    install = std::make_unique<sim::TSimInstallation>(FastWorld());
    hardware::TDeviceEntry entry;
    entry.Valid = true;
    entry.ClassID = hardware::BDADeviceClassID;
    entry.Name = install->GetWorld().Tuners()[0].name;
    entry.DeviceID = "@device:pnp:" + install->TunerPath(0);
    entry.InstID = "sim:0";
    entry.TunerType = core::ttSatellite;
    entry.Status = 1;
    entry.DiSEqCCount = 1;
    entry.Options.Include(core::NoStandard);
    tuner = std::make_unique<hardware::TBDADevice>(entry);
    if (!tuner->Open() || !tuner->SetTuner(OrvantaHd())) throw std::runtime_error("the demo tuner did not tune");
  }
  ~TSwitchBench() {
    tuner->Close();
    tuner.reset();
    install.reset();
    playback::FreeD3DScene();
    core::FreeSettings();
  }

  // Seconds from the new player to its first picture in the main texture; -1 when none came.
  double Switch() {
    const auto t0 = bench::Clock::now();
    hardware::TDVBHardware* device = tuner.get();
    auto player = std::make_unique<players::TDVBSourceRenderer>(
        OrvantaHd(),
        [device](players::TDVBSourceRenderer* p, bool) {
          for (uint16_t pid : players::TDVBSourceRenderer::PidsToRegister(p->Tuning()))
            if (pid < 8191) device->AddPid(pid, 0, p->PacketCallback());
        },
        window, device);
    player->Play();
    playback::TCTrulmVR* own = OwnRenderer(*player);
    const auto until = bench::Clock::now() + std::chrono::seconds(20);
    while (own && own->FramesShown() == 0 && bench::Clock::now() < until) {
      win::ProcessMessages();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double seconds = own && own->FramesShown() > 0 ? bench::Seconds(t0) : -1;
    player.reset();  // as the main window frees the previous player
    return seconds;
  }
};

double FFmpegFirstPicture() {
  const auto t0 = bench::Clock::now();
  const std::string cmd =
      "ffmpeg -hide_banner -loglevel error -i '" + kMultiplex + "' -map 0:p:4801 -frames:v 1 -f null - </dev/null";
  if (std::system(cmd.c_str()) != 0) return -1;
  return bench::Seconds(t0);
}

void BM_ChannelSwitchToFirstPicture(benchmark::State& state) {
  bench::TPinnedToOneCore pinned;
  TSwitchBench b;
  bench::TSpread ours, peer, ratio;
  const int switches = bench::Scaled(100, 3);
  int64_t rssAfterWarmUp = 0;
  int baseSwitch = 0;
  for (auto _ : state) {
    for (int r = 0; r < bench::Rounds(); ++r) {
      const double sOurs = b.Switch();
      const double sPeer = FFmpegFirstPicture();
      if (sOurs < 0 || sPeer < 0) {
        state.SkipWithError(sOurs < 0 ? "no picture reached the main texture" : "ffmpeg failed");
        return;
      }
      ours.Add(sOurs);
      peer.Add(sPeer);
      ratio.Add(sOurs / sPeer);
    }
    // The rest of the hundred switches, with the memory they leave behind.
    for (int n = bench::Rounds(); n < switches; ++n) {
      if (b.Switch() < 0) {
        state.SkipWithError("no picture reached the main texture");
        return;
      }
      if (n == std::min(switches - 1, 10)) {
        rssAfterWarmUp = bench::RssKb();
        baseSwitch = n + 1;
      }
    }
  }
  ours.Report(state, "ours_ms", 1e3);
  peer.Report(state, "ffmpeg_ms", 1e3);
  ratio.Report(state, "ratio");
  state.counters["switches"] = switches;
  state.counters["base_switch"] = baseSwitch;
  state.counters["rss_growth_MB"] = double(bench::RssKb() - rssAfterWarmUp) / 1024.0;
}

BENCHMARK(BM_ChannelSwitchToFirstPicture)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
