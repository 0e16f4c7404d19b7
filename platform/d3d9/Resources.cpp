/*
 * Surfaces own their pixel bytes, and a texture is built around one surface that shares its
 * reference count. CheckSurfaceSize and ResolveRect decide which sizes and rectangles are valid,
 * and LockRect turns a valid rectangle into a pointer into the byte buffer. Resources share a
 * TDeviceCore: its lock guards the device pointer and the locked state, and its ResetBlockers goes
 * up in the constructors for default-pool resources and down again in the destructors.
 */
#include "platform/d3d9/Resources.h"

#include <algorithm>

#include "platform/d3d9/Device.h"
#include "platform/gdi/Bitmap.h"

namespace d3d9 {

namespace {

// Rows are padded to 16 bytes and then one more cache line.
size_t PitchFor(UINT width, D3DFORMAT format) {
  const size_t row = size_t(width) * size_t(FormatInfo(format).BytesPerPixel);
  // With 30 pixels of 4 bytes, a row of 120 bytes rounds up to 128 and the pitch becomes 192.
  return (row + 15) / 16 * 16 + 64;
}

size_t RowsFor(UINT height, D3DFORMAT format) {
  // The second plane adds half as many rows: a height of 10 needs 15.
  return FormatInfo(format).TwoPlanes ? size_t(height) + size_t(height) / 2 : size_t(height);
}

}  // namespace

HRESULT CheckSurfaceSize(UINT width, UINT height, D3DFORMAT format) {
  const TFormatInfo info = FormatInfo(format);
  if (!info.Known) return D3DERR_INVALIDCALL;
  if (width == 0 || height == 0 || width > UINT(gdi::Bitmap::MaxSide) || height > UINT(gdi::Bitmap::MaxSide))
    return D3DERR_INVALIDCALL;
  const int align = FormatAlignment(format);
  if (width % align != 0 || (info.TwoPlanes && height % 2 != 0)) return D3DERR_INVALIDCALL;
  // The product is taken in 64 bits, since two UINT sides can multiply past 32 bits. Sides that
  // pass one by one can still fail together, and that gets its own error code.
  if (uint64_t(width) * height > gdi::Bitmap::MaxPixels) return D3DERR_OUTOFVIDEOMEMORY;
  return D3D_OK;
}

bool ResolveRect(const D3DSURFACE_DESC& desc, const RECT* rect, RECT& out) {
  if (!rect) {
    out = {0, 0, int32_t(desc.Width), int32_t(desc.Height)};
    return true;
  }
  // Edges are half-open: right may equal the width but not exceed it, and left equal to right is
  // an empty rectangle and refused. On every refusal out stays untouched.
  if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
      rect->right > int32_t(desc.Width) || rect->bottom > int32_t(desc.Height))
    return false;
  const int align = FormatAlignment(desc.Format);
  if (rect->left % align || rect->right % align) return false;
  if (FormatInfo(desc.Format).TwoPlanes && (rect->top % 2 || rect->bottom % 2)) return false;
  out = *rect;
  return true;
}

TSurface::TSurface(std::shared_ptr<TDeviceCore> core, TSurfaceKind kind, UINT width, UINT height, D3DFORMAT format,
                   D3DPOOL pool, DWORD usage, bool lockable, IUnknown* owner)
    : core_(std::move(core)), kind_(kind), lockable_(lockable), owner_(owner), pitch_(PitchFor(width, format)) {
  desc_.Format = format;
  desc_.Type = D3DRTYPE_SURFACE;
  desc_.Usage = usage;
  desc_.Pool = pool;
  desc_.Width = width;
  desc_.Height = height;
  // New memory holds zero bytes (black, transparent); callers must not rely on it.
  bits_.assign(pitch_ * RowsFor(height, format), 0);
  // A texture counts itself once, so its level must not add a second blocker. The destructor tests
  // the same condition to keep the count balanced.
  if (pool == D3DPOOL_DEFAULT && kind != TSurfaceKind::BackBuffer && kind != TSurfaceKind::TextureLevel)
    ++core_->ResetBlockers;
}

TSurface::~TSurface() {
  if (desc_.Pool == D3DPOOL_DEFAULT && kind_ != TSurfaceKind::BackBuffer && kind_ != TSurfaceKind::TextureLevel)
    --core_->ResetBlockers;
}

HRESULT TSurface::QueryInterface(const com::IID& iid, void** out) {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  if (iid == com::IID_IUnknown || iid == IID_IDirect3DSurface9 || iid == IID_IDirect3DResource9)
    return com::GetInterface(static_cast<IDirect3DSurface9*>(this), out);
  return com::E_NOINTERFACE;
}

uint32_t TSurface::AddRef() { return owner_ ? owner_->AddRef() : NonDelegatingAddRef(); }
uint32_t TSurface::Release() { return owner_ ? owner_->Release() : NonDelegatingRelease(); }

HRESULT TSurface::GetDevice(IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  std::lock_guard lock(core_->Lock);
  *device = core_->Device;
  // Device can be null while the surface lives on through its shared core. A returned device
  // carries a reference for the caller to release.
  if (!*device) return D3DERR_INVALIDCALL;
  (*device)->AddRef();
  return D3D_OK;
}

HRESULT TSurface::GetContainer(const IID& iid, void** container) {
  if (!container) return D3DERR_INVALIDCALL;
  *container = nullptr;
  // A texture level answers with its texture, a surface without an owner with the device.
  if (owner_) return owner_->QueryInterface(iid, container);
  std::lock_guard lock(core_->Lock);
  if (!core_->Device) return com::E_NOINTERFACE;
  return static_cast<IDirect3DDevice9*>(core_->Device)->QueryInterface(iid, container);
}

HRESULT TSurface::GetDesc(D3DSURFACE_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = desc_;
  return D3D_OK;
}

HRESULT TSurface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  std::lock_guard lock(core_->Lock);
  RECT r;
  // The checks come before anything is set, so a refused second lock leaves the first one in
  // force.
  if (!locked || locked_ || !lockable_ || !ResolveRect(desc_, rect, r)) return D3DERR_INVALIDCALL;
  locked_ = true;
  const int bpp = FormatInfo(desc_.Format).BytesPerPixel;
  locked->Pitch = int32_t(pitch_);
  // For 4-byte pixels at a pitch of 192, a rectangle starting at left 4, top 2 begins at byte 2 *
  // 192 + 4 * 4 = 400.
  locked->pBits = bits_.data() + size_t(r.top) * pitch_ + size_t(r.left) * size_t(bpp);
  return D3D_OK;
}

HRESULT TSurface::UnlockRect() {
  std::lock_guard lock(core_->Lock);
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  return D3D_OK;
}

raster::TImage TSurface::Image() {
  raster::TImage img;
  if (FormatInfo(desc_.Format).BytesPerPixel != 4) return img;
  img.Bits = reinterpret_cast<uint32_t*>(bits_.data());
  // The raster image counts its pitch in pixels: 192 bytes become 48. PitchFor yields multiples of
  // 16, so the division leaves no remainder.
  img.Pitch = int(pitch_ / 4);
  img.Width = int(desc_.Width);
  img.Height = int(desc_.Height);
  img.HasAlpha = desc_.Format == D3DFMT_A8R8G8B8;
  return img;
}

TTexture::TTexture(std::shared_ptr<TDeviceCore> core, UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                   DWORD usage) {
  // Default-pool textures cannot be locked unless dynamic, as on the platform.
  const bool lockable = pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC);
  // This must come before core is moved into the level, which leaves the pointer null.
  if (pool == D3DPOOL_DEFAULT) ++core->ResetBlockers;
  level_ = std::make_unique<TSurface>(std::move(core), TSurfaceKind::TextureLevel, width, height, format, pool, usage,
                                      lockable, static_cast<IDirect3DTexture9*>(this));
}

TTexture::~TTexture() {
  if (level_->Desc().Pool == D3DPOOL_DEFAULT) --level_->Core().ResetBlockers;
}

HRESULT TTexture::NonDelegatingQueryInterface(const com::IID& iid, void** out) {
  if (iid == IID_IDirect3DTexture9 || iid == IID_IDirect3DBaseTexture9 || iid == IID_IDirect3DResource9)
    return com::GetInterface(static_cast<IDirect3DTexture9*>(this), out);
  return TUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT TTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (level != 0) return D3DERR_INVALIDCALL;
  return level_->GetDesc(desc);
}

HRESULT TTexture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (level != 0) return D3DERR_INVALIDCALL;
  *surface = level_.get();
  // This reference lands on the texture through the level's owner, so the caller's surface keeps
  // the whole texture alive.
  level_->AddRef();
  return D3D_OK;
}

HRESULT TTexture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (level != 0) return D3DERR_INVALIDCALL;
  return level_->LockRect(locked, rect, flags);
}

HRESULT TTexture::UnlockRect(UINT level) {
  if (level != 0) return D3DERR_INVALIDCALL;
  return level_->UnlockRect();
}

}  // namespace d3d9
