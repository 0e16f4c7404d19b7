#include "playback/presenters/UVMRAllocator.h"

#include <gtest/gtest.h>

#include "platform/com/ClassFactory.h"
#include "platform/evr/Profile.h"
#include "playback/presenters/tests/VmrTestSupport.h"

namespace playback::vmr_test {
namespace {

using evr::DWORD;
using evr::VMR9AllocationInfo;

// A mixer that refuses the YUV render target and, when asked, fails its
// surface helper; everything else is the stand-in's.
class TRefusingMixer final : public dshow::TBCBaseFilter,
                             public evr::IVMRFilterConfig9,
                             public evr::IVMRSurfaceAllocatorNotify9,
                             public evr::IVMRMixerControl9 {
public:
  // A failing allocateResult is what AllocateSurfaceHelper answers; a successful one lets that
  // call through to the inner mixer.
  explicit TRefusingMixer(HRESULT allocateResult)
      : TBCBaseFilter("Refusing mixer", evr::CLSID_VideoMixingRenderer9), allocateResult_(allocateResult) {}
  COM_DECLARE_UNKNOWN(dshow::IBaseFilter)
  HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override {
    // The three interfaces are answered with this object and not with the inner mixer's, or
    // callers would bypass the overrides below. Each cast picks the base whose method table the
    // caller expects.
    if (iid == evr::IID_IVMRFilterConfig9) return com::GetInterface(static_cast<evr::IVMRFilterConfig9*>(this), out);
    if (iid == evr::IID_IVMRSurfaceAllocatorNotify9)
      return com::GetInterface(static_cast<evr::IVMRSurfaceAllocatorNotify9*>(this), out);
    if (iid == evr::IID_IVMRMixerControl9) return com::GetInterface(static_cast<evr::IVMRMixerControl9*>(this), out);
    return TBCBaseFilter::NonDelegatingQueryInterface(iid, out);
  }
  // Without pins this filter cannot be connected, so it serves only tests that configure a
  // renderer or call its allocator directly.
  int GetPinCount() override { return 0; }
  dshow::TBCBasePin* GetPin(int) override { return nullptr; }

  HRESULT SetImageCompositor(IUnknown*) override { return com::E_NOTIMPL; }
  HRESULT SetNumberOfStreams(DWORD s) override { return Config()->SetNumberOfStreams(s); }
  HRESULT GetNumberOfStreams(DWORD* s) override { return Config()->GetNumberOfStreams(s); }
  HRESULT SetRenderingPrefs(DWORD p) override { return Config()->SetRenderingPrefs(p); }
  HRESULT GetRenderingPrefs(DWORD* p) override { return Config()->GetRenderingPrefs(p); }
  HRESULT SetRenderingMode(DWORD m) override { return Config()->SetRenderingMode(m); }
  HRESULT GetRenderingMode(DWORD* m) override { return Config()->GetRenderingMode(m); }

  // The allocator is registered with the inner mixer, so that mixer holds the advice and this
  // wrapper keeps no state of its own about it.
  HRESULT AdviseSurfaceAllocator(uintptr_t id, evr::IVMRSurfaceAllocator9* a) override {
    return Notify()->AdviseSurfaceAllocator(id, a);
  }
  HRESULT SetD3DDevice(d3d9::IDirect3DDevice9* d, d3d9::HMONITOR m) override { return Notify()->SetD3DDevice(d, m); }
  HRESULT ChangeD3DDevice(d3d9::IDirect3DDevice9* d, d3d9::HMONITOR m) override {
    return Notify()->ChangeD3DDevice(d, m);
  }
  HRESULT AllocateSurfaceHelper(VMR9AllocationInfo* info, DWORD* n, d3d9::IDirect3DSurface9** s) override {
    // Returns before the inner mixer is asked, so info, the count and the surface array stay as
    // the caller left them.
    if (FAILED(allocateResult_)) return allocateResult_;
    return Notify()->AllocateSurfaceHelper(info, n, s);
  }
  HRESULT NotifyEvent(int32_t, intptr_t, intptr_t) override { return com::S_OK; }

  HRESULT SetMixingPrefs(DWORD prefs) override {
    // The mask singles out the render target bits, so a YUV request is refused whatever other
    // preferences come with it. Every other value goes to the inner mixer, which lets a later RGB
    // request succeed.
    if ((prefs & evr::MixerPref9_RenderTargetMask) == evr::MixerPref9_RenderTargetYUV) return com::E_INVALIDARG;
    return Mixer()->SetMixingPrefs(prefs);
  }
  HRESULT GetMixingPrefs(DWORD* prefs) override { return Mixer()->GetMixingPrefs(prefs); }

private:
  dshow::IBaseFilter* Inner() { return static_cast<dshow::IBaseFilter*>(inner_.Get()); }
  // This and the two helpers below query the inner mixer on each call. The returned pointer is a
  // temporary that holds its reference until the forwarding statement ends.
  ComPtr<evr::IVMRFilterConfig9> Config() {
    return com::QueryAs<evr::IVMRFilterConfig9>(Inner(), evr::IID_IVMRFilterConfig9);
  }
  ComPtr<evr::IVMRSurfaceAllocatorNotify9> Notify() {
    return com::QueryAs<evr::IVMRSurfaceAllocatorNotify9>(Inner(), evr::IID_IVMRSurfaceAllocatorNotify9);
  }
  ComPtr<evr::IVMRMixerControl9> Mixer() {
    return com::QueryAs<evr::IVMRMixerControl9>(Inner(), evr::IID_IVMRMixerControl9);
  }

  // Each wrapper owns one inner mixer, made with it and released with it.
  ComPtr<evr::TVmr9Renderer> inner_ = com::Make<evr::TVmr9Renderer>();
  const HRESULT allocateResult_;
};

// The mixer class answered by the refusing mixer while the token lives.
com::TClassRegistration UseRefusingMixer(HRESULT allocateResult = com::S_OK) {
  evr::RegisterVideoRenderers();
  // The result is captured by value because the factory runs after this function has returned.
  return com::RegisterClassObject(evr::CLSID_VideoMixingRenderer9,
                                  [allocateResult](com::IUnknown* outer, const IID& iid, void** out) -> HRESULT {
                                    if (outer) return com::CLASS_E_NOAGGREGATION;
                                    // The temporary pointer drops its reference when the statement
                                    // ends. The caller is left with the one QueryInterface added,
                                    // and if the interface is refused the new mixer is destroyed.
                                    return com::Make<TRefusingMixer>(allocateResult)->QueryInterface(iid, out);
                                  });
}

// The stand-in mixer advised with an allocator on the scene, as
// CreateVMR9Renderer does it, with both kept for the test.
struct TRig {
  // The members are built in declaration order, so the scene exists under its profile before the
  // mixer is made. Renderless mode is set before the allocator is advised, as VMR9 requires. The
  // last two calls tell each side about the other.
  explicit TRig(const evr::TVideoProfile& profile) : Scene(profile) {
    Allocator = com::Make<TVMRAllocator>(Scene.Scene());
    auto* filter = static_cast<dshow::IBaseFilter*>(Mixer.Get());
    com::QueryAs<evr::IVMRFilterConfig9>(filter, evr::IID_IVMRFilterConfig9)->SetRenderingMode(evr::VMR9Mode_Renderless);
    auto notify = com::QueryAs<evr::IVMRSurfaceAllocatorNotify9>(filter, evr::IID_IVMRSurfaceAllocatorNotify9);
    EXPECT_EQ(notify->AdviseSurfaceAllocator(kVMRAllocatorUserId, Allocator.Get()), com::S_OK);
    EXPECT_EQ(Allocator->AdviseNotify(notify.Get()), com::S_OK);
  }
  // The two are parted while both still exist, then released. The scene is declared first and so
  // destroyed last, which the allocator needs because it was made on that scene.
  ~TRig() {
    Unadvise(static_cast<dshow::IBaseFilter*>(Mixer.Get()));
    Mixer.Reset();
    Allocator.Reset();
  }
  TVmrScene Scene;
  ComPtr<evr::TVmr9Renderer> Mixer = com::Make<evr::TVmr9Renderer>();
  ComPtr<TVMRAllocator> Allocator;
};

// The native size starts equal to the buffer size. InitializeDevice may write a new width, height
// and flags into the structure, so a test that needs the original request builds a fresh one.
VMR9AllocationInfo Allocation(int w, int h, DWORD flags, d3d9::D3DFORMAT format) {
  VMR9AllocationInfo info;
  info.dwFlags = flags;
  info.dwWidth = DWORD(w);
  info.dwHeight = DWORD(h);
  info.Format = format;
  info.Pool = d3d9::D3DPOOL_DEFAULT;
  info.MinBuffers = 1;
  info.szAspectRatio = {16, 9};
  info.szNativeSize = {w, h};
  return info;
}

// ---- the renderer ----

struct TPrefsCase {
  const char* Name;
  evr::TVideoProfile Profile;
  bool Refuse;
  DWORD Prefs;                      // the mixing preferences after creation
  std::vector<std::string> Vmr9;    // new "VMR9" lines
  std::vector<std::string> Flags;   // new "VMR9Flags" lines
};
// GoogleTest finds this by argument type and prints the case's name; otherwise it would print the
// structure's bytes.
void PrintTo(const TPrefsCase& c, std::ostream* os) { *os << c.Name; }

class VMRMixingPrefs : public ::testing::TestWithParam<TPrefsCase> {};

TEST_P(VMRMixingPrefs, OnlyBeforeVistaAskForTheYuvTargetAndFallBackToRgb) {
  const TPrefsCase& c = GetParam();
  TVmrScene scene(c.Profile);
  // Declared at test scope so that the registration outlives the if below and is still in force
  // when the renderer is created.
  com::TClassRegistration refusing;
  if (c.Refuse) refusing = UseRefusingMixer();
  // Earlier tests may have written to the same logs, so only lines past these counts belong to
  // this case.
  const size_t vmr9 = DebugLineCount("VMR9"), flags = DebugLineCount("VMR9Flags"), lower = DebugLineCount("vmr9");

  ComPtr<dshow::IBaseFilter> filter;
  ASSERT_EQ(CreateVMR9Renderer(filter, scene.Scene()), com::S_OK);
  ASSERT_TRUE(filter);
  auto config = com::QueryAs<evr::IVMRFilterConfig9>(filter.Get(), evr::IID_IVMRFilterConfig9);
  DWORD mode = 0, streams = 0, prefs = 0;
  config->GetRenderingMode(&mode);
  config->GetNumberOfStreams(&streams);
  com::QueryAs<evr::IVMRMixerControl9>(filter.Get(), evr::IID_IVMRMixerControl9)->GetMixingPrefs(&prefs);
  EXPECT_EQ(mode, evr::VMR9Mode_Renderless);
  EXPECT_EQ(streams, 1u);
  // Only the render target bits are compared, because the mixer may have other preferences set
  // beside them.
  EXPECT_EQ(prefs & evr::MixerPref9_RenderTargetMask, c.Prefs);

  const auto v = DebugLines("VMR9"), f = DebugLines("VMR9Flags"), l = DebugLines("vmr9");
  EXPECT_EQ(std::vector<std::string>(v.begin() + long(vmr9), v.end()), c.Vmr9);
  EXPECT_EQ(std::vector<std::string>(f.begin() + long(flags), f.end()), c.Flags);
  // AdviseNotify's answer from SetD3DDevice.
  EXPECT_EQ(std::vector<std::string>(l.begin() + long(lower), l.end()),
            std::vector<std::string>{"The operation completed successfully."});
  Unadvise(filter.Get());
}

// Vista runs with the refusing mixer and still logs nothing, which shows that YUV is not even
// asked for there. On XP the refusal leads to a second request for RGB, and the flags line holds
// the text for success, not the one for the refusal's E_INVALIDARG.
INSTANTIATE_TEST_SUITE_P(
    Profiles, VMRMixingPrefs,
    ::testing::Values(
        TPrefsCase{"Windows7", evr::TVideoProfile::Windows7(), false, evr::MixerPref9_RenderTargetRGB, {}, {}},
        TPrefsCase{"Vista", evr::TVideoProfile::WindowsVista(), true, evr::MixerPref9_RenderTargetRGB, {}, {}},
        TPrefsCase{"XP", evr::TVideoProfile::WindowsXP(), false, evr::MixerPref9_RenderTargetYUV, {"Go YUV"}, {}},
        TPrefsCase{"XPMixerRefusesYuv", evr::TVideoProfile::WindowsXP(), true, evr::MixerPref9_RenderTargetRGB,
                   {"Go YUV"}, {"The operation completed successfully."}}),
    [](const ::testing::TestParamInfo<TPrefsCase>& info) { return std::string(info.param.Name); });

TEST(VMRRenderer, WithoutASceneDeviceCreationFailsAndTheGraphBuilderGetsNoRenderer) {
  evr::RegisterVideoRenderers();
  TD3DScene scene(false);  // no video window: no device
  ComPtr<dshow::IBaseFilter> filter;
  EXPECT_EQ(CreateVMR9Renderer(filter, scene), com::E_FAIL);
  // A filter that is not null is therefore no sign of success; callers have to check the result.
  // The graph builder's function turns the same failure into an empty pointer.
  EXPECT_TRUE(filter);  // made before the failure
  auto maker = RegisterVMR9Renderer(&scene);
  EXPECT_FALSE(graph::CreateVMR9Renderer());
}

// The renderer is available to the graph builder only while the registration token lives, so
// creation is tried before, inside and after the token's scope.
TEST(VMRRenderer, TheGraphBuilderMakesItOnceRegistered) {
  TVmrScene scene(evr::TVideoProfile::Windows7());
  EXPECT_FALSE(graph::CreateVMR9Renderer());
  {
    auto maker = RegisterVMR9Renderer(&scene.Scene());
    auto filter = graph::CreateVMR9Renderer();
    ASSERT_TRUE(filter);
    com::CLSID clsid{};
    filter->GetClassID(&clsid);
    EXPECT_EQ(clsid, evr::CLSID_VideoMixingRenderer9);
    Unadvise(filter.Get());
  }
  EXPECT_FALSE(graph::CreateVMR9Renderer());
}

// ---- InitializeDevice ----

struct TAllocCase {
  const char* Name;
  evr::TVideoProfile Profile;
  DWORD Flags;
  d3d9::D3DFORMAT Format;
  HRESULT Result;
  DWORD Width, Height;  // the allocation asked of the mixer, and the surfaces' size
  size_t Surfaces;
  TFloatRect Coords;
  bool Own;  // own texture, hidden until the first picture
  // Checked only when Own is set; the other cases leave both at 0.
  uint32_t TextureWidth, TextureHeight;
};
void PrintTo(const TAllocCase& c, std::ostream* os) { *os << c.Name; }

// Both 720 and 576 exceed this limit, so the allocation cannot be met in either direction.
evr::TVideoProfile SmallCaps() {
  evr::TVideoProfile p;
  p.Caps.MaxTextureSize = 512;
  return p;
}

class VMRInitializeDevice : public ::testing::TestWithParam<TAllocCase> {};

// The request is 720 x 576 with three buffers each time. The allocator writes the size it settled
// on back into info, and the surfaces and any texture of its own have to agree with it.
TEST_P(VMRInitializeDevice, AllocatesOnTheSceneDeviceForItsCaps) {
  const TAllocCase& c = GetParam();
  TRig rig(c.Profile);
  VMR9AllocationInfo info = Allocation(720, 576, c.Flags, c.Format);
  DWORD count = 3;
  ASSERT_EQ(rig.Allocator->InitializeDevice(kVMRAllocatorUserId, &info, &count), c.Result);
  EXPECT_EQ(info.dwWidth, c.Width);
  EXPECT_EQ(info.dwHeight, c.Height);
  EXPECT_EQ(rig.Allocator->SurfaceCount(), c.Surfaces);
  EXPECT_EQ(rig.Allocator->HasOwnTexture(), c.Own);
  TTexture& main = rig.Scene.Scene().MainTexture();
  // The main texture is hidden exactly when the allocator made it itself, since it holds no
  // picture yet. Surfaces that are textures already need no such step.
  EXPECT_EQ(main.Hidden.load(), c.Own);
  if (FAILED(c.Result)) {
    EXPECT_FALSE(main.HasTexture);
    // After a failure there are no surfaces or coordinates left to check.
    return;
  }
  EXPECT_EQ(rig.Allocator->CurrentTexCoords(), c.Coords);
  // A render target request gains the texture flag, so that the mixer's surfaces can be drawn by
  // the scene directly.
  if (c.Flags & evr::VMR9AllocFlag_3DRenderTarget) EXPECT_TRUE(info.dwFlags & evr::VMR9AllocFlag_TextureSurface);
  for (DWORD i = 0; i < c.Surfaces; ++i) {
    ComPtr<d3d9::IDirect3DSurface9> s;
    ASSERT_EQ(rig.Allocator->GetSurface(kVMRAllocatorUserId, i, 0, s.Put()), com::S_OK);
    d3d9::D3DSURFACE_DESC desc;
    s->GetDesc(&desc);
    EXPECT_EQ(desc.Width, c.Width);
    EXPECT_EQ(desc.Height, c.Height);
  }
  // The texture's plain fields are shared with other threads, so they are read under its mutex;
  // Hidden is read on its own with load().
  std::lock_guard lk(main.Mutex());
  EXPECT_EQ(main.HasTexture, c.Own);
  if (c.Own) {
    d3d9::D3DSURFACE_DESC desc;
    main.Texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, c.TextureWidth);
    EXPECT_EQ(desc.Height, c.TextureHeight);
    EXPECT_EQ(main.TexCoords, c.Coords);
    // The picture keeps its true size even where the texture was rounded up to 1024 x 1024.
    EXPECT_EQ(main.PictureWidth, 720);
    EXPECT_EQ(main.PictureHeight, 576);
  }
}

constexpr float k1024 = 1024.0f;
// A 720 x 576 picture fills only part of a 1024 x 1024 texture. The rectangle starts half a texel
// in and ends at 719 / 1024 = 0.702 and 575 / 1024 = 0.562, short of the picture's edge, so
// filtering does not pull in the unused area.
const TFloatRect kPow2Coords{0.5f / k1024, 0.5f / k1024, 719 / k1024, 575 / k1024};
// The texture is exactly as large as the picture, so the far edges can run to 1; only the near
// edges are moved in by half a texel.
const TFloatRect kNativeCoords{0.5f / 720, 0.5f / 576, 1, 1};

// On power-of-two caps 720 and 576 both round up to 1024. The case beyond the caps lists empty
// coordinates because the test returns before it compares them.
INSTANTIATE_TEST_SUITE_P(
    Cases, VMRInitializeDevice,
    ::testing::Values(
        TAllocCase{"RenderTargetOnPowerOfTwoCaps", Pow2Profile(), evr::VMR9AllocFlag_3DRenderTarget,
                   d3d9::D3DFMT_X8R8G8B8, com::S_OK, 1024, 1024, 3, kPow2Coords, false, 0, 0},
        TAllocCase{"RenderTarget", evr::TVideoProfile::Windows7(), evr::VMR9AllocFlag_3DRenderTarget,
                   d3d9::D3DFMT_X8R8G8B8, com::S_OK, 720, 576, 3, kNativeCoords, false, 0, 0},
        TAllocCase{"OffscreenYuvIntoOwnTexture", evr::TVideoProfile::Windows7(), evr::VMR9AllocFlag_OffscreenSurface,
                   d3d9::D3DFMT_YUY2, com::S_OK, 720, 576, 3, kNativeCoords, true, 720, 576},
        // The own texture follows the caps too: a 720 x 576 texture cannot be made there.
        TAllocCase{"OffscreenYuvOnPowerOfTwoCaps", Pow2Profile(), evr::VMR9AllocFlag_OffscreenSurface,
                   d3d9::D3DFMT_NV12, com::S_OK, 1024, 1024, 3, kPow2Coords, true, 1024, 1024},
        TAllocCase{"BeyondTheCaps", SmallCaps(), evr::VMR9AllocFlag_3DRenderTarget, d3d9::D3DFMT_X8R8G8B8,
                   com::E_INVALIDARG, 720, 576, 0, {}, false, 0, 0}),
    [](const ::testing::TestParamInfo<TAllocCase>& info) { return std::string(info.param.Name); });

// Each call has one thing wrong: a count of zero, no count, no info, then a negative native width.
// The count is set to 2 in between so that the later answers cannot come from the zero.
TEST(VMRAllocator, InitializeDeviceRefusesWhatItCannotServe) {
  TRig rig(evr::TVideoProfile::Windows7());
  VMR9AllocationInfo info = Allocation(176, 144, evr::VMR9AllocFlag_3DRenderTarget, d3d9::D3DFMT_X8R8G8B8);
  DWORD count = 0;
  EXPECT_EQ(rig.Allocator->InitializeDevice(1, &info, &count), com::E_POINTER);
  EXPECT_EQ(rig.Allocator->InitializeDevice(1, &info, nullptr), com::E_POINTER);
  count = 2;
  EXPECT_EQ(rig.Allocator->InitializeDevice(1, nullptr, &count), com::E_POINTER);
  info.szNativeSize = {-176, 144};
  EXPECT_EQ(rig.Allocator->InitializeDevice(1, &info, &count), com::E_INVALIDARG);
  EXPECT_EQ(rig.Allocator->SurfaceCount(), 0u);

  auto lone = com::Make<TVMRAllocator>(rig.Scene.Scene());  // never advised
  // Built again because info still holds the negative size. The request is now valid, so E_FAIL
  // can only come from the missing notify interface.
  info = Allocation(176, 144, evr::VMR9AllocFlag_3DRenderTarget, d3d9::D3DFMT_X8R8G8B8);
  EXPECT_EQ(lone->InitializeDevice(1, &info, &count), com::E_FAIL);
}

TEST(VMRAllocator, AMixerFailingItsHelperLeavesNoSurfacesAndNoTexture) {
  TVmrScene scene(evr::TVideoProfile::Windows7());
  auto refusing = UseRefusingMixer(com::E_OUTOFMEMORY);
  ComPtr<dshow::IBaseFilter> filter;
  // Creation succeeds although the helper is set to fail, because no surfaces are asked for until
  // InitializeDevice.
  ASSERT_EQ(CreateVMR9Renderer(filter, scene.Scene()), com::S_OK);
  // The renderer's own allocator is out of the test's reach, so a second one is made and given the
  // refusing mixer's notify interface.
  auto allocator = com::Make<TVMRAllocator>(scene.Scene());
  ASSERT_EQ(allocator->AdviseNotify(
                com::QueryAs<evr::IVMRSurfaceAllocatorNotify9>(filter.Get(), evr::IID_IVMRSurfaceAllocatorNotify9).Get()),
            com::S_OK);
  // An offscreen YUY2 request is the kind that gives the allocator a texture of its own, so the
  // checks below show that none remains after the failure. The mixer's error code reaches the
  // caller unchanged.
  VMR9AllocationInfo info = Allocation(176, 144, evr::VMR9AllocFlag_OffscreenSurface, d3d9::D3DFMT_YUY2);
  DWORD count = 2;
  EXPECT_EQ(allocator->InitializeDevice(1, &info, &count), com::E_OUTOFMEMORY);
  EXPECT_EQ(allocator->SurfaceCount(), 0u);
  EXPECT_FALSE(allocator->HasOwnTexture());
  EXPECT_FALSE(scene.Scene().MainTexture().HasTexture);
  Unadvise(filter.Get());
}

TEST(VMRAllocator, TerminatingBeforeTheFirstPictureLeavesTheMainTextureShown) {
  TRig rig(evr::TVideoProfile::Windows7());
  VMR9AllocationInfo info = Allocation(176, 144, evr::VMR9AllocFlag_OffscreenSurface, d3d9::D3DFMT_YUY2);
  DWORD count = 2;
  ASSERT_EQ(rig.Allocator->InitializeDevice(1, &info, &count), com::S_OK);
  TTexture& main = rig.Scene.Scene().MainTexture();
  EXPECT_TRUE(main.Hidden.load());
  // No picture is ever presented here, so ending the device is the only thing that can lift the
  // hiding.
  EXPECT_EQ(rig.Allocator->TerminateDevice(1), com::S_OK);
  EXPECT_FALSE(main.Hidden.load());  // the next presenter's pictures are drawn
  EXPECT_FALSE(main.HasTexture);
  EXPECT_EQ(rig.Allocator->SurfaceCount(), 0u);
}

TEST(VMRAllocator, GetSurfaceAnswersOnlyIndexesBelowTheCount) {
  TRig rig(evr::TVideoProfile::Windows7());
  VMR9AllocationInfo info = Allocation(176, 144, evr::VMR9AllocFlag_3DRenderTarget, d3d9::D3DFMT_X8R8G8B8);
  DWORD count = 3;
  ASSERT_EQ(rig.Allocator->InitializeDevice(1, &info, &count), com::S_OK);
  ComPtr<d3d9::IDirect3DSurface9> s;
  // With three surfaces, index 2 is the last valid one and index 3 the first to be refused.
  EXPECT_EQ(rig.Allocator->GetSurface(1, 2, 0, s.Put()), com::S_OK);
  EXPECT_TRUE(s);
  // A made-up address that is never dereferenced. Starting from a value other than null shows that
  // the failing call itself writes null.
  d3d9::IDirect3DSurface9* raw = reinterpret_cast<d3d9::IDirect3DSurface9*>(uintptr_t(1));
  EXPECT_EQ(rig.Allocator->GetSurface(1, 3, 0, &raw), com::E_FAIL);
  EXPECT_EQ(raw, nullptr);
  EXPECT_EQ(rig.Allocator->GetSurface(1, 0, 0, nullptr), com::E_POINTER);
  EXPECT_EQ(rig.Allocator->TerminateDevice(1), com::S_OK);
  // Ending the device drops the count to zero, so even index 0 is refused now.
  EXPECT_EQ(rig.Allocator->GetSurface(1, 0, 0, s.Put()), com::E_FAIL);
}

struct TLogCase {
  const char* Name;
  DWORD Flags;
  d3d9::D3DFORMAT Format;
  std::vector<std::string> Lines;
};
void PrintTo(const TLogCase& c, std::ostream* os) { *os << c.Name; }

class VMRDebugLines : public ::testing::TestWithParam<TLogCase> {};

TEST_P(VMRDebugLines, InitializeDeviceLogsTheAllocation) {
  const TLogCase& c = GetParam();
  TRig rig(evr::TVideoProfile::Windows7());
  const size_t before = DebugLineCount("VMR9");
  VMR9AllocationInfo info = Allocation(720, 576, c.Flags, c.Format);
  // A minimum of 2 and a count of 4 differ, so swapped numbers would show in the logged line.
  info.MinBuffers = 2;
  DWORD count = 4;
  // The result is ignored because only the log matters here, and not every flag and format in the
  // table need lead to a successful allocation.
  rig.Allocator->InitializeDevice(1, &info, &count);
  const auto lines = DebugLines("VMR9");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + long(before), lines.end()), c.Lines);
}

// The lines are compared letter by letter, the spelling of "TextureSurfacle" included. That line
// appears with a render target though no case asks for it, so the flag is added before the flags
// are logged. YUY2 and NV12 are logged as numbers made of their four characters, lowest byte
// first: YUY2 is 0x32595559 = 844715353. Format 22 has no printable bytes and shows as four dots.
INSTANTIATE_TEST_SUITE_P(
    Allocations, VMRDebugLines,
    ::testing::Values(
        TLogCase{"RenderTarget",
                 evr::VMR9AllocFlag_3DRenderTarget,
                 d3d9::D3DFMT_X8R8G8B8,
                 {"Flags:", "3drendertarget", "TextureSurfacle", "720 x 576, count: 4, minbuffers: 2",
                  "Format: 22 - Pool: 0", "Native Size 720 x 576", "Result offscreentexture: ...."}},
        TLogCase{"EveryFlag",
                 evr::VMR9AllocFlag_3DRenderTarget | evr::VMR9AllocFlag_DXVATarget |
                     evr::VMR9AllocFlag_OffscreenSurface | evr::VMR9AllocFlag_RGBDynamicSwitch,
                 d3d9::D3DFMT_YUY2,
                 {"Flags:", "3drendertarget", "DXVATarget", "OffscreenSurface", "RGBDynamicSwitch", "TextureSurfacle",
                  "720 x 576, count: 4, minbuffers: 2", "Format: 844715353 - Pool: 0", "Native Size 720 x 576",
                  "Result offscreentexture: YUY2"}},
        TLogCase{"OffscreenNv12",
                 evr::VMR9AllocFlag_OffscreenSurface,
                 d3d9::D3DFMT_NV12,
                 {"Flags:", "OffscreenSurface", "720 x 576, count: 4, minbuffers: 2", "Format: 842094158 - Pool: 0",
                  "Native Size 720 x 576", "Result offscreentexture: NV12"}},
        TLogCase{"CompressionNames",
                 0,
                 d3d9::D3DFORMAT(3),
                 {"Flags:", "720 x 576, count: 4, minbuffers: 2", "Format: 3 - Pool: 0", "Native Size 720 x 576",
                  "Result offscreentexture: BITFIELDS"}}),
    [](const ::testing::TestParamInfo<TLogCase>& info) { return std::string(info.param.Name); });

TEST(VMRAllocator, WindowlessControlAnswersWithoutAWindow) {
  TRig rig(evr::TVideoProfile::Windows7());
  VMR9AllocationInfo info = Allocation(720, 576, evr::VMR9AllocFlag_3DRenderTarget, d3d9::D3DFMT_X8R8G8B8);
  DWORD count = 1;
  ASSERT_EQ(rig.Allocator->InitializeDevice(1, &info, &count), com::S_OK);
  // The cast picks one of the allocator's COM bases as the starting point for the query.
  auto w = com::QueryAs<evr::IVMRWindowlessControl9>(static_cast<evr::IVMRSurfaceAllocator9*>(rig.Allocator.Get()),
                                                     evr::IID_IVMRWindowlessControl9);
  ASSERT_TRUE(w);
  int32_t width = 0, height = 0, ax = 0, ay = 0;
  EXPECT_EQ(w->GetNativeVideoSize(&width, &height, &ax, &ay), com::S_OK);
  // The 16 and 9 come from the allocation's aspect ratio, not from the picture, whose own ratio is
  // 5 to 4.
  EXPECT_EQ((std::vector<int32_t>{width, height, ax, ay}), (std::vector<int32_t>{720, 576, 16, 9}));
  d3d9::RECT src{}, dst{};
  EXPECT_EQ(w->GetVideoPosition(&src, &dst), com::S_OK);
  EXPECT_EQ((std::vector<int32_t>{src.right, src.bottom, dst.right, dst.bottom}),
            (std::vector<int32_t>{720, 576, 720, 576}));
  // Starts at 7 so that the 0 checked below must have been written by the call.
  DWORD mode = 7;
  EXPECT_EQ(w->GetAspectRatioMode(&mode), com::S_OK);
  EXPECT_EQ(mode, 0u);
  EXPECT_EQ(w->SetAspectRatioMode(1), com::S_OK);
  EXPECT_EQ(w->DisplayModeChanged(), com::S_OK);
  // The calls run in the order listed. Several get null pointers and still answer E_NOTIMPL.
  const HRESULT notImpl[] = {w->GetMinIdealVideoSize(&width, &height), w->GetMaxIdealVideoSize(&width, &height),
                             w->SetVideoPosition(&src, &dst),        w->SetVideoClippingWindow({}),
                             w->RepaintVideo({}, nullptr),           w->GetCurrentImage(nullptr),
                             w->SetBorderColor(0),                   w->GetBorderColor(nullptr)};
  for (HRESULT hr : notImpl) EXPECT_EQ(hr, com::E_NOTIMPL);
  EXPECT_EQ(rig.Allocator->StartPresenting(1), com::S_OK);
  EXPECT_EQ(rig.Allocator->StopPresenting(1), com::S_OK);
  EXPECT_EQ(rig.Allocator->PresentImage(1, nullptr), com::E_POINTER);
}

// ---- in a graph ----

TEST(VMRGraph, OwnTextureStaysHiddenUntilTheFirstPicture) {
  // Before Vista the mixer renders YUV into surfaces that are no textures.
  TVmrScene scene(evr::TVideoProfile::WindowsXP());
  ComPtr<dshow::IBaseFilter> filter;
  ASSERT_EQ(CreateVMR9Renderer(filter, scene.Scene()), com::S_OK);
  // Three pictures of 64 x 48, with the gate closed before the first one.
  auto source = com::Make<TGatedSource>(3, 64, 48, -1, 0, 0, 0);
  TVmrGraph graph(source.Get(), source->Pin(), filter.Get());
  ASSERT_EQ(graph.Connected, com::S_OK);
  ASSERT_TRUE(SUCCEEDED(graph.Run()));
  // The graph is running and the device initialized, but no picture has passed. Without the gate
  // the first picture could arrive before the hidden state is checked.
  source->Stream().WaitHeld();
  TTexture& main = scene.Scene().MainTexture();
  EXPECT_TRUE(main.Hidden.load());
  EXPECT_TRUE(main.HasTexture);
  source->Stream().Open();
  EXPECT_EQ(graph.WaitForCompletion(), com::S_OK);
  EXPECT_FALSE(main.Hidden.load());
  const TMainPicture p = MainPicture(scene.Scene());
  // Pictures count from 0, so the last of three has colour 2. The mask removes the alpha byte,
  // leaving only the colour to compare.
  EXPECT_EQ(p.Top, evr::test::TopColour(2) & 0xFFFFFF);
  EXPECT_EQ(p.Bottom, evr::test::kBottomColour & 0xFFFFFF);
  graph.Stop();
  EXPECT_FALSE(main.HasTexture);  // TerminateDevice
}

TEST(VMRGraph, AFormatChangeInitializesTheDeviceAgain) {
  TVmrScene scene(evr::TVideoProfile::Windows7());
  ComPtr<dshow::IBaseFilter> filter;
  ASSERT_EQ(CreateVMR9Renderer(filter, scene.Scene()), com::S_OK);
  const size_t before = DebugLineCount("VMR9");
  // Six pictures that start at 176 x 144 and change to 320 x 240 at picture 3.
  auto source = com::Make<TGatedSource>(6, 176, 144, 3, 320, 240);
  TVmrGraph graph(source.Get(), source->Pin(), filter.Get());
  ASSERT_EQ(graph.Connected, com::S_OK);
  ASSERT_TRUE(SUCCEEDED(graph.Run()));
  EXPECT_EQ(graph.WaitForCompletion(), com::S_OK);
  std::vector<std::string> sizes;
  const auto lines = DebugLines("VMR9");
  // Keeps the new lines that begin with "Native Size". InitializeDevice logs one each time, so two
  // entries mean one initialization per format and none besides.
  for (size_t i = before; i < lines.size(); ++i)
    if (lines[i].rfind("Native Size", 0) == 0) sizes.push_back(lines[i]);
  EXPECT_EQ(sizes, (std::vector<std::string>{"Native Size 176 x 144", "Native Size 320 x 240"}));
  const TMainPicture p = MainPicture(scene.Scene());
  EXPECT_EQ(p.Width, 320);
  EXPECT_EQ(p.Height, 240);
  EXPECT_EQ(p.Top, evr::test::TopColour(5) & 0xFFFFFF);
  EXPECT_EQ(p.Bottom, evr::test::kBottomColour & 0xFFFFFF);
}

class VMRSceneReset : public ::testing::TestWithParam<bool> {};

// Resets the scene's device halfway through a stream, once with the mixer's own textures and once
// with the allocator's texture. The parts are put together by hand and not with
// CreateVMR9Renderer, so that the test can look into the allocator.
TEST_P(VMRSceneReset, MovesTheMixerToTheRebuiltDeviceMidStream) {
  const bool xp = GetParam();
  TVmrScene scene(xp ? evr::TVideoProfile::WindowsXP() : evr::TVideoProfile::Windows7());
  auto mixer = com::Make<evr::TVmr9Renderer>();
  auto* filter = static_cast<dshow::IBaseFilter*>(mixer.Get());
  com::QueryAs<evr::IVMRFilterConfig9>(filter, evr::IID_IVMRFilterConfig9)->SetRenderingMode(evr::VMR9Mode_Renderless);
  // Sets the YUV target that CreateVMR9Renderer would ask for on XP, which leads the allocator to
  // make its own texture.
  if (xp)
    com::QueryAs<evr::IVMRMixerControl9>(filter, evr::IID_IVMRMixerControl9)
        ->SetMixingPrefs(evr::MixerPref9_RenderTargetYUV);
  auto allocator = com::Make<TVMRAllocator>(scene.Scene());
  auto notify = com::QueryAs<evr::IVMRSurfaceAllocatorNotify9>(filter, evr::IID_IVMRSurfaceAllocatorNotify9);
  ASSERT_EQ(notify->AdviseSurfaceAllocator(kVMRAllocatorUserId, allocator.Get()), com::S_OK);
  ASSERT_EQ(allocator->AdviseNotify(notify.Get()), com::S_OK);

  // Eight pictures with the gate closing after four, so picture 3 is the one on show while the
  // source is held.
  auto source = com::Make<TGatedSource>(8, 176, 144, -1, 0, 0, 4);
  TVmrGraph graph(source.Get(), source->Pin(), filter);
  ASSERT_EQ(graph.Connected, com::S_OK);
  ASSERT_TRUE(SUCCEEDED(graph.Run()));
  source->Stream().WaitHeld();
  EXPECT_EQ(MainPicture(scene.Scene()).Top, evr::test::TopColour(3) & 0xFFFFFF);
  EXPECT_EQ(allocator->HasOwnTexture(), xp);
  // Both counts are taken while the source is held, so whatever is added later comes from the
  // reset and the second half of the stream.
  const int framesBefore = scene.Sink().Frames();
  const size_t sizesBefore = DebugLineCount("VMR9");

  scene.Scene().ResetDevice();  // the user-interface thread's reset
  // The surfaces and the texture have to be gone by now: Direct3D 9 cannot reset a device while
  // default-pool resources on it are still held.
  EXPECT_EQ(allocator->SurfaceCount(), 0u);
  EXPECT_FALSE(scene.Scene().MainTexture().HasTexture);
  ASSERT_TRUE(scene.Scene().HasDevice());

  source->Stream().Open();
  EXPECT_EQ(graph.WaitForCompletion(), com::S_OK);
  const auto lines = DebugLines("VMR9");
  // The mixer asks for surfaces again exactly once after the reset, not once for each remaining
  // picture.
  EXPECT_EQ(std::count(lines.begin() + long(sizesBefore), lines.end(), "Native Size 176 x 144"), 1);
  EXPECT_GT(allocator->SurfaceCount(), 0u);
  EXPECT_GT(scene.Sink().Frames(), framesBefore);
  const TMainPicture p = MainPicture(scene.Scene());
  EXPECT_EQ(p.Top, evr::test::TopColour(7) & 0xFFFFFF);
  EXPECT_EQ(p.Bottom, evr::test::kBottomColour & 0xFFFFFF);
  // The surfaces are on the scene's device of now.
  ComPtr<d3d9::IDirect3DSurface9> s;
  ASSERT_EQ(allocator->GetSurface(1, 0, 0, s.Put()), com::S_OK);
  ComPtr<d3d9::IDirect3DDevice9> owner;
  s->GetDevice(owner.Put());
  // LockDevice lends the pointer until UnlockDevice. The comparison is an EXPECT so that a
  // mismatch does not leave the test with the device still locked.
  d3d9::IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(scene.Scene().LockDevice(&device), com::S_OK);
  EXPECT_EQ(owner.Get(), device);
  scene.Scene().UnlockDevice();
  graph.Stop();
}

// False runs the Windows 7 profile and true the XP one, which the names tell apart by whose
// texture holds the picture.
INSTANTIATE_TEST_SUITE_P(Surfaces, VMRSceneReset, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "OwnTexture" : "MixerTextures");
                         });

TEST(VMRAllocator, DestructionTakesItsResetHandlerOutOfTheScene) {
  TVmrScene scene(evr::TVideoProfile::Windows7());
  auto allocator = com::Make<TVMRAllocator>(scene.Scene());
  // Drops the only reference, which destroys the allocator. Had its handler stayed with the scene,
  // the reset below would call into a destroyed object.
  allocator.Reset();
  // The scene's own reset runs: the device stays usable.
  scene.Scene().ResetDevice();
  EXPECT_TRUE(scene.Scene().HasDevice());
  EXPECT_EQ(scene.Scene().Render(false), com::S_OK);
}

}  // namespace
}  // namespace playback::vmr_test
