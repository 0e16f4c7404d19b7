// Stand-in for the Direct3D 9 runtime object: one adapter per monitor of the
// window back-end, capabilities from the configured profile, and device
// creation with the documented checks.
#include <mutex>

#include "platform/d3d9/Device.h"
#include "platform/vcl/backends/Backend.h"
#include "platform/win/SystemVersion.h"

namespace d3d9 {

namespace {

// One instance serves the whole process, so a profile or injected failure set here reaches every
// runtime object, including those created earlier.
struct TRuntime {
  std::mutex lock;
  TCapsProfile caps;               // guarded by lock
  int createFailures = 0;          // guarded by lock
  HRESULT createFailure = D3D_OK;  // guarded by lock
};

// A function-local static is built on first use, with thread-safe initialisation, so callers need
// not care about the order in which globals are constructed.
TRuntime& Runtime() {
  static TRuntime runtime;
  return runtime;
}

// Consumes one injected creation failure; S_OK when none is pending.
HRESULT TakeCreateFailure() {
  TRuntime& r = Runtime();
  std::lock_guard lock(r.lock);
  // A zero or negative count means nothing is pending, and the count is then left alone.
  if (r.createFailures <= 0) return D3D_OK;
  --r.createFailures;
  return r.createFailure;
}

// The debug bit is masked off first, so debug and release callers are treated alike.
bool KnownSdkVersion(UINT v) {
  v &= ~D3D_SDK_DEBUG_BIT;
  return v == D3D_SDK_VERSION || v == D3D9b_SDK_VERSION;
}

// The position in modes_ is the adapter ordinal used by all methods here. The list is filled in
// the constructor and not changed afterwards, so ordinals stay stable and reads need no lock; a
// monitor added later shows up in a newly created object.
class TDirect3D final : public IDirect3D9Ex, public com::TUnknown {
public:
  explicit TDirect3D(bool extended) : extended_(extended) {
    for (const vcl::TMonitor& m : vcl::Backend().Monitors()) {
      D3DDISPLAYMODE mode{UINT(m.Bounds.Width()), UINT(m.Bounds.Height()), 60, D3DFMT_X8R8G8B8};
      // The primary monitor goes to the front so that adapter 0 is the primary one, and the rest
      // keep their order: A, B (primary), C becomes B, A, C. Monitors with an empty side are left
      // out.
      if (mode.Width && mode.Height) (m.Primary ? modes_.insert(modes_.begin(), mode) : modes_.insert(modes_.end(), mode));
    }
    // Guarantees at least one adapter, so ordinal 0 is valid even when the back-end reports no
    // usable monitor.
    if (modes_.empty()) modes_.push_back({1024, 768, 60, D3DFMT_X8R8G8B8});
  }
  COM_DECLARE_UNKNOWN(IDirect3D9Ex)

  HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override {
    if (iid == IID_IDirect3D9) return com::GetInterface(static_cast<IDirect3D9*>(this), out);
    // The class implements the extended interface in either case, but a plain object must not
    // reveal it, as callers query for it to detect the extended runtime.
    if (iid == IID_IDirect3D9Ex && extended_) return com::GetInterface(static_cast<IDirect3D9Ex*>(this), out);
    return TUnknown::NonDelegatingQueryInterface(iid, out);
  }

  UINT GetAdapterCount() override { return UINT(modes_.size()); }

  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
    if (!mode || adapter >= modes_.size()) return D3DERR_INVALIDCALL;
    *mode = modes_[adapter];
    return D3D_OK;
  }

  HRESULT GetAdapterDisplayModeEx(UINT adapter, D3DDISPLAYMODEEX* mode, DWORD* rotation) override {
    // The caller has to fill in Size before the call; any other value is refused and nothing is
    // written.
    if (!mode || adapter >= modes_.size() || mode->Size != sizeof(D3DDISPLAYMODEEX)) return D3DERR_INVALIDCALL;
    mode->Width = modes_[adapter].Width;
    mode->Height = modes_[adapter].Height;
    mode->RefreshRate = modes_[adapter].RefreshRate;
    mode->Format = modes_[adapter].Format;
    mode->ScanLineOrdering = D3DSCANLINEORDERING_PROGRESSIVE;
    if (rotation) *rotation = 1;
    return D3D_OK;
  }

  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override {
    if (!caps || adapter >= modes_.size()) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    *caps = CapsFor(adapter);
    return D3D_OK;
  }

  // Handles are the ordinal plus one, which keeps 0 free to mean that there is no such adapter:
  // adapter 0 gives 1.
  HMONITOR GetAdapterMonitor(UINT adapter) override { return adapter < modes_.size() ? HMONITOR(adapter + 1) : 0; }

  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT, DWORD usage, D3DRESOURCETYPE resourceType,
                            D3DFORMAT check) override {
    if (adapter >= modes_.size()) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    // The answer depends on the checked format, usage and resource type. The adapter format is
    // left unnamed because it has no influence.
    const TFormatInfo info = FormatInfo(check);
    if (!info.Known) return D3DERR_NOTAVAILABLE;
    if ((usage & D3DUSAGE_RENDERTARGET) && check != D3DFMT_A8R8G8B8 && check != D3DFMT_X8R8G8B8) return D3DERR_NOTAVAILABLE;
    // Matches CreateTexture, which refuses YUV; the same formats pass here for other resource
    // types.
    if (resourceType == D3DRTYPE_TEXTURE && info.Yuv) return D3DERR_NOTAVAILABLE;
    return D3D_OK;
  }

  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, win::HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* params,
                       IDirect3DDevice9** device) override {
    if (!device) return D3DERR_INVALIDCALL;
    *device = nullptr;
    TDevice* made = nullptr;
    // Passes false even on an extended object, so a device made this way follows the plain rules,
    // such as having the managed pool.
    const HRESULT hr = Create(adapter, type, focus, flags, params, false, made);
    if (SUCCEEDED(hr)) *device = static_cast<IDirect3DDevice9*>(made);
    return hr;
  }

  HRESULT CreateDeviceEx(UINT adapter, D3DDEVTYPE type, win::HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* params,
                         D3DDISPLAYMODEEX* fullscreenMode, IDirect3DDevice9Ex** device) override {
    if (!device) return D3DERR_INVALIDCALL;
    *device = nullptr;
    // A full-screen mode is refused outright, as is any call on an object made by Direct3DCreate9.
    if (!extended_ || fullscreenMode) return D3DERR_INVALIDCALL;
    TDevice* made = nullptr;
    const HRESULT hr = Create(adapter, type, focus, flags, params, true, made);
    if (SUCCEEDED(hr)) *device = made;
    return hr;
  }

private:
  D3DCAPS9 CapsFor(UINT adapter) const {
    // The profile is copied once under its lock, so all fields below come from the same profile
    // even if another thread replaces it meanwhile.
    const TCapsProfile p = CapsProfile();
    D3DCAPS9 c;
    c.DeviceType = D3DDEVTYPE_HAL;
    c.AdapterOrdinal = adapter;
    c.DevCaps = p.HardwareTransformAndLighting ? D3DDEVCAPS_HWTRANSFORMANDLIGHT : 0;
    c.TextureCaps = p.PowerOfTwoTextures ? D3DPTEXTURECAPS_POW2 : 0;
    c.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                          D3DPTFILTERCAPS_MAGFLINEAR;
    // Leaving out the linear bits is what makes StretchRect fall back to point sampling.
    c.StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT |
                              (p.LinearStretch ? D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR : 0);
    c.MaxTextureWidth = c.MaxTextureHeight = p.MaxTextureSize;
    c.PixelShaderVersion = p.PixelShaderVersion;
    // The result is 0xFFFE0300 with hardware transform and 0xFFFE0000 without it.
    c.VertexShaderVersion = 0xFFFE0000u | (p.HardwareTransformAndLighting ? 0x300 : 0);
    return c;
  }

  HRESULT Create(UINT adapter, D3DDEVTYPE type, win::HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* params,
                 bool extended, TDevice*& out) {
    if (!params || adapter >= modes_.size()) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    // One window is enough, either the focus window or the one in the parameters.
    if (!focus && !params->hDeviceWindow) return D3DERR_INVALIDCALL;
    const DWORD vp = flags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                              D3DCREATE_MIXED_VERTEXPROCESSING);
    // Exactly one of the three flags has to be set. Software and hardware together equal none of
    // the three values, and neither does zero.
    if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && vp != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        vp != D3DCREATE_MIXED_VERTEXPROCESSING)
      return D3DERR_INVALIDCALL;
    const D3DCAPS9 caps = CapsFor(adapter);
    // Mixed processing needs the hardware capability as well, so without it software processing is
    // the one mode left.
    if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && !(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT))
      return D3DERR_NOTAVAILABLE;
    // Placed after the argument checks so that an invalid call doesn't use up an injected failure.
    // If the injected result is a success code, one count is spent and creation goes on.
    if (const HRESULT injected = TakeCreateFailure(); FAILED(injected)) return injected;
    com::ComPtr<TDevice> device = com::Make<TDevice>(static_cast<IDirect3D9*>(this), adapter, focus, flags, extended,
                                                     caps, modes_[adapter]);
    // Init works on a copy, so the caller's parameters stay untouched when it fails. The smart
    // pointer then drops the half-made device on return.
    D3DPRESENT_PARAMETERS p = *params;
    const HRESULT hr = device->Init(p);
    if (FAILED(hr)) return hr;
    *params = p;
    out = device.Detach();
    return D3D_OK;
  }

  bool extended_;
  std::vector<D3DDISPLAYMODE> modes_;
};

}  // namespace

void SetCapsProfile(const TCapsProfile& profile) {
  TRuntime& r = Runtime();
  std::lock_guard lock(r.lock);
  // The new profile is seen from the next CapsFor call on. A device already made was given its
  // capabilities at creation.
  r.caps = profile;
}

TCapsProfile CapsProfile() {
  TRuntime& r = Runtime();
  std::lock_guard lock(r.lock);
  return r.caps;
}

void InjectCreateFailures(int count, HRESULT result) {
  TRuntime& r = Runtime();
  std::lock_guard lock(r.lock);
  // Replaces whatever was pending and doesn't add to it. With a count of 2 and a failure code, the
  // next two otherwise valid creations fail and the third proceeds.
  r.createFailures = count;
  r.createFailure = result;
}

HRESULT InjectPresentResult(IDirect3DDevice9* device, HRESULT result) {
  auto* d = dynamic_cast<TDevice*>(device);
  // Covers null as well as a device of another implementation.
  if (!d) return com::E_INVALIDARG;
  return d->InjectPresentResult(result);
}

int ResetBlockers(IDirect3DDevice9* device) {
  auto* d = dynamic_cast<TDevice*>(device);
  // The counter is read without a lock through its atomic load. A foreign or null device also
  // gives 0, so 0 alone doesn't show that the pointer was good.
  return d ? d->Core()->ResetBlockers.load() : 0;
}

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  // A wrong SDK version gives null, as the real entry point does, since there is no result code to
  // carry the reason.
  if (!KnownSdkVersion(sdkVersion)) return nullptr;
  return static_cast<IDirect3D9*>(com::Make<TDirect3D>(false).Detach());
}

// Stricter than Direct3DCreate9: the 9b SDK version accepted there is refused here, and only the
// debug bit is ignored.
HRESULT Direct3DCreate9Ex(UINT sdkVersion, IDirect3D9Ex** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  // The extended runtime came with version 6.0 of the system and SDK version 32.
  if ((sdkVersion & ~D3D_SDK_DEBUG_BIT) != D3D_SDK_VERSION || win::GetSystemVersion().Major < 6)
    return D3DERR_NOTAVAILABLE;
  *out = com::Make<TDirect3D>(true).Detach();
  return D3D_OK;
}

}  // namespace d3d9
