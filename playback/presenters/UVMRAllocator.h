#pragma once
// The allocator-presenter installed in the Video Mixing Renderer 9 in
// renderless mode. The mixer renders into surfaces obtained on the scene's
// device; each finished picture goes to the scene's main texture and the
// scene is rendered at once. A scene reset moves the mixer to the rebuilt
// device.
//
// Threads: the mixer's streaming thread calls the allocator and presenter
// methods, the user-interface thread resets the scene. Everything that
// touches the device or the surfaces holds the scene lock; PresentImage takes
// the main texture's lock inside it.
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/FilterInterfaces.h"
#include "platform/evr/Vmr9.h"
#include "platform/evr/Vmr9Windowless.h"
#include "playback/graph/UVxGraphBuilder.h"
#include "playback/scene/USceneRender.h"

namespace playback {

// The user id the allocator is advised with.
constexpr uintptr_t kVMRAllocatorUserId = 0xACDCACDC;

class TVMRAllocator final : public evr::IVMRWindowlessControl9,
                            public evr::IVMRImagePresenter9,
                            public evr::IVMRSurfaceAllocator9,
                            public com::TUnknown {
public:
  explicit TVMRAllocator(TD3DScene& scene);
  ~TVMRAllocator() override;
  COM_DECLARE_UNKNOWN(evr::IVMRWindowlessControl9)
  com::HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override;

  // IVMRSurfaceAllocator9
  com::HRESULT InitializeDevice(uintptr_t userId, evr::VMR9AllocationInfo* info, evr::DWORD* numBuffers) override;
  com::HRESULT TerminateDevice(uintptr_t userId) override;
  com::HRESULT GetSurface(uintptr_t userId, evr::DWORD index, evr::DWORD flags,
                          d3d9::IDirect3DSurface9** surface) override;
  com::HRESULT AdviseNotify(evr::IVMRSurfaceAllocatorNotify9* notify) override;

  // IVMRImagePresenter9
  com::HRESULT StartPresenting(uintptr_t userId) override;
  com::HRESULT StopPresenting(uintptr_t userId) override;
  com::HRESULT PresentImage(uintptr_t userId, evr::VMR9PresentationInfo* info) override;

  // IVMRWindowlessControl9, answered without a window
  com::HRESULT GetNativeVideoSize(int32_t* width, int32_t* height, int32_t* arWidth, int32_t* arHeight) override;
  com::HRESULT GetMinIdealVideoSize(int32_t*, int32_t*) override { return com::E_NOTIMPL; }
  com::HRESULT GetMaxIdealVideoSize(int32_t*, int32_t*) override { return com::E_NOTIMPL; }
  com::HRESULT SetVideoPosition(const d3d9::RECT*, const d3d9::RECT*) override { return com::E_NOTIMPL; }
  com::HRESULT GetVideoPosition(d3d9::RECT* source, d3d9::RECT* dest) override;
  com::HRESULT GetAspectRatioMode(evr::DWORD* mode) override;
  com::HRESULT SetAspectRatioMode(evr::DWORD) override { return com::S_OK; }
  com::HRESULT SetVideoClippingWindow(win::HWND) override { return com::E_NOTIMPL; }
  com::HRESULT RepaintVideo(win::HWND, evr::HDC) override { return com::E_NOTIMPL; }
  com::HRESULT DisplayModeChanged() override { return com::S_OK; }
  com::HRESULT GetCurrentImage(uint8_t**) override { return com::E_NOTIMPL; }
  com::HRESULT SetBorderColor(evr::COLORREF) override { return com::E_NOTIMPL; }
  com::HRESULT GetBorderColor(evr::COLORREF*) override { return com::E_NOTIMPL; }

  // What the tests read (under the scene lock).
  size_t SurfaceCount();
  TFloatRect CurrentTexCoords();
  bool HasOwnTexture();

private:
  struct TResetLink;
  void ResetDevice(TD3DScene& scene);
  void ReleaseSurfaces();  // scene lock held

  TD3DScene& scene_;
  std::shared_ptr<TResetLink> link_;

  // Guarded by the scene lock.
  com::ComPtr<evr::IVMRSurfaceAllocatorNotify9> AllocatorNotify;
  std::vector<com::ComPtr<d3d9::IDirect3DSurface9>> Surfaces;
  TFloatRect TexCoords;
  int32_t NativeWidth = 0, NativeHeight = 0;
  uint32_t AspectX = 0, AspectY = 0;
  bool OwnTexture = false;
  TD3DScene::TResetHandler DefaultReset;
};

// Creates the system's VMR9 in renderless mode with a TVMRAllocator on the
// scene. The first failure is returned; filter stays set once it was made.
com::HRESULT CreateVMR9Renderer(com::ComPtr<dshow::IBaseFilter>& filter, TD3DScene& scene);
com::HRESULT CreateVMR9Renderer(com::ComPtr<dshow::IBaseFilter>& filter);

// Hands the graph builder its way to the "Video Mixing Renderer 9" choice, on
// the given scene (the process-wide one when null), for the token's life.
[[nodiscard]] graph::TMakerRegistration RegisterVMR9Renderer(TD3DScene* scene = nullptr);

}  // namespace playback
