// The scene without its render thread: device creation by system version and
// composition, drawing into a recording sink, device loss and reset, shaders.
#include <gtest/gtest.h>

#include "core/ULog.h"
#include "platform/d3d9/RecordingSink.h"
#include "platform/d3d9/Software.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Files.h"
#include "platform/win/Messages.h"
#include "playback/scene/tests/SceneTestSupport.h"
#include "testing/Snapshot.h"

namespace playback {
namespace {

using namespace scene_test;
using d3d9::D3DSWAPEFFECT;

std::string SnapshotPath(const char* name) { return std::string(SCENE_TEST_DATA) + "/" + name + ".png"; }

// A scene with a device on a recording sink, drawn by hand, on a clock whose
// waits pass at once.
class SceneFixture : public testing::Test {
protected:
  // The notify window and the size come first, because setting the video window already creates
  // the device.
  void SetUp() override {
    scene_.NotifyWindow = resets_.Window();
    scene_.SetBackBufferSize(160, 120);
    scene_.SetVideoWindow(sink_.Window());
    ASSERT_TRUE(scene_.HasDevice());
  }

  // Uploads a bitmap into a texture under the scene lock.
  com::HRESULT Upload(TTexture& t, const gdi::Bitmap& b) {
    // A successful LockDevice holds the scene until UnlockDevice, so nothing may return between
    // the two. A failed one hands out no device and is left without an unlock.
    d3d9::IDirect3DDevice9* device = nullptr;
    if (com::FAILED(scene_.LockDevice(&device))) return com::E_FAIL;
    const com::HRESULT hr = t.LoadFromBitmap(&b, device);
    scene_.UnlockDevice();
    return hr;
  }

  // The order of the members matters. The scene is declared last, so it is built when the clock
  // and the sink are ready and destroyed while both still exist.
  rtl::VirtualClock clock_;
  rtl::ScopedClock scopedClock_{clock_};
  TResetCounter resets_;
  d3d9::TRecordingSink sink_;
  TD3DScene scene_{false};
};

TEST_F(SceneFixture, AddTextureListsATextureOnce) {
  auto* overlay = new TTexture;
  EXPECT_TRUE(scene_.AddTexture(overlay));
  EXPECT_FALSE(scene_.AddTexture(overlay));
  // The main texture belongs to the scene from the start and counts as listed already.
  EXPECT_FALSE(scene_.AddTexture(&scene_.MainTexture()));
  // An overlay takes the back buffer's size as its target when it is added, and later size changes
  // reach the overlay and the main texture alike.
  EXPECT_EQ(overlay->TargetRect.Right, 160);
  EXPECT_EQ(overlay->TargetRect.Bottom, 120);
  scene_.SetBackBufferSize(320, 180);
  EXPECT_EQ(overlay->TargetRect.Right, 320);
  EXPECT_EQ(scene_.MainTexture().TargetRect.Bottom, 180);
}

TEST_F(SceneFixture, RenderFromAPresenterNeedsActiveVideo) {
  const int before = sink_.Frames();
  // The argument true marks a call from a video presenter, which is refused until video is active.
  // A call with false draws regardless.
  EXPECT_EQ(scene_.Render(true), com::E_FAIL);
  EXPECT_EQ(sink_.Frames(), before);
  EXPECT_EQ(scene_.Render(false), com::S_OK);
  EXPECT_EQ(sink_.Frames(), before + 1);
  // Moves the clock so that the time stamped by SetVideoActive differs from the fixture's start.
  // Activation alone already counts as a presenter frame; the 30 ms below then show that a drawn
  // frame stamps the time anew.
  clock_.Advance(500);
  scene_.SetVideoActive(true);
  EXPECT_EQ(scene_.LastPresenterFrame, clock_.TickCount64());
  clock_.Advance(30);
  EXPECT_EQ(scene_.Render(true), com::S_OK);
  EXPECT_EQ(scene_.LastPresenterFrame, clock_.TickCount64());
  EXPECT_EQ(sink_.Frames(), before + 2);
}

TEST_F(SceneFixture, ALostDeviceIsReportedOnceAndDrawsNothingUntilTheReset) {
  struct TCase {
    const char* Name;
    // S_PRESENT_MODE_CHANGED is a success code, so testing with FAILED alone would miss it, yet it
    // must suspend the scene just as a lost device does.
    com::HRESULT Present;
    bool Handler;
  } cases[] = {
      {"mode changed, default reset", d3d9::S_PRESENT_MODE_CHANGED, false},
      {"device lost, default reset", d3d9::D3DERR_DEVICELOST, false},
      {"device lost, presenter's reset", d3d9::D3DERR_DEVICELOST, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    int handled = 0;
    TD3DScene::TResetHandler handler;
    if (c.Handler)
      handler = [&](TD3DScene& s) {
        ++handled;
        // The scene is still suspended while the handler runs; the flag is clear once ResetDevice
        // has returned.
        EXPECT_TRUE(s.Suspended);
        s.DefaultResetDevice();
      };
    TD3DScene::TResetHandler fallback = scene_.SetResetHandler(handler);
    // SetResetHandler returns the handler it replaces. An empty argument selects the default reset
    // and not no reset, so a non-empty handler comes back even in the round after an empty one was
    // set.
    ASSERT_TRUE(fallback);
    const int resetsBefore = resets_.Count();
    d3d9::IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(scene_.LockDevice(&device), com::S_OK);
    // Makes the device's next Present return the chosen result. The device may be touched only
    // between lock and unlock.
    ASSERT_EQ(d3d9::InjectPresentResult(device, c.Present), com::S_OK);
    scene_.UnlockDevice();

    EXPECT_EQ(scene_.Render(false), c.Present);
    EXPECT_TRUE(scene_.Suspended);
    const int frames = sink_.Frames();
    // A suspended scene answers S_OK though it draws nothing, so a caller sees no new error while
    // the reset is pending. Without a device the answer is E_FAIL instead.
    EXPECT_EQ(scene_.Render(false), com::S_OK);  // suspended: nothing drawn
    EXPECT_EQ(scene_.Render(false), com::S_OK);
    EXPECT_EQ(sink_.Frames(), frames);
    // The reset request arrives as a window message, so the queue must be emptied before counting.
    // Three Render calls since the loss may add just one.
    win::ProcessMessages();
    EXPECT_EQ(resets_.Count(), resetsBefore + 1);

    EXPECT_EQ(scene_.ResetDevice(), com::S_OK);
    EXPECT_EQ(handled, c.Handler ? 1 : 0);
    EXPECT_FALSE(scene_.Suspended);
    EXPECT_EQ(scene_.Render(false), com::S_OK);
    EXPECT_EQ(sink_.Frames(), frames + 1);
    win::ProcessMessages();
    EXPECT_EQ(resets_.Count(), resetsBefore + 1);
  }
  // The last case leaves a handler that refers to locals of the loop body, which are gone by now.
  // Going back to the default keeps the scene from calling it later.
  scene_.SetResetHandler({});
}

TEST_F(SceneFixture, AResetMarksTexturesForUploadAgain) {
  auto* overlay = new TTexture;
  scene_.AddTexture(overlay);
  ASSERT_EQ(Upload(*overlay, Quarters(16, 8)), com::S_OK);
  ASSERT_EQ(Upload(scene_.MainTexture(), Quarters(16, 8)), com::S_OK);
  // A reset loses the texture contents, so both textures are marked for upload. The scene does not
  // upload them itself here: the overlay has no texture afterwards.
  scene_.ResetDevice();
  EXPECT_FALSE(overlay->HasTexture);
  EXPECT_TRUE(overlay->NeedsUpload);
  EXPECT_TRUE(scene_.MainTexture().NeedsUpload);
  EXPECT_TRUE(scene_.HasDevice());
  scene_.ReleaseResources();
  EXPECT_FALSE(scene_.HasDevice());
  // A pointer that is not null to begin with, so the check below proves that a failed LockDevice
  // clears it.
  d3d9::IDirect3DDevice9* device = reinterpret_cast<d3d9::IDirect3DDevice9*>(1);
  EXPECT_EQ(scene_.LockDevice(&device), com::E_FAIL);
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(scene_.Render(false), com::E_FAIL);
}

TEST_F(SceneFixture, SetVideoWindowWithTheSameHandleDoesNothing) {
  d3d9::IDirect3DDevice9* before = nullptr;
  ASSERT_EQ(scene_.LockDevice(&before), com::S_OK);
  scene_.UnlockDevice();
  const uint64_t t = clock_.TickCount64();
  scene_.SetVideoWindow(sink_.Window());
  // Making a device waits at least 250 ms on this clock, so unchanged time shows that no reset
  // ran. The equal device pointers confirm it.
  EXPECT_EQ(clock_.TickCount64(), t);
  d3d9::IDirect3DDevice9* after = nullptr;
  ASSERT_EQ(scene_.LockDevice(&after), com::S_OK);
  scene_.UnlockDevice();
  EXPECT_EQ(before, after);
}

TEST(SceneDevice, WithoutAVideoWindowThereIsNoDevice) {
  rtl::VirtualClock clock;
  rtl::ScopedClock scoped(clock);
  TD3DScene scene(false);
  // With no window the reset reports success, yet leaves no device and no suspension. Callers have
  // to ask HasDevice().
  EXPECT_EQ(scene.ResetDevice(), com::S_OK);
  EXPECT_FALSE(scene.HasDevice());
  EXPECT_FALSE(scene.Suspended);
  EXPECT_EQ(scene.Render(false), com::E_FAIL);
  // Starts with old text to show that a failed compilation without a device empties the message.
  std::string error = "old";
  EXPECT_EQ(scene.CompileShader("float4 main() : COLOR { return 0; }", error, &scene.MainTexture()), com::E_FAIL);
  EXPECT_EQ(error, "");
  // The default reset's creation loop: four tries 250 ms apart.
  EXPECT_EQ(clock.TickCount64(), 1000u + 4 * 250);
}

// Lines of the debug log that contain the text.
int DebugLogLines(const std::string& text) {
  // The log grows over the whole run, so callers compare a count taken before with one taken
  // after.
  std::string log;
  rtl::ReadFileBytes(core::GetLog().Folder() + "debug.log", log);
  int n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

TEST(SceneDevice, TheFirstWindowCreatesTheDeviceThroughTheDefaultReset) {
  rtl::VirtualClock clock;
  rtl::ScopedClock scoped(clock);
  d3d9::TRecordingSink sink;
  for (const bool xp : {false, true}) {
    SCOPED_TRACE(xp ? "plain device" : "extended device");
    // The profile must be in place before the scene is built, since it decides between the plain
    // and the extended device.
    TScopedProfile profile(xp ? evr::TVideoProfile::WindowsXP() : evr::TVideoProfile::Windows7());
    const int failedBefore = DebugLogLines("Reset Device failed");
    const int createdBefore = DebugLogLines("Scene            00000000");
    TD3DScene scene(false);
    const uint64_t t = clock.TickCount64();
    scene.SetVideoWindow(sink.Window());
    EXPECT_TRUE(scene.HasDevice());
    EXPECT_EQ(clock.TickCount64(), t + 250);  // no device to reset: one wait, then creation
    // The first window goes through the ordinary reset path: with no device to reset, one failure
    // is logged, and creation follows.
    EXPECT_EQ(DebugLogLines("Reset Device failed"), failedBefore + 1);
    // A plain device logs its creation's result.
    EXPECT_EQ(DebugLogLines("Scene            00000000"), createdBefore + (xp ? 1 : 0));
    EXPECT_EQ(scene.Render(false), com::S_OK);
    EXPECT_GE(sink.Frames(), 1);
  }
}

TEST(SceneDevice, CreationFailuresAreRetriedThenLeaveNoDevice) {
  rtl::VirtualClock clock;
  rtl::ScopedClock scoped(clock);
  d3d9::TRecordingSink sink;
  {
    TD3DScene scene(false);
    d3d9::InjectCreateFailures(1);  // the retry after 100 ms succeeds
    const uint64_t t = clock.TickCount64();
    scene.SetVideoWindow(sink.Window());
    EXPECT_TRUE(scene.HasDevice());
    // One round of the loop is enough: 250 ms of waiting, a failed try, 100 ms more, then the
    // retry that succeeds.
    EXPECT_EQ(clock.TickCount64(), t + 250 + 100);
  }
  {
    TD3DScene scene(false);
    // Each round makes two tries, so four rounds use up exactly 8 failures. With 7 the last retry
    // would succeed.
    d3d9::InjectCreateFailures(8);  // every try of the four rounds fails
    scene.SetVideoWindow(sink.Window());
    EXPECT_FALSE(scene.HasDevice());
    EXPECT_EQ(scene.Render(false), com::E_FAIL);
    // Clears what may be left of the count, so that later tests can create devices.
    d3d9::InjectCreateFailures(0);
  }
}

TEST(ScenePresentParameters, SwapEffectByVersionAndComposition) {
  struct TCase {
    const char* Name;
    evr::TVideoProfile Profile;
    D3DSWAPEFFECT Effect;
    uint32_t Buffers;
  };
  // Works on its own copy of the profile and changes just the two composition settings, keeping
  // the version.
  auto with = [](evr::TVideoProfile p, bool composition, bool dwmapi) {
    p.Composition = composition;
    p.Dwmapi = dwmapi;
    return p;
  };
  // The flip model with four buffers needs version 6.1 or later, the dwmapi library and
  // composition switched on. When one of them is missing, the scene uses the discard effect with a
  // single buffer.
  const TCase cases[] = {
      {"XP", evr::TVideoProfile::WindowsXP(), d3d9::D3DSWAPEFFECT_DISCARD, 1},
      {"6.0 composition on", evr::TVideoProfile::WindowsVista(), d3d9::D3DSWAPEFFECT_DISCARD, 1},
      {"6.1 composition on", evr::TVideoProfile::Windows7(), d3d9::D3DSWAPEFFECT_FLIPEX, 4},
      {"6.1 composition off", with(evr::TVideoProfile::Windows7(), false, true), d3d9::D3DSWAPEFFECT_DISCARD, 1},
      {"6.1 without dwmapi", with(evr::TVideoProfile::Windows7(), true, false), d3d9::D3DSWAPEFFECT_DISCARD, 1},
      {"10.0 composition on", evr::TVideoProfile::Windows10(), d3d9::D3DSWAPEFFECT_FLIPEX, 4},
  };
  rtl::VirtualClock clock;
  rtl::ScopedClock scoped(clock);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TScopedProfile profile(c.Profile);
    d3d9::TRecordingSink sink;
    TD3DScene scene(false);
    scene.SetBackBufferSize(64, 48);
    scene.SetVideoWindow(sink.Window());
    ASSERT_TRUE(scene.HasDevice());
    const d3d9::D3DPRESENT_PARAMETERS pp = scene.PresentParameters(64, 48, sink.Window());
    EXPECT_EQ(pp.SwapEffect, c.Effect);
    EXPECT_EQ(pp.BackBufferCount, c.Buffers);
    EXPECT_EQ(pp.Flags, d3d9::D3DPRESENTFLAG_VIDEO);
    EXPECT_EQ(pp.PresentationInterval, d3d9::D3DPRESENT_INTERVAL_ONE);
    // The device the scene made presents with them.
    EXPECT_EQ(scene.Render(false), com::S_OK);
    // Exactly one frame: creating the device must not present anything by itself.
    EXPECT_EQ(sink.Frames(), 1);
    EXPECT_EQ(sink.Last().Width(), 64);
  }
}

TEST(SceneVersion, Windows7OrLaterCountsLaterMajorVersions) {
  struct TCase {
    uint32_t Major, Minor;
    // 10.0 and 7.0 have a minor version below 1, so testing major and minor separately would turn
    // them down. The minor number counts only when the major is 6.
    bool Expected;
  } cases[] = {{5, 1, false}, {6, 0, false}, {6, 1, true}, {6, 2, true}, {10, 0, true}, {7, 0, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Major << "." << c.Minor);
    win::SetSystemVersion({c.Major, c.Minor, 0});
    // Keep this order: set the version, build the scene, then ask for the answer.
    TD3DScene scene(false);
    EXPECT_EQ(IsWindows7OrLater(), c.Expected);
  }
  // The system version outlives this test, so 6.1 is set for those that follow.
  win::SetSystemVersion({6, 1, 7601});
}

TEST(VistaReadyBinding, CompositionAndMmcssByProfile) {
  evr::TVideoProfile noEntries = evr::TVideoProfile::Windows7();
  // Here the library is present but lacks both functions, which has to end like a system without
  // composition.
  noEntries.MissingEntries = {"DwmIsCompositionEnabled", "DwmEnableMMCSS"};
  evr::TVideoProfile vistaOff = evr::TVideoProfile::WindowsVista();
  vistaOff.Composition = false;
  struct TCase {
    const char* Name;
    evr::TVideoProfile Profile;
    bool Composition;
    bool CallsMmcss;
  } cases[] = {
      {"XP", evr::TVideoProfile::WindowsXP(), false, false},
      {"7 without the entries", noEntries, false, false},
      {"Vista, composition off", vistaOff, false, true},
      {"7", evr::TVideoProfile::Windows7(), true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TScopedProfile profile(c.Profile);
    evr::ClearRecordedCalls();
    EXPECT_EQ(IsCompositionEnabled(), c.Composition);
    // Success is returned even where the function cannot be called, so the recorded calls are what
    // tells the cases apart.
    EXPECT_EQ(EnableMMCSS(true), com::S_OK);
    const auto calls = evr::RecordedCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "DwmEnableMMCSS on"), c.CallsMmcss ? 1 : 0);
  }
  // XP's version without the library and with it present: nothing is asked.
  evr::TVideoProfile xpWithLibrary = evr::TVideoProfile::WindowsXP();
  // The version is tested before the library: XP must record no call even with dwmapi present and
  // composition on.
  xpWithLibrary.Dwmapi = true;
  xpWithLibrary.Composition = true;
  TScopedProfile profile(xpWithLibrary);
  evr::ClearRecordedCalls();
  EXPECT_FALSE(IsCompositionEnabled());
  EXPECT_TRUE(evr::RecordedCalls().empty());
}

TEST(SceneShaders, CompileByCapsAndCompilerAnswer) {
  rtl::VirtualClock clock;
  rtl::ScopedClock scoped(clock);
  // Makes the shader compiler available while the test runs. The next test leaves it out on
  // purpose.
  TScopedShaderLibrary library;
  d3d9::TRecordingSink sink;
  {
    TD3DScene scene(false);
    // Before there is a device the answer rests on the compiler alone; once the device exists, its
    // pixel shader version counts too, and 1.4 in the second block is too low.
    EXPECT_TRUE(scene.ShaderCapable);
    scene.SetVideoWindow(sink.Window());
    ASSERT_TRUE(scene.HasDevice());
    EXPECT_TRUE(scene.ShaderCapable);
    std::string error;
    TTexture& main = scene.MainTexture();
    EXPECT_EQ(scene.CompileShader("float4 main() : COLOR { return 1; }", error, &main), com::S_OK);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(main.PixelShader);
    EXPECT_EQ(scene.CompileShader("error", error, &main), com::E_FAIL);
    EXPECT_EQ(error, "(1): error X3000: syntax error");
    // A failed compilation also removes the shader set before, so the texture does not go on
    // drawing with an outdated one.
    EXPECT_FALSE(main.PixelShader);
  }
  {
    evr::TVideoProfile low = evr::TVideoProfile::Windows7();
    low.Caps.PixelShaderVersion = d3d9::D3DPS_VERSION(1, 4);
    TScopedProfile profile(low);
    TD3DScene scene(false);
    scene.SetVideoWindow(sink.Window());
    ASSERT_TRUE(scene.HasDevice());
    EXPECT_FALSE(scene.ShaderCapable);
    std::string error;
    EXPECT_EQ(scene.CompileShader("float4 main() : COLOR { return 1; }", error, &scene.MainTexture()), com::E_FAIL);
    EXPECT_EQ(error, "No Shader Available");
  }
}

TEST(SceneShaders, WithoutTheCompilerLibraryNothingCompiles) {
  rtl::VirtualClock clock;
  rtl::ScopedClock scoped(clock);
  d3d9::TRecordingSink sink;
  TD3DScene scene(false);
  EXPECT_FALSE(scene.ShaderCapable);
  scene.SetVideoWindow(sink.Window());
  std::string error = "x";
  EXPECT_EQ(scene.CompileShader("float4 main() : COLOR { return 1; }", error, &scene.MainTexture()), com::E_FAIL);
  // The message is emptied when the compiler is missing, unlike the text given for a device that
  // is too weak.
  EXPECT_EQ(error, "");
}

// Golden pictures of the composed scene.
class ScenePictures : public SceneFixture {
protected:
  gdi::Bitmap Draw() {
    EXPECT_EQ(scene_.Render(false), com::S_OK);
    return sink_.Last();
  }
};

TEST_F(ScenePictures, MainTextureLetterAndPillarBoxed) {
  TTexture& main = scene_.MainTexture();
  ASSERT_EQ(Upload(main, Quarters(64, 36)), com::S_OK);
  // The back buffer is 160 x 120. At 16:9 the picture is 160 x 90 with 15 black rows above and
  // below; at 1:1 it is 120 x 120 with 20 black columns on either side.
  main.SetAspect(16.0f / 9);
  EXPECT_TRUE(testing_support::MatchesSnapshot(Draw(), SnapshotPath("letterbox")));
  main.SetAspect(1.0f);
  EXPECT_TRUE(testing_support::MatchesSnapshot(Draw(), SnapshotPath("pillarbox")));
  main.Hidden = true;  // a hidden main texture leaves the picture black
  const gdi::Bitmap black = Draw();
  EXPECT_EQ(black.GetPixel(80, 60) & 0xFFFFFF, 0u);
}

TEST_F(ScenePictures, OverlayWithTheColourKey) {
  ASSERT_EQ(Upload(scene_.MainTexture(), Quarters(32, 24)), com::S_OK);
  auto* overlay = new TTexture;
  scene_.AddTexture(overlay);
  gdi::Bitmap band(40, 30);
  band.PixelFormat = gdi::TPixelFormat::pf24bit;
  band.Fill(gdi::TColor(0x161616));  // the key: see-through
  band.FillRect({5, 20, 35, 28}, gdi::RGB(0, 255, 255));
  // Alpha is written into the pixels at upload, as the banner's upload test in UOSD_test.cpp
  // shows, so it has to be set before the bitmap is loaded.
  overlay->Alpha = 192;
  ASSERT_EQ(Upload(*overlay, band), com::S_OK);
  EXPECT_TRUE(testing_support::MatchesSnapshot(Draw(), SnapshotPath("overlay_key")));
}

TEST_F(ScenePictures, ShowHideAndPictureInPictureTransitions) {
  ASSERT_EQ(Upload(scene_.MainTexture(), Quarters(32, 24)), com::S_OK);
  auto* overlay = new TTexture;
  scene_.AddTexture(overlay);
  // The two-pixel frame makes the overlay's edges visible in the snapshots, so a shifted or
  // cropped transition shows.
  gdi::Bitmap framed(16, 12);  // yellow with a magenta frame
  framed.Fill(gdi::RGB(255, 0, 255));
  framed.FillRect({2, 2, 14, 10}, gdi::RGB(255, 255, 0));
  ASSERT_EQ(Upload(*overlay, framed), com::S_OK);
  struct TCase {
    const char* Name;
    int32_t Kind;
    float Progress;
  } cases[] = {
      {"show_085", tkShow, 0.85f},
      {"show_090", tkShow, 0.9f},
      {"hide_020", tkHide, 0.2f},
      {"pip_corner", tkToCorner, 1.0f},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    overlay->StartTransition(c.Kind, 0);
    // Set after StartTransition, which begins a transition at its start. Writing the progress
    // picks one moment of it without drawing the frames before.
    overlay->Progress = c.Progress;
    EXPECT_TRUE(testing_support::MatchesSnapshot(Draw(), SnapshotPath(c.Name)));
  }
}

}  // namespace
}  // namespace playback
