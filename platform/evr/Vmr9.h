#pragma once
// Stand-in for the system's Video Mixing Renderer 9 in renderless mode: a
// renderer filter with one input pin for uncompressed video (NV12, YUY2,
// RGB32) that hands each frame to the program's allocator-presenter. When the
// stream starts (and again after a format or device change) it asks the
// allocator to InitializeDevice; per frame it takes a surface with GetSurface,
// writes the picture into it (converted by the device's StretchRect) and calls
// PresentImage at the sample's time on the graph clock. Stop calls
// StopPresenting and TerminateDevice. One stream, no mixing, no DXVA.
#include <mutex>
#include <optional>

#include "platform/dshow/FilterMapper.h"
#include "platform/dshow/Renderer.h"
#include "platform/evr/MFInterfaces.h"
#include "platform/media/VideoFormat.h"

namespace evr {

// The surface format a decoded picture of this layout is staged in (both renderers).
d3d9::D3DFORMAT SurfaceFormatOf(media::TPixelLayout layout);

using dshow::REFERENCE_TIME;

constexpr com::CLSID CLSID_VideoMixingRenderer9 = {0x51B4ABF3, 0x748F, 0x4E3B, {0xA2, 0x76, 0xC8, 0x28, 0x33, 0x0E, 0x92, 0x6A}};

constexpr IID IID_IVMRFilterConfig9 = {0x5A804648, 0x4F66, 0x4867, {0x9C, 0x43, 0x4F, 0x5C, 0x82, 0x2C, 0xF1, 0xB8}};
constexpr IID IID_IVMRSurfaceAllocatorNotify9 = {0xDCA3F5DF, 0xBB3A, 0x4D03, {0xBD, 0x81, 0x84, 0x61, 0x4B, 0xFB, 0xFA, 0x0C}};
constexpr IID IID_IVMRSurfaceAllocator9 = {0x8D5148EA, 0x3F5D, 0x46CF, {0x9D, 0xF1, 0xD1, 0xB8, 0x96, 0xEE, 0xDB, 0x1F}};
constexpr IID IID_IVMRImagePresenter9 = {0x69188C61, 0x12A3, 0x40F0, {0x8F, 0xFC, 0x34, 0x2E, 0x7B, 0x43, 0x3F, 0xD7}};
constexpr IID IID_IVMRWindowlessControl9 = {0x8F537D09, 0xF85E, 0x4414, {0xB2, 0x3B, 0x50, 0x2E, 0x54, 0xC7, 0x99, 0x27}};
constexpr IID IID_IVMRMixerControl9 = {0x1A777EAA, 0x47C8, 0x4930, {0xB2, 0xC9, 0x8F, 0xEE, 0x1C, 0x1B, 0x0F, 0x3B}};

constexpr DWORD VMR9AllocFlag_3DRenderTarget = 0x1;
constexpr DWORD VMR9AllocFlag_DXVATarget = 0x2;
constexpr DWORD VMR9AllocFlag_TextureSurface = 0x4;
constexpr DWORD VMR9AllocFlag_OffscreenSurface = 0x8;
constexpr DWORD VMR9AllocFlag_RGBDynamicSwitch = 0x10;

constexpr DWORD VMR9Mode_Windowed = 0x1;
constexpr DWORD VMR9Mode_Windowless = 0x2;
constexpr DWORD VMR9Mode_Renderless = 0x4;

constexpr DWORD MixerPref9_RenderTargetRGB = 0x1000;
constexpr DWORD MixerPref9_RenderTargetYUV = 0x2000;
constexpr DWORD MixerPref9_RenderTargetMask = 0xFF000;

constexpr DWORD VMR9Sample_SyncPoint = 0x1;
constexpr DWORD VMR9Sample_Preroll = 0x2;
constexpr DWORD VMR9Sample_Discontinuity = 0x4;
constexpr DWORD VMR9Sample_TimeValid = 0x8;

struct SIZE {
  int32_t cx = 0, cy = 0;
};

struct VMR9AllocationInfo {
  DWORD dwFlags = 0;
  DWORD dwWidth = 0, dwHeight = 0;
  d3d9::D3DFORMAT Format = d3d9::D3DFMT_UNKNOWN;
  d3d9::D3DPOOL Pool = d3d9::D3DPOOL_DEFAULT;
  DWORD MinBuffers = 0;
  SIZE szAspectRatio;
  SIZE szNativeSize;
};

struct VMR9PresentationInfo {
  DWORD dwFlags = 0;
  d3d9::IDirect3DSurface9* lpSurf = nullptr;
  REFERENCE_TIME rtStart = 0, rtEnd = 0;
  SIZE szAspectRatio;
  d3d9::RECT rcSrc, rcDst;
  DWORD dwReserved1 = 0, dwReserved2 = 0;
};

class IVMRSurfaceAllocatorNotify9;

class IVMRSurfaceAllocator9 : public IUnknown {
public:
  virtual HRESULT InitializeDevice(uintptr_t userId, VMR9AllocationInfo* info, DWORD* numBuffers) = 0;
  virtual HRESULT TerminateDevice(uintptr_t userId) = 0;
  virtual HRESULT GetSurface(uintptr_t userId, DWORD index, DWORD flags, d3d9::IDirect3DSurface9** surface) = 0;
  virtual HRESULT AdviseNotify(IVMRSurfaceAllocatorNotify9* notify) = 0;

protected:
  ~IVMRSurfaceAllocator9() = default;
};

class IVMRImagePresenter9 : public IUnknown {
public:
  virtual HRESULT StartPresenting(uintptr_t userId) = 0;
  virtual HRESULT StopPresenting(uintptr_t userId) = 0;
  virtual HRESULT PresentImage(uintptr_t userId, VMR9PresentationInfo* info) = 0;

protected:
  ~IVMRImagePresenter9() = default;
};

class IVMRSurfaceAllocatorNotify9 : public IUnknown {
public:
  // The allocator must also answer IVMRImagePresenter9.
  virtual HRESULT AdviseSurfaceAllocator(uintptr_t userId, IVMRSurfaceAllocator9* allocator) = 0;
  virtual HRESULT SetD3DDevice(d3d9::IDirect3DDevice9* device, d3d9::HMONITOR monitor) = 0;
  // The mixer asks the allocator for new surfaces before its next frame.
  virtual HRESULT ChangeD3DDevice(d3d9::IDirect3DDevice9* device, d3d9::HMONITOR monitor) = 0;
  // Surfaces (or textures' level 0) of the asked size and format on the device.
  virtual HRESULT AllocateSurfaceHelper(VMR9AllocationInfo* info, DWORD* numBuffers,
                                        d3d9::IDirect3DSurface9** surfaces) = 0;
  virtual HRESULT NotifyEvent(int32_t code, intptr_t param1, intptr_t param2) = 0;

protected:
  ~IVMRSurfaceAllocatorNotify9() = default;
};

class IVMRFilterConfig9 : public IUnknown {
public:
  virtual HRESULT SetImageCompositor(IUnknown* compositor) = 0;
  virtual HRESULT SetNumberOfStreams(DWORD streams) = 0;
  virtual HRESULT GetNumberOfStreams(DWORD* streams) = 0;
  virtual HRESULT SetRenderingPrefs(DWORD prefs) = 0;
  virtual HRESULT GetRenderingPrefs(DWORD* prefs) = 0;
  virtual HRESULT SetRenderingMode(DWORD mode) = 0;
  virtual HRESULT GetRenderingMode(DWORD* mode) = 0;

protected:
  ~IVMRFilterConfig9() = default;
};

class IVMRMixerControl9 : public IUnknown {
public:
  virtual HRESULT SetMixingPrefs(DWORD prefs) = 0;
  virtual HRESULT GetMixingPrefs(DWORD* prefs) = 0;

protected:
  ~IVMRMixerControl9() = default;
};

class TVmr9Renderer final : public dshow::TBCBaseRenderer,
                            public IVMRFilterConfig9,
                            public IVMRSurfaceAllocatorNotify9,
                            public IVMRMixerControl9 {
public:
  TVmr9Renderer();
  ~TVmr9Renderer() override;
  COM_DECLARE_UNKNOWN(dshow::IBaseFilter)
  HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override;
  static dshow::TRegFilter Registration();

  HRESULT Stop() override;
  HRESULT Pause() override;
  // Leaving the graph lets the allocator-presenter go: it may hold this
  // filter's notify interface, and that cycle ends here.
  HRESULT JoinFilterGraph(dshow::IFilterGraph* graph, const char16_t* name) override;

  HRESULT CheckMediaType(const dshow::MediaType& mt) override;
  HRESULT SetMediaType(const dshow::MediaType& mt) override;
  HRESULT DoRenderSample(dshow::IMediaSample* sample) override;

  HRESULT SetImageCompositor(IUnknown*) override { return com::E_NOTIMPL; }
  HRESULT SetNumberOfStreams(DWORD streams) override;
  HRESULT GetNumberOfStreams(DWORD* streams) override;
  HRESULT SetRenderingPrefs(DWORD prefs) override;
  HRESULT GetRenderingPrefs(DWORD* prefs) override;
  HRESULT SetRenderingMode(DWORD mode) override;
  HRESULT GetRenderingMode(DWORD* mode) override;

  HRESULT AdviseSurfaceAllocator(uintptr_t userId, IVMRSurfaceAllocator9* allocator) override;
  HRESULT SetD3DDevice(d3d9::IDirect3DDevice9* device, d3d9::HMONITOR monitor) override;
  HRESULT ChangeD3DDevice(d3d9::IDirect3DDevice9* device, d3d9::HMONITOR monitor) override;
  HRESULT AllocateSurfaceHelper(VMR9AllocationInfo* info, DWORD* numBuffers, d3d9::IDirect3DSurface9** surfaces) override;
  HRESULT NotifyEvent(int32_t code, intptr_t param1, intptr_t param2) override;

  HRESULT SetMixingPrefs(DWORD prefs) override;
  HRESULT GetMixingPrefs(DWORD* prefs) override;

private:
  HRESULT InitializeLocked(const media::TVideoTarget& target);  // streamLock_ held
  void TerminateLocked();                                       // streamLock_ held
  HRESULT WriteFrame(const uint8_t* data, size_t size, d3d9::IDirect3DSurface9* dest);
  com::ComPtr<d3d9::IDirect3DDevice9> Device();

  // Serialises the calls into the allocator (stream start and stop, frames);
  // the notify methods never take it, so an allocator may call back.
  std::mutex streamLock_;
  com::ComPtr<IVMRSurfaceAllocator9> allocator_;  // guarded by configLock_ (read under streamLock_ too)
  com::ComPtr<IVMRImagePresenter9> presenter_;
  uintptr_t userId_ = 0;
  std::optional<media::TVideoTarget> connected_;  // the pin's type
  std::optional<media::TVideoTarget> current_;    // the type the surfaces were made for
  SIZE aspect_;
  DWORD buffers_ = 0, nextBuffer_ = 0;
  bool initialized_ = false, presenting_ = false;

  std::mutex configLock_;  // leaf
  DWORD mode_ = VMR9Mode_Windowed, streams_ = 1, prefs_ = 0;
  DWORD mixingPrefs_ = MixerPref9_RenderTargetRGB;
  com::ComPtr<d3d9::IDirect3DDevice9> device_;
  bool deviceChanged_ = false;

  com::ComPtr<d3d9::IDirect3DSurface9> staging_;  // the decoded frame, in its own format (streamLock_)
};

}  // namespace evr
