// Resources of the software device: creation, uploads, copies, stretches
// and fills between surfaces.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3d9/Device.h"
#include "platform/d3d9/Formats.h"
#include "platform/vcl/video/FrameSink.h"

namespace d3d9 {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Zero is not a power of two here. 640 fails because 640 & 639 leaves 512, while 512 & 511 leaves
// 0 and passes.
bool IsPow2(UINT v) { return v && !(v & (v - 1)); }

// YUV formats are left to plain surfaces. CheckDeviceFormat gives the same answer for textures, so
// the two have to change together.
bool TextureFormat(D3DFORMAT f) { return FormatInfo(f).Known && !FormatInfo(f).Yuv; }

}  // namespace

// ---- resources ----

TSurface* TDevice::OwnSurface(IDirect3DSurface9* s) const {
  // The cast gives null for a null pointer and for an object of another implementation. The core
  // comparison then turns down surfaces of another device, so callers have a single null test for
  // all three cases.
  auto* surface = dynamic_cast<TSurface*>(s);
  return surface && surface->SameCore(core_.get()) ? surface : nullptr;
}

// Works as OwnSurface does, but compares the core through the texture's one level, since that
// surface is what carries it.
TTexture* TDevice::OwnTexture(IDirect3DBaseTexture9* t) const {
  auto* texture = dynamic_cast<TTexture*>(t);
  return texture && texture->Level().SameCore(core_.get()) ? texture : nullptr;
}

HRESULT TDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                               IDirect3DTexture9** texture, void* sharedHandle) {
  // The out pointer is tested first and then cleared, so that a call failing in a later check
  // leaves the caller with null and not with a stale pointer. On success Detach passes the new
  // object's reference to the caller, who has to release it.
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  Guard lock(core_->Lock);
  if (sharedHandle) return D3DERR_NOTAVAILABLE;
  // Zero, which in Direct3D 9 asks for a full mip chain, is refused just like two or more.
  if (levels != 1) return D3DERR_NOTAVAILABLE;  // one level only
  if (usage & ~(D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC)) return D3DERR_INVALIDCALL;
  if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED && pool != D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
  // An extended device has no managed pool in Direct3D 9Ex, so the same arguments can succeed on a
  // plain device and fail here.
  if (pool == D3DPOOL_MANAGED && extended_) return D3DERR_INVALIDCALL;
  // Render targets live in the default pool alone. StretchRect and ColorFill rely on that pool
  // when they check their targets.
  if ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  // From here a well-formed request the device can't serve gets D3DERR_NOTAVAILABLE, whereas the
  // contradictory flag and pool pairs above get D3DERR_INVALIDCALL.
  if (!TextureFormat(format)) return D3DERR_NOTAVAILABLE;
  if ((usage & D3DUSAGE_RENDERTARGET) && !RenderTargetFormat(format)) return D3DERR_NOTAVAILABLE;
  HRESULT hr = CheckSurfaceSize(width, height, format);
  if (FAILED(hr)) return hr;
  // These limits come from the capability profile and apply to textures, not to the plain surfaces
  // and render targets made below.
  if (width > caps_.MaxTextureWidth || height > caps_.MaxTextureHeight) return D3DERR_INVALIDCALL;
  // With the POW2 capability set, both sides have to pass: 512 x 256 is accepted and 640 x 512 is
  // not.
  if ((caps_.TextureCaps & D3DPTEXTURECAPS_POW2) && (!IsPow2(width) || !IsPow2(height))) return D3DERR_INVALIDCALL;
  *texture = com::Make<TTexture>(core_, width, height, format, pool, usage).Detach();
  return D3D_OK;
}

HRESULT TDevice::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                    DWORD quality, BOOL lockable, IDirect3DSurface9** surface, void* sharedHandle) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  Guard lock(core_->Lock);
  // Multisampled targets are not offered, so the quality argument has nothing to act on.
  if (sharedHandle || multiSample != D3DMULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
  // Limiting targets to the two 32-bit formats is what lets GetRenderTargetData copy a fixed four
  // bytes per pixel.
  if (!RenderTargetFormat(format)) return D3DERR_NOTAVAILABLE;
  const HRESULT hr = CheckSurfaceSize(width, height, format);
  if (FAILED(hr)) return hr;
  *surface = com::Make<TSurface>(core_, TSurfaceKind::RenderTarget, width, height, format, D3DPOOL_DEFAULT,
                                 D3DUSAGE_RENDERTARGET, lockable != 0).Detach();
  return D3D_OK;
}

HRESULT TDevice::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                             IDirect3DSurface9** surface, void* sharedHandle) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  Guard lock(core_->Lock);
  if (sharedHandle) return D3DERR_NOTAVAILABLE;
  // The managed pool is missing from this list, unlike in CreateTexture, while the scratch pool is
  // accepted here and not there.
  if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_SYSTEMMEM && pool != D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  // The format goes into the size check too. No separate format test exists in this method, and
  // YUV formats are not excluded as they are for textures.
  const HRESULT hr = CheckSurfaceSize(width, height, format);
  if (FAILED(hr)) return hr;
  *surface = com::Make<TSurface>(core_, TSurfaceKind::OffscreenPlain, width, height, format, pool, 0, true).Detach();
  return D3D_OK;
}

HRESULT TDevice::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                               const win::HWND*) {
  // The lock is recursive, so a thread that already holds it can enter here. It is taken before
  // the ownership and lock-state tests so that their answers still hold during the copy.
  Guard lock(core_->Lock);
  TSurface* src = OwnSurface(source);
  TSurface* dst = OwnSurface(dest);
  if (!src || !dst || src == dst || src->Locked() || dst->Locked()) return D3DERR_INVALIDCALL;
  // Uploads run one way, from system memory to the default pool. GetRenderTargetData is the way
  // back.
  if (src->Desc().Pool != D3DPOOL_SYSTEMMEM || dst->Desc().Pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  if (src->Desc().Format != dst->Desc().Format) return D3DERR_INVALIDCALL;
  RECT r;
  if (!ResolveRect(src->Desc(), sourceRect, r)) return D3DERR_INVALIDCALL;
  // The block is placed from the destination's first row and column, so its size alone decides
  // whether it fits. A 64 x 64 block cut from the middle of a large source fits a 64 x 64
  // destination.
  if (UINT(r.right - r.left) > dst->Desc().Width || UINT(r.bottom - r.top) > dst->Desc().Height) return D3DERR_INVALIDCALL;
  const TFormatInfo info = FormatInfo(src->Desc().Format);
  // Bytes of one row of the block in the first plane: 16 pixels take 64 bytes in a 32-bit format,
  // 32 in YUY2 and 16 in NV12.
  const size_t bytes = size_t(r.right - r.left) * size_t(info.BytesPerPixel);
  // Rows are copied one at a time because the two surfaces may have different pitches. Source row
  // r.top lands in row 0.
  for (int y = r.top; y < r.bottom; ++y)
    std::memcpy(dst->Bits() + size_t(y - r.top) * dst->Pitch(), src->Bits() + size_t(y) * src->Pitch() + size_t(r.left) * size_t(info.BytesPerPixel), bytes);
  if (info.TwoPlanes) {
    // The chroma plane begins right after the full-height luma plane, so its start depends on each
    // surface's own height and pitch.
    const size_t srcPlane = src->Pitch() * src->Desc().Height, dstPlane = dst->Pitch() * dst->Desc().Height;
    // One chroma row serves two luma rows: a block from row 2 to row 6 takes chroma rows 1 and 2.
    // A U,V pair covers two columns in two bytes, so for an even left edge the byte offset equals
    // the column, and the luma byte count fits as it stands.
    for (int y = r.top / 2; y < r.bottom / 2; ++y)
      std::memcpy(dst->Bits() + dstPlane + size_t(y - r.top / 2) * dst->Pitch(), src->Bits() + srcPlane + size_t(y) * src->Pitch() + size_t(r.left), bytes);
  }
  return D3D_OK;
}

HRESULT TDevice::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) {
  Guard lock(core_->Lock);
  TTexture* src = OwnTexture(source);
  TTexture* dst = OwnTexture(dest);
  // Textures have no rectangle argument here, so the whole level is copied and the formats and
  // sizes below have to match exactly.
  if (!src || !dst || src == dst) return D3DERR_INVALIDCALL;
  const D3DSURFACE_DESC& s = src->Level().Desc();
  const D3DSURFACE_DESC& d = dst->Level().Desc();
  if (s.Pool != D3DPOOL_SYSTEMMEM || d.Pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  if (s.Format != d.Format || s.Width != d.Width || s.Height != d.Height) return D3DERR_INVALIDCALL;
  if (src->Level().Locked() || dst->Level().Locked()) return D3DERR_INVALIDCALL;
  // One pass over the rows is enough, because CreateTexture refuses YUV and so no texture has a
  // second plane.
  const size_t bytes = size_t(s.Width) * size_t(FormatInfo(s.Format).BytesPerPixel);
  for (UINT y = 0; y < s.Height; ++y)
    std::memcpy(dst->Level().Bits() + y * dst->Level().Pitch(), src->Level().Bits() + y * src->Level().Pitch(), bytes);
  return D3D_OK;
}

HRESULT TDevice::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) {
  Guard lock(core_->Lock);
  TSurface* src = OwnSurface(renderTarget);
  TSurface* dst = OwnSurface(dest);
  // The target may be a surface from CreateRenderTarget or the level of a render-target texture,
  // as long as it reports itself as one.
  if (!src || !dst || !src->IsRenderTarget() || dst->Desc().Pool != D3DPOOL_SYSTEMMEM || dst->Locked())
    return D3DERR_INVALIDCALL;
  const D3DSURFACE_DESC& s = src->Desc();
  const D3DSURFACE_DESC& d = dst->Desc();
  if (s.Format != d.Format || s.Width != d.Width || s.Height != d.Height) return D3DERR_INVALIDCALL;
  // Four bytes per pixel holds for both formats a render target may have. A further target format
  // would need FormatInfo here.
  for (UINT y = 0; y < s.Height; ++y) std::memcpy(dst->Bits() + y * dst->Pitch(), src->Bits() + y * src->Pitch(), size_t(s.Width) * 4);
  return D3D_OK;
}

HRESULT TDevice::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                             const RECT* destRect, D3DTEXTUREFILTERTYPE filter) {
  Guard lock(core_->Lock);
  TSurface* src = OwnSurface(source);
  TSurface* dst = OwnSurface(dest);
  if (!src || !dst || src->Locked() || dst->Locked()) return D3DERR_INVALIDCALL;
  if (filter != D3DTEXF_NONE && filter != D3DTEXF_POINT && filter != D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
  if (src->Desc().Pool != D3DPOOL_DEFAULT || dst->Desc().Pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  // The destination is a render target or an off-screen plain surface; a YUV
  // destination takes a copy of the same size and format only.
  if (!dst->IsRenderTarget() && dst->Kind() != TSurfaceKind::OffscreenPlain) return D3DERR_INVALIDCALL;
  RECT sr, dr;
  // Both rectangles are resolved against their own surface before any pixel is touched, so a
  // refused call leaves the destination as it was.
  if (!ResolveRect(src->Desc(), sourceRect, sr) || !ResolveRect(dst->Desc(), destRect, dr)) return D3DERR_INVALIDCALL;
  const int sw = sr.right - sr.left, sh = sr.bottom - sr.top, dw = dr.right - dr.left, dh = dr.bottom - dr.top;
  const D3DFORMAT sf = src->Desc().Format, df = dst->Desc().Format;
  if (FormatInfo(df).Yuv && (sf != df || sw != dw || sh != dh)) return D3DERR_INVALIDCALL;
  // On one surface the rectangles may touch but not overlap: a source ending at column 10 and a
  // destination starting at column 10 pass. The row copy below works in place and would otherwise
  // read pixels it had already overwritten.
  if (src == dst && !(sr.right <= dr.left || dr.right <= sr.left || sr.bottom <= dr.top || dr.bottom <= sr.top))
    return D3DERR_INVALIDCALL;
  // A profile without linear stretching doesn't make the call fail; it is served with point
  // sampling.
  if (filter == D3DTEXF_LINEAR && !(caps_.StretchRectFilterCaps & D3DPTFILTERCAPS_MAGFLINEAR)) filter = D3DTEXF_POINT;

  // The filter plays no part at equal sizes. Pixel centres fall on pixel centres, so linear
  // weights would be zero and both filters would pick the same source pixel.
  if (sw == dw && sh == dh) {
    // A copy row by row: no picture-sized buffer in between. Where writing the
    // target format would only store the ARGB words as read (alpha included),
    // rows are read straight into the target.
    const bool direct = df == D3DFMT_A8R8G8B8 || (df == D3DFMT_X8R8G8B8 && !FormatInfo(sf).HasAlpha);
    scratch2_.resize(size_t(dw));
    for (int y = 0; y < dh; ++y) {
      if (direct) {
        auto* out = reinterpret_cast<uint32_t*>(dst->Bits() + size_t(dr.top + y) * dst->Pitch()) + dr.left;
        ReadRow(sf, src->Bits(), src->Pitch(), int(src->Desc().Height), sr.left, sr.top + y, sw, out);
        continue;
      }
      ReadRow(sf, src->Bits(), src->Pitch(), int(src->Desc().Height), sr.left, sr.top + y, sw, scratch2_.data());
      WriteRow(df, dst->Bits(), dst->Pitch(), int(dst->Desc().Height), dr.left, dr.top + y, dw, scratch2_.data());
    }
    return D3D_OK;
  }
  // The source rectangle as ARGB, then each destination row sampled from it.
  scratch_.resize(size_t(sw) * size_t(sh));
  // The rectangle is read once up front, since sampling visits source rows repeatedly when
  // enlarging and needs two of them at a time for linear filtering.
  for (int y = 0; y < sh; ++y)
    ReadRow(sf, src->Bits(), src->Pitch(), int(src->Desc().Height), sr.left, sr.top + y, sw, scratch_.data() + size_t(y) * sw);
  scratch2_.resize(size_t(dw));
  const raster::TImage img{scratch_.data(), sw, sw, sh, true};
  // In point sampling, shrinking 4 columns to 2 gives fx = 1.0 and 3.0, so columns 1 and 3 are
  // taken.
  for (int y = 0; y < dh; ++y) {
    for (int x = 0; x < dw; ++x) {
      // Destination pixel centres mapped into the source rectangle.
      const double fx = (x + 0.5) * sw / dw, fy = (y + 0.5) * sh / dh;
      uint32_t p;
      if (filter == D3DTEXF_LINEAR) {
        // Positions become 16.16 fixed point measured from pixel centres. Floor is needed because
        // the first centres can be negative: enlarging 2 columns to 4 gives fx = 0.25 for x = 0,
        // hence ix = -16384 and column -1, which clamps to 0.
        const int64_t ix = int64_t(std::floor((fx - 0.5) * 65536.0)), iy = int64_t(std::floor((fy - 0.5) * 65536.0));
        const int x0 = std::clamp(int(ix >> 16), 0, sw - 1), x1 = std::clamp(int(ix >> 16) + 1, 0, sw - 1);
        const int y0 = std::clamp(int(iy >> 16), 0, sh - 1), y1 = std::clamp(int(iy >> 16) + 1, 0, sh - 1);
        // The top seven fraction bits are the weight. In the same 2 to 4 example, x = 1 gives ix =
        // 16384 and wx = 32, so the pixel is 96/128 of column 0 and 32/128 of column 1.
        const uint32_t wx = uint32_t(ix >> 9) & 127, wy = uint32_t(iy >> 9) & 127;
        const uint32_t q[4] = {img.Bits[y0 * sw + x0], img.Bits[y0 * sw + x1], img.Bits[y1 * sw + x0], img.Bits[y1 * sw + x1]};
        p = 0;
        // Alpha is blended like the colour channels. The weights multiply up to 128 * 128 = 2^14,
        // so adding 2^13 before the shift rounds to nearest, and 255 * 2^14 stays well within 32
        // bits.
        for (int sh8 = 0; sh8 < 32; sh8 += 8) {
          const uint32_t top = ((q[0] >> sh8) & 0xFF) * (128 - wx) + ((q[1] >> sh8) & 0xFF) * wx;
          const uint32_t bot = ((q[2] >> sh8) & 0xFF) * (128 - wx) + ((q[3] >> sh8) & 0xFF) * wx;
          p |= ((top * (128 - wy) + bot * wy + (1u << 13)) >> 14) << sh8;
        }
      } else {
        // The minimum guards the last column and row should the division round up to the full
        // size.
        p = img.Bits[std::min(int(fy), sh - 1) * sw + std::min(int(fx), sw - 1)];
      }
      scratch2_[size_t(x)] = p;
    }
    WriteRow(df, dst->Bits(), dst->Pitch(), int(dst->Desc().Height), dr.left, dr.top + y, dw, scratch2_.data());
  }
  return D3D_OK;
}

HRESULT TDevice::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) {
  Guard lock(core_->Lock);
  TSurface* s = OwnSurface(surface);
  if (!s || s->Locked() || s->Desc().Pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  if (!s->IsRenderTarget() && s->Kind() != TSurfaceKind::OffscreenPlain) return D3DERR_INVALIDCALL;
  RECT r;
  if (!ResolveRect(s->Desc(), rect, r)) return D3DERR_INVALIDCALL;
  // One row of the colour is built and then written to each row of the rectangle. WriteRow does
  // the format conversion, so a YUV surface gets the nearest luma and chroma, and X8R8G8B8 gets
  // alpha 255 whatever the colour says.
  scratch2_.assign(size_t(r.right - r.left), color);
  for (int y = r.top; y < r.bottom; ++y)
    WriteRow(s->Desc().Format, s->Bits(), s->Pitch(), int(s->Desc().Height), r.left, y, r.right - r.left, scratch2_.data());
  return D3D_OK;
}

}  // namespace d3d9
