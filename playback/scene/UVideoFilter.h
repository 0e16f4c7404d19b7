#pragma once
// TCTrulmVR: the program's own video renderer. Each uncompressed YUV or RGB
// frame is copied row by row into an off-screen surface in the frame's own
// format, stretched into a power-of-two texture of the scene (the main
// texture unless picture in picture points it elsewhere through
// ITextureTarget) and, when asked to, the scene is rendered right away from
// the streaming thread.
//
// Lock order: the renderer's own lock, the scene lock, a texture's lock. The
// own lock (not the filter lock) guards the type, surfaces and target, so
// that a stop holding the filter lock never waits on a presenting sample.
#include <cstdint>
#include <mutex>

#include "platform/com/ComPtr.h"
#include "platform/d3d9/D3D9Interfaces.h"
#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaType.h"
#include "platform/dshow/Renderer.h"
#include "playback/scene/USceneRender.h"
#include "playback/scene/UTextureClass.h"

namespace playback {

inline constexpr dshow::CLSID CLSID_TrulmVideoRenderer = {
    0x1FDE1381, 0x68D8, 0x42A5, {0xAC, 0xF5, 0x9E, 0xA3, 0x5C, 0xDE, 0x29, 0xBC}};
inline constexpr dshow::CLSID CLSID_VideoMixingRenderer = {
    0xB87BEB7B, 0x8D29, 0x423F, {0xAE, 0x4D, 0x65, 0x82, 0xC1, 0x01, 0x75, 0xAC}};
inline constexpr com::IID IID_ITextureTarget = {
    0x7F5F168C, 0x4292, 0x460D, {0x95, 0x28, 0x42, 0x50, 0x20, 0xC9, 0x01, 0x35}};

// How picture in picture points a renderer at its own texture.
class ITextureTarget : public com::IUnknown {
public:
  // The bits of the frame-rate estimate (a float, frames a second).
  virtual com::HRESULT GetFrameRate(uint32_t* bits) = 0;
  virtual com::HRESULT GetTarget(TTexture** target) = 0;
  virtual com::HRESULT SetTarget(TTexture* target, bool renderAfterFrame) = 0;

protected:
  ~ITextureTarget() = default;
};

class TCTrulmVR final : public dshow::TBCBaseVideoRenderer, public ITextureTarget {
public:
  // The scene is the process-wide one unless a test hands its own.
  explicit TCTrulmVR(TD3DScene* scene = nullptr);
  ~TCTrulmVR() override;

  COM_DECLARE_UNKNOWN(IBaseFilter)
  dshow::HRESULT NonDelegatingQueryInterface(const dshow::IID& iid, void** out) override;
  // The VMR's class id: callers that look for that renderer treat this one alike.
  dshow::HRESULT GetClassID(dshow::CLSID* clsid) override;

  dshow::HRESULT CheckMediaType(const dshow::MediaType& mt) override;
  dshow::HRESULT SetMediaType(const dshow::MediaType& mt) override;
  // Always S_OK: a sample that cannot be shown is dropped.
  dshow::HRESULT DoRenderSample(dshow::IMediaSample* sample) override;

  com::HRESULT GetFrameRate(uint32_t* bits) override;
  com::HRESULT GetTarget(TTexture** target) override;
  com::HRESULT SetTarget(TTexture* target, bool renderAfterFrame) override;

  // What the renderer built, for tests and the log.
  struct TLayout {
    int32_t PictureWidth = 0, PictureHeight = 0;
    int32_t TextureWidth = 0, TextureHeight = 0;
    d3d9::D3DFORMAT SurfaceFormat = d3d9::D3DFMT_UNKNOWN;
    dshow::Rect SourceRect;
    uint32_t Stride = 0;
    bool HasOffscreen = false;
  };
  TLayout Layout();
  float FrameRate();
  // Samples shown (stretched into the target) and dropped since creation.
  uint64_t FramesShown();
  uint64_t FramesDropped();

  // Bytes a source row takes: |image size / height|, or, when the header
  // gives no image size, width times bit depth with RGB rows padded to four
  // bytes. 0 for a height or width of 0.
  static uint32_t SourceStride(const dshow::BitmapInfoHeader& header, d3d9::D3DFORMAT format);
  // Copies `rows` rows of a frame to `out` at `pitch`, each at most rowBytes
  // and pitch bytes, the last source row first when bottomUp. False (nothing
  // copied) when the rows reach past `length`.
  static bool CopyFrameRows(uint8_t* out, int32_t pitch, const uint8_t* data, size_t length, uint32_t stride,
                            int32_t rows, size_t rowBytes, bool bottomUp);

private:
  com::HRESULT TakeType(const dshow::MediaType& mt);
  com::HRESULT BuildSurfaces(int32_t width, int32_t height);
  void UpdateFrameRate(int64_t start);
  bool CopyRows(dshow::IMediaSample* sample);
  void Drop(const char* why);

  TD3DScene& scene_;
  std::recursive_mutex rendererLock_;
  // Guarded by rendererLock_.
  com::ComPtr<d3d9::IDirect3DSurface9> Offscreen;
  TTexture* Target;
  bool RenderAfterFrame = true;
  dshow::BitmapInfoHeader InputHeader;
  dshow::Rect SourceRect;
  dshow::MediaType MediaType;
  bool FrameRateSettled = false;
  int64_t PreviousStart = -1;
  float FrameRate_ = 0;
  int32_t PictureHeight = 0, PictureWidth = 0;
  int32_t TextureHeight = 0, TextureWidth = 0;
  d3d9::D3DFORMAT SurfaceFormat = d3d9::D3DFMT_UNKNOWN;
  uint64_t shown_ = 0, dropped_ = 0;
};

}  // namespace playback
