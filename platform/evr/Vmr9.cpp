/*
 * Renders video samples by copying each frame into a surface obtained from an application-supplied
 * allocator and handing it to the presenter implemented by the same object. A connection or a
 * sample's attached type sets the wanted format; the allocator is initialised for it on pause or
 * with the next frame, and stop, disconnection from the graph or a new allocator ends that
 * session. streamLock_ guards the session and is held during calls to the allocator and presenter.
 * configLock_ guards the settings and the device; where both are needed, streamLock_ is taken
 * first.
 */
#include "platform/evr/Vmr9.h"

#include <algorithm>
#include <cstring>

#include "platform/d3d9/Formats.h"
#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/evr/Profile.h"

namespace evr {

// Gives the format of the staging surface in WriteFrame and, with YUV mixing, the one requested
// from the allocator. A layout outside the switch yields D3DFMT_UNKNOWN.
d3d9::D3DFORMAT SurfaceFormatOf(media::TPixelLayout layout) {
  switch (layout) {
    case media::TPixelLayout::NV12: return d3d9::D3DFMT_NV12;
    case media::TPixelLayout::YUY2: return d3d9::D3DFMT_YUY2;
    case media::TPixelLayout::RGB32: return d3d9::D3DFMT_X8R8G8B8;
  }
  return d3d9::D3DFMT_UNKNOWN;
}

namespace {

// For NV12 this counts the luma plane only. Its interleaved chroma rows are as wide in bytes, so
// WriteFrame reuses the same row size for them.
int BytesPerPixelOf(media::TPixelLayout layout) {
  return layout == media::TPixelLayout::NV12 ? 1 : layout == media::TPixelLayout::YUY2 ? 2 : 4;
}

// Uses the picture aspect of a VideoInfo2 block only if both parts are nonzero, otherwise the
// frame size. A 720 x 576 frame marked 16:9 gives {16, 9}; unmarked it gives {720, 576}.
SIZE AspectOf(const dshow::MediaType& mt, const media::TVideoTarget& t) {
  if (mt.formattype == dshow::FORMAT_VideoInfo2)
    if (auto v = dshow::ReadVideoInfoHeader2(mt.Format()); v && v->PictAspectRatioX && v->PictAspectRatioY)
      return {int32_t(v->PictAspectRatioX), int32_t(v->PictAspectRatioY)};
  return {t.Width, t.Height};
}

}  // namespace

TVmr9Renderer::TVmr9Renderer() : TBCBaseRenderer("Video Mixing Renderer 9", CLSID_VideoMixingRenderer9, u"VMR Input0") {}

// Ends the session while allocator_ and presenter_ are still held, since both get a last call
// here.
TVmr9Renderer::~TVmr9Renderer() {
  std::lock_guard lk(streamLock_);
  TerminateLocked();
}

// Each cast picks the base subobject of the requested interface, whose vtable the caller will use.
// Other interfaces are left to the base renderer.
HRESULT TVmr9Renderer::NonDelegatingQueryInterface(const IID& iid, void** out) {
  if (iid == IID_IVMRFilterConfig9) return com::GetInterface(static_cast<IVMRFilterConfig9*>(this), out);
  if (iid == IID_IVMRSurfaceAllocatorNotify9) return com::GetInterface(static_cast<IVMRSurfaceAllocatorNotify9*>(this), out);
  if (iid == IID_IVMRMixerControl9) return com::GetInterface(static_cast<IVMRMixerControl9*>(this), out);
  return TBCBaseRenderer::NonDelegatingQueryInterface(iid, out);
}

dshow::TRegFilter TVmr9Renderer::Registration() {
  dshow::TRegFilter f;
  f.Clsid = CLSID_VideoMixingRenderer9;
  f.Name = "Video Mixing Renderer 9";
  f.Merit = 0x200000;  // MERIT_DO_NOT_USE: inserted by name, never by intelligent connect
  dshow::TRegFilterPin in;
  in.Direction = dshow::PINDIR_INPUT;
  in.Rendered = true;
  // The null subtype acts as a wildcard in the registration; CheckMediaType does the real
  // narrowing by requiring a readable, positive frame size.
  in.Types = {{dshow::MEDIATYPE_Video, com::GUID_NULL}};
  f.Pins = {in};
  return f;
}

HRESULT TVmr9Renderer::CheckMediaType(const dshow::MediaType& mt) {
  if (mt.majortype != dshow::MEDIATYPE_Video) return com::VFW_E_TYPE_NOT_ACCEPTED;
  const auto t = media::ReadVideoTarget(mt);
  if (!t || t->Width <= 0 || t->Height <= 0) {
    LogCall("VMR9: refused a video type without a usable frame size");
    return com::VFW_E_TYPE_NOT_ACCEPTED;
  }
  return com::S_OK;
}

// Only notes the wanted format. The allocator isn't touched until Pause or DoRenderSample finds
// that it has to be initialised.
HRESULT TVmr9Renderer::SetMediaType(const dshow::MediaType& mt) {
  std::lock_guard lk(streamLock_);
  connected_ = media::ReadVideoTarget(mt);
  if (connected_) aspect_ = AspectOf(mt, *connected_);
  return com::S_OK;
}

HRESULT TVmr9Renderer::Pause() {
  // The state must be read before the base class changes it. Only the step from stopped to paused
  // starts a session; pausing from running leaves the existing one alone.
  const bool fromStop = [&] {
    dshow::FILTER_STATE s;
    GetState(0, &s);
    return s == dshow::State_Stopped;
  }();
  const HRESULT hr = TBCBaseRenderer::Pause();
  if (FAILED(hr) || !fromStop) return hr;
  std::lock_guard lk(streamLock_);
  if (!allocator_ || !connected_) return hr;
  // A failed initialisation doesn't fail the pause. initialized_ stays false, so DoRenderSample
  // tries again with the next frame.
  if (!initialized_ && FAILED(InitializeLocked(*connected_))) return hr;
  if (!presenting_ && presenter_) {
    presenter_->StartPresenting(userId_);
    presenting_ = true;
  }
  return hr;
}

HRESULT TVmr9Renderer::Stop() {
  const HRESULT hr = TBCBaseRenderer::Stop();
  // Waits for a frame still inside DoRenderSample, so the session isn't torn down while that frame
  // is using its surface.
  std::lock_guard lk(streamLock_);
  TerminateLocked();
  return hr;
}

HRESULT TVmr9Renderer::JoinFilterGraph(dshow::IFilterGraph* graph, const char16_t* name) {
  const HRESULT hr = TBCBaseRenderer::JoinFilterGraph(graph, name);
  // A non-null graph means joining, which needs nothing more. Only leaving the graph drops the
  // allocator and the presenter.
  if (graph) return hr;
  com::ComPtr<IVMRSurfaceAllocator9> allocator;
  com::ComPtr<IVMRImagePresenter9> presenter;
  {
    std::lock_guard lk(streamLock_);
    TerminateLocked();
    allocator = std::move(allocator_);
    presenter = std::move(presenter_);
  }
  return hr;  // the allocator-presenter is released outside the stream lock
}

// Needs streamLock_. Presenting stops before the device is terminated, and both calls use the
// userId_ under which they were begun. The flags make a second call harmless, and allocator_ and
// presenter_ are kept so that a later pause can start again.
void TVmr9Renderer::TerminateLocked() {
  if (presenting_ && presenter_) presenter_->StopPresenting(userId_);
  presenting_ = false;
  if (initialized_ && allocator_) allocator_->TerminateDevice(userId_);
  initialized_ = false;
  current_.reset();
  staging_.Reset();
}

// Needs streamLock_ and a non-null allocator_. Asks the allocator for surfaces that fit target
// and, on success, makes it the current format.
HRESULT TVmr9Renderer::InitializeLocked(const media::TVideoTarget& target) {
  DWORD mixing;
  {
    std::lock_guard lk(configLock_);
    mixing = mixingPrefs_;
    // Cleared before the allocator is called, so a device change that arrives during
    // InitializeDevice sets it again and the next frame notices. configLock_ is released by then,
    // which lets the allocator call AllocateSurfaceHelper from inside InitializeDevice without
    // deadlock.
    deviceChanged_ = false;
  }
  VMR9AllocationInfo info;
  if (mixing & MixerPref9_RenderTargetYUV) {
    info.dwFlags = VMR9AllocFlag_OffscreenSurface;
    info.Format = SurfaceFormatOf(target.Layout);
  } else {
    info.dwFlags = VMR9AllocFlag_3DRenderTarget;
    info.Format = d3d9::D3DFMT_X8R8G8B8;
  }
  info.dwWidth = DWORD(target.Width);
  info.dwHeight = DWORD(target.Height);
  info.Pool = d3d9::D3DPOOL_DEFAULT;
  info.MinBuffers = 1;
  info.szAspectRatio = aspect_;
  info.szNativeSize = {target.Width, target.Height};
  DWORD count = 1;
  const HRESULT hr = allocator_->InitializeDevice(userId_, &info, &count);
  if (FAILED(hr)) {
    LogCall("VMR9: InitializeDevice failed: " + com::HResultText(hr));
    initialized_ = false;
    return hr;
  }
  initialized_ = true;
  // The allocator may have changed count. At least 1 is kept because DoRenderSample divides by it.
  buffers_ = std::max<DWORD>(count, 1);
  nextBuffer_ = 0;
  current_ = target;
  // The old staging surface may have another size or format, so WriteFrame has to create a new
  // one.
  staging_.Reset();
  return hr;
}

// Takes one sample through format change, initialisation, copy and presentation. Problems are
// logged at the point of failure and the frame is dropped, but the result remains S_OK, so one bad
// frame isn't reported as a streaming error.
HRESULT TVmr9Renderer::DoRenderSample(dshow::IMediaSample* sample) {
  std::lock_guard lk(streamLock_);
  dshow::AM_MEDIA_TYPE* changed = nullptr;
  if (sample->GetMediaType(&changed) == com::S_OK && changed) {
    // The local media type is built first, since DeleteMediaType frees the block it is read from.
    dshow::MediaType mt(*changed);
    dshow::DeleteMediaType(changed);
    auto t = media::ReadVideoTarget(mt);
    if (!t || t->Width <= 0 || t->Height <= 0) {
      LogCall("VMR9: dropped a format change without a usable frame size");
      return com::S_OK;
    }
    // Stays in force for later samples, which normally carry no type of their own.
    connected_ = t;
    aspect_ = AspectOf(mt, *t);
  }
  if (!allocator_ || !connected_) return com::S_OK;  // nothing to present into
  bool deviceChanged;
  {
    std::lock_guard cl(configLock_);
    deviceChanged = deviceChanged_;
  }
  // current_ is the format the allocator was set up for and connected_ the one wanted now; a
  // difference means the surfaces no longer fit.
  if (!initialized_ || deviceChanged || !(current_ == connected_)) {
    if (FAILED(InitializeLocked(*connected_))) return com::S_OK;
    if (!presenting_ && presenter_) {
      presenter_->StartPresenting(userId_);
      presenting_ = true;
    }
  }
  com::ComPtr<d3d9::IDirect3DSurface9> surface;
  HRESULT hr = allocator_->GetSurface(userId_, nextBuffer_, 0, surface.Put());
  // Moves on even if GetSurface failed. With three buffers the indices run 0, 1, 2, 0.
  nextBuffer_ = (nextBuffer_ + 1) % buffers_;
  if (FAILED(hr) || !surface) {
    LogCall("VMR9: GetSurface failed: " + com::HResultText(hr));
    return com::S_OK;
  }
  uint8_t* data = nullptr;
  sample->GetPointer(&data);
  // A negative length is raised to 0; cast directly to size_t it would become huge and pass the
  // size check in WriteFrame. If GetPointer fails, data stays null and is refused there too.
  hr = WriteFrame(data, size_t(std::max(sample->GetActualDataLength(), 0)), surface.Get());
  if (FAILED(hr)) {
    LogCall("VMR9: frame not written: " + com::HResultText(hr));
    return com::S_OK;
  }
  VMR9PresentationInfo info;
  REFERENCE_TIME start = 0, stop = 0;
  if (SUCCEEDED(sample->GetTime(&start, &stop))) info.dwFlags |= VMR9Sample_TimeValid;
  if (sample->IsSyncPoint() == com::S_OK) info.dwFlags |= VMR9Sample_SyncPoint;
  if (sample->IsDiscontinuity() == com::S_OK) info.dwFlags |= VMR9Sample_Discontinuity;
  // A borrowed pointer: surface holds the reference until this method returns, so a presenter that
  // wants it longer must add its own.
  info.lpSurf = surface.Get();
  info.rtStart = start;
  info.rtEnd = stop;
  info.szAspectRatio = aspect_;
  info.rcSrc = info.rcDst = {0, 0, current_->Width, current_->Height};
  if (presenter_) presenter_->PresentImage(userId_, &info);
  return com::S_OK;
}

// Copies the frame into a lockable staging surface, then lets the device transfer it to dest,
// whose format may differ. Needs streamLock_ and a set current_, which a successful
// InitializeLocked provides.
HRESULT TVmr9Renderer::WriteFrame(const uint8_t* data, size_t size, d3d9::IDirect3DSurface9* dest) {
  const media::TVideoTarget& t = *current_;
  if (!data || size < media::ImageSize(t)) return com::E_INVALIDARG;
  com::ComPtr<d3d9::IDirect3DDevice9> device;
  if (FAILED(dest->GetDevice(device.Put())) || !device) return com::E_FAIL;
  const d3d9::D3DFORMAT format = SurfaceFormatOf(t.Layout);
  if (staging_) {
    com::ComPtr<d3d9::IDirect3DDevice9> owner;
    staging_->GetDevice(owner.Put());
    // StretchRect needs both surfaces on one device, so a staging surface left from a previous
    // device is discarded.
    if (owner.Get() != device.Get()) staging_.Reset();
  }
  if (!staging_) {
    const HRESULT hr = device->CreateOffscreenPlainSurface(d3d9::UINT(t.Width), d3d9::UINT(t.Height), format, d3d9::D3DPOOL_DEFAULT,
                                                          staging_.Put(), nullptr);
    if (FAILED(hr)) return hr;
  }
  d3d9::D3DLOCKED_RECT lr;
  HRESULT hr = staging_->LockRect(&lr, nullptr, 0);
  if (FAILED(hr)) return hr;
  const int bpp = BytesPerPixelOf(t.Layout);
  // Stride counts pixels, and a stride below the width is raised to it. For RGB32 with width 100
  // and stride 104, a source row takes 416 bytes, of which 400 are copied.
  const size_t srcPitch = size_t(std::max(t.Stride, t.Width)) * bpp, rowBytes = size_t(t.Width) * bpp;
  auto* dst = static_cast<uint8_t*>(lr.pBits);
  for (int y = 0; y < t.Height; ++y) {
    // Bottom-up images store the last row first: with height 4, output row 0 comes from source row
    // 3.
    const int from = t.BottomUp ? t.Height - 1 - y : y;
    // Rows are copied singly because the surface's pitch may differ from the source's.
    std::memcpy(dst + size_t(y) * lr.Pitch, data + size_t(from) * srcPitch, rowBytes);
  }
  if (t.Layout == media::TPixelLayout::NV12) {
    // The chroma plane follows the luma rows on both sides, each located with its own pitch. Its
    // row count is rounded up, so a height of 5 has 3 chroma rows.
    const uint8_t* chroma = data + srcPitch * size_t(t.Height);
    uint8_t* out = dst + size_t(lr.Pitch) * size_t(t.Height);
    for (int y = 0; y < (t.Height + 1) / 2; ++y)
      std::memcpy(out + size_t(y) * lr.Pitch, chroma + size_t(y) * srcPitch, rowBytes);
  }
  staging_->UnlockRect();
  const d3d9::RECT rect{0, 0, t.Width, t.Height};
  return device->StretchRect(staging_.Get(), nullptr, dest, &rect, d3d9::D3DTEXF_POINT);
}

HRESULT TVmr9Renderer::SetNumberOfStreams(DWORD streams) {
  if (streams < 1 || streams > 16) return com::E_INVALIDARG;
  std::lock_guard lk(configLock_);
  streams_ = streams;
  return com::S_OK;
}

HRESULT TVmr9Renderer::GetNumberOfStreams(DWORD* streams) {
  if (!streams) return com::E_POINTER;
  std::lock_guard lk(configLock_);
  *streams = streams_;
  return com::S_OK;
}

HRESULT TVmr9Renderer::SetRenderingPrefs(DWORD prefs) {
  std::lock_guard lk(configLock_);
  prefs_ = prefs;
  return com::S_OK;
}

HRESULT TVmr9Renderer::GetRenderingPrefs(DWORD* prefs) {
  if (!prefs) return com::E_POINTER;
  std::lock_guard lk(configLock_);
  *prefs = prefs_;
  return com::S_OK;
}

HRESULT TVmr9Renderer::SetRenderingMode(DWORD mode) {
  // Compared by equality, so a combination of mode flags is refused. The mode is fixed once the
  // input pin is connected.
  if (mode != VMR9Mode_Windowed && mode != VMR9Mode_Windowless && mode != VMR9Mode_Renderless) return com::E_INVALIDARG;
  if (InputPin()->IsConnected()) return com::VFW_E_WRONG_STATE;
  std::lock_guard lk(configLock_);
  mode_ = mode;
  return com::S_OK;
}

HRESULT TVmr9Renderer::GetRenderingMode(DWORD* mode) {
  if (!mode) return com::E_POINTER;
  std::lock_guard lk(configLock_);
  *mode = mode_;
  return com::S_OK;
}

// Installs the allocator-presenter for renderless mode, or removes it if allocator is null. The
// new one is initialised on the next pause from stopped or with the next frame.
HRESULT TVmr9Renderer::AdviseSurfaceAllocator(uintptr_t userId, IVMRSurfaceAllocator9* allocator) {
  {
    std::lock_guard lk(configLock_);
    if (mode_ != VMR9Mode_Renderless) return com::VFW_E_WRONG_STATE;
  }
  com::ComPtr<IVMRImagePresenter9> presenter;
  if (allocator) {
    // One object must serve both roles. This is checked before anything changes, so a refusal
    // leaves the previous pair working.
    presenter = com::QueryAs<IVMRImagePresenter9>(allocator, IID_IVMRImagePresenter9);
    if (!presenter) return com::E_NOINTERFACE;
  }
  std::lock_guard lk(streamLock_);
  // Must come before the assignments: the old allocator has to be closed with its own user id.
  TerminateLocked();
  allocator_ = allocator;
  presenter_ = presenter;
  userId_ = userId;
  return com::S_OK;
}

HRESULT TVmr9Renderer::SetD3DDevice(d3d9::IDirect3DDevice9* device, d3d9::HMONITOR) {
  if (!device) return com::E_POINTER;
  std::lock_guard lk(configLock_);
  device_ = device;
  return com::S_OK;
}

// Unlike SetD3DDevice, also raises deviceChanged_, which makes the next frame initialise the
// allocator again.
HRESULT TVmr9Renderer::ChangeD3DDevice(d3d9::IDirect3DDevice9* device, d3d9::HMONITOR) {
  if (!device) return com::E_POINTER;
  std::lock_guard lk(configLock_);
  device_ = device;
  deviceChanged_ = true;
  return com::S_OK;
}

// Returns a counted reference, so the device outlives the lock even if another thread replaces it.
com::ComPtr<d3d9::IDirect3DDevice9> TVmr9Renderer::Device() {
  std::lock_guard lk(configLock_);
  return device_;
}

// Creates surfaces for an allocator on the stored device. The surfaces array must have room for
// *numBuffers pointers, and on success the caller owns one reference to each. It takes configLock_
// only briefly, through Device.
HRESULT TVmr9Renderer::AllocateSurfaceHelper(VMR9AllocationInfo* info, DWORD* numBuffers,
                                             d3d9::IDirect3DSurface9** surfaces) {
  if (!info || !numBuffers || !surfaces) return com::E_POINTER;
  const com::ComPtr<d3d9::IDirect3DDevice9> device = Device();
  if (!device) {
    LogCall("VMR9: AllocateSurfaceHelper without a device");
    return com::E_FAIL;
  }
  const DWORD maxSide = d3d9::CapsProfile().MaxTextureSize;
  if (*numBuffers == 0 || info->dwWidth == 0 || info->dwHeight == 0 || info->dwWidth > maxSide ||
      info->dwHeight > maxSide) {
    LogCall("VMR9: AllocateSurfaceHelper refused " + std::to_string(info->dwWidth) + " x " +
            std::to_string(info->dwHeight) + " x " + std::to_string(*numBuffers));
    return com::E_INVALIDARG;
  }
  // Slots not yet filled must be null, because the cleanup below releases whatever isn't.
  std::fill_n(surfaces, *numBuffers, nullptr);
  HRESULT hr = com::S_OK;
  for (DWORD i = 0; i < *numBuffers && SUCCEEDED(hr); ++i) {
    // The texture flag is tested first, so combined with the render-target flag it gives a
    // render-target texture; alone it gives a dynamic one. The caller receives the surface of
    // level 0, not the texture.
    if (info->dwFlags & VMR9AllocFlag_TextureSurface) {
      com::ComPtr<d3d9::IDirect3DTexture9> texture;
      const DWORD usage = (info->dwFlags & VMR9AllocFlag_3DRenderTarget) ? d3d9::D3DUSAGE_RENDERTARGET : d3d9::D3DUSAGE_DYNAMIC;
      hr = device->CreateTexture(info->dwWidth, info->dwHeight, 1, usage, info->Format, info->Pool, texture.Put(), nullptr);
      if (SUCCEEDED(hr)) hr = texture->GetSurfaceLevel(0, &surfaces[i]);
    } else if (info->dwFlags & VMR9AllocFlag_3DRenderTarget) {
      hr = device->CreateRenderTarget(info->dwWidth, info->dwHeight, info->Format, d3d9::D3DMULTISAMPLE_NONE, 0, 0,
                                      &surfaces[i], nullptr);
    } else {
      hr = device->CreateOffscreenPlainSurface(info->dwWidth, info->dwHeight, info->Format, info->Pool, &surfaces[i],
                                               nullptr);
    }
  }
  // All or nothing: if the third of three surfaces fails, the first two are released and their
  // slots set back to null.
  if (FAILED(hr)) {
    LogCall("VMR9: AllocateSurfaceHelper failed: " + com::HResultText(hr));
    for (DWORD i = 0; i < *numBuffers; ++i)
      if (surfaces[i]) std::exchange(surfaces[i], nullptr)->Release();
  }
  return hr;
}

HRESULT TVmr9Renderer::NotifyEvent(int32_t code, intptr_t param1, intptr_t param2) {
  LogCall("VMR9: NotifyEvent " + std::to_string(code));
  return TBCBaseFilter::NotifyEvent(code, param1, param2);
}

HRESULT TVmr9Renderer::SetMixingPrefs(DWORD prefs) {
  // Only the render-target bits are checked, and they must name exactly RGB or YUV. The other bits
  // are stored as given, and InitializeLocked later picks the surface kind from this choice.
  const DWORD target = prefs & MixerPref9_RenderTargetMask;
  if (target != MixerPref9_RenderTargetRGB && target != MixerPref9_RenderTargetYUV) return com::E_INVALIDARG;
  if (InputPin()->IsConnected()) return com::VFW_E_WRONG_STATE;
  std::lock_guard lk(configLock_);
  mixingPrefs_ = prefs;
  return com::S_OK;
}

HRESULT TVmr9Renderer::GetMixingPrefs(DWORD* prefs) {
  if (!prefs) return com::E_POINTER;
  std::lock_guard lk(configLock_);
  *prefs = mixingPrefs_;
  return com::S_OK;
}

}  // namespace evr
