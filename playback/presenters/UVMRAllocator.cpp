/*
 * Lets the Video Mixing Renderer 9 draw into a Direct3D scene instead of a window of its own.
 * CreateVMR9Renderer makes the filter renderless and joins it with a TVMRAllocator; the mixer then
 * has its surfaces allocated, draws into them and hands each picture over, which becomes the
 * scene's main texture and is rendered. AdviseNotify has to come before InitializeDevice, which
 * allocates through the interface it stores. The scene's mutex guards the surfaces, sizes and
 * texture coordinates, and a reset of the scene's device drops the surfaces and tells the mixer
 * about the device.
 */
#include "playback/presenters/UVMRAllocator.h"

#include <string>

#include "core/SysInfo.h"
#include "core/ULog.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/HResult.h"
#include "platform/evr/Evr.h"
#include "platform/rtl/Strings.h"

namespace playback {

using com::HRESULT;
using evr::DWORD;

namespace {

void VmraLog(const char* source, std::string_view text) { core::GetLog().LogText(-1, source, text); }

// A format code as a bitmap compression name; other codes as their four
// bytes (a byte that is no printable character shows as '.').
std::string VmraCompressionName(uint32_t code) {
  switch (code) {
    case 0: return "RGB";
    case 1: return "RLE8";
    case 2: return "RLE4";
    case 3: return "BITFIELDS";
  }
  // The lowest byte comes first: 0x32315659 reads as YV12, while a small number such as 22 reads
  // as four dots.
  std::string s;
  for (int i = 0; i < 4; ++i) {
    const char c = char((code >> (8 * i)) & 0xFF);
    s += (c >= 0x20 && c < 0x7F) ? c : '.';
  }
  return s;
}

// The device a surface was made on is the scene's current one.
bool VmraOnDevice(d3d9::IDirect3DSurface9* surface, d3d9::IDirect3DDevice9* device) {
  // GetDevice hands out a reference, which owner gives back. A null device matches nothing.
  com::ComPtr<d3d9::IDirect3DDevice9> owner;
  return device && com::SUCCEEDED(surface->GetDevice(owner.Put())) && owner.Get() == device;
}

}  // namespace

// The scene's reset handler reaches the allocator through this link; the
// destructor cuts it first, so a reset never runs on a freed allocator and
// the destructor waits for one that is under way.
struct TVMRAllocator::TResetLink {
  std::mutex Lock;
  TVMRAllocator* Owner = nullptr;
};

// The link is shared with the handler's closure, so it outlives the allocator for as long as the
// scene keeps the handler.
TVMRAllocator::TVMRAllocator(TD3DScene& scene) : scene_(scene), link_(std::make_shared<TResetLink>()) {
  // A reset may run as soon as the handler is set: it waits here until the
  // scene's own reset is kept.
  std::lock_guard lk(link_->Lock);
  link_->Owner = this;
  DefaultReset = scene_.SetResetHandler([link = link_](TD3DScene& s) {
    std::lock_guard lk(link->Lock);
    if (link->Owner)
      link->Owner->ResetDevice(s);
    else
      s.DefaultResetDevice();
  });
}

TVMRAllocator::~TVMRAllocator() {
  {
    // The braces let go of the link lock before the scene's mutex is taken, so the destructor does
    // not hold the two together.
    std::lock_guard lk(link_->Lock);
    link_->Owner = nullptr;
  }
  scene_.SetResetHandler({});
  std::lock_guard lk(scene_.Mutex());
  ReleaseSurfaces();
  AllocatorNotify.Reset();
}

HRESULT TVMRAllocator::NonDelegatingQueryInterface(const com::IID& iid, void** out) {
  // Each interface is a base with its own address within the object, so the cast has to name the
  // one asked for.
  if (iid == evr::IID_IVMRWindowlessControl9)
    return com::GetInterface(static_cast<evr::IVMRWindowlessControl9*>(this), out);
  if (iid == evr::IID_IVMRImagePresenter9) return com::GetInterface(static_cast<evr::IVMRImagePresenter9*>(this), out);
  if (iid == evr::IID_IVMRSurfaceAllocator9)
    return com::GetInterface(static_cast<evr::IVMRSurfaceAllocator9*>(this), out);
  return TUnknown::NonDelegatingQueryInterface(iid, out);
}

void TVMRAllocator::ReleaseSurfaces() { Surfaces.clear(); }

// ---- surface allocator ----

HRESULT TVMRAllocator::InitializeDevice(uintptr_t, evr::VMR9AllocationInfo* info, DWORD* numBuffers) {
  std::lock_guard lk(scene_.Mutex());
  // Stays false until the private texture is in place, so after a failed start PresentImage does
  // not copy into a texture left from before.
  OwnTexture = false;
  if (!info || !numBuffers || *numBuffers == 0) return com::E_POINTER;
  // The surfaces come from the mixer's helper, so nothing can be allocated before AdviseNotify has
  // stored it.
  if (!AllocatorNotify) return com::E_FAIL;

  NativeWidth = info->szNativeSize.cx;
  NativeHeight = info->szNativeSize.cy;
  AspectX = uint32_t(info->szAspectRatio.cx);
  AspectY = uint32_t(info->szAspectRatio.cy);
  if (NativeWidth <= 0 || NativeHeight <= 0) {
    VmraLog("VMR9", "Native Size " + std::to_string(NativeWidth) + " x " + std::to_string(NativeHeight));
    return com::E_INVALIDARG;
  }

  const bool pow2 = scene_.PowerOfTwoTextures;
  if (pow2) {
    const uint32_t w = NextPowerOfTwo(uint32_t(NativeWidth)), h = NextPowerOfTwo(uint32_t(NativeHeight));
    // The picture fills only the top left of the enlarged texture. For 720 x 576 in 1024 x 1024
    // the coordinates run from 0.5/1024 to 719/1024 across and to 575/1024 down, which leaves out
    // the unused border.
    TexCoords = {0.5f / float(w), 0.5f / float(h), float(NativeWidth - 1) / float(w), float(NativeHeight - 1) / float(h)};
    info->dwWidth = w;
    info->dwHeight = h;
  } else {
    TexCoords = {0.5f / float(NativeWidth), 0.5f / float(NativeHeight), 1, 1};
    info->dwWidth = DWORD(NativeWidth);
    info->dwHeight = DWORD(NativeHeight);
  }
  // Asking for texture surfaces lets PresentImage use the mixer's surface directly, without a
  // copy.
  if (info->dwFlags & evr::VMR9AllocFlag_3DRenderTarget) info->dwFlags |= evr::VMR9AllocFlag_TextureSurface;

  VmraLog("VMR9", "Flags:");
  static constexpr std::pair<DWORD, const char*> kFlagNames[] = {
      {evr::VMR9AllocFlag_3DRenderTarget, "3drendertarget"},
      {evr::VMR9AllocFlag_DXVATarget, "DXVATarget"},
      {evr::VMR9AllocFlag_OffscreenSurface, "OffscreenSurface"},
      {evr::VMR9AllocFlag_RGBDynamicSwitch, "RGBDynamicSwitch"},
      {evr::VMR9AllocFlag_TextureSurface, "TextureSurfacle"},
  };
  for (const auto& [flag, name] : kFlagNames)
    if (info->dwFlags & flag) VmraLog("VMR9", name);
  VmraLog("VMR9", std::to_string(info->dwWidth) + " x " + std::to_string(info->dwHeight) +
                      ", count: " + std::to_string(*numBuffers) + ", minbuffers: " + std::to_string(info->MinBuffers));
  VmraLog("VMR9", "Format: " + std::to_string(int32_t(info->Format)) + " - Pool: " + std::to_string(int32_t(info->Pool)));
  VmraLog("VMR9", "Native Size " + std::to_string(NativeWidth) + " x " + std::to_string(NativeHeight));
  VmraLog("VMR9", "Result offscreentexture: " + VmraCompressionName(uint32_t(info->Format)));

  // The old set goes first, so two sets need not fit into video memory together.
  ReleaseSurfaces();
  // The helper may write another count back, so the number asked for is kept: it sizes the array
  // and bounds the loop below.
  const DWORD asked = *numBuffers;
  std::vector<d3d9::IDirect3DSurface9*> raw(asked, nullptr);
  HRESULT hr = AllocatorNotify->AllocateSurfaceHelper(info, numBuffers, raw.data());
  const DWORD made = std::min(*numBuffers, asked);
  // Goes over all the slots asked for, even after a failure or past the returned count, so that a
  // reference the helper left in any of them is released.
  for (DWORD i = 0; i < asked; ++i) {
    com::ComPtr<d3d9::IDirect3DSurface9> s(raw[i], false);  // takes the helper's reference
    if (com::SUCCEEDED(hr) && i < made && s) Surfaces.push_back(std::move(s));
  }
  if (com::SUCCEEDED(hr) && Surfaces.size() != made) hr = com::E_FAIL;  // a helper that left gaps
  if (com::FAILED(hr)) {
    ReleaseSurfaces();
    return hr;
  }
  // Decides how pictures will travel: with texture surfaces PresentImage hands the scene the
  // mixer's own texture, otherwise it copies into the one made below.
  if (info->dwFlags & evr::VMR9AllocFlag_TextureSurface) return hr;

  // The surfaces are no textures: pictures are copied into a texture of our
  // own. A device that needs power-of-two sides gets one and keeps the
  // coordinates of the picture in it.
  com::ComPtr<d3d9::IDirect3DTexture9> texture;
  d3d9::IDirect3DDevice9* device = nullptr;
  hr = scene_.LockDevice(&device);
  if (com::SUCCEEDED(hr)) {
    hr = device->CreateTexture(info->dwWidth, info->dwHeight, 1, d3d9::D3DUSAGE_RENDERTARGET, d3d9::D3DFMT_X8R8G8B8,
                               d3d9::D3DPOOL_DEFAULT, texture.Put(), nullptr);
    // Unlocked whether or not the texture was created; each successful LockDevice needs its
    // UnlockDevice.
    scene_.UnlockDevice();
  }
  if (com::FAILED(hr)) {
    VmraLog("VMR9", "Error Result offscreentexture: $" + rtl::IntToHex(uint32_t(hr), 8));
    ReleaseSurfaces();
    return hr;
  }
  if (!pow2) TexCoords = {0.5f / float(NativeWidth), 0.5f / float(NativeHeight), 1, 1};
  TTexture& main = scene_.MainTexture();
  // Takes the native size, not that of the texture, since the texture may have been enlarged to
  // powers of two.
  main.SetTexture(texture.Get(), TexCoords, NativeWidth, NativeHeight);
  OwnTexture = true;
  main.Hidden = true;  // nothing to draw before the first picture
  return hr;
}

HRESULT TVMRAllocator::TerminateDevice(uintptr_t) {
  std::lock_guard lk(scene_.Mutex());
  scene_.MainTexture().ReleaseTexture();
  // A stream stopped before its first picture must not leave the main
  // texture hidden for the next presenter.
  scene_.MainTexture().Hidden = false;
  ReleaseSurfaces();
  return com::S_OK;
}

HRESULT TVMRAllocator::GetSurface(uintptr_t, DWORD index, DWORD, d3d9::IDirect3DSurface9** surface) {
  // The caller receives a reference of its own and has to release it. After a reset the list is
  // empty, so each index fails until the mixer initialises again.
  if (!surface) return com::E_POINTER;
  *surface = nullptr;
  std::lock_guard lk(scene_.Mutex());
  if (index >= Surfaces.size()) return com::E_FAIL;
  Surfaces[index].CopyTo(surface);
  return com::S_OK;
}

HRESULT TVMRAllocator::AdviseNotify(evr::IVMRSurfaceAllocatorNotify9* notify) {
  std::lock_guard lk(scene_.Mutex());
  // Kept even if the calls below fail. Passing null drops the earlier interface and ends in
  // E_POINTER.
  AllocatorNotify = notify;
  d3d9::IDirect3DDevice9* device = nullptr;
  HRESULT hr = scene_.LockDevice(&device);
  if (com::FAILED(hr)) return hr;
  // The mixer needs the scene's device before it allocates, as its surfaces must live on the
  // device that draws them.
  hr = notify ? notify->SetD3DDevice(device, scene_.GetMonitor()) : com::E_POINTER;
  VmraLog("vmr9", com::SysErrorMessage(hr));
  scene_.UnlockDevice();
  return hr;
}

// ---- image presenter ----

HRESULT TVMRAllocator::StartPresenting(uintptr_t) { return scene_.HasDevice() ? com::S_OK : com::E_FAIL; }

// Nothing runs between pictures, so there is nothing to halt; the surfaces stay until
// TerminateDevice.
HRESULT TVMRAllocator::StopPresenting(uintptr_t) { return com::S_OK; }

HRESULT TVMRAllocator::PresentImage(uintptr_t, evr::VMR9PresentationInfo* info) {
  // Held through the final render, so neither a reset nor a new allocation can change the surfaces
  // or the texture halfway through a picture.
  std::lock_guard lk(scene_.Mutex());
  if (!info || !info->lpSurf) return com::E_POINTER;
  TTexture& main = scene_.MainTexture();
  // Undoes the hiding done by InitializeDevice now that there is a picture to draw.
  main.Hidden = false;
  d3d9::IDirect3DDevice9* device = nullptr;
  if (com::SUCCEEDED(scene_.LockDevice(&device))) {
    // A surface of a device the scene has just replaced is left alone; the
    // mixer allocates on the new one before its next picture.
    if (VmraOnDevice(info->lpSurf, device)) {
      std::lock_guard tl(main.Mutex());
      // Both conditions are needed: TerminateDevice releases the main texture but leaves
      // OwnTexture as it is.
      if (OwnTexture && main.Texture) {
        com::ComPtr<d3d9::IDirect3DSurface9> level;
        if (com::SUCCEEDED(main.Texture->GetSurfaceLevel(0, level.Put()))) {
          // Copies to the top left at native size, the very area TexCoords covers: 720 x 576
          // within a 1024 x 1024 texture, for instance.
          const d3d9::RECT dest{0, 0, NativeWidth, NativeHeight};
          device->SetRenderState(d3d9::D3DRS_ALPHABLENDENABLE, 0);
          device->StretchRect(info->lpSurf, &info->rcSrc, level.Get(), &dest, d3d9::D3DTEXF_NONE);
          // Set to 1 rather than to a value read earlier, so blending is on afterwards whatever it
          // was before.
          device->SetRenderState(d3d9::D3DRS_ALPHABLENDENABLE, 1);
        }
      } else {
        com::ComPtr<d3d9::IDirect3DTexture9> texture;
        // Finds the texture the mixer's surface is a level of. It becomes the main texture as it
        // is, without copying a pixel; a surface with no such texture leaves the main texture
        // unchanged.
        if (com::SUCCEEDED(info->lpSurf->GetContainer(d3d9::IID_IDirect3DTexture9,
                                                       reinterpret_cast<void**>(texture.Put()))) &&
            texture)
          main.SetTexture(texture.Get(), TexCoords, NativeWidth, NativeHeight);
      }
    }
    scene_.UnlockDevice();
  }
  // Renders even if no new picture could be taken over, and the mixer gets the result of that
  // render.
  return scene_.Render(true);
}

// ---- device reset ----

void TVMRAllocator::ResetDevice(TD3DScene& scene) {
  std::lock_guard lk(scene.Mutex());
  // Has to precede the reset: Direct3D 9 refuses to reset a device while resources in its default
  // pool are still held.
  ReleaseSurfaces();
  if (DefaultReset)
    DefaultReset(scene);
  else
    scene.DefaultResetDevice();
  if (!AllocatorNotify) return;
  d3d9::IDirect3DDevice9* device = nullptr;
  if (com::FAILED(scene.LockDevice(&device))) return;
  // Tells the mixer only after the reset, when the device is usable again. The surface list stays
  // empty until the mixer calls InitializeDevice.
  AllocatorNotify->ChangeD3DDevice(device, scene.GetMonitor());
  scene.UnlockDevice();
}

// ---- windowless control ----

HRESULT TVMRAllocator::GetNativeVideoSize(int32_t* width, int32_t* height, int32_t* arWidth, int32_t* arHeight) {
  std::lock_guard lk(scene_.Mutex());
  // Each pointer may be null, so a caller can ask for just some of the values. They date from the
  // last InitializeDevice and are not cleared when the stream ends.
  if (width) *width = NativeWidth;
  if (height) *height = NativeHeight;
  if (arWidth) *arWidth = int32_t(AspectX);
  if (arHeight) *arHeight = int32_t(AspectY);
  return com::S_OK;
}

HRESULT TVMRAllocator::GetVideoPosition(d3d9::RECT* source, d3d9::RECT* dest) {
  std::lock_guard lk(scene_.Mutex());
  // Source and destination are both the whole picture, {0, 0, 720, 576} for a 720 x 576 stream;
  // where the scene places it is not reported.
  const d3d9::RECT r{0, 0, NativeWidth, NativeHeight};
  if (source) *source = r;
  if (dest) *dest = r;
  return com::S_OK;
}

HRESULT TVMRAllocator::GetAspectRatioMode(DWORD* mode) {
  if (mode) *mode = evr::VMR9ARMode_None;
  return com::S_OK;
}

size_t TVMRAllocator::SurfaceCount() {
  std::lock_guard lk(scene_.Mutex());
  return Surfaces.size();
}

TFloatRect TVMRAllocator::CurrentTexCoords() {
  std::lock_guard lk(scene_.Mutex());
  // Returned by value, because the next InitializeDevice may rewrite the coordinates once the
  // mutex is released.
  return TexCoords;
}

bool TVMRAllocator::HasOwnTexture() {
  std::lock_guard lk(scene_.Mutex());
  return OwnTexture;
}

// ---- the renderer ----

HRESULT CreateVMR9Renderer(com::ComPtr<dshow::IBaseFilter>& filter, TD3DScene& scene) {
  // Emptied first, so an old filter is not mistaken for a new one. After a later failure it can
  // still hold the half-configured renderer, so callers must go by the result.
  filter.Reset();
  HRESULT hr = com::CoCreateInstance(evr::CLSID_VideoMixingRenderer9, nullptr, com::CLSCTX_INPROC_SERVER,
                                     dshow::IID_IBaseFilter, reinterpret_cast<void**>(filter.Put()));
  if (com::FAILED(hr)) return hr;
  if (!filter) return com::E_NOINTERFACE;

  auto config = com::QueryAs<evr::IVMRFilterConfig9>(filter.Get(), evr::IID_IVMRFilterConfig9);
  if (!config) return com::E_NOINTERFACE;
  // The stream count and the renderless mode have to be set before the filter's pins are
  // connected.
  config->SetNumberOfStreams(1);
  hr = config->SetRenderingMode(evr::VMR9Mode_Renderless);
  if (com::FAILED(hr)) return hr;

  auto notify = com::QueryAs<evr::IVMRSurfaceAllocatorNotify9>(filter.Get(), evr::IID_IVMRSurfaceAllocatorNotify9);
  if (!notify) return com::E_NOINTERFACE;
  auto allocator = com::Make<TVMRAllocator>(scene);
  // The allocator ignores the user id it is called with, so it serves this one renderer only. The
  // renderer's reference keeps it alive after the local pointer goes.
  hr = notify->AdviseSurfaceAllocator(kVMRAllocatorUserId, static_cast<evr::IVMRSurfaceAllocator9*>(allocator.Get()));
  if (com::FAILED(hr)) return hr;
  hr = allocator->AdviseNotify(notify.Get());
  if (com::FAILED(hr)) {
    // The mixer and the allocator hold each other: unadvised, both can go.
    notify->AdviseSurfaceAllocator(kVMRAllocatorUserId, nullptr);
    return hr;
  }

  if (!core::IsVistaOrLater())
    if (auto mixer = com::QueryAs<evr::IVMRMixerControl9>(filter.Get(), evr::IID_IVMRMixerControl9)) {
      VmraLog("VMR9", "Go YUV");
      DWORD prefs = 0;
      mixer->GetMixingPrefs(&prefs);
      // The target bits form a single choice, so the old one is masked out before the new one is
      // put in; the other preferences stay as they were.
      prefs = (prefs & ~evr::MixerPref9_RenderTargetMask) | evr::MixerPref9_RenderTargetYUV;
      if (com::FAILED(mixer->SetMixingPrefs(prefs))) {
        prefs = (prefs & ~evr::MixerPref9_RenderTargetMask) | evr::MixerPref9_RenderTargetRGB;
        // The fallback's result is only logged: a refused preference does not make the creation
        // fail.
        VmraLog("VMR9Flags", com::SysErrorMessage(mixer->SetMixingPrefs(prefs)));
      }
    }
  return com::S_OK;
}

HRESULT CreateVMR9Renderer(com::ComPtr<dshow::IBaseFilter>& filter) { return CreateVMR9Renderer(filter, GetD3DScene()); }

graph::TMakerRegistration RegisterVMR9Renderer(TD3DScene* scene) {
  evr::RegisterVideoRenderers();
  // Captures only the pointer, so a given scene must outlive the registration. With null, the
  // process scene is looked up each time a filter is made.
  return graph::RegisterFilterMaker(graph::TMakerKind::VMR9Renderer, [scene]() -> com::ComPtr<dshow::IBaseFilter> {
    com::ComPtr<dshow::IBaseFilter> filter;
    // An empty pointer reports the failure, and a partly configured filter is released on the way
    // out.
    if (com::FAILED(CreateVMR9Renderer(filter, scene ? *scene : GetD3DScene()))) return {};
    return filter;
  });
}

}  // namespace playback
