/*
 * Renders decoded video from a DirectShow graph into a texture of the Direct3D scene. A connected
 * type is checked, stored by TakeType and turned by BuildSurfaces into a target texture and an
 * off-screen surface in the decoder's format. Each sample is then copied row by row into that
 * surface, stretched onto the texture and, if asked for, drawn at once. Locks are taken in the
 * order renderer, scene, texture, and methods re-enter the renderer lock. After a scene reset the
 * next sample rebuilds everything from the stored type.
 */
#include "playback/scene/UVideoFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/ULog.h"
#include "platform/dshow/MediaGuids.h"

namespace playback {
namespace {

// BottomUp means that the sample holds its last picture row first. SourceStride also uses it to
// decide whether rows are padded to 4 bytes.
struct TVrSubtype {
  const dshow::GUID* Subtype;
  d3d9::D3DFORMAT Format;
  uint32_t BytesPerPixel;
  bool BottomUp;
};

// Each subtype and each format occurs once, so the lookups in both directions have a single
// answer.
const TVrSubtype kVrSubtypes[] = {
    {&dshow::MEDIASUBTYPE_YUY2, d3d9::D3DFMT_YUY2, 2, false},
    {&dshow::MEDIASUBTYPE_UYVY, d3d9::D3DFMT_UYVY, 2, false},
    {&dshow::MEDIASUBTYPE_ARGB32, d3d9::D3DFMT_A8R8G8B8, 4, true},
    {&dshow::MEDIASUBTYPE_RGB32, d3d9::D3DFMT_X8R8G8B8, 4, true},
    {&dshow::MEDIASUBTYPE_RGB565, d3d9::D3DFMT_R5G6B5, 2, true},
    {&dshow::MEDIASUBTYPE_RGB555, d3d9::D3DFMT_X1R5G5B5, 2, true},
};

const TVrSubtype* VrSubtypeOf(const dshow::GUID& subtype) {
  for (const TVrSubtype& s : kVrSubtypes)
    if (*s.Subtype == subtype) return &s;
  return nullptr;
}

const TVrSubtype* VrSubtypeOf(d3d9::D3DFORMAT format) {
  for (const TVrSubtype& s : kVrSubtypes)
    if (s.Format == format) return &s;
  return nullptr;
}

void LogVrLine(const std::string& text) { core::GetLog().LogText(-1, "Renderer", text); }

// Where the bitmap header starts in a format block; 0 for formats without one.
size_t VrHeaderOffset(const dshow::GUID& formatType) {
  // The bitmap header follows two 16-byte rectangles, two 4-byte rates and an 8-byte frame time,
  // 48 bytes in all; the second version puts 24 more bytes before it.
  if (formatType == dshow::FORMAT_VideoInfo || formatType == dshow::FORMAT_MPEGVideo) return 48;
  if (formatType == dshow::FORMAT_VideoInfo2 || formatType == dshow::FORMAT_MPEG2Video) return 72;
  return 0;
}

// The product is taken in 64 bits, since 65536 x 65536 would wrap to 0 in 32. Only Right and
// Bottom are looked at.
bool VrNonEmpty(const dshow::Rect& r) { return int64_t(r.Right) * int64_t(r.Bottom) != 0; }

}  // namespace

// Without a scene argument the process-wide one is used, which this call may create. Frames go to
// the main texture until SetTarget names another.
TCTrulmVR::TCTrulmVR(TD3DScene* scene)
    : dshow::TBCBaseVideoRenderer("Video Renderer", CLSID_TrulmVideoRenderer, u"VMR Input0"),
      scene_(scene ? *scene : GetD3DScene()), Target(&scene_.MainTexture()) {}

TCTrulmVR::~TCTrulmVR() {
  std::lock_guard lk(rendererLock_);
  Offscreen.Reset();
}

dshow::HRESULT TCTrulmVR::NonDelegatingQueryInterface(const dshow::IID& iid, void** out) {
  if (iid == IID_ITextureTarget) return com::GetInterface(static_cast<ITextureTarget*>(this), out);
  return dshow::TBCBaseVideoRenderer::NonDelegatingQueryInterface(iid, out);
}

// Reports the class ID of the system's Video Mixing Renderer, not the one passed to the base
// constructor, so code that identifies filters by this call sees that renderer.
dshow::HRESULT TCTrulmVR::GetClassID(dshow::CLSID* clsid) {
  if (!clsid) return com::E_POINTER;
  std::lock_guard lk(FilterLock());
  *clsid = CLSID_VideoMixingRenderer;
  return com::S_OK;
}

// Accepts only the two VideoInfo formats with a subtype from the table; the MPEG formats known to
// VrHeaderOffset are refused. DoRenderSample also uses this test for types attached to samples.
dshow::HRESULT TCTrulmVR::CheckMediaType(const dshow::MediaType& mt) {
  std::lock_guard lk(rendererLock_);
  if (mt.majortype != dshow::MEDIATYPE_Video) return com::E_FAIL;
  if (mt.formattype != dshow::FORMAT_VideoInfo && mt.formattype != dshow::FORMAT_VideoInfo2) return com::E_FAIL;
  return VrSubtypeOf(mt.subtype) ? com::S_OK : com::E_FAIL;
}

dshow::HRESULT TCTrulmVR::SetMediaType(const dshow::MediaType& mt) {
  std::lock_guard lk(rendererLock_);
  return TakeType(mt);
}

com::HRESULT TCTrulmVR::TakeType(const dshow::MediaType& mt) {
  // Passing the stored MediaType itself asks for a rebuild: the address comparison then turns off
  // the shortcut below, which would otherwise find nothing changed.
  const bool isNew = &mt != &MediaType;
  if (isNew) MediaType = mt;
  const dshow::MediaType& type = MediaType;

  const size_t offset = VrHeaderOffset(type.formattype);
  if (offset != 0) {
    const auto block = type.Format();
    const auto header = block.size() > offset ? dshow::ReadBitmapInfoHeader(block.subspan(offset)) : std::nullopt;
    if (header) {
      InputHeader = *header;
    } else {
      // A block too short for its header shows nothing rather than reading past it.
      LogVrLine("TCTrulmVR.SetMediaType: format block too short (" + std::to_string(block.size()) + " bytes)");
      InputHeader = {};
    }
  }

  const TVrSubtype* sub = VrSubtypeOf(type.subtype);
  const bool sameSurface = sub && sub->Format == SurfaceFormat && Offscreen;
  // A new type without a picture size is accepted but builds nothing, and its samples are dropped
  // later. A new type with the same format and size keeps the existing surfaces.
  if (isNew && (int64_t(InputHeader.Width) * InputHeader.Height == 0 ||
                (sameSurface && SourceRect.Right == InputHeader.Width && SourceRect.Bottom == InputHeader.Height)))
    return com::S_OK;

  // The header size is the fallback, a non-empty target rectangle replaces it, and a non-empty
  // source rectangle wins over both. A 1920 x 1088 header with a 1920 x 1080 source rectangle
  // shows 1080 rows, while the stride still comes from the header.
  SourceRect = {0, 0, InputHeader.Width, std::abs(InputHeader.Height)};
  if (type.formattype == dshow::FORMAT_VideoInfo) {
    if (auto v = dshow::ReadVideoInfoHeader(type.Format())) {
      if (VrNonEmpty(v->Target)) SourceRect = v->Target;
      if (VrNonEmpty(v->Source)) SourceRect = v->Source;
    }
  } else if (type.formattype == dshow::FORMAT_VideoInfo2) {
    if (auto v = dshow::ReadVideoInfoHeader2(type.Format())) {
      if (VrNonEmpty(v->Target)) SourceRect = v->Target;
      if (VrNonEmpty(v->Source)) SourceRect = v->Source;
    }
  }

  // Right and Bottom are passed rather than width and height, because CopyRows locks SourceRect at
  // its own offset: a rectangle from 8 to 728 needs a surface at least 728 wide.
  const com::HRESULT hr = BuildSurfaces(SourceRect.Right, SourceRect.Bottom);
  if (com::FAILED(hr)) return hr;
  // The base class learns of the type only once the surfaces exist.
  dshow::TBCBaseVideoRenderer::SetMediaType(type);
  return com::S_OK;
}

com::HRESULT TCTrulmVR::BuildSurfaces(int32_t width, int32_t height) {
  std::lock_guard lk(rendererLock_);
  if (!scene_.HasDevice()) return com::E_FAIL;
  const TVrSubtype* sub = VrSubtypeOf(MediaType.subtype);
  // Rectangles beyond what a texture can take are refused before any sizing.
  if (!sub || width <= 0 || height == 0 || width > 16384 || std::abs(height) > 16384) {
    LogVrLine("TCTrulmVR.BuildSurfaces: no picture of " + std::to_string(width) + " x " + std::to_string(height));
    return com::E_FAIL;
  }
  PictureWidth = width;
  PictureHeight = std::abs(height);
  SurfaceFormat = sub->Format;

  // A 1920 x 1080 picture gets a 2048 x 2048 texture and off-screen surface.
  const int32_t w = int32_t(NextPowerOfTwo(uint32_t(PictureWidth)));
  const int32_t h = int32_t(NextPowerOfTwo(uint32_t(PictureHeight)));
  d3d9::IDirect3DDevice9* device = nullptr;
  // Callers that need a new texture for an unchanged size, namely SetTarget and the reset path of
  // DoRenderSample, set the stored size to 0 first.
  if (w != TextureWidth || h != TextureHeight) {
    TextureWidth = w;
    TextureHeight = h;
    if (com::FAILED(scene_.LockDevice(&device))) {
      TextureWidth = TextureHeight = 0;
      return com::E_FAIL;
    }
    com::HRESULT hr = com::S_OK;
    {
      // The inner block ends before UnlockDevice, so both local pointers are released while the
      // scene lock is still held.
      com::ComPtr<d3d9::IDirect3DTexture9> texture, blank;
      // StretchRect can write to a texture only if it was created as a render target.
      hr = device->CreateTexture(uint32_t(w), uint32_t(h), 1, d3d9::D3DUSAGE_RENDERTARGET, d3d9::D3DFMT_X8R8G8B8,
                                 d3d9::D3DPOOL_DEFAULT, texture.Put(), nullptr);
      if (com::SUCCEEDED(hr)) {
        // The edges are drawn in slightly to keep filtering inside the picture. At 1920 in 2048
        // the right edge is 1919/2048, about 0.937, so the unused column 1920 is not blended in.
        const TFloatRect coords{0.5f / float(w), 0.5f / float(h), float(PictureWidth - 1) / float(w),
                                float(PictureHeight - 1) / float(h)};
        // SetTexture also clears NeedsUpload; if it stayed set, DoRenderSample would rebuild and
        // drop on every sample.
        Target->SetTexture(texture.Get(), coords, PictureWidth, PictureHeight);
        // The texture starts black: a zeroed system-memory copy is uploaded.
        if (com::SUCCEEDED(device->CreateTexture(uint32_t(w), uint32_t(h), 1, 0, d3d9::D3DFMT_X8R8G8B8,
                                                 d3d9::D3DPOOL_SYSTEMMEM, blank.Put(), nullptr))) {
          d3d9::D3DLOCKED_RECT locked;
          if (com::SUCCEEDED(blank->LockRect(0, &locked, nullptr, 0))) {
            for (int32_t y = 0; y < h; ++y)
              std::memset(static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch), 0, size_t(w) * 4);
            blank->UnlockRect(0);
            device->UpdateTexture(blank.Get(), texture.Get());
          }
        }
      }
    }
    scene_.UnlockDevice();
    if (com::FAILED(hr)) {
      // A later type of the same size tries again.
      TextureWidth = TextureHeight = 0;
      LogVrLine("TCTrulmVR.BuildSurfaces: texture " + std::to_string(w) + " x " + std::to_string(h) + " failed");
      return hr;
    }
  }

  if (com::FAILED(scene_.LockDevice(&device))) return com::E_FAIL;
  Offscreen.Reset();
  const com::HRESULT hr = device->CreateOffscreenPlainSurface(uint32_t(TextureWidth), uint32_t(TextureHeight),
                                                              SurfaceFormat, d3d9::D3DPOOL_DEFAULT, Offscreen.Put(),
                                                              nullptr);
  scene_.UnlockDevice();
  if (com::FAILED(hr)) LogVrLine("TCTrulmVR.BuildSurfaces: off-screen surface failed");
  return hr;
}

// Returns the bytes from one source row to the next, or 0 when there is no usable picture. A
// SizeImage of 4147200 over 1080 rows gives 3840. Without SizeImage, 719 pixels of RGB565 take
// 1438 bytes, padded to 1440, while YUY2 stays at 1438.
uint32_t TCTrulmVR::SourceStride(const dshow::BitmapInfoHeader& header, d3d9::D3DFORMAT format) {
  if (header.Height == 0 || header.Width <= 0) return 0;
  // The division is done in signed 64 bits because Height may be negative, and the absolute value
  // is taken afterwards.
  if (header.SizeImage != 0) return uint32_t(std::llabs(int64_t(header.SizeImage) / int64_t(header.Height)));
  const TVrSubtype* sub = VrSubtypeOf(format);
  const uint64_t bits = header.BitCount ? header.BitCount : (sub ? sub->BytesPerPixel * 8 : 0);
  const uint64_t bytes = (uint64_t(header.Width) * bits + 7) / 8;
  const uint64_t stride = sub && sub->BottomUp ? (bytes + 3) & ~uint64_t(3) : bytes;
  return stride > UINT32_MAX ? 0 : uint32_t(stride);
}

// Start times are in units of 100 ns, so a step of 400000 means 25 frames per second. Each new
// value is averaged with the last result: 25 followed by 30 gives 27.5. Once a value agrees with
// the average to within 0.00001 the rate is fixed. PreviousStart is -1 before the first timed
// sample, and the caller updates it after this call.
void TCTrulmVR::UpdateFrameRate(int64_t start) {
  if (FrameRateSettled) return;
  if (PreviousStart == -1) return;
  // A start that does not move forward says nothing about the rate.
  if (start <= PreviousStart) return;
  const float e = 10000000.0f / float(start - PreviousStart);
  FrameRateSettled = std::fabs(e - FrameRate_) < 0.00001f;
  if (FrameRate_ > 10000.0f || FrameRate_ < 0.0f) FrameRate_ = 0;
  FrameRate_ = FrameRate_ == 0 ? e : (FrameRate_ + e) / 2;
}

bool TCTrulmVR::CopyFrameRows(uint8_t* out, int32_t pitch, const uint8_t* data, size_t length, uint32_t stride,
                              int32_t rows, size_t rowBytes, bool bottomUp) {
  if (rows <= 0 || pitch <= 0) return false;
  // The last row needs only its visible bytes: 3 rows with stride 8 and 6 visible bytes need 22
  // bytes, not 24. A short buffer is refused before anything is written.
  if (uint64_t(rows - 1) * stride + rowBytes > length) return false;
  const size_t copy = std::min(rowBytes, size_t(pitch));
  for (int32_t y = 0; y < rows; ++y) {
    // With 4 bottom-up rows, output row 0 is read from source row 3.
    const int32_t from = bottomUp ? rows - 1 - y : y;
    std::memcpy(out + size_t(y) * size_t(pitch), data + size_t(from) * stride, copy);
  }
  return true;
}

// A null reason counts the frame without logging, which suits states that can last for many
// samples, such as a missing device.
void TCTrulmVR::Drop(const char* why) {
  ++dropped_;
  if (why) LogVrLine(std::string("TCTrulmVR.DoRenderSample: ") + why);
}

// Each failure here has already been counted by Drop, so the caller must not count it again.
bool TCTrulmVR::CopyRows(dshow::IMediaSample* sample) {
  const TVrSubtype* sub = VrSubtypeOf(SurfaceFormat);
  const uint32_t stride = SourceStride(InputHeader, SurfaceFormat);
  const int32_t rows = SourceRect.Bottom - SourceRect.Top;
  const int32_t columns = SourceRect.Right - SourceRect.Left;
  if (!sub || stride == 0 || rows <= 0 || columns <= 0) {
    Drop("no picture in the type");
    return false;
  }
  uint8_t* data = nullptr;
  const int32_t length = sample->GetActualDataLength();
  if (com::FAILED(sample->GetPointer(&data)) || !data || length < 0) {
    Drop("sample without data");
    return false;
  }
  const uint64_t rowBytes = std::min<uint64_t>(stride, uint64_t(columns) * sub->BytesPerPixel);
  // The last row read starts (rows - 1) strides in, whichever the row order.
  if (uint64_t(rows - 1) * stride + rowBytes > uint64_t(length)) {
    Drop(("short sample: " + std::to_string(length) + " bytes for " + std::to_string(rows) + " rows of " +
          std::to_string(stride))
             .c_str());
    return false;
  }
  // Locking with a rectangle makes pBits point at its top left corner, so output row 0 lands at
  // SourceRect.Top.
  const d3d9::RECT rect{SourceRect.Left, SourceRect.Top, SourceRect.Right, SourceRect.Bottom};
  d3d9::D3DLOCKED_RECT locked;
  if (com::FAILED(Offscreen->LockRect(&locked, &rect, 0))) {
    Drop("surface lock failed");
    return false;
  }
  CopyFrameRows(static_cast<uint8_t*>(locked.pBits), locked.Pitch, data, size_t(length), stride, rows, size_t(rowBytes),
                sub->BottomUp);
  Offscreen->UnlockRect();
  return true;
}

// Returns S_OK whatever happens, so a dropped frame does not stop the stream. Each call adds
// exactly one to either the shown or the dropped count.
dshow::HRESULT TCTrulmVR::DoRenderSample(dshow::IMediaSample* sample) {
  {
    std::lock_guard lk(rendererLock_);
    if (!sample || !scene_.HasDevice()) {
      Drop(nullptr);
      return com::S_OK;
    }
    // A type the decoder attaches to a sample (a size change mid-stream) is
    // taken as if connected with it; the pin has checked it already.
    dshow::AM_MEDIA_TYPE* attached = nullptr;
    if (sample->GetMediaType(&attached) == com::S_OK && attached) {
      // The attached type belongs to the receiver, so it is copied first and then freed.
      const dshow::MediaType changed(*attached);
      dshow::DeleteMediaType(attached);
      if (CheckMediaType(changed) == com::S_OK && com::FAILED(TakeType(changed)))
        LogVrLine("TCTrulmVR.DoRenderSample: the sample's new type could not be taken");
    }
    if (!Offscreen) {
      Drop(nullptr);
      return com::S_OK;
    }
    bool needsUpload, hasTexture;
    {
      // The flags are read and the texture lock let go before any rebuild, because TakeType takes
      // the scene lock, which must come before a texture's lock.
      std::lock_guard tl(Target->Mutex());
      needsUpload = Target->NeedsUpload;
      hasTexture = Target->HasTexture && Target->Texture;
    }
    if (needsUpload) {
      // The scene was reset: texture and surface come back from the stored type.
      TextureHeight = TextureWidth = 0;
      Offscreen.Reset();
      if (com::FAILED(TakeType(MediaType))) LogVrLine("TCTrulmVR.DoRenderSample: rebuild after reset failed");
      Drop(nullptr);
      return com::S_OK;
    }
    if (!hasTexture) {
      Drop(nullptr);
      return com::S_OK;
    }
    dshow::REFERENCE_TIME start = 0, stop = 0;
    if (com::SUCCEEDED(sample->GetTime(&start, &stop))) {
      UpdateFrameRate(start);
      PreviousStart = start;
    }
    if (InputHeader.Height == 0) {
      Drop("type without height");
      return com::S_OK;
    }
    if (!CopyRows(sample)) return com::S_OK;

    d3d9::IDirect3DDevice9* device = nullptr;
    bool stretched = false;
    if (com::SUCCEEDED(scene_.LockDevice(&device))) {
      {
        std::lock_guard tl(Target->Mutex());
        if (Target->HasTexture && Target->Texture) {
          com::ComPtr<d3d9::IDirect3DSurface9> level;
          if (com::SUCCEEDED(Target->Texture->GetSurfaceLevel(0, level.Put()))) {
            const d3d9::RECT src{SourceRect.Left, SourceRect.Top, SourceRect.Right, SourceRect.Bottom};
            // The picture fills the top left part of the texture, the same part that the
            // coordinates set in BuildSurfaces select.
            const d3d9::RECT dst{0, 0, Target->PictureWidth, Target->PictureHeight};
            if (com::SUCCEEDED(device->StretchRect(Offscreen.Get(), &src, level.Get(), &dst, d3d9::D3DTEXF_NONE)))
              stretched = true;
          }
        }
      }
      scene_.UnlockDevice();
    }
    // A reset between the checks above and here leaves the target empty.
    if (stretched)
      ++shown_;
    else
      Drop(nullptr);
    // Drawing comes after the frame's own device lock is released. A lost device is reset here on
    // the streaming thread, with the renderer lock still held.
    if (RenderAfterFrame && scene_.Render(true) == com::D3DERR_DEVICELOST) scene_.ResetDevice();
  }
  return com::S_OK;
}

com::HRESULT TCTrulmVR::GetFrameRate(uint32_t* bits) {
  if (!bits) return com::E_POINTER;
  std::lock_guard lk(rendererLock_);
  // The interface carries the float as its raw 32 bits: 25.0 is returned as 0x41C80000, not as the
  // integer 25.
  std::memcpy(bits, &FrameRate_, sizeof *bits);
  return com::S_OK;
}

com::HRESULT TCTrulmVR::GetTarget(TTexture** target) {
  if (!target) return com::E_POINTER;
  std::lock_guard lk(rendererLock_);
  *target = Target;
  return com::S_OK;
}

com::HRESULT TCTrulmVR::SetTarget(TTexture* target, bool renderAfterFrame) {
  std::lock_guard lk(rendererLock_);
  // No target would leave frames nowhere to go: the main texture takes them.
  TTexture* next = target ? target : &scene_.MainTexture();
  // Stored before the comparison, so a call with the current target can still switch drawing on or
  // off.
  RenderAfterFrame = renderAfterFrame;
  if (next == Target) return com::S_OK;
  Target = next;
  // The texture was made for the old target when the pin connected: the new
  // one gets its own, or every frame would be dropped.
  if (PictureWidth > 0 && MediaType.IsValid()) {
    TextureWidth = TextureHeight = 0;
    if (com::FAILED(TakeType(MediaType))) LogVrLine("TCTrulmVR.SetTarget: the new target got no texture");
  }
  return com::S_OK;
}

// All values are read under one lock, so the sizes, format and stride belong to the same type.
TCTrulmVR::TLayout TCTrulmVR::Layout() {
  std::lock_guard lk(rendererLock_);
  return {PictureWidth, PictureHeight, TextureWidth, TextureHeight, SurfaceFormat,
          SourceRect, SourceStride(InputHeader, SurfaceFormat), bool(Offscreen)};
}

float TCTrulmVR::FrameRate() {
  std::lock_guard lk(rendererLock_);
  return FrameRate_;
}

uint64_t TCTrulmVR::FramesShown() {
  std::lock_guard lk(rendererLock_);
  return shown_;
}

uint64_t TCTrulmVR::FramesDropped() {
  std::lock_guard lk(rendererLock_);
  return dropped_;
}

}  // namespace playback
