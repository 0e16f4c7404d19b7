#pragma once
// Stand-in for the memory behind Direct3D 9 surfaces and textures: every
// surface keeps its pixels in its own format, rows a pitch apart that is
// deliberately wider than a row, so a caller that ignores the pitch shows.
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/d3d9/D3D9Interfaces.h"
#include "platform/d3d9/Formats.h"
#include "platform/d3d9/Rasterizer.h"

namespace d3d9 {

class TDevice;

// What a device shares with its resources: the device lock (every call of the
// device and its objects runs under it) and the device while it lives.
struct TDeviceCore {
  std::recursive_mutex Lock;
  TDevice* Device = nullptr;       // guarded by Lock
  std::atomic<int> ResetBlockers{0};
};

enum class TSurfaceKind { OffscreenPlain, TextureLevel, RenderTarget, BackBuffer };

class TSurface final : public IDirect3DSurface9, public com::TUnknown {
public:
  // A texture's level forwards its references to the texture (`owner`).
  TSurface(std::shared_ptr<TDeviceCore> core, TSurfaceKind kind, UINT width, UINT height, D3DFORMAT format,
           D3DPOOL pool, DWORD usage, bool lockable, IUnknown* owner = nullptr);
  ~TSurface() override;

  HRESULT QueryInterface(const com::IID& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  HRESULT GetDevice(IDirect3DDevice9** device) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
  HRESULT GetContainer(const IID& iid, void** container) override;
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect() override;

  // For the device (under the device lock).
  const D3DSURFACE_DESC& Desc() const { return desc_; }
  TSurfaceKind Kind() const { return kind_; }
  bool Locked() const { return locked_; }
  bool SameCore(const TDeviceCore* core) const { return core_.get() == core; }
  TDeviceCore& Core() { return *core_; }
  uint8_t* Bits() { return bits_.data(); }
  size_t Pitch() const { return pitch_; }
  // A 32-bit surface as a raster image (null pixels for other formats).
  raster::TImage Image();
  bool IsRenderTarget() const { return desc_.Usage & D3DUSAGE_RENDERTARGET; }

private:
  std::shared_ptr<TDeviceCore> core_;
  TSurfaceKind kind_;
  D3DSURFACE_DESC desc_;
  bool lockable_;
  IUnknown* owner_;
  size_t pitch_;
  std::vector<uint8_t> bits_;
  bool locked_ = false;
};

class TTexture final : public IDirect3DTexture9, public com::TUnknown {
public:
  TTexture(std::shared_ptr<TDeviceCore> core, UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, DWORD usage);
  ~TTexture() override;
  COM_DECLARE_UNKNOWN(IDirect3DTexture9)
  HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override;

  HRESULT GetDevice(IDirect3DDevice9** device) override { return level_->GetDevice(device); }
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD GetLevelCount() override { return 1; }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(UINT level) override;

  TSurface& Level() { return *level_; }

private:
  std::unique_ptr<TSurface> level_;
};

// Size and format checks shared by every creation call; D3D_OK when valid.
HRESULT CheckSurfaceSize(UINT width, UINT height, D3DFORMAT format);
// A rectangle (or the whole surface for null) that lies inside the surface
// and fits the format's alignment.
bool ResolveRect(const D3DSURFACE_DESC& desc, const RECT* rect, RECT& out);

}  // namespace d3d9
