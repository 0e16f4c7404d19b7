#pragma once
// The Direct3D scene: the one device on the main window's video panel, the
// main video texture and the overlays drawn over it in list order, and a
// render thread that redraws while no presenter delivers frames. A lost
// device suspends drawing and posts one WM_SCENE_RESET to NotifyWindow; the
// main window then calls ResetDevice.
//
// Threads: the user-interface thread (window, overlays, resets, shaders), the
// render thread, and the active presenter's thread (uploads into MainTexture,
// Render(true)). The scene lock guards the device, swap chain, state block and
// texture list; lock order: scene lock, then a texture's own lock.
//
// Platform differences: no shader compiler library exists here, so
// ShaderCapable is false and CompileShader fails as without one; the
// floating-point control word needs no setting (exceptions are masked
// already); the nearest monitor of the video window is the primary one.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/d3d9/D3D9Interfaces.h"
#include "platform/d3d9/D3DX9Shader.h"
#include "platform/win/Library.h"
#include "playback/scene/UTextureClass.h"

namespace playback {

constexpr win::UINT WM_SCENE_RESET = 1351;

// The Windows 7 test of the scene: version 6.1 or above, 10.0 included.
bool IsWindows7OrLater();

class TD3DScene {
public:
  using TResetHandler = std::function<void(TD3DScene&)>;

  // runThread false leaves out the render thread (tests that draw by hand).
  explicit TD3DScene(bool runThread = true);
  // Ends and joins the render thread before anything it draws is freed.
  ~TD3DScene();
  TD3DScene(const TD3DScene&) = delete;
  TD3DScene& operator=(const TD3DScene&) = delete;

  void SetVideoWindow(win::HWND window);
  win::HWND VideoWindow();
  // Takes ownership when it returns true; false when already listed.
  bool AddTexture(TTexture* texture);
  void SetBackBufferSize(uint32_t width, uint32_t height);
  // S_OK with the scene lock held (pair with UnlockDevice); E_FAIL without a device.
  com::HRESULT LockDevice(d3d9::IDirect3DDevice9** device);
  void UnlockDevice();
  // The scene lock alone, for presenters whose steps must not interleave
  // with a reset even while there is no device.
  std::recursive_mutex& Mutex() { return lock_; }
  bool HasDevice();
  com::HRESULT Render(bool fromPresenter);
  void SetVideoActive(bool active);
  com::HRESULT ResetDevice();
  void DefaultResetDevice();
  // An empty handler removes it; returns the default reset of this scene.
  TResetHandler SetResetHandler(TResetHandler handler);
  d3d9::HMONITOR GetMonitor();
  com::HRESULT CompileShader(const std::string& source, std::string& errorText, TTexture* texture);
  void ReleaseResources();

  TTexture& MainTexture() { return *mainTexture_; }
  d3d9::D3DPRESENT_PARAMETERS PresentParameters(uint32_t width, uint32_t height, win::HWND window);

  std::atomic<win::HWND> NotifyWindow{};
  std::atomic<bool> Suspended{false};
  std::atomic<bool> VideoActive{false};
  std::atomic<uint64_t> LastPresenterFrame{0};
  std::atomic<bool> PowerOfTwoTextures{false};
  std::atomic<bool> ShaderCapable{false};
  std::atomic<uint32_t> StretchFilter{d3d9::D3DTEXF_POINT};
  std::atomic<uint32_t> BackBufferWidth{800}, BackBufferHeight{600};
  std::atomic<uint32_t> Adapter{0};

  // Render thread passes (a wait begun), for tests that step the clock.
  uint64_t RenderThreadCycles() const { return cycles_.load(); }
  bool RenderThreadRunning() const { return thread_.joinable(); }

private:
  com::HRESULT CreateDevice();
  com::HRESULT ResetD3DDevice();
  void ReleaseDeviceObjects();
  void ApplyFixedState();
  void SetFixedState();
  void DrawTexture(TTexture& texture);
  void RebuildSwapChain();
  void Execute();
  void StopThread();

  std::recursive_mutex lock_;  // the scene lock
  com::ComPtr<d3d9::IDirect3D9> direct3D_;
  com::ComPtr<d3d9::IDirect3D9Ex> direct3DEx_;
  com::ComPtr<d3d9::IDirect3DDevice9> device_;
  com::ComPtr<d3d9::IDirect3DDevice9Ex> deviceEx_;
  com::ComPtr<d3d9::IDirect3DSwapChain9> swapChain_;
  com::ComPtr<d3d9::IDirect3DStateBlock9> stateBlock_;
  com::ComPtr<d3d9::IDirect3DSurface9> defaultRenderTarget_;
  d3d9::D3DDISPLAYMODE displayMode_;
  TResetHandler resetHandler_;
  win::HWND videoWindow_;
  win::HWND deviceWindow_;
  std::unique_ptr<TTexture> mainTexture_;
  std::vector<std::unique_ptr<TTexture>> textures_;
  win::TLibrary shaderLibrary_;
  d3d9::D3DXCompileShaderProc compileShaderProc_ = nullptr;

  // The render thread's queue: WM_USER ends it, anything else wakes it.
  std::mutex queueLock_;
  std::condition_variable queueSignal_;
  std::vector<win::UINT> queue_;  // guarded by queueLock_
  std::atomic<uint64_t> cycles_{0};
  std::thread thread_;
};

// The process-wide scene, made with its render thread on the first call.
TD3DScene& GetD3DScene();
// Frees it (program end); the next GetD3DScene makes a new one.
void FreeD3DScene();

}  // namespace playback
