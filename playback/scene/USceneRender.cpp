/*
 * Owns the Direct3D device and draws the main texture, then the overlays above it, into a swap
 * chain. Frames come from Render, called either with fromPresenter set or by the render thread in
 * Execute when the presenter is quiet. The scene lock guards the device and the texture list, and
 * a texture's own mutex comes after it in the lock order. A lost device makes Render suspend
 * drawing and post WM_SCENE_RESET; ResetDevice then tells the textures, resets or recreates the
 * device and lets drawing go on.
 */
#include "playback/scene/USceneRender.h"

#include <algorithm>
#include <cstring>
#include <numbers>

#include "core/SysInfo.h"
#include "core/ULog.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/ThreadPriority.h"
#include "platform/win/HiddenWindow.h"
#include "platform/win/SystemVersion.h"
#include "playback/scene/D3DX9.h"
#include "playback/scene/VistaReady.h"

namespace playback {

using com::ComPtr;

namespace {

// Set by the scene's constructor, so IsWindows7OrLater answers false until a scene has been made.
std::atomic<bool> g_windows7OrLater{false};

constexpr d3d9::UINT kSdkVersions[] = {32 | d3d9::D3D_SDK_DEBUG_BIT, 31 | d3d9::D3D_SDK_DEBUG_BIT};
// Must describe TSceneVertex field by field: position, diffuse colour, one pair of texture
// coordinates.
constexpr d3d9::DWORD kSceneFvf = d3d9::D3DFVF_XYZ | d3d9::D3DFVF_DIFFUSE | d3d9::D3DFVF_TEX1;
constexpr uint32_t kIdleRedrawMs = 40, kPresenterPollMs = 100, kPresenterQuietMs = 1000;

struct TSceneVertex {
  float X, Y, Z;
  d3d9::D3DCOLOR Diffuse;
  float U, V;
};
// Three floats, a 32-bit colour and two floats make 12 + 4 + 8 = 24 bytes; padding would break the
// stride that DrawTexture passes.
static_assert(sizeof(TSceneVertex) == 24);

bool ComputeWindows7OrLater() {
  const win::TSystemVersion v = win::GetSystemVersion();
  // Version 6.0 gives false, 6.1 and 10.0 give true.
  return v.Major > 6 || (v.Major == 6 && v.Minor >= 1);
}

void LogScene(const char* source, std::string_view text) { core::GetLog().LogText(-1, source, text); }

}  // namespace

bool IsWindows7OrLater() { return g_windows7OrLater.load(); }

TD3DScene::TD3DScene(bool runThread) : mainTexture_(std::make_unique<TTexture>()) {
  shaderLibrary_ = win::TLibrary(d3d9::kD3DX9Dll);
  if (shaderLibrary_.Loaded()) {
    compileShaderProc_ = shaderLibrary_.ProcAs<d3d9::D3DXCompileShaderProc>("D3DXCompileShader");
    // A library without the compile function is useless here; freeing it makes ShaderCapable false
    // below.
    if (!compileShaderProc_) shaderLibrary_.Free();
  }
  ShaderCapable = shaderLibrary_.Loaded();
  // Any invisible window serves as a plain device's own window.
  deviceWindow_ = win::AllocateHWnd([](win::TMessage& m) { m.Result = 0; });
  g_windows7OrLater = ComputeWindows7OrLater();
  // The thread starts last because Execute may use the other members at once.
  if (runThread) thread_ = std::thread([this] { Execute(); });
}

TD3DScene::~TD3DScene() {
  // The render thread ends before anything it may be drawing is freed.
  StopThread();
  std::lock_guard lk(lock_);
  compileShaderProc_ = nullptr;
  shaderLibrary_.Free();
  // The list owns its textures, so this deletes the overlays. They go before the device objects
  // they were created from.
  textures_.clear();
  mainTexture_.reset();
  ReleaseDeviceObjects();
  direct3DEx_.Reset();
  direct3D_.Reset();
  if (deviceWindow_) win::DeallocateHWnd(deviceWindow_);
}

void TD3DScene::StopThread() {
  // A scene made without a thread, or one already stopped, has nothing to join.
  if (!thread_.joinable()) return;
  {
    std::lock_guard lk(queueLock_);
    queue_.push_back(win::WM_USER);
  }
  queueSignal_.notify_all();
  thread_.join();
}

win::HWND TD3DScene::VideoWindow() {
  std::lock_guard lk(lock_);
  return videoWindow_;
}

void TD3DScene::SetVideoWindow(win::HWND window) {
  std::lock_guard lk(lock_);
  if (window == videoWindow_) return;
  videoWindow_ = window;
  // The reset takes lock_ again on this thread, so the lock has to be recursive. A reset handler
  // called from here also runs with it held.
  ResetDevice();
}

// Takes ownership only when it returns true. A null pointer, the main texture or a texture already
// listed is refused; listing one twice would delete it twice.
bool TD3DScene::AddTexture(TTexture* texture) {
  if (!texture) return false;
  std::lock_guard lk(lock_);
  if (texture == mainTexture_.get()) return false;
  for (const auto& t : textures_)
    if (t.get() == texture) return false;
  textures_.emplace_back(texture);
  texture->SetTargetSize(int32_t(BackBufferWidth.load()), int32_t(BackBufferHeight.load()));
  return true;
}

void TD3DScene::SetBackBufferSize(uint32_t width, uint32_t height) {
  std::lock_guard lk(lock_);
  // The new size is stored first because RebuildSwapChain reads it from these members.
  BackBufferWidth = width;
  BackBufferHeight = height;
  mainTexture_->SetTargetSize(int32_t(width), int32_t(height));
  for (const auto& t : textures_) t->SetTargetSize(int32_t(width), int32_t(height));
  RebuildSwapChain();
}

void TD3DScene::RebuildSwapChain() {
  if (!device_) return;
  // An Ex device draws into its own first swap chain, so a new size needs a device reset. A plain
  // device only swaps its additional chain below.
  if (deviceEx_) {
    ResetD3DDevice();
    return;
  }
  // The device still refers to the old back buffer as its render target; it is pointed back at the
  // default one so that the old chain can really go.
  if (defaultRenderTarget_) device_->SetRenderTarget(0, defaultRenderTarget_.Get());
  swapChain_.Reset();
  d3d9::D3DPRESENT_PARAMETERS pp = PresentParameters(BackBufferWidth, BackBufferHeight, videoWindow_);
  device_->CreateAdditionalSwapChain(&pp, swapChain_.Put());
}

com::HRESULT TD3DScene::LockDevice(d3d9::IDirect3DDevice9** device) {
  if (!device) return com::E_POINTER;
  // On success the lock stays held until UnlockDevice, which must be called on the same thread. On
  // failure it is already released and UnlockDevice must not be called. The pointer is borrowed
  // and valid only in between.
  lock_.lock();
  if (!device_) {
    lock_.unlock();
    *device = nullptr;
    return com::E_FAIL;
  }
  *device = device_.Get();
  return com::S_OK;
}

void TD3DScene::UnlockDevice() { lock_.unlock(); }

bool TD3DScene::HasDevice() {
  std::lock_guard lk(lock_);
  return bool(device_);
}

void TD3DScene::SetVideoActive(bool active) {
  VideoActive = active;
  // Starting the clock now gives the presenter a full kPresenterQuietMs to deliver before the
  // render thread steps in.
  LastPresenterFrame = rtl::Clock().TickCount64();
}

d3d9::HMONITOR TD3DScene::GetMonitor() {
  // The stand-in windows have no place on a screen: every window is nearest
  // to the primary monitor.
  std::lock_guard lk(lock_);
  return videoWindow_ ? d3d9::HMONITOR(1) : d3d9::HMONITOR(0);
}

// Besides filling the structure this updates Adapter and displayMode_, so a call has lasting
// effects. The adapter whose monitor shows the video window is chosen; without a match it is
// adapter 0.
d3d9::D3DPRESENT_PARAMETERS TD3DScene::PresentParameters(uint32_t width, uint32_t height, win::HWND window) {
  std::lock_guard lk(lock_);
  d3d9::UINT adapter = 0;
  const d3d9::HMONITOR monitor = GetMonitor();
  if (direct3D_ && monitor) {
    for (d3d9::UINT i = 0, n = direct3D_->GetAdapterCount(); i < n; ++i)
      if (direct3D_->GetAdapterMonitor(i) == monitor) {
        adapter = i;
        break;
      }
  }
  Adapter = adapter;
  displayMode_ = {};
  if (direct3D_) direct3D_->GetAdapterDisplayMode(adapter, &displayMode_);
  d3d9::D3DPRESENT_PARAMETERS pp;
  pp.BackBufferWidth = width;
  pp.BackBufferHeight = height;
  pp.BackBufferFormat = d3d9::D3DFMT_UNKNOWN;
  pp.MultiSampleType = d3d9::D3DMULTISAMPLE_NONE;
  pp.Flags = d3d9::D3DPRESENTFLAG_VIDEO;
  pp.EnableAutoDepthStencil = 0;
  pp.FullScreen_RefreshRateInHz = 0;
  pp.hDeviceWindow = window;
  pp.Windowed = 1;
  pp.PresentationInterval = d3d9::D3DPRESENT_INTERVAL_ONE;
  // The flip model exists from Windows 7 on and needs more than one back buffer; every other case
  // uses one buffer with discard.
  if (IsWindows7OrLater() && IsCompositionEnabled()) {
    pp.BackBufferCount = 4;
    pp.SwapEffect = d3d9::D3DSWAPEFFECT_FLIPEX;
  } else {
    pp.BackBufferCount = 1;
    pp.SwapEffect = d3d9::D3DSWAPEFFECT_DISCARD;
  }
  return pp;
}

// Objects made by the device are released before the device itself. The Direct3D interfaces stay,
// so CreateDevice can reuse them.
void TD3DScene::ReleaseDeviceObjects() {
  stateBlock_.Reset();
  swapChain_.Reset();
  defaultRenderTarget_.Reset();
  deviceEx_.Reset();
  device_.Reset();
}

com::HRESULT TD3DScene::CreateDevice() {
  std::lock_guard lk(lock_);
  if (!videoWindow_) return com::E_FAIL;
  com::HRESULT hr = com::E_FAIL;
  try {
    if (!direct3D_) {
      // The Ex interface is preferred. Only when no version yields it is the plain one created,
      // and direct3DEx_ then stays empty, which selects the plain path further down.
      for (d3d9::UINT version : kSdkVersions)
        if (com::SUCCEEDED(d3d9::Direct3DCreate9Ex(version, direct3DEx_.Put()))) break;
      if (direct3DEx_) {
        direct3D_ = ComPtr<d3d9::IDirect3D9>(direct3DEx_.Get());
      } else {
        for (d3d9::UINT version : kSdkVersions) {
          direct3D_ = ComPtr<d3d9::IDirect3D9>(d3d9::Direct3DCreate9(version), false);
          if (direct3D_) break;
        }
      }
    }
    ReleaseDeviceObjects();
    // Caught at the end of this function, so all failures leave through the same cleanup.
    if (!direct3D_) throw com::E_FAIL;

    d3d9::D3DCAPS9 caps;
    d3d9::DWORD vertexProcessing = d3d9::D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    if (com::SUCCEEDED(direct3D_->GetDeviceCaps(Adapter, d3d9::D3DDEVTYPE_HAL, &caps))) {
      // CompileShader targets ps_2_0, so shaders need both the D3DX library and pixel shader 2.0
      // hardware.
      ShaderCapable = ShaderCapable && caps.PixelShaderVersion >= d3d9::D3DPS_VERSION(2, 0);
      if (caps.DevCaps & d3d9::D3DDEVCAPS_HWTRANSFORMANDLIGHT)
        vertexProcessing = d3d9::D3DCREATE_HARDWARE_VERTEXPROCESSING;
    } else {
      ShaderCapable = false;
    }
    // The device is used from several threads, hence the multithreaded flag. FPU_PRESERVE stops
    // Direct3D from lowering the floating-point precision of the calling thread.
    const d3d9::DWORD flags = vertexProcessing | d3d9::D3DCREATE_MULTITHREADED | d3d9::D3DCREATE_FPU_PRESERVE;

    if (direct3DEx_) {
      d3d9::D3DPRESENT_PARAMETERS pp = PresentParameters(BackBufferWidth, BackBufferHeight, videoWindow_);
      hr = direct3DEx_->CreateDeviceEx(Adapter, d3d9::D3DDEVTYPE_HAL, videoWindow_, flags, &pp, nullptr,
                                       deviceEx_.Put());
      if (com::FAILED(hr)) {
        rtl::Clock().Sleep(100);
        // The parameters are built anew for the second try, as monitor or composition may have
        // changed during the pause.
        pp = PresentParameters(BackBufferWidth, BackBufferHeight, videoWindow_);
        hr = direct3DEx_->CreateDeviceEx(Adapter, d3d9::D3DDEVTYPE_HAL, videoWindow_, flags, &pp, nullptr,
                                         deviceEx_.Put());
      }
      if (com::SUCCEEDED(hr)) {
        deviceEx_->SetGPUThreadPriority(7);
        device_ = ComPtr<d3d9::IDirect3DDevice9>(deviceEx_.Get());
        device_->GetSwapChain(0, swapChain_.Put());
      }
    } else {
      // The plain device gets a 1 x 1 buffer on the hidden window, and the real picture goes
      // through an additional swap chain. That chain can be replaced on a size change without
      // resetting the device.
      d3d9::D3DPRESENT_PARAMETERS pp = PresentParameters(1, 1, deviceWindow_);
      hr = direct3D_->CreateDevice(Adapter, d3d9::D3DDEVTYPE_HAL, videoWindow_, flags, &pp, device_.Put());
      LogScene("Scene", rtl::IntToHex(uint32_t(hr), 8));
      if (com::FAILED(hr)) {
        rtl::Clock().Sleep(100);
        pp = PresentParameters(1, 1, deviceWindow_);
        // The second try also falls back to software vertex processing, in case the hardware mode
        // was the reason for the failure.
        hr = direct3D_->CreateDevice(
            Adapter, d3d9::D3DDEVTYPE_HAL, videoWindow_,
            d3d9::D3DCREATE_SOFTWARE_VERTEXPROCESSING | d3d9::D3DCREATE_MULTITHREADED | d3d9::D3DCREATE_FPU_PRESERVE,
            &pp, device_.Put());
      }
      if (com::SUCCEEDED(hr)) {
        // Kept so that the device can be pointed away from a swap chain before that chain is
        // released.
        device_->GetRenderTarget(0, defaultRenderTarget_.Put());
        d3d9::D3DPRESENT_PARAMETERS chain = PresentParameters(BackBufferWidth, BackBufferHeight, videoWindow_);
        hr = device_->CreateAdditionalSwapChain(&chain, swapChain_.Put());
      }
    }
    if (com::SUCCEEDED(hr)) {
      d3d9::D3DCAPS9 deviceCaps;
      device_->GetDeviceCaps(&deviceCaps);
      PowerOfTwoTextures = (deviceCaps.TextureCaps & d3d9::D3DPTEXTURECAPS_POW2) != 0;
      constexpr d3d9::DWORD linear = d3d9::D3DPTFILTERCAPS_MINFLINEAR | d3d9::D3DPTFILTERCAPS_MAGFLINEAR;
      // Linear filtering needs both bits, for shrinking and for enlarging. It must be settled
      // before SetFixedState, which reads it.
      StretchFilter =
          (deviceCaps.StretchRectFilterCaps & linear) == linear ? d3d9::D3DTEXF_LINEAR : d3d9::D3DTEXF_POINT;
      // From here to EndStateBlock the calls are recorded rather than applied, so Render can
      // restore them all with one Apply.
      device_->BeginStateBlock();
      SetFixedState();
      const d3d9::D3DMATRIX world = MatrixIdentity();
      // The camera stands 2.4142136 before the plane z = 0. With a 45 degree field of view half
      // the visible height there is 2.4142136 * tan(22.5) = 1, so quads from -1 to 1 fill the
      // picture exactly.
      const d3d9::D3DMATRIX view = MatrixLookAt(Vec3Make(0, 0, -2.4142136f), Vec3Make(0, 0, 5), Vec3Make(0, 1, 0));
      const d3d9::D3DMATRIX projection = MatrixPerspectiveFov(float(std::numbers::pi / 4), 1, 1, 100);
      device_->SetTransform(d3d9::D3DTS_WORLD, &world);
      device_->SetTransform(d3d9::D3DTS_VIEW, &view);
      device_->SetTransform(d3d9::D3DTS_PROJECTION, &projection);
      SetFixedState();
      hr = device_->EndStateBlock(stateBlock_.Put());
    }
  } catch (com::HRESULT thrown) {
    hr = thrown;
  } catch (...) {
    hr = com::E_UNEXPECTED;
  }
  if (com::FAILED(hr)) ReleaseDeviceObjects();
  // The floating-point control word stays as it is: exceptions are masked here already.
  return hr;
}

void TD3DScene::SetFixedState() {
  d3d9::IDirect3DDevice9* d = device_.Get();
  const d3d9::DWORD filter = StretchFilter;
  d->SetSamplerState(0, d3d9::D3DSAMP_ADDRESSU, d3d9::D3DTADDRESS_CLAMP);
  d->SetSamplerState(0, d3d9::D3DSAMP_ADDRESSV, d3d9::D3DTADDRESS_CLAMP);
  d->SetSamplerState(0, d3d9::D3DSAMP_MAGFILTER, filter);
  d->SetSamplerState(0, d3d9::D3DSAMP_MINFILTER, filter);
  d->SetSamplerState(0, d3d9::D3DSAMP_MIPFILTER, d3d9::D3DTEXF_NONE);
  // Alpha is texture times vertex alpha, while the colour comes from the texture alone, so the
  // black vertex colour in DrawTexture has no effect. An opaque texel with Alpha 200 covers the
  // picture by 200 / 255, about 78 percent.
  d->SetTextureStageState(0, d3d9::D3DTSS_ALPHAOP, d3d9::D3DTOP_MODULATE);
  d->SetTextureStageState(0, d3d9::D3DTSS_COLOROP, d3d9::D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, d3d9::D3DTSS_COLORARG1, d3d9::D3DTA_TEXTURE);
  d->SetRenderState(d3d9::D3DRS_CULLMODE, d3d9::D3DCULL_NONE);
  d->SetRenderState(d3d9::D3DRS_LIGHTING, 0);
  d->SetRenderState(d3d9::D3DRS_ZENABLE, d3d9::D3DZB_FALSE);
  d->SetRenderState(d3d9::D3DRS_STENCILENABLE, 0);
  d->SetRenderState(d3d9::D3DRS_SCISSORTESTENABLE, 0);
  d->SetRenderState(d3d9::D3DRS_FOGENABLE, 0);
  d->SetRenderState(d3d9::D3DRS_RANGEFOGENABLE, 0);
  d->SetRenderState(d3d9::D3DRS_FILLMODE, d3d9::D3DFILL_SOLID);
  d->SetRenderState(d3d9::D3DRS_ANTIALIASEDLINEENABLE, 0);
  d->SetRenderState(d3d9::D3DRS_MULTISAMPLEANTIALIAS, 0);
  d->SetRenderState(d3d9::D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(d3d9::D3DRS_SRCBLEND, d3d9::D3DBLEND_SRCALPHA);
  d->SetRenderState(d3d9::D3DRS_DESTBLEND, d3d9::D3DBLEND_INVSRCALPHA);
  d->SetRenderState(d3d9::D3DRS_ALPHATESTENABLE, 0);
  d->SetFVF(kSceneFvf);
}

// The direct calls serve when no state block has been recorded.
void TD3DScene::ApplyFixedState() {
  if (stateBlock_)
    stateBlock_->Apply();
  else
    SetFixedState();
}

com::HRESULT TD3DScene::ResetD3DDevice() {
  std::lock_guard lk(lock_);
  if (!direct3D_ || !device_ || !videoWindow_) return com::E_FAIL;
  com::HRESULT hr;
  if (deviceEx_) {
    swapChain_.Reset();
    d3d9::D3DPRESENT_PARAMETERS pp = PresentParameters(BackBufferWidth, BackBufferHeight, videoWindow_);
    hr = deviceEx_->ResetEx(&pp, nullptr);
    deviceEx_->GetSwapChain(0, swapChain_.Put());
    return hr;
  }
  // A plain device cannot be reset while an additional swap chain or its render target is still
  // held, so both references go first and are fetched again afterwards.
  swapChain_.Reset();
  if (defaultRenderTarget_) device_->SetRenderTarget(0, defaultRenderTarget_.Get());
  defaultRenderTarget_.Reset();
  d3d9::D3DPRESENT_PARAMETERS pp = PresentParameters(1, 1, deviceWindow_);
  hr = device_->Reset(&pp);
  device_->GetRenderTarget(0, defaultRenderTarget_.Put());
  // On this path deviceEx_ is empty, so RebuildSwapChain makes a new chain and does not call back
  // into this method.
  RebuildSwapChain();
  return hr;
}

com::HRESULT TD3DScene::ResetDevice() {
  // Render returns at once while this is set. It also ends the suspension that Render starts when
  // it finds the device lost.
  Suspended = true;
  TResetHandler handler;
  {
    std::lock_guard lk(lock_);
    // Copied under the lock, so a handler replaced meanwhile stays alive for this call.
    handler = resetHandler_;
  }
  if (handler)
    handler(*this);
  else
    DefaultResetDevice();
  Suspended = false;
  return com::S_OK;
}

void TD3DScene::DefaultResetDevice() {
  std::lock_guard lk(lock_);
  // The textures hear of the loss before the reset, while the old device still exists.
  for (const auto& t : textures_) t->DeviceLost();
  mainTexture_->DeviceLost();
  if (!core::IsVistaOrLater() || com::FAILED(ResetD3DDevice())) {
    LogScene("Reset Device failed", "");
    // Rebuilds the device from scratch, up to four times with 250 ms before each try. lock_ is
    // held all the while, so uploads and drawing wait.
    for (int attempt = 0; attempt < 4; ++attempt) {
      ReleaseDeviceObjects();
      rtl::Clock().Sleep(250);
      if (com::SUCCEEDED(CreateDevice())) break;
    }
  }
  // Called even when every try failed; overlays that then upload get E_FAIL from LockDevice and
  // stay without a texture.
  mainTexture_->DeviceReset();
  for (const auto& t : textures_) t->DeviceReset();
}

TD3DScene::TResetHandler TD3DScene::SetResetHandler(TResetHandler handler) {
  std::lock_guard lk(lock_);
  resetHandler_ = std::move(handler);
  // What comes back is the default reset, not the previous handler, so a custom handler can call
  // it as part of its own work. An empty handler restores the default.
  return [](TD3DScene& scene) { scene.DefaultResetDevice(); };
}

void TD3DScene::DrawTexture(TTexture& texture) {
  if (!device_) return;
  std::lock_guard tl(texture.Mutex());
  if (!texture.HasTexture || !texture.Texture) return;
  // Advances the transition before its progress is read, so this frame already shows the new step.
  texture.Animate();
  const d3d9::D3DMATRIX world = TransitionTransform(texture.TransitionKind.load(), texture.Progress.load());
  device_->SetTransform(d3d9::D3DTS_WORLD, &world);
  const TFloatRect q = texture.Quad, c = texture.TexCoords;
  const d3d9::D3DCOLOR diffuse = d3d9::D3DCOLOR_ARGB(texture.Alpha, 0, 0, 0);
  // Corner order for a triangle strip: top left, top right, bottom left, bottom right give two
  // triangles sharing the diagonal.
  const TSceneVertex v[4] = {{q.Left, q.Top, 0, diffuse, c.Left, c.Top},
                             {q.Right, q.Top, 0, diffuse, c.Right, c.Top},
                             {q.Left, q.Bottom, 0, diffuse, c.Left, c.Bottom},
                             {q.Right, q.Bottom, 0, diffuse, c.Right, c.Bottom}};
  if (texture.PixelShader) {
    float constants[16];
    texture.GetShaderConstants(constants);
    device_->SetPixelShaderConstantF(0, constants, 4);
  }
  // An empty pointer is passed on as well; it switches back to the fixed states after a texture
  // with a shader.
  device_->SetPixelShader(texture.PixelShader.Get());
  device_->SetTexture(0, texture.Texture.Get());
  device_->DrawPrimitiveUP(d3d9::D3DPT_TRIANGLESTRIP, 2, v, sizeof(TSceneVertex));
  // Unbinding drops the device's reference, so the texture can be freed between frames.
  device_->SetTexture(0, nullptr);
}

com::HRESULT TD3DScene::Render(bool fromPresenter) {
  // Tested before the lock, so a presenter calling during a reset gets success at once instead of
  // waiting.
  if (Suspended) return com::S_OK;
  if (fromPresenter && !VideoActive) return com::E_FAIL;
  std::lock_guard lk(lock_);
  if (!device_) return com::E_FAIL;
  ApplyFixedState();
  if (swapChain_) {
    // Fetched for each frame, because the chain may have been replaced since the last one.
    ComPtr<d3d9::IDirect3DSurface9> backBuffer;
    if (com::SUCCEEDED(swapChain_->GetBackBuffer(0, d3d9::D3DBACKBUFFER_TYPE_MONO, backBuffer.Put())))
      device_->SetRenderTarget(0, backBuffer.Get());
  }
  device_->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, d3d9::D3DCOLOR_ARGB(255, 0, 0, 0), 1.0f, 0);
  device_->BeginScene();
  if (!mainTexture_->Hidden) {
    // The main texture is the base layer and is drawn without blending. The overlays follow in
    // list order, so later ones lie on top.
    device_->SetRenderState(d3d9::D3DRS_ALPHABLENDENABLE, 0);
    DrawTexture(*mainTexture_);
    device_->SetRenderState(d3d9::D3DRS_ALPHABLENDENABLE, 1);
  }
  for (const auto& t : textures_) DrawTexture(*t);
  device_->EndScene();
  com::HRESULT hr;
  if (deviceEx_)
    hr = deviceEx_->PresentEx(nullptr, nullptr, win::HWND(), nullptr, 0);
  else if (swapChain_)
    hr = swapChain_->Present(nullptr, nullptr, win::HWND(), nullptr, 0);
  else
    hr = device_->Present(nullptr, nullptr, videoWindow_, nullptr);
  // The exchange lets only the first failing frame post the message; further frames are skipped
  // until ResetDevice clears Suspended.
  if ((hr == d3d9::D3DERR_DEVICELOST || hr == d3d9::S_PRESENT_MODE_CHANGED) && !Suspended.exchange(true))
    win::PostMessage(NotifyWindow.load(), WM_SCENE_RESET, 0, 0);
  if (fromPresenter) LastPresenterFrame = rtl::Clock().TickCount64();
  return hr;
}

com::HRESULT TD3DScene::CompileShader(const std::string& source, std::string& errorText, TTexture* texture) {
  errorText.clear();
  std::lock_guard lk(lock_);
  if (!direct3D_ || !device_ || !compileShaderProc_ || !texture) return com::E_FAIL;
  if (!ShaderCapable) {
    errorText = "No Shader Available";
    return com::E_FAIL;
  }
  ComPtr<d3d9::ID3DXBuffer> code, errors;
  com::HRESULT hr = compileShaderProc_(source.data(), d3d9::UINT(source.size()), nullptr, nullptr, "main", "ps_2_0", 0,
                                       code.Put(), errors.Put(), nullptr);
  ComPtr<d3d9::IDirect3DPixelShader9> shader;
  if (com::SUCCEEDED(hr) && code) {
    hr = device_->CreatePixelShader(static_cast<const d3d9::DWORD*>(code->GetBufferPointer()), shader.Put());
  } else {
    // Success without any code counts as failure, so the caller is not told that a shader exists.
    if (com::SUCCEEDED(hr)) hr = com::E_FAIL;
    if (errors && errors->GetBufferPointer())
      errorText.assign(static_cast<const char*>(errors->GetBufferPointer()),
                       strnlen(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize()));
  }
  std::lock_guard tl(texture->Mutex());
  // A failed compilation removes the texture's earlier shader. The early returns above leave it in
  // place.
  texture->PixelShader = com::SUCCEEDED(hr) ? shader : ComPtr<d3d9::IDirect3DPixelShader9>();
  return hr;
}

void TD3DScene::ReleaseResources() {
  std::lock_guard lk(lock_);
  mainTexture_->DeviceLost();
  for (const auto& t : textures_) t->DeviceLost();
  ReleaseDeviceObjects();
  // Before Vista the Direct3D interfaces go as well; CreateDevice makes them again when direct3D_
  // is empty.
  if (!core::IsVistaOrLater()) {
    direct3DEx_.Reset();
    direct3D_.Reset();
  }
}

void TD3DScene::Execute() {
  rtl::SetThreadPriority(rtl::CurrentThreadId(), rtl::tpLower);
  uint32_t timeout = kIdleRedrawMs;
  for (;;) {
    std::vector<win::UINT> messages;
    bool arrived;
    {
      std::unique_lock lk(queueLock_);
      ++cycles_;
      arrived = rtl::Clock().WaitFor(lk, queueSignal_, timeout, [this] { return !queue_.empty(); });
      // Taking the whole queue under the lock keeps the lock free while drawing.
      messages.swap(queue_);
    }
    if (!arrived) {
      const uint64_t now = rtl::Clock().TickCount64();
      // A frame 400 ms ago means the presenter is at work, so this thread only looks again in 100
      // ms. After 1200 ms of silence it draws itself, with a 40 ms wait between frames.
      const bool presenterDelivers = VideoActive && now - LastPresenterFrame.load() < kPresenterQuietMs;
      if (presenterDelivers || Suspended || !HasDevice()) {
        timeout = kPresenterPollMs;
      } else {
        Render(false);
        timeout = kIdleRedrawMs;
      }
    } else {
      // After messages the next wait does not block, so an idle redraw is considered right away.
      timeout = 0;
    }
    if (std::find(messages.begin(), messages.end(), win::WM_USER) != messages.end()) return;
  }
}

namespace {
std::mutex g_sceneLock;
std::unique_ptr<TD3DScene> g_scene;  // guarded by g_sceneLock
}  // namespace

// The reference stays valid until FreeD3DScene; a call after that makes a new scene.
TD3DScene& GetD3DScene() {
  std::lock_guard lk(g_sceneLock);
  if (!g_scene) g_scene = std::make_unique<TD3DScene>();
  return *g_scene;
}

void FreeD3DScene() {
  std::unique_ptr<TD3DScene> scene;
  {
    std::lock_guard lk(g_sceneLock);
    // The scene is moved out under the lock but destroyed after it is released, since the
    // destructor waits for the render thread and should not block GetD3DScene meanwhile.
    scene.swap(g_scene);
  }
}

}  // namespace playback
