/*
 * Implements the device's lifetime, present bookkeeping and state; the pixels of Clear are written
 * here too. Init or a successful reset checks the parameters, loads default state, builds the
 * implicit swap chain and makes its first back buffer the render target. State setters write
 * through Target() and set a mark beside the value, while getters read state_; state blocks use
 * those marks to know what to copy. Changeable state is guarded by the recursive lock in core_,
 * which is shared with child objects, so code reached from a locked method may take it again on
 * the same thread. A lost device stays lost until a reset succeeds.
 */
#include "platform/d3d9/Device.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3d9/Formats.h"
#include "platform/vcl/video/FrameSink.h"

namespace d3d9 {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// A D3DMATRIX starts as all zeros, so setting the diagonal is enough.
D3DMATRIX Identity() {
  D3DMATRIX m;
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1;
  return m;
}


}  // namespace

// ---- state ----

void TDeviceState::MarkAll() {
  // Sets the marks and leaves the values alone. A state added to TDeviceState needs a line here
  // and in CopyMarked, or state blocks will miss it.
  HasRender.set();
  for (auto& s : HasSampler) s.set();
  for (auto& s : HasStage) s.set();
  HasWorld = HasView = HasProjection = HasViewport = HasFvf = HasPixelShader = true;
  HasTexture.set();
}

// Copies the values whose mark is set in marks and leaves the rest of this object untouched. Marks
// themselves are not copied, so from and marks may be the same object, or marks may be this one.
// Reading from the device refreshes a block; reading from a block into the device applies it.
// Textures and the shader are copied as counted pointers, so a block keeps them alive.
void TDeviceState::CopyMarked(const TDeviceState& from, const TDeviceState& marks) {
  for (size_t i = 0; i < Render.size(); ++i)
    if (marks.HasRender[i]) Render[i] = from.Render[i];
  for (int s = 0; s < kSamplers; ++s)
    for (size_t i = 0; i < D3DSAMP_MAX; ++i)
      if (marks.HasSampler[s][i]) Sampler[s][i] = from.Sampler[s][i];
  for (int s = 0; s < kStages; ++s)
    for (size_t i = 0; i < D3DTSS_MAX; ++i)
      if (marks.HasStage[s][i]) Stage[s][i] = from.Stage[s][i];
  if (marks.HasWorld) World = from.World;
  if (marks.HasView) View = from.View;
  if (marks.HasProjection) Projection = from.Projection;
  if (marks.HasViewport) Viewport = from.Viewport;
  if (marks.HasFvf) Fvf = from.Fvf;
  for (int s = 0; s < kStages; ++s)
    if (marks.HasTexture[s]) Textures[s] = from.Textures[s];
  if (marks.HasPixelShader) PixelShader = from.PixelShader;
}

// ---- device ----

TDevice::TDevice(IDirect3D9* d3d, UINT adapter, win::HWND focus, DWORD behavior, bool extended, const D3DCAPS9& caps,
                 const D3DDISPLAYMODE& mode)
    : core_(std::make_shared<TDeviceCore>()), d3d_(d3d), adapter_(adapter), focus_(focus), behavior_(behavior),
      extended_(extended), caps_(caps), mode_(mode) {
  // A plain back pointer without a reference: a counted one would form a cycle and keep the device
  // alive for good.
  core_->Device = this;
}

TDevice::~TDevice() {
  // Clears the back pointer under the lock, because state blocks and shaders share core_ and can
  // outlive the device. The guard ends with this body, before the members are destroyed, so the
  // mutex is never freed while it is held.
  Guard lock(core_->Lock);
  core_->Device = nullptr;
}

HRESULT TDevice::NonDelegatingQueryInterface(const com::IID& iid, void** out) {
  if (iid == IID_IDirect3DDevice9) return com::GetInterface(static_cast<IDirect3DDevice9*>(this), out);
  // On a plain device this falls through to the base class, so the caller does not get the 9Ex
  // methods.
  if (iid == IID_IDirect3DDevice9Ex && extended_) return com::GetInterface(static_cast<IDirect3DDevice9Ex*>(this), out);
  return TUnknown::NonDelegatingQueryInterface(iid, out);
}

// Checks the parameters and completes them in place. Fields can already be changed when a later
// check fails, which is why ResetCommon and CreateAdditionalSwapChain pass a copy and publish it
// on success.
HRESULT TDevice::CheckPresentParameters(D3DPRESENT_PARAMETERS& p, bool implicit) const {
  if (!p.Windowed) return D3DERR_NOTAVAILABLE;  // full screen is not offered
  if (p.MultiSampleType != D3DMULTISAMPLE_NONE || p.EnableAutoDepthStencil) return D3DERR_NOTAVAILABLE;
  switch (p.SwapEffect) {
    case D3DSWAPEFFECT_DISCARD:
    case D3DSWAPEFFECT_FLIP:
    case D3DSWAPEFFECT_COPY: break;
    case D3DSWAPEFFECT_FLIPEX:
      if (!extended_) return D3DERR_INVALIDCALL;
      break;
    // Also catches 0, the value a record has when the caller chose no effect.
    default: return D3DERR_INVALIDCALL;
  }
  const UINT maxBuffers = extended_ ? 30 : 3;
  if (p.BackBufferCount > maxBuffers) return D3DERR_INVALIDCALL;
  // Runs before a count of 0 becomes 1, so COPY is accepted with 0 or 1 buffers.
  if (p.SwapEffect == D3DSWAPEFFECT_COPY && p.BackBufferCount > 1) return D3DERR_INVALIDCALL;
  // Has to come before the format and size checks, which need a concrete format.
  if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = mode_.Format;
  if (!RenderTargetFormat(p.BackBufferFormat)) return D3DERR_NOTAVAILABLE;
  // The chain's own window wins; the focus window given at creation is the fallback.
  const win::HWND window = p.hDeviceWindow ? p.hDeviceWindow : focus_;
  if (!window) return D3DERR_INVALIDCALL;
  if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) {
    // Windowed: the window's client size, when it has one to tell.
    int w = 0, h = 0;
    // Without a usable client size the fallback is 1 x 1, so that a hidden or unknown window does
    // not make creation fail. Only the zero field is replaced: a request of 0 x 480 on a 640 x 360
    // client becomes 640 x 480.
    if (!vcl::FrameSinkClientSize(window, w, h) || w <= 0 || h <= 0) w = h = 1;
    if (p.BackBufferWidth == 0) p.BackBufferWidth = UINT(w);
    if (p.BackBufferHeight == 0) p.BackBufferHeight = UINT(h);
  }
  const HRESULT size = CheckSurfaceSize(p.BackBufferWidth, p.BackBufferHeight, p.BackBufferFormat);
  if (FAILED(size)) return size;
  if (p.BackBufferCount == 0) p.BackBufferCount = 1;
  const UINT interval = p.PresentationInterval;
  if (interval != D3DPRESENT_INTERVAL_DEFAULT && interval != D3DPRESENT_INTERVAL_IMMEDIATE && (interval == 0 || interval > 4))
    return D3DERR_INVALIDCALL;
  return D3D_OK;
}

// Rebuilds the drawing state from nothing. Replacing state_ drops the bound textures, the pixel
// shader and the viewport, so Init and ResetCommon set the viewport after this call. It takes no
// lock; the caller must hold it.
void TDevice::SetDefaultState() {
  state_ = TDeviceState{};
  auto& rs = state_.Render;
  rs[D3DRS_ZENABLE] = D3DZB_FALSE;
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = 2;  // Gouraud
  rs[D3DRS_ZWRITEENABLE] = 1;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = 4;  // less or equal
  rs[D3DRS_ALPHAFUNC] = 8;  // always
  rs[D3DRS_LIGHTING] = 1;
  rs[D3DRS_MULTISAMPLEANTIALIAS] = 1;
  rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
  for (auto& s : state_.Sampler) {
    s[D3DSAMP_ADDRESSU] = s[D3DSAMP_ADDRESSV] = s[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    s[D3DSAMP_MAGFILTER] = s[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    s[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
  }
  for (int i = 0; i < kStages; ++i) {
    auto& s = state_.Stage[i];
    // Stage 0 multiplies the texture by the incoming colour and the later stages are off, so by
    // default a single texture takes effect.
    s[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    s[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    s[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    s[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    // Each stage starts with the texture coordinate set of its own number.
    s[D3DTSS_TEXCOORDINDEX] = DWORD(i);
  }
  state_.World = state_.View = state_.Projection = Identity();
  psConstants_ = {};
  // An unfinished recording is dropped and an open scene is closed, so BeginStateBlock and
  // BeginScene work right after a reset.
  recording_.reset();
  inScene_ = false;
}

// Second half of construction, kept apart from the constructor so that bad parameters can be
// reported as an HRESULT. Until it succeeds there is no implicit chain, and Present and
// GetBackBuffer refuse to work. The caller's params receive the completed values.
HRESULT TDevice::Init(D3DPRESENT_PARAMETERS& params) {
  Guard lock(core_->Lock);
  const HRESULT hr = CheckPresentParameters(params, true);
  if (FAILED(hr)) return hr;
  SetDefaultState();
  implicit_ = com::Make<TSwapChain>(*this, params, true);
  renderTarget_ = implicit_->BackBuffer(0);
  state_.Viewport = {0, 0, params.BackBufferWidth, params.BackBufferHeight, 0, 1};
  return D3D_OK;
}

HRESULT TDevice::TestCooperativeLevel() {
  Guard lock(core_->Lock);
  // Answers that the device may be reset, never that the caller has to wait.
  return lost_ ? D3DERR_DEVICENOTRESET : D3D_OK;
}

HRESULT TDevice::CheckDeviceState(win::HWND) {
  Guard lock(core_->Lock);
  // Reads the same flag as TestCooperativeLevel but reports it with the other code; the window
  // plays no part.
  return lost_ ? D3DERR_DEVICELOST : D3D_OK;
}

HRESULT TDevice::GetDirect3D(IDirect3D9** d3d) {
  if (!d3d) return D3DERR_INVALIDCALL;
  d3d_.CopyTo(d3d);
  return D3D_OK;
}

HRESULT TDevice::GetDeviceCaps(D3DCAPS9* caps) {
  // No method here changes caps_ or mode_ after construction, so they are read without the lock.
  if (!caps) return D3DERR_INVALIDCALL;
  *caps = caps_;
  return D3D_OK;
}

HRESULT TDevice::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) {
  if (!mode || swapChain != 0) return D3DERR_INVALIDCALL;
  *mode = mode_;
  return D3D_OK;
}

HRESULT TDevice::GetDisplayModeEx(UINT swapChain, D3DDISPLAYMODEEX* mode, DWORD* rotation) {
  // The caller has to set Size to 24, the size of the record, before the call.
  if (!mode || swapChain != 0 || mode->Size != sizeof(D3DDISPLAYMODEEX)) return D3DERR_INVALIDCALL;
  mode->Width = mode_.Width;
  mode->Height = mode_.Height;
  mode->RefreshRate = mode_.RefreshRate;
  mode->Format = mode_.Format;
  mode->ScanLineOrdering = D3DSCANLINEORDERING_PROGRESSIVE;
  if (rotation) *rotation = 1;  // identity
  return D3D_OK;
}

HRESULT TDevice::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params, IDirect3DSwapChain9** swapChain) {
  if (!params || !swapChain) return D3DERR_INVALIDCALL;
  *swapChain = nullptr;
  Guard lock(core_->Lock);
  // Work on a copy so that a refused call leaves the caller's record as it was.
  D3DPRESENT_PARAMETERS p = *params;
  const HRESULT hr = CheckPresentParameters(p, false);
  if (FAILED(hr)) return hr;
  *params = p;
  *swapChain = com::Make<TSwapChain>(*this, p, false).Detach();
  return D3D_OK;
}

HRESULT TDevice::GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain) {
  if (!swapChain) return D3DERR_INVALIDCALL;
  *swapChain = nullptr;
  Guard lock(core_->Lock);
  // Additional chains are not kept by the device, so there is nothing to find beyond index 0.
  if (index != 0 || !implicit_) return D3DERR_INVALIDCALL;
  implicit_.CopyTo(swapChain);
  return D3D_OK;
}

// Shared body of Reset and ResetEx. It checks everything first, and tears down the old chain only
// once nothing more can be refused. A null params is turned away before the device can become
// lost.
HRESULT TDevice::ResetCommon(D3DPRESENT_PARAMETERS* params, bool requireReleased) {
  if (!params) return D3DERR_INVALIDCALL;
  Guard lock(core_->Lock);
  D3DPRESENT_PARAMETERS p = *params;
  HRESULT hr = CheckPresentParameters(p, true);
  // A plain device resets only once every default-pool resource, additional
  // swap chain and state block is gone; until then it stays lost.
  if (SUCCEEDED(hr) && requireReleased && core_->ResetBlockers.load() > 0) hr = D3DERR_INVALIDCALL;
  if (FAILED(hr)) {
    // A refused reset loses the device even if it was working. The old chain and state remain in
    // place, but presenting reports the loss until a later reset succeeds.
    lost_ = true;
    return hr;
  }
  *params = p;
  // The render target holds a back buffer of the old chain, so both references go before the new
  // chain is built; otherwise old and new buffers would exist side by side.
  renderTarget_.Reset();
  implicit_.Reset();
  // This releases textures still bound in state_, but only after the blocker check above. A
  // default-pool texture left bound therefore makes a plain device refuse, so callers unbind
  // first.
  SetDefaultState();
  implicit_ = com::Make<TSwapChain>(*this, p, true);
  renderTarget_ = implicit_->BackBuffer(0);
  state_.Viewport = {0, 0, p.BackBufferWidth, p.BackBufferHeight, 0, 1};
  lost_ = false;
  // Discards a result injected before the reset, so that it cannot strike the new chain.
  pendingPresent_ = D3D_OK;
  return D3D_OK;
}

// An extended device keeps its resources across a reset, so the release rule applies to plain
// devices alone.
HRESULT TDevice::Reset(D3DPRESENT_PARAMETERS* params) { return ResetCommon(params, !extended_); }

HRESULT TDevice::ResetEx(D3DPRESENT_PARAMETERS* params, D3DDISPLAYMODEEX* fullscreenMode) {
  if (fullscreenMode) return D3DERR_INVALIDCALL;  // windowed only
  return ResetCommon(params, false);
}

// Gives the outcome the next present should report. An injected result is used once: after
// S_PRESENT_MODE_CHANGED the following call returns D3D_OK again. Loss is different, since it
// moves into lost_ and repeats until a reset. It takes no lock, so the caller must hold it.
HRESULT TDevice::TakePresentResult() {
  if (lost_) return D3DERR_DEVICELOST;
  const HRESULT hr = std::exchange(pendingPresent_, D3D_OK);
  if (hr == D3DERR_DEVICELOST) lost_ = true;
  return hr;
}

// Plants a result for TakePresentResult to pick up. There is one slot, so a second call before the
// next present replaces the first.
HRESULT TDevice::InjectPresentResult(HRESULT result) {
  if (result != D3DERR_DEVICELOST && result != S_PRESENT_MODE_CHANGED) return com::E_INVALIDARG;
  Guard lock(core_->Lock);
  pendingPresent_ = result;
  return D3D_OK;
}

HRESULT TDevice::Present(const RECT* source, const RECT* dest, win::HWND override, const RGNDATA* dirty) {
  Guard lock(core_->Lock);
  if (!implicit_) return D3DERR_INVALIDCALL;
  return implicit_->Present(source, dest, override, dirty, 0);
}

// flags end here: Present passes 0 to the chain.
HRESULT TDevice::PresentEx(const RECT* source, const RECT* dest, win::HWND override, const RGNDATA* dirty, DWORD flags) {
  return Present(source, dest, override, dirty);
}

HRESULT TDevice::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** backBuffer) {
  if (!backBuffer) return D3DERR_INVALIDCALL;
  *backBuffer = nullptr;
  Guard lock(core_->Lock);
  if (swapChain != 0 || !implicit_) return D3DERR_INVALIDCALL;
  return implicit_->GetBackBuffer(index, type, backBuffer);
}

HRESULT TDevice::GetGPUThreadPriority(int* priority) {
  if (!priority) return D3DERR_INVALIDCALL;
  Guard lock(core_->Lock);
  *priority = gpuPriority_;
  return D3D_OK;
}

HRESULT TDevice::SetGPUThreadPriority(int priority) {
  if (priority < -7 || priority > 7) return D3DERR_INVALIDCALL;
  Guard lock(core_->Lock);
  gpuPriority_ = priority;
  return D3D_OK;
}

HRESULT TDevice::SetMaximumFrameLatency(UINT latency) {
  if (latency > 16) return D3DERR_INVALIDCALL;
  Guard lock(core_->Lock);
  // 0 asks for the default, which is 3 frames; 1 to 16 are stored as given.
  frameLatency_ = latency ? latency : 3;
  return D3D_OK;
}

HRESULT TDevice::GetMaximumFrameLatency(UINT* latency) {
  if (!latency) return D3DERR_INVALIDCALL;
  Guard lock(core_->Lock);
  *latency = frameLatency_;
  return D3D_OK;
}

// ---- render targets and scenes ----

HRESULT TDevice::SetRenderTarget(DWORD index, IDirect3DSurface9* target) {
  // The target and its viewport are written directly and not through Target(), so they change at
  // once even during a recording.
  Guard lock(core_->Lock);
  TSurface* s = OwnSurface(target);
  if (index != 0 || !s || !s->IsRenderTarget()) return D3DERR_INVALIDCALL;
  renderTarget_ = s;
  // A new render target brings a viewport over all of it.
  state_.Viewport = {0, 0, s->Desc().Width, s->Desc().Height, 0, 1};
  return D3D_OK;
}

HRESULT TDevice::GetRenderTarget(DWORD index, IDirect3DSurface9** target) {
  if (!target) return D3DERR_INVALIDCALL;
  *target = nullptr;
  Guard lock(core_->Lock);
  if (index != 0) return D3DERR_INVALIDCALL;
  if (!renderTarget_) return D3DERR_NOTFOUND;
  *target = renderTarget_.Get();
  // renderTarget_ keeps its own reference, so the caller gets a second one and has to release it.
  renderTarget_->AddRef();
  return D3D_OK;
}

HRESULT TDevice::BeginScene() {
  Guard lock(core_->Lock);
  if (inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  return D3D_OK;
}

HRESULT TDevice::EndScene() {
  Guard lock(core_->Lock);
  if (!inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  return D3D_OK;
}

HRESULT TDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float, DWORD) {
  Guard lock(core_->Lock);
  if ((count && !rects) || (!count && rects)) return D3DERR_INVALIDCALL;
  if (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) return D3DERR_INVALIDCALL;  // no depth-stencil surface
  // Nothing to fill counts as success, not as an error.
  if (!(flags & D3DCLEAR_TARGET) || !renderTarget_) return D3D_OK;
  const D3DVIEWPORT9& vp = state_.Viewport;
  // The viewport is stored as origin and size; clipping needs edges. {10, 10, 100, 50} becomes
  // left 10, top 10, right 110, bottom 60.
  const RECT view{int32_t(vp.X), int32_t(vp.Y), int32_t(vp.X + vp.Width), int32_t(vp.Y + vp.Height)};
  // Fills one rectangle after clipping it to the viewport: with the edges above, a request of {0,
  // 0, 20, 20} fills x and y from 10 to 19. Pixels outside the viewport keep their value.
  auto fill = [&](RECT r) {
    r.left = std::max(r.left, view.left);
    r.top = std::max(r.top, view.top);
    r.right = std::min(r.right, view.right);
    r.bottom = std::min(r.bottom, view.bottom);
    // A rectangle wholly outside the viewport, or given with its edges swapped, ends up here and
    // is skipped.
    if (r.left >= r.right || r.top >= r.bottom) return;
    raster::TImage img = renderTarget_->Image();
    // A format without alpha gets its top byte forced to 0xFF, so such pixels read as opaque
    // whatever alpha the caller passed.
    const uint32_t value = img.HasAlpha ? color : color | 0xFF000000u;
    // Pitch is added to Bits directly, so it counts pixels here, unlike the byte pitch of a locked
    // rectangle.
    for (int y = r.top; y < r.bottom; ++y) FillPixels(img.Bits + size_t(y) * img.Pitch + r.left, r.right - r.left, value);
  };
  if (!count) fill(view);
  for (DWORD i = 0; i < count; ++i) fill({rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2});
  return D3D_OK;
}

// ---- state ----

HRESULT TDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  if (!matrix) return D3DERR_INVALIDCALL;
  Guard lock(core_->Lock);
  // Value and mark go to the same object. While a recording is open that is the recording, and the
  // current transforms stay as they are.
  TDeviceState& t = Target();
  switch (state) {
    case D3DTS_WORLD: t.World = *matrix; t.HasWorld = true; break;
    case D3DTS_VIEW: t.View = *matrix; t.HasView = true; break;
    case D3DTS_PROJECTION: t.Projection = *matrix; t.HasProjection = true; break;
    default: return D3DERR_INVALIDCALL;
  }
  return D3D_OK;
}

// Reads state_ even during a recording, so a value just recorded is not seen here. The other state
// getters work the same way.
HRESULT TDevice::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
  if (!matrix) return D3DERR_INVALIDCALL;
  Guard lock(core_->Lock);
  switch (state) {
    case D3DTS_WORLD: *matrix = state_.World; break;
    case D3DTS_VIEW: *matrix = state_.View; break;
    case D3DTS_PROJECTION: *matrix = state_.Projection; break;
    default: return D3DERR_INVALIDCALL;
  }
  return D3D_OK;
}

HRESULT TDevice::SetViewport(const D3DVIEWPORT9* viewport) {
  if (!viewport) return D3DERR_INVALIDCALL;
  Guard lock(core_->Lock);
  // The viewport must be non-empty and fit the current render target, also when it is only being
  // recorded. The sums are taken in 64 bits because X 0xFFFFFFFF plus Width 2 would wrap to 1 in
  // 32 bits and pass.
  if (!renderTarget_ || viewport->Width == 0 || viewport->Height == 0 ||
      uint64_t(viewport->X) + viewport->Width > renderTarget_->Desc().Width ||
      uint64_t(viewport->Y) + viewport->Height > renderTarget_->Desc().Height || viewport->MinZ > viewport->MaxZ)
    return D3DERR_INVALIDCALL;
  Target().Viewport = *viewport;
  Target().HasViewport = true;
  return D3D_OK;
}

HRESULT TDevice::GetViewport(D3DVIEWPORT9* viewport) {
  if (!viewport) return D3DERR_INVALIDCALL;
  Guard lock(core_->Lock);
  *viewport = state_.Viewport;
  return D3D_OK;
}

// Stores any value for a state number below the limit; the value itself is not checked.
HRESULT TDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  if (state >= D3DRS_MAX) return D3DERR_INVALIDCALL;
  Guard lock(core_->Lock);
  Target().Render[state] = value;
  Target().HasRender.set(state);
  return D3D_OK;
}

HRESULT TDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if (state >= D3DRS_MAX || !value) return D3DERR_INVALIDCALL;
  Guard lock(core_->Lock);
  *value = state_.Render[state];
  return D3D_OK;
}

HRESULT TDevice::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
  if (stage >= kStages || !texture) return D3DERR_INVALIDCALL;
  Guard lock(core_->Lock);
  state_.Textures[stage].CopyTo(texture);
  return D3D_OK;
}

// Null unbinds the stage. A bound texture is held by a counted pointer, so it stays alive after
// the caller releases it, until it is replaced or the state is reset.
HRESULT TDevice::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  if (stage >= kStages) return D3DERR_INVALIDCALL;
  Guard lock(core_->Lock);
  if (texture) {
    TTexture* t = OwnTexture(texture);
    // Only video memory can be drawn from.
    if (!t || t->Level().Desc().Pool == D3DPOOL_SYSTEMMEM || t->Level().Desc().Pool == D3DPOOL_SCRATCH)
      return D3DERR_INVALIDCALL;
  }
  Target().Textures[stage] = com::ComPtr<IDirect3DBaseTexture9>(texture);
  Target().HasTexture.set(stage);
  return D3D_OK;
}

HRESULT TDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  if (stage >= kStages || type >= D3DTSS_MAX || !value) return D3DERR_INVALIDCALL;
  Guard lock(core_->Lock);
  *value = state_.Stage[stage][type];
  return D3D_OK;
}

HRESULT TDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  if (stage >= kStages || type >= D3DTSS_MAX) return D3DERR_INVALIDCALL;
  Guard lock(core_->Lock);
  Target().Stage[stage][type] = value;
  Target().HasStage[stage].set(type);
  return D3D_OK;
}

HRESULT TDevice::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
  if (sampler >= kSamplers || type >= D3DSAMP_MAX || !value) return D3DERR_INVALIDCALL;
  Guard lock(core_->Lock);
  *value = state_.Sampler[sampler][type];
  return D3D_OK;
}

HRESULT TDevice::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  if (sampler >= kSamplers || type >= D3DSAMP_MAX) return D3DERR_INVALIDCALL;
  Guard lock(core_->Lock);
  Target().Sampler[sampler][type] = value;
  Target().HasSampler[sampler].set(type);
  return D3D_OK;
}

HRESULT TDevice::SetFVF(DWORD fvf) {
  Guard lock(core_->Lock);
  Target().Fvf = fvf;
  Target().HasFvf = true;
  return D3D_OK;
}

HRESULT TDevice::GetFVF(DWORD* fvf) {
  if (!fvf) return D3DERR_INVALIDCALL;
  Guard lock(core_->Lock);
  *fvf = state_.Fvf;
  return D3D_OK;
}

// Makes a block from the current state: mark everything, take away what the type does not cover,
// then copy the marked values.
HRESULT TDevice::CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** block) {
  if (!block) return D3DERR_INVALIDCALL;
  *block = nullptr;
  if (type != D3DSBT_ALL && type != D3DSBT_PIXELSTATE && type != D3DSBT_VERTEXSTATE) return D3DERR_INVALIDCALL;
  Guard lock(core_->Lock);
  // During a recording the setters do not reach state_, so a snapshot would mix two sets of
  // values; it is refused instead.
  if (recording_) return D3DERR_INVALIDCALL;
  auto marks = std::make_unique<TDeviceState>();
  marks->MarkAll();
  // Leaves render states, sampler and stage states and the pixel shader.
  if (type == D3DSBT_PIXELSTATE) {
    marks->HasWorld = marks->HasView = marks->HasProjection = marks->HasViewport = marks->HasFvf = false;
    marks->HasTexture.reset();
  } else if (type == D3DSBT_VERTEXSTATE) {
    // Leaves the render states and the vertex format. Render states are thus in both partial
    // types.
    marks->HasStage = {};
    marks->HasSampler = {};
    marks->HasTexture.reset();
    marks->HasPixelShader = false;
    marks->HasWorld = marks->HasView = marks->HasProjection = marks->HasViewport = false;
  }
  // The new object supplies its own marks. That works because CopyMarked writes values only and
  // never alters a mark.
  marks->CopyMarked(state_, *marks);
  *block = com::Make<TStateBlock>(core_, std::move(marks)).Detach();
  return D3D_OK;
}

// The recording starts as a fresh TDeviceState; each setter called from now on adds its value and
// mark, and states not touched stay out of the block.
HRESULT TDevice::BeginStateBlock() {
  Guard lock(core_->Lock);
  if (recording_) return D3DERR_INVALIDCALL;
  recording_ = std::make_unique<TDeviceState>();
  return D3D_OK;
}

HRESULT TDevice::EndStateBlock(IDirect3DStateBlock9** block) {
  if (!block) return D3DERR_INVALIDCALL;
  *block = nullptr;
  // Handing recording_ over by move also ends the recording: once it is empty, setters reach
  // state_ again and a new BeginStateBlock is accepted. A recording without any setter call gives
  // a block that covers nothing.
  Guard lock(core_->Lock);
  if (!recording_) return D3DERR_INVALIDCALL;
  *block = com::Make<TStateBlock>(core_, std::move(recording_)).Detach();
  return D3D_OK;
}

HRESULT TDevice::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) {
  if (!function || !shader) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  Guard lock(core_->Lock);
  // A pixel shader's byte code opens with its version token and closes with
  // the end token; it is kept, never run.
  const DWORD version = function[0];
  // The high word 0xFFFF identifies a pixel shader; a vertex shader token starts with 0xFFFE and
  // fails. The rest is a range check, from 1.0 (0xFFFF0100) up to the version in the caps, so a
  // device that reports 0 accepts none.
  if ((version & 0xFFFF0000u) != 0xFFFF0000u || version > caps_.PixelShaderVersion || version < D3DPS_VERSION(1, 0))
    return D3DERR_INVALIDCALL;
  // The call gets no length, so the end token is what stops the scan and the caller's array has to
  // contain one. This cap ends the search after 65536 tokens.
  constexpr size_t kMaxTokens = 1 << 16;
  // Starts after the version token. With the end token at index n, n + 1 tokens are copied so that
  // it is included: the shortest shader, version and end, has n = 1 and stores 2.
  size_t n = 1;
  while (n < kMaxTokens && function[n] != 0x0000FFFFu) ++n;
  if (n == kMaxTokens) return D3DERR_INVALIDCALL;
  *shader = com::Make<TPixelShader>(core_, std::vector<DWORD>(function, function + n + 1)).Detach();
  return D3D_OK;
}

HRESULT TDevice::SetPixelShader(IDirect3DPixelShader9* shader) {
  Guard lock(core_->Lock);
  if (shader) {
    // The argument may come from another implementation or another device. The cast rejects the
    // first, the comparison of cores the second; null skips both and unbinds the shader.
    auto* own = dynamic_cast<TPixelShader*>(shader);
    if (!own || !own->SameCore(core_.get())) return D3DERR_INVALIDCALL;
  }
  Target().PixelShader = com::ComPtr<IDirect3DPixelShader9>(shader);
  Target().HasPixelShader = true;
  return D3D_OK;
}

HRESULT TDevice::GetPixelShader(IDirect3DPixelShader9** shader) {
  if (!shader) return D3DERR_INVALIDCALL;
  Guard lock(core_->Lock);
  state_.PixelShader.CopyTo(shader);
  return D3D_OK;
}

HRESULT TDevice::SetPixelShaderConstantF(UINT start, const float* data, UINT count) {
  // start is checked first so that the subtraction cannot wrap, and comparing count with the room
  // left avoids the overflow that start + count could have. A count of 0 is accepted and changes
  // nothing.
  if (!data || start >= kShaderConstants || count > kShaderConstants - start) return D3DERR_INVALIDCALL;
  Guard lock(core_->Lock);
  // Four floats per register: start 2 with count 3 fills registers 2 to 4 from 12 floats. The
  // constants live outside TDeviceState, so state blocks neither record nor restore them.
  for (UINT i = 0; i < count; ++i) std::copy_n(data + 4 * i, 4, psConstants_[start + i].begin());
  return D3D_OK;
}

HRESULT TDevice::GetPixelShaderConstantF(UINT start, float* data, UINT count) {
  if (!data || start >= kShaderConstants || count > kShaderConstants - start) return D3DERR_INVALIDCALL;
  Guard lock(core_->Lock);
  for (UINT i = 0; i < count; ++i) std::copy_n(psConstants_[start + i].begin(), 4, data + 4 * i);
  return D3D_OK;
}

}  // namespace d3d9
