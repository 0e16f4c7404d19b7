// The objects a software device hands out besides resources: swap chains
// presenting into frame sinks, state blocks and pixel shaders (kept, never run).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3d9/Device.h"
#include "platform/vcl/video/FrameSink.h"

namespace d3d9 {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

}  // namespace

// ---- swap chain ----

TSwapChain::TSwapChain(TDevice& device, const D3DPRESENT_PARAMETERS& params, bool implicit)
    : core_(device.Core()), params_(params), implicit_(implicit) {
  // Settled once here, so Present can rely on params_ for its default window.
  if (params_.hDeviceWindow.value == 0) params_.hDeviceWindow = device.FocusWindow();
  // A count of 0 leaves the chain empty; Present and GetBackBuffer then answer D3DERR_INVALIDCALL.
  for (UINT i = 0; i < params_.BackBufferCount; ++i)
    buffers_.push_back(com::Make<TSurface>(core_, TSurfaceKind::BackBuffer, params_.BackBufferWidth,
                                           params_.BackBufferHeight, params_.BackBufferFormat, D3DPOOL_DEFAULT,
                                           D3DUSAGE_RENDERTARGET, (params_.Flags & 1) != 0));
  // Direct3D 9 wants additional swap chains released before a reset, so they are counted. The
  // implicit chain belongs to the device and must not block it. The destructor tests the same flag
  // to keep the count balanced.
  if (!implicit_) ++core_->ResetBlockers;
}

TSwapChain::~TSwapChain() {
  if (!implicit_) --core_->ResetBlockers;
}

HRESULT TSwapChain::NonDelegatingQueryInterface(const com::IID& iid, void** out) {
  if (iid == IID_IDirect3DSwapChain9) return com::GetInterface(static_cast<IDirect3DSwapChain9*>(this), out);
  return TUnknown::NonDelegatingQueryInterface(iid, out);
}

// The destination rectangle, the dirty region and the flags are accepted but not used.
HRESULT TSwapChain::Present(const RECT* source, const RECT*, win::HWND override, const RGNDATA*, DWORD) {
  Guard lock(core_->Lock);
  TDevice* device = core_->Device;
  // The chain can outlive its device, in which case there is nothing left to present with.
  if (!device || buffers_.empty()) return D3DERR_INVALIDCALL;
  TSurface& back = *buffers_.front().Get();
  RECT r;
  if (!ResolveRect(back.Desc(), source, r)) return D3DERR_INVALIDCALL;
  // Taken only after the rectangle has passed, so a call with a bad rectangle does not use up an
  // injected result.
  const HRESULT injected = device->TakePresentResult();
  if (injected != D3D_OK) return injected;
  // The override holds for this call only; params_ keeps the chain's own window.
  const win::HWND window = override ? override : params_.hDeviceWindow;
  const int w = int(back.Desc().Width), h = int(back.Desc().Height);
  // Resized only when the dimensions differ, so repeated presents reuse the same bitmap.
  if (frame_.Width() != w || frame_.Height() != h) frame_.SetSize(w, h);
  // Converts the full back buffer, whatever the source rectangle; the rectangle goes along with
  // the frame for the receiver.
  for (int y = 0; y < h; ++y) ReadRow(back.Desc().Format, back.Bits(), back.Pitch(), h, 0, y, w, frame_.ScanLine(y));
  vcl::DeliverFrame(window, frame_, gdi::Rect(r.left, r.top, r.right, r.bottom));
  // Flip chains hand the next buffer out as back buffer 0.
  if (buffers_.size() > 1) std::rotate(buffers_.begin(), buffers_.begin() + 1, buffers_.end());
  return D3D_OK;
}

HRESULT TSwapChain::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** backBuffer) {
  if (!backBuffer) return D3DERR_INVALIDCALL;
  *backBuffer = nullptr;
  Guard lock(core_->Lock);
  // The out pointer is already null at this point, so a wrong type or index never leaves a stale
  // pointer with the caller.
  if (type != D3DBACKBUFFER_TYPE_MONO || index >= buffers_.size()) return D3DERR_INVALIDCALL;
  buffers_[index].CopyTo(backBuffer);
  return D3D_OK;
}

HRESULT TSwapChain::GetDisplayMode(D3DDISPLAYMODE* mode) {
  if (!mode) return D3DERR_INVALIDCALL;
  Guard lock(core_->Lock);
  if (!core_->Device) return D3DERR_INVALIDCALL;
  *mode = core_->Device->DisplayMode();
  return D3D_OK;
}

HRESULT TSwapChain::GetDevice(IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  Guard lock(core_->Lock);
  *device = core_->Device;
  // The caller gets a null pointer along with the error if the device is gone; otherwise the added
  // reference is the caller's to release.
  if (!*device) return D3DERR_INVALIDCALL;
  (*device)->AddRef();
  return D3D_OK;
}

HRESULT TSwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* params) {
  if (!params) return D3DERR_INVALIDCALL;
  *params = params_;
  return D3D_OK;
}

// ---- state blocks and shaders ----

TStateBlock::TStateBlock(std::shared_ptr<TDeviceCore> core, std::unique_ptr<TDeviceState> state)
    : core_(std::move(core)), state_(std::move(state)) {
  // Like additional swap chains, a state block must be released before a reset. The destructor
  // takes this count back.
  ++core_->ResetBlockers;
}

TStateBlock::~TStateBlock() { --core_->ResetBlockers; }

HRESULT TStateBlock::NonDelegatingQueryInterface(const com::IID& iid, void** out) {
  if (iid == IID_IDirect3DStateBlock9) return com::GetInterface(static_cast<IDirect3DStateBlock9*>(this), out);
  return TUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT TStateBlock::GetDevice(IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  Guard lock(core_->Lock);
  *device = core_->Device;
  if (!*device) return D3DERR_INVALIDCALL;
  (*device)->AddRef();
  return D3D_OK;
}

HRESULT TStateBlock::Capture() {
  Guard lock(core_->Lock);
  if (!core_->Device) return D3DERR_INVALIDCALL;
  // The block is both the destination and the source of the marks, so only entries it already
  // holds are refreshed. A block holding just the world matrix never picks up the viewport.
  state_->CopyMarked(core_->Device->State(), *state_);
  return D3D_OK;
}

HRESULT TStateBlock::Apply() {
  Guard lock(core_->Lock);
  if (!core_->Device) return D3DERR_INVALIDCALL;
  // Writes to the live state and not to Target(), so applying a block during recording changes the
  // device and not the new block.
  core_->Device->State().CopyMarked(*state_, *state_);
  return D3D_OK;
}

HRESULT TPixelShader::NonDelegatingQueryInterface(const com::IID& iid, void** out) {
  if (iid == IID_IDirect3DPixelShader9) return com::GetInterface(static_cast<IDirect3DPixelShader9*>(this), out);
  return TUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT TPixelShader::GetDevice(IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  Guard lock(core_->Lock);
  *device = core_->Device;
  if (!*device) return D3DERR_INVALIDCALL;
  (*device)->AddRef();
  return D3D_OK;
}

// Meant to be called twice: with null data it reports the size, then with a buffer it copies the
// code. Five tokens report 20 bytes.
HRESULT TPixelShader::GetFunction(void* data, UINT* size) {
  if (!size) return D3DERR_INVALIDCALL;
  const UINT bytes = UINT(code_.size() * sizeof(DWORD));
  if (data) {
    // A buffer that is too small fails before anything is copied, and *size keeps the caller's
    // value.
    if (*size < bytes) return D3DERR_INVALIDCALL;
    std::memcpy(data, code_.data(), bytes);
  }
  *size = bytes;
  return D3D_OK;
}

}  // namespace d3d9
