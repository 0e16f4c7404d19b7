/*
 * Keeps the picture, screen quad and transition of one textured quad. Bitmaps go up through
 * LoadFromBitmap, while presenters hand in a finished texture through SetTexture. Both store the
 * picture size and the texture coordinates that bound it. The quad depends only on target size and
 * aspect. Methods that touch the guarded fields take the recursive lock themselves, so they may
 * call each other; the transition values are atomics used without it. After a device loss
 * DeviceLost must run before DeviceReset, because releasing the texture clears the NeedsUpload
 * flag that DeviceReset sets.
 */
#include "playback/scene/UTextureClass.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "core/SysFuncs.h"
#include "core/SysInfo.h"
#include "core/ULog.h"
#include "platform/rtl/Clock.h"
#include "playback/scene/D3DX9.h"

namespace playback {

TTexture::TTexture() : ShaderStart(rtl::Clock().TickCount64()) {}

TTexture::~TTexture() = default;

// Works in screen units from -1 to 1. A 1600 x 900 target with aspect 4/3 gives w = 1200 and a
// quad from -0.75 to 0.75 at full height. Aspect 0 fills the target, and an empty target gets the
// full quad instead of a division by zero.
void TTexture::UpdateQuad() {
  std::lock_guard lk(lock_);
  const float tw = float(TargetRect.Right), th = float(TargetRect.Bottom);
  if (tw * th == 0) {
    Quad = {-1, 1, 1, -1};
    return;
  }
  float w = tw, h = th;
  if (Aspect != 0) {
    if (tw / th > Aspect)
      w = th * Aspect;  // pillar-box
    else
      h = tw / Aspect;  // letter-box
  }
  Quad = {-w / tw, h / th, w / tw, -h / th};
}

void TTexture::ReleaseTexture() {
  std::lock_guard lk(lock_);
  HasTexture = false;
  Texture.Reset();
  // The staging copy must match the texture's size, so the two go together.
  staging_.Reset();
  PictureWidth = PictureHeight = 0;
  NeedsUpload = false;
}

// The sum may pass 1 for one picture (0.95 + 0.1 = 1.05) before the next call settles it at 1;
// TransitionTransform clamps it meanwhile.
void TTexture::Animate() {
  if (TransitionKind.load() == tkNone) return;
  const float p = Progress.load();
  Progress.store(p >= 1 ? 1.0f : p + Step.load());
}

void TTexture::DeviceLost() {
  ReleaseTexture();
  std::lock_guard lk(lock_);
  PixelShader.Reset();
}

// The flag makes LoadFromBitmap build a new texture even for an unchanged size, and makes the
// video renderer rebuild its surfaces.
void TTexture::DeviceReset() {
  std::lock_guard lk(lock_);
  NeedsUpload = true;
}

com::HRESULT TTexture::SetTexture(d3d9::IDirect3DTexture9* texture, const TFloatRect& coords, int32_t pictureWidth,
                                  int32_t pictureHeight) {
  std::lock_guard lk(lock_);
  Texture = com::ComPtr<d3d9::IDirect3DTexture9>(texture);
  HasTexture = texture != nullptr;
  TexCoords = coords;
  PictureWidth = pictureWidth;
  PictureHeight = pictureHeight;
  NeedsUpload = false;
  return com::S_OK;
}

void TTexture::SetAspect(float aspect) {
  std::lock_guard lk(lock_);
  if (aspect == Aspect) return;
  Aspect = aspect;
  UpdateQuad();
}

void TTexture::SetTargetSize(int32_t width, int32_t height) {
  std::lock_guard lk(lock_);
  TargetRect = {0, 0, width, height};
  UpdateQuad();
}

void TTexture::StartTransition(int32_t kind, float step) {
  TransitionKind.store(kind);
  Step.store(step);
  if (Progress.load() >= 1) Progress.store(0);
}

// 720 gives 1024, 1024 stays, and 0 gives 1. The upper bound stops the shift from overflowing to 0
// and looping forever; larger values return 0x80000000.
uint32_t NextPowerOfTwo(uint32_t value) {
  uint32_t p = 1;
  while (p < value && p < 0x80000000u) p <<= 1;
  return p;
}

namespace {

// A row of a 32-bit bitmap with the key's pixels cleared, four pixels at a
// time (the compiler does not vectorise the plain loop at -O2).
void CopyRowKeyed(uint32_t* dst, const uint32_t* src, uint32_t n, uint32_t key) {
  using TVec4 = uint32_t __attribute__((vector_size(16)));
  const TVec4 keys = {key, key, key, key};
  uint32_t x = 0;
  for (; x + 4 <= n; x += 4) {
    TVec4 v;
    // memcpy is used because the rows need not be aligned to 16 bytes.
    std::memcpy(&v, src + x, sizeof v);
    v &= TVec4(v != keys);  // a lane that equals the key becomes 0
    std::memcpy(dst + x, &v, sizeof v);
  }
  for (; x < n; ++x) dst[x] = src[x] == key ? 0 : src[x];
}

}  // namespace

com::HRESULT TTexture::LoadFromBitmap(const gdi::Bitmap* bitmap, d3d9::IDirect3DDevice9* device,
                                      std::optional<gdi::Pixel> key32) {
  if (!bitmap || bitmap->Empty() || !device) return com::E_FAIL;
  const d3d9::UINT bw = d3d9::UINT(bitmap->Width()), bh = d3d9::UINT(bitmap->Height());
  const bool vista = core::IsVistaOrLater();
  std::lock_guard lk(lock_);
  if (int32_t(bw) != PictureWidth || int32_t(bh) != PictureHeight || NeedsUpload || !Texture) {
    HasTexture = false;
    Texture.Reset();
    staging_.Reset();
    PictureWidth = PictureHeight = 0;
    d3d9::UINT tw = bw, th = bh;
    d3d9::D3DCAPS9 caps;
    // On such a device a 720 x 576 bitmap gets a 1024 x 1024 texture, and TexCoords end at
    // 0.703125 and 0.5625 so that the unused part is not drawn.
    if (com::SUCCEEDED(device->GetDeviceCaps(&caps)) && (caps.TextureCaps & d3d9::D3DPTEXTURECAPS_POW2)) {
      tw = NextPowerOfTwo(bw);
      th = NextPowerOfTwo(bh);
    }
    // The device refuses sizes above its maximum; nothing is allocated then.
    const com::HRESULT hr =
        device->CreateTexture(tw, th, 1, 0, d3d9::D3DFMT_A8R8G8B8,
                              vista ? d3d9::D3DPOOL_DEFAULT : d3d9::D3DPOOL_MANAGED, Texture.Put(), nullptr);
    if (com::FAILED(hr)) {
      Texture.Reset();
      return hr;
    }
    PictureWidth = int32_t(bw);
    PictureHeight = int32_t(bh);
    TexCoords = {0, 0, float(bw) / float(tw), float(bh) / float(th)};
    UpdateQuad();
  }
  d3d9::D3DSURFACE_DESC desc;
  Texture->GetLevelDesc(0, &desc);
  d3d9::IDirect3DTexture9* target = Texture.Get();
  // A default-pool texture cannot be locked directly, so the pixels are written to a system-memory
  // copy of equal size and moved by UpdateTexture.
  if (vista) {
    if (!staging_) {
      const com::HRESULT hr = device->CreateTexture(desc.Width, desc.Height, 1, 0, d3d9::D3DFMT_A8R8G8B8,
                                                    d3d9::D3DPOOL_SYSTEMMEM, staging_.Put(), nullptr);
      if (com::FAILED(hr)) {
        staging_.Reset();
        return hr;
      }
    }
    target = staging_.Get();
  }
  com::HRESULT result = com::E_FAIL;
  d3d9::D3DLOCKED_RECT locked;
  if (com::SUCCEEDED(target->LockRect(0, &locked, nullptr, 0))) {
    // The texture is at least as large as the bitmap, so every row fits.
    const uint32_t alpha = uint32_t(Alpha) << 24;
    for (d3d9::UINT y = 0; y < bh; ++y) {
      const gdi::Pixel* src = bitmap->ScanLine(int(y));
      // Rows are addressed by Pitch, which can be larger than the width times 4.
      uint32_t* dst = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch);
      if (bitmap->PixelFormat == gdi::TPixelFormat::pf24bit) {
        for (d3d9::UINT x = 0; x < bw; ++x) {
          // The top byte of a 24-bit source pixel is discarded and replaced by Alpha, or by 0 for
          // the key colour. The 32-bit branches keep the alpha of the bitmap and ignore Alpha.
          const uint32_t rgb = src[x] & 0xFFFFFF;
          dst[x] = rgb | (rgb == kTransparentKey ? 0 : alpha);
        }
      } else if (key32) {
        CopyRowKeyed(dst, src, bw, *key32);
      } else {
        std::memcpy(dst, src, size_t(bw) * 4);
      }
    }
    result = com::S_OK;
    target->UnlockRect(0);
  }
  if (vista) device->UpdateTexture(staging_.Get(), Texture.Get());
  HasTexture = bool(Texture);
  NeedsUpload = false;
  return result;
}

com::HRESULT TTexture::LoadFromPictureFile(const std::string& fileName, d3d9::IDirect3DDevice9* device) {
  gdi::Bitmap picture;
  if (!core::LoadPictureFile(fileName, picture, false) || picture.Empty()) {
    ReleaseTexture();
    core::GetLog().LogText(-1, "Scene", "picture not loaded: " + fileName);
    return com::E_FAIL;
  }
  return LoadFromBitmap(&picture, device);
}

void TTexture::GetShaderConstants(float (&c)[16]) {
  std::lock_guard lk(lock_);
  const uint64_t now = rtl::Clock().TickCount64();
  const uint64_t elapsed = now - ShaderStart;
  // The call that reaches ten minutes still reports the full time; the next one counts from 0
  // again. This bounds the seconds value, while FrameCount runs on.
  if (elapsed >= 600000) ShaderStart = now;
  ++FrameCount;
  const float w = float(PictureWidth), h = float(PictureHeight);
  const float iw = w != 0 ? 1 / w : 0, ih = h != 0 ? 1 / h : 0;
  const float values[16] = {w, h, float(FrameCount), float(elapsed) / 1000.0f, iw, ih, 0, 0, iw, 0, 0, 0, 0, ih, 0, 0};
  std::memcpy(c, values, sizeof values);
}

d3d9::D3DMATRIX TransitionTransform(int32_t kind, float progress) {
  const double p = std::min(progress, 1.0f);
  const double pi = std::numbers::pi;
  // The sine eases both ends: progress 0.25 gives about 0.146, 0.5 gives 0.5. Kinds using e start
  // at the identity, and those using 1 - e end there.
  const float e = float(kind != 0 ? (std::sin(pi * p - pi / 2) + 1) / 2 : p);
  switch (kind) {
    case tkAway:
      return MatrixTranslation(-5 * e, 5 * e, 20 * e);
    case tkBack:
      return MatrixTranslation(-5 * (1 - e), 5 * (1 - e), 20 * (1 - e));
    case tkHide:
      return MatrixTranslation(0, 0, -6 * e);
    case tkShow:
      return MatrixTranslation(0, 0, -6 * (1 - e));
    case tkToCorner:
      return MatrixTranslation(-2.5f * e, 2.5f * e, 7 * e);
    case tkFromCorner:
      return MatrixTranslation(-2.5f * (1 - e), 2.5f * (1 - e), 7 * (1 - e));
    default:
      return MatrixIdentity();
  }
}

}  // namespace playback
