// "Orvanta HD" of the demo world, tuned on the simulated satellite tuner and
// played by the live player with "Video Mixing Renderer 9" as the preferred
// video renderer: its pictures reach the scene's main texture and the scene
// shows them.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "core/UConfigDir.h"
#include "core/USettings.h"
#include "hardware/tests/BDAWorld.h"
#include "platform/media/MediaFilters.h"
#include "platform/media/audio/AudioDevice.h"
#include "platform/media/audio/AudioRenderer.h"
#include "platform/win/HiddenWindow.h"
#include "playback/graph/UVxGBMediaTypes.h"
#include "playback/graph/UVxGBTypes.h"
#include "playback/graph/UVxGraphBuilder.h"
#include "playback/graph/tests/RealFilters.h"
#include "playback/players/UDVBSourceRenderer.h"
#include "playback/presenters/tests/VmrTestSupport.h"
#include "testing/FastDemoWorld.h"
#include "testing/TempDir.h"

namespace playback::vmr_test {
namespace {

// The service as the channel list holds it after a scan: 11766 V on the
// committed switch's second port, DVB-S2, H.264 video and AAC sound.
core::TTuningRec OrvantaHd() {
  core::TTuningRec r;
  r.TunerType = core::ttSatellite;
  r.Frequency = 11766;
  r.Symbolrate = 27500;
  r.Polarity = 1;
  r.LNB = 10600;
  r.LNBSelection = 1;
  r.DiseqC = 2;
  r.SatModulation = 4;
  r.SID = 4801;
  r.PMTPID = 0x400;
  r.VPID = 0x401;
  r.PCRPID = 0x401;
  r.APID = 0x402;
  r.AC3 = 0x12;  // H.264, AAC
  r.StreamID = 1102;
  r.NetworkID = 1;
  return r;
}

std::vector<std::string> FilterNames(dshow::IGraphBuilder* g) {
  int32_t n = 0;
  graph::TFilterList list;
  graph::GetGraphFilters(g, n, list);
  std::vector<std::string> names;
  for (auto& f : list) names.push_back(hardware::test::GraphName(f.Get()));
  return names;
}

// Distinct colours in the main texture's picture.
size_t Colours(TD3DScene& scene) {
  TTexture& main = scene.MainTexture();
  int32_t w = 0, h = 0;
  {
    std::lock_guard lk(main.Mutex());
    w = main.PictureWidth;
    h = main.PictureHeight;
  }
  int tw = 0;
  const auto px = vr_test::TexturePixels(scene, main, tw);
  std::set<uint32_t> seen;
  for (int y = 0; y < h && size_t(y) * size_t(tw) < px.size(); y += 4)
    for (int x = 0; x < w && x < tw; x += 4) seen.insert(px[size_t(y) * size_t(tw) + size_t(x)]);
  return seen.size();
}

TEST(VMRDemoWorld, OrvantaHdShowsItsPicturesThroughTheMixer) {
  testing_support::TempDir dir;
  dir.write("prog/.keep", "");
  core::InitConfigDir(dir.file("prog") + "/");
  core::GetSettings().WriteString("Recorder", "TimshiftPath", dir.str());
  graph::testing::UseRealFilters();
  graph::PreferredVideoRenderer = {"Video Mixing Renderer 9", graph::kVMR9RendererID};
  auto device = std::make_shared<media::TCaptureAudioDevice>();
  auto dsound = com::RegisterClassObject(media::CLSID_DSoundRender, [device](com::IUnknown*, const com::IID& iid, void** out) {
    return com::Make<media::TAudioRenderer>(media::CLSID_DSoundRender, device)->QueryInterface(iid, out);
  });

  d3d9::TRecordingSink sink;
  TD3DScene& scene = GetD3DScene();
  scene.SetVideoWindow(sink.Window());
  ASSERT_TRUE(scene.HasDevice());
  scene.SetVideoActive(true);
  auto maker = RegisterVMR9Renderer();

  sim::TSimInstallation install(testing_support::FastDemoWorld());
  hardware::TDeviceEntry entry = hardware::test::SimEntry(install, 0);
  // Tuned through the device's nodes, which put the switch's DiSEqC command on the cable.
  entry.DiSEqCCount = 1;
  entry.Options.Include(core::NoStandard);
  hardware::TBDADevice tuner(entry);
  ASSERT_TRUE(tuner.Open());
  const core::TTuningRec rec = OrvantaHd();
  ASSERT_TRUE(tuner.SetTuner(rec));
  ASSERT_TRUE(tuner.SignalLocked());

  const win::HWND window = win::AllocateHWnd([](win::TMessage&) {});
  {
    players::TDVBSourceRenderer player(
        rec,
        [&](players::TDVBSourceRenderer* p, bool add) {
          if (!add) return;
          for (uint16_t pid : players::TDVBSourceRenderer::PidsToRegister(p->Tuning())) tuner.AddPid(pid, 0, p->PacketCallback());
        },
        window, &tuner);
    ASSERT_TRUE(player.Graph);
    const auto names = FilterNames(player.Graph.Get());
    EXPECT_NE(std::find(names.begin(), names.end(), "Video Mixing Renderer 9"), names.end());
    const int framesBefore = sink.Frames();
    player.Play();

    // Pictures arrive as the tuner delivers: wait for the mixer's (an event, not a time).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    size_t colours = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      if (scene.MainTexture().HasTexture && !scene.MainTexture().Hidden && sink.Frames() > framesBefore + 5 &&
          (colours = Colours(scene)) > 16)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GT(colours, 16u) << "a picture, not an empty texture";
    EXPECT_GT(sink.Frames(), framesBefore + 5);
    TMainPicture p = MainPicture(scene);
    EXPECT_GT(p.Width, 0);
    EXPECT_GT(p.Height, 0);
    player.Stop();
  }
  tuner.Close();
  win::DeallocateHWnd(window);
  FreeD3DScene();
  core::FreeSettings();
  graph::PreferredVideoRenderer = {};
}

}  // namespace
}  // namespace playback::vmr_test
