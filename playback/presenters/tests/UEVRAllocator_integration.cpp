// "Orvanta HD" of the demo world played by the live player with the Enhanced
// Video Renderer as the preferred renderer (what the options store for
// "Auto" on this machine profile): its H.264 pictures reach the scene's main
// texture through our presenter.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/UConfigDir.h"
#include "core/USettings.h"
#include "hardware/tests/FakeDevice.h"
#include "platform/dshow/Classes.h"
#include "platform/evr/Evr.h"
#include "platform/evr/Profile.h"
#include "platform/media/MediaFilters.h"
#include "platform/rtl/Files.h"
#include "platform/win/HiddenWindow.h"
#include "playback/graph/UVxGBMediaTypes.h"
#include "playback/graph/UVxGBTypes.h"
#include "playback/graph/UVxGraphBuilder.h"
#include "playback/players/UDVBSourceRenderer.h"
#include "playback/presenters/UEVRAllocator.h"
#include "testing/FastDemoWorld.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"

namespace playback {
namespace {

core::TTuningRec OrvantaHD() {
  core::TTuningRec r;
  r.SID = 4801;
  r.PMTPID = 0x400;
  r.VPID = 0x401;
  r.PCRPID = 0x401;
  r.APID = 0x402;
  r.AC3 = 0x12;  // H.264 video, AAC audio
  return r;
}

TEST(EVRDemoWorld, OrvantaHDShowsItsPicturesInTheScene) {
  testing_support::TempDir dir;
  for (const char* f : {"install/prog/.keep", "user/.keep", "common/.keep", "videos/.keep", "shift/.keep"})
    dir.write(f, "");
  testing_support::ScopedEnv user("ORVANTA_USER_APPDATA", dir.file("user")),
      common("ORVANTA_COMMON_APPDATA", dir.file("common")), videos("ORVANTA_VIDEOS", dir.file("videos") + "/");
  evr::ApplyVideoProfile(evr::TVideoProfile::Windows7());
  dshow::RegisterClasses();
  media::RegisterMediaFilters();
  evr::RegisterVideoRenderers();
  core::InitConfigDir(dir.file("install/prog") + "/");
  core::GetSettings().WriteString("Recorder", "TimshiftPath", dir.file("shift"));
  auto registration = RegisterEVRRenderer();
  const graph::TFilterItem saved = graph::PreferredVideoRenderer;
  graph::PreferredVideoRenderer = {"Enhanced Video Renderer", graph::kEVRRendererID};

  std::string ts;
  ASSERT_TRUE(rtl::ReadFileBytes(testing_support::kDemoDir + "/sat_13e0_11766v.ts", ts));
  ASSERT_GT(ts.size(), 188u * 1000);

  win::HWND window = win::AllocateHWnd([](win::TMessage& m) { m.Result = 0; });
  TD3DScene& scene = GetD3DScene();
  scene.SetVideoWindow(window);
  ASSERT_TRUE(scene.HasDevice());
  scene.SetVideoActive(true);
  {
    hardware::test::TFakeDevice tuner;
    auto player = std::make_unique<players::TDVBSourceRenderer>(
        OrvantaHD(),
        [&tuner](players::TDVBSourceRenderer* p, bool) {
          for (uint16_t pid : players::TDVBSourceRenderer::PidsToRegister(p->Tuning()))
            tuner.AddPid(pid, 0, p->PacketCallback());
        },
        window, &tuner);
    ASSERT_TRUE(player->Graph);
    com::ComPtr<dshow::IBaseFilter> evrFilter;
    ASSERT_EQ(graph::FindFilterByCLSID(player->Graph.Get(), evr::CLSID_EnhancedVideoRenderer, evrFilter), com::S_OK);
    ASSERT_TRUE(evrFilter);  // the EVR with our presenter, not another renderer
    com::ComPtr<evr::IMFVideoProcessor> mixer;
    ASSERT_EQ(evr9::GetBufferService(evrFilter.Get(), evr::MR_VIDEO_MIXER_SERVICE, evr::IID_IMFVideoProcessor,
                                     reinterpret_cast<void**>(mixer.Put())),
              com::S_OK);
    evr::GUID mode{};
    EXPECT_EQ(mixer->GetVideoProcessorMode(&mode), com::S_OK);  // set while the graph was built
    player->Play();
    // The multiplex as the tuner would deliver it, a little at a time, until
    // pictures arrive (the file repeats while it lasts).
    const auto* bytes = reinterpret_cast<const uint8_t*>(ts.data());
    const size_t packets = ts.size() / 188;
    bool shown = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (size_t i = 0; !shown && std::chrono::steady_clock::now() < until; ++i) {
      player->ReceivePacket(bytes + (i % packets) * 188);
      if (i % 200 == 199) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        win::ProcessMessages();
        std::lock_guard lk(scene.MainTexture().Mutex());
        shown = scene.MainTexture().Texture && scene.MainTexture().PictureWidth > 0 && scene.LastPresenterFrame.load() > 0;
      }
    }
    EXPECT_TRUE(shown);
    {
      std::lock_guard lk(scene.MainTexture().Mutex());
      EXPECT_GE(scene.MainTexture().PictureWidth, 320);
      EXPECT_GE(scene.MainTexture().PictureHeight, 180);
    }
    player->Stop();
    player.reset();
  }
  graph::PreferredVideoRenderer = saved;
  FreeD3DScene();
  win::DeallocateHWnd(window);
  core::FreeSettings();
}

}  // namespace
}  // namespace playback
