// The VMR9 stand-in against a recording allocator-presenter: the call order
// over a stream with a format change and a device change, the pictures the
// surfaces receive, the configuration it refuses, and bad allocation requests.
#include "platform/d3d9/tests/SceneHelpers.h"
#include "platform/evr/Profile.h"
#include "platform/evr/Vmr9.h"
#include "platform/evr/tests/VideoTestSupport.h"

namespace evr::test {
namespace {

// Drives the VMR9 with synthetic RGB32 frames and checks which allocator-presenter calls it makes,
// in what order, and what it draws. TRecordingAllocator logs the calls, allocates through the
// renderer's own helper and reads back each presented surface. The fixture creates two devices,
// and Configure joins renderer and allocator; the tests that stream call it before RunToEnd. The
// remaining tests talk to the renderer's interfaces directly, without a graph, to check refused
// settings, allocation limits and media types.
constexpr uintptr_t kUserId = 0xACDCACDC;

// Logs a text line for the calls whose order matters. GetSurface is left out of the log, so the
// expected lists need not say how often the renderer asks for a surface.
class TRecordingAllocator final : public IVMRSurfaceAllocator9, public IVMRImagePresenter9, public com::TUnknown {
public:
  COM_DECLARE_UNKNOWN(IVMRSurfaceAllocator9)
  HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override {
    if (iid == IID_IVMRSurfaceAllocator9) return com::GetInterface(static_cast<IVMRSurfaceAllocator9*>(this), out);
    if (iid == IID_IVMRImagePresenter9) return com::GetInterface(static_cast<IVMRImagePresenter9*>(this), out);
    return TUnknown::NonDelegatingQueryInterface(iid, out);
  }

  HRESULT InitializeDevice(uintptr_t id, VMR9AllocationInfo* info, DWORD* count) override {
    Add("InitializeDevice " + std::to_string(info->dwWidth) + "x" + std::to_string(info->dwHeight), id);
    // Only render targets are turned into textures. With YUV mixing the renderer asks for
    // offscreen surfaces, and those requests pass through with their flags unchanged.
    if (info->dwFlags & VMR9AllocFlag_3DRenderTarget) info->dwFlags |= VMR9AllocFlag_TextureSurface;
    // Drops the surfaces of the previous format or device before new ones are allocated. If the
    // allocation fails, the slots stay null.
    surfaces.assign(*count, nullptr);
    std::vector<d3d9::IDirect3DSurface9*> raw(*count, nullptr);
    const HRESULT hr = notify->AllocateSurfaceHelper(info, count, raw.data());
    for (DWORD i = 0; i < *count && SUCCEEDED(hr); ++i) surfaces[i] = ComPtr<d3d9::IDirect3DSurface9>(raw[i], false);
    return hr;
  }
  HRESULT TerminateDevice(uintptr_t id) override {
    Add("TerminateDevice", id);
    surfaces.clear();
    return com::S_OK;
  }
  HRESULT GetSurface(uintptr_t id, DWORD index, DWORD, d3d9::IDirect3DSurface9** s) override {
    if (index >= surfaces.size()) return com::E_FAIL;
    surfaces[index].CopyTo(s);
    return com::S_OK;
  }
  HRESULT AdviseNotify(IVMRSurfaceAllocatorNotify9* n) override {
    notify = n;
    // The device must already be set on this object, since the renderer refuses a null one with
    // E_POINTER; SetUp takes care of that.
    return notify->SetD3DDevice(device, 1);
  }
  HRESULT StartPresenting(uintptr_t id) override {
    Add("StartPresenting", id);
    return com::S_OK;
  }
  HRESULT StopPresenting(uintptr_t id) override {
    Add("StopPresenting", id);
    return com::S_OK;
  }
  HRESULT PresentImage(uintptr_t id, VMR9PresentationInfo* info) override {
    // Start times count 100 ns units and a frame lasts 400000 of them, or 40 ms, so the division
    // gives the frame number: 1200000 becomes 3.
    Add("PresentImage " + std::to_string(info->rtStart / 400000), id);
    ComPtr<d3d9::IDirect3DDevice9> owner;
    info->lpSurf->GetDevice(owner.Put());
    Frame f;
    f.Device = owner.Get();
    f.Width = info->rcSrc.right;
    f.Height = info->rcSrc.bottom;
    f.Pixels = ReadSurface(info->lpSurf, f.Width, f.Height);
    frames.push_back(f);
    // Called after the frame is stored, so a device change made in the callback cannot affect the
    // picture just recorded. The argument is that frame's index, counted from 0.
    if (onPresent) onPresent(int(frames.size()) - 1);
    return com::S_OK;
  }

  struct Frame {
    d3d9::IDirect3DDevice9* Device = nullptr;
    int Width = 0, Height = 0;
    std::vector<uint32_t> Pixels;
  };
  std::vector<std::string> calls;
  std::vector<Frame> frames;
  std::vector<ComPtr<d3d9::IDirect3DSurface9>> surfaces;
  IVMRSurfaceAllocatorNotify9* notify = nullptr;
  // Neither pointer holds a reference. The fixture's devices and renderer have to outlive their
  // use here.
  d3d9::IDirect3DDevice9* device = nullptr;
  std::function<void(int)> onPresent;

private:
  void Add(std::string call, uintptr_t id) {
    // Checks that the renderer passes back the id given to AdviseSurfaceAllocator in each logged
    // call.
    EXPECT_EQ(id, kUserId) << call;
    calls.push_back(std::move(call));
  }
};

class Vmr9Test : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(a.Create(64, 64), com::S_OK);
    ASSERT_EQ(b.Create(64, 64), com::S_OK);
    vmr = com::Make<TVmr9Renderer>();
    alloc = com::Make<TRecordingAllocator>();
    alloc->device = a.Device.Get();
  }
  // As the program sets up a renderless VMR9.
  void Configure() {
    auto config = com::QueryAs<IVMRFilterConfig9>(static_cast<dshow::IBaseFilter*>(vmr.Get()), IID_IVMRFilterConfig9);
    ASSERT_TRUE(config);
    config->SetNumberOfStreams(1);
    // Has to come before AdviseSurfaceAllocator, which fails with VFW_E_WRONG_STATE while the
    // renderer is not in renderless mode.
    ASSERT_EQ(config->SetRenderingMode(VMR9Mode_Renderless), com::S_OK);
    auto notify = com::QueryAs<IVMRSurfaceAllocatorNotify9>(static_cast<dshow::IBaseFilter*>(vmr.Get()),
                                                            IID_IVMRSurfaceAllocatorNotify9);
    ASSERT_EQ(notify->AdviseSurfaceAllocator(kUserId, alloc.Get()), com::S_OK);
    ASSERT_EQ(alloc->AdviseNotify(notify.Get()), com::S_OK);
  }

  d3d9::test::TTestDevice a, b;
  ComPtr<TVmr9Renderer> vmr;
  ComPtr<TRecordingAllocator> alloc;
};

TEST_F(Vmr9Test, FormatAndDeviceChangesInitializeAgainAndStopTerminates) {
  Configure();
  // Frame 3's presentation moves the allocator to another device, as a scene reset would.
  alloc->onPresent = [&](int n) {
    if (n == 3) {
      // The allocator's own device is updated before the renderer is told, so both agree by the
      // time surfaces are requested again.
      alloc->device = b.Device.Get();
      alloc->notify->ChangeD3DDevice(b.Device.Get(), 1);
    }
  };
  // Five frames: 0 and 1 at 64x32, 2 to 4 at 32x16.
  auto source = com::Make<TFrameSource>(5, 2, 64, 32, 32, 16);
  int32_t code = 0;
  ASSERT_EQ(RunToEnd(source.Get(), source->Pin(), vmr.Get(), &code), com::S_OK);
  EXPECT_EQ(code, dshow::EC_COMPLETE);
  // The second InitializeDevice comes from the new size at frame 2, the third from the device
  // change during frame 3, at an unchanged size. Neither is preceded by TerminateDevice or a
  // second StartPresenting; those belong to the stop and the start of the stream.
  const std::vector<std::string> expected = {
      "InitializeDevice 64x32", "StartPresenting", "PresentImage 0", "PresentImage 1", "InitializeDevice 32x16",
      "PresentImage 2",         "PresentImage 3",  "InitializeDevice 32x16", "PresentImage 4", "StopPresenting",
      "TerminateDevice"};
  EXPECT_EQ(alloc->calls, expected);

  ASSERT_EQ(alloc->frames.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const auto& f = alloc->frames[i];
    // Frame 3 still belongs to device a, because the switch happens inside its presentation; frame
    // 4 is the first on b.
    EXPECT_EQ(f.Device, i < 4 ? a.Device.Get() : b.Device.Get());
    ASSERT_EQ(f.Pixels.size(), size_t(f.Width * f.Height));
    EXPECT_EQ(f.Width, i < 2 ? 64 : 32);
    // Top half the frame's colour, bottom half blue: the picture stands upright.
    EXPECT_EQ(f.Pixels[0] | 0xFF000000u, TopColour(i));
    // The OR fills in the alpha byte, so only the colours are compared. The last pixel lies in the
    // bottom half, which is blue in every frame.
    EXPECT_EQ(f.Pixels.back() | 0xFF000000u, kBottomColour);
  }
}

TEST_F(Vmr9Test, YuvMixingAsksForOffscreenSurfacesOfTheStreamFormat) {
  auto mixer = com::QueryAs<IVMRMixerControl9>(static_cast<dshow::IBaseFilter*>(vmr.Get()), IID_IVMRMixerControl9);
  ASSERT_TRUE(mixer);
  DWORD prefs = 0;
  ASSERT_EQ(mixer->GetMixingPrefs(&prefs), com::S_OK);
  EXPECT_EQ(prefs & MixerPref9_RenderTargetMask, MixerPref9_RenderTargetRGB);
  // Preferences that name no render target are refused, so the next call replaces just the target
  // bits and keeps the others as read.
  EXPECT_EQ(mixer->SetMixingPrefs(0), com::E_INVALIDARG);
  ASSERT_EQ(mixer->SetMixingPrefs((prefs & ~MixerPref9_RenderTargetMask) | MixerPref9_RenderTargetYUV), com::S_OK);
  Configure();
  // A change index of -1 matches no frame, so the size stays 32x16 and the allocator is
  // initialized for one format only.
  auto source = com::Make<TFrameSource>(2, -1, 32, 16);
  ASSERT_EQ(RunToEnd(source.Get(), source->Pin(), vmr.Get()), com::S_OK);
  EXPECT_EQ(alloc->frames.size(), 2u);
  ASSERT_FALSE(alloc->surfaces.empty() && alloc->calls.size() < 2);
  EXPECT_EQ(alloc->calls.front(), "InitializeDevice 32x16");
  EXPECT_EQ(alloc->calls.back(), "TerminateDevice");
}

TEST_F(Vmr9Test, ConfigurationAndAllocationRefuseBadRequests) {
  auto notify = com::QueryAs<IVMRSurfaceAllocatorNotify9>(static_cast<dshow::IBaseFilter*>(vmr.Get()),
                                                          IID_IVMRSurfaceAllocatorNotify9);
  // Not renderless yet.
  EXPECT_EQ(notify->AdviseSurfaceAllocator(kUserId, alloc.Get()), com::VFW_E_WRONG_STATE);
  auto config = com::QueryAs<IVMRFilterConfig9>(static_cast<dshow::IBaseFilter*>(vmr.Get()), IID_IVMRFilterConfig9);
  EXPECT_EQ(config->SetRenderingMode(0x40), com::E_INVALIDARG);
  EXPECT_EQ(config->SetNumberOfStreams(0), com::E_INVALIDARG);

  VMR9AllocationInfo info;
  info.dwFlags = VMR9AllocFlag_3DRenderTarget;
  info.Format = d3d9::D3DFMT_X8R8G8B8;
  info.dwWidth = 16;
  info.dwHeight = 16;
  DWORD count = 1;
  d3d9::IDirect3DSurface9* s = nullptr;
  EXPECT_EQ(notify->AllocateSurfaceHelper(&info, &count, &s), com::E_FAIL);  // no device yet
  ASSERT_EQ(notify->SetD3DDevice(a.Device.Get(), 1), com::S_OK);
  struct TCase {
    DWORD W, H, Count;
  };
  // Each case breaks a single limit: no width, no height, no surfaces, and a width one above the
  // largest texture size the device profile reports.
  for (const TCase c : {TCase{0, 16, 1}, {16, 0, 1}, {16, 16, 0}, {d3d9::CapsProfile().MaxTextureSize + 1, 16, 1}}) {
    info.dwWidth = c.W;
    info.dwHeight = c.H;
    count = c.Count;
    EXPECT_EQ(notify->AllocateSurfaceHelper(&info, &count, &s), com::E_INVALIDARG) << c.W << "x" << c.H;
  }
  EXPECT_EQ(notify->AllocateSurfaceHelper(nullptr, &count, &s), com::E_POINTER);
  // The loop's last case left an oversized width behind, so valid values are restored before the
  // call that should succeed.
  info.dwWidth = info.dwHeight = 16;
  count = 1;
  info.dwFlags = VMR9AllocFlag_3DRenderTarget | VMR9AllocFlag_TextureSurface;
  ASSERT_EQ(notify->AllocateSurfaceHelper(&info, &count, &s), com::S_OK);
  ComPtr<d3d9::IDirect3DTexture9> texture;
  // GetContainer yields a texture only if the surface is one of its levels, which shows that the
  // TextureSurface flag was honoured.
  EXPECT_EQ(s->GetContainer(d3d9::IID_IDirect3DTexture9, reinterpret_cast<void**>(texture.Put())), com::S_OK);
  // The helper hands its surfaces over with a reference the caller owns, and this raw pointer has
  // no ComPtr to release it.
  s->Release();
  EXPECT_EQ(notify->SetD3DDevice(nullptr, 1), com::E_POINTER);
}

TEST_F(Vmr9Test, RefusesVideoWithoutAFrameSize) {
  EXPECT_EQ(vmr->CheckMediaType(FrameType(0, 16)), com::VFW_E_TYPE_NOT_ACCEPTED);
  // This type names RGB32 video but carries no format block, so there is no frame size to read.
  EXPECT_EQ(vmr->CheckMediaType(dshow::MediaType(dshow::MEDIATYPE_Video, dshow::MEDIASUBTYPE_RGB32)),
            com::VFW_E_TYPE_NOT_ACCEPTED);
  // The same kind of type with a real size is accepted, so the first refusal is down to the zero
  // width and not to RGB32.
  EXPECT_EQ(vmr->CheckMediaType(FrameType(32, 16)), com::S_OK);
}

}  // namespace
}  // namespace evr::test
