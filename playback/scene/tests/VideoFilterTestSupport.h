#pragma once
// What the own renderer's tests share: a scene drawing into a recording sink
// on the virtual clock, video types as decoders offer them, samples over a
// byte buffer, and the pixels of a texture read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/d3d9/RecordingSink.h"
#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/MediaSample.h"
#include "platform/rtl/Clock.h"
#include "playback/scene/UVideoFilter.h"
#include "playback/scene/tests/SceneTestSupport.h"

namespace playback::vr_test {

struct TVideoType {
  const dshow::GUID* Subtype = &dshow::MEDIASUBTYPE_YUY2;
  int32_t Width = 0, Height = 0;
  uint32_t SizeImage = 0;  // 0: width * height * bytes a pixel
  uint16_t BitCount = 0;   // 0: from the subtype
  bool Info2 = false;
  bool KeepSizeZero = false;  // a header with image size 0
};

inline uint16_t BitsOf(const dshow::GUID& sub) {
  if (sub == dshow::MEDIASUBTYPE_RGB32 || sub == dshow::MEDIASUBTYPE_ARGB32) return 32;
  return 16;
}

inline dshow::MediaType VideoType(const TVideoType& t) {
  dshow::BitmapInfoHeader bmi;
  bmi.Width = t.Width;
  bmi.Height = t.Height;
  bmi.BitCount = t.BitCount ? t.BitCount : BitsOf(*t.Subtype);
  bmi.Planes = 1;
  const int64_t size = int64_t(t.Width) * (t.Height < 0 ? -t.Height : t.Height) * bmi.BitCount / 8;
  bmi.SizeImage = t.KeepSizeZero ? 0 : t.SizeImage ? t.SizeImage : uint32_t(size);
  if (t.Info2) {
    dshow::VideoInfoHeader2 v;
    v.Bmi = bmi;
    v.AvgTimePerFrame = 400000;
    return dshow::MediaType(dshow::MEDIATYPE_Video, *t.Subtype, dshow::FORMAT_VideoInfo2,
                            dshow::BuildVideoInfoHeader2(v));
  }
  dshow::VideoInfoHeader v;
  v.Bmi = bmi;
  v.AvgTimePerFrame = 400000;
  return dshow::MediaType(dshow::MEDIATYPE_Video, *t.Subtype, dshow::FORMAT_VideoInfo, dshow::BuildVideoInfoHeader(v));
}

// A sample over its own bytes, never handed to an allocator.
class TTestSample {
public:
  explicit TTestSample(std::vector<uint8_t> bytes)
      : bytes_(std::move(bytes)), sample_(nullptr, bytes_.data(), int32_t(bytes_.size())) {
    sample_.AddRef();
    sample_.SetActualDataLength(int32_t(bytes_.size()));
  }
  TTestSample(std::vector<uint8_t> bytes, int64_t start) : TTestSample(std::move(bytes)) {
    int64_t stop = start + 1;
    sample_.SetTime(&start, &stop);
  }
  dshow::IMediaSample* Get() { return &sample_; }

private:
  std::vector<uint8_t> bytes_;
  dshow::TBCMediaSample sample_;
};

// Level 0 of a render-target texture as 0xRRGGBB, rows top to bottom,
// read back through a system-memory copy.
inline std::vector<uint32_t> TexturePixels(TD3DScene& scene, TTexture& t, int& width) {
  std::vector<uint32_t> out;
  width = 0;
  d3d9::IDirect3DDevice9* device = nullptr;
  if (com::FAILED(scene.LockDevice(&device))) return out;
  {
    std::lock_guard lk(t.Mutex());
    d3d9::D3DSURFACE_DESC desc;
    com::ComPtr<d3d9::IDirect3DSurface9> level, copy;
    d3d9::D3DLOCKED_RECT lr;
    if (t.Texture && com::SUCCEEDED(t.Texture->GetLevelDesc(0, &desc)) &&
        com::SUCCEEDED(t.Texture->GetSurfaceLevel(0, level.Put())) &&
        com::SUCCEEDED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                           d3d9::D3DPOOL_SYSTEMMEM, copy.Put(), nullptr)) &&
        com::SUCCEEDED(device->GetRenderTargetData(level.Get(), copy.Get())) &&
        com::SUCCEEDED(copy->LockRect(&lr, nullptr, d3d9::D3DLOCK_READONLY))) {
      width = int(desc.Width);
      for (d3d9::UINT y = 0; y < desc.Height; ++y)
        for (d3d9::UINT x = 0; x < desc.Width; ++x)
          out.push_back(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] & 0xFFFFFF);
      copy->UnlockRect();
    }
  }
  scene.UnlockDevice();
  return out;
}

// A scene with a device on a recording sink, without its render thread.
class RendererFixture : public testing::Test {
protected:
  void SetUp() override {
    scene_.NotifyWindow = resets_.Window();
    scene_.SetBackBufferSize(160, 120);
    scene_.SetVideoWindow(sink_.Window());
    ASSERT_TRUE(scene_.HasDevice());
    scene_.SetVideoActive(true);
    renderer_ = com::Make<TCTrulmVR>(&scene_);
  }
  void TearDown() override { renderer_.Reset(); }

  rtl::VirtualClock clock_;
  rtl::ScopedClock scopedClock_{clock_};
  scene_test::TResetCounter resets_;
  d3d9::TRecordingSink sink_;
  TD3DScene scene_{false};
  com::ComPtr<TCTrulmVR> renderer_;
};

}  // namespace playback::vr_test
