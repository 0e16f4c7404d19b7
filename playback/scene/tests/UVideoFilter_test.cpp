// The own renderer without a graph: accepted types, what a type builds,
// orientation of the copied rows, malformed types and short samples, the
// frame-rate estimate and a scene reset mid-stream.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "playback/scene/tests/VideoFilterTestSupport.h"

namespace playback {
namespace {

using namespace vr_test;

// Rows of 4-byte pixels: the first `firstRows` rows in buffer order get `first`, the rest `rest`.
std::vector<uint8_t> Rgb32Rows(int w, int h, int firstRows, uint32_t first, uint32_t rest) {
  std::vector<uint8_t> b(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t p = y < firstRows ? first : rest;
      std::memcpy(b.data() + (size_t(y) * size_t(w) + size_t(x)) * 4, &p, 4);
    }
  return b;
}

// YUY2 rows, grey level `first` for the first rows in buffer order, `rest` after.
std::vector<uint8_t> Yuy2Rows(int w, int h, int firstRows, uint8_t first, uint8_t rest) {
  std::vector<uint8_t> b(size_t(w) * size_t(h) * 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; x += 2) {
      uint8_t* p = b.data() + (size_t(y) * size_t(w) + size_t(x)) * 2;
      const uint8_t luma = y < firstRows ? first : rest;
      p[0] = luma, p[1] = 128, p[2] = luma, p[3] = 128;
    }
  return b;
}

TEST_F(RendererFixture, AcceptsTheSixSubtypesInBothVideoFormatsOnly) {
  for (const dshow::GUID* sub : {&dshow::MEDIASUBTYPE_YUY2, &dshow::MEDIASUBTYPE_UYVY, &dshow::MEDIASUBTYPE_ARGB32,
                                 &dshow::MEDIASUBTYPE_RGB32, &dshow::MEDIASUBTYPE_RGB565, &dshow::MEDIASUBTYPE_RGB555})
    for (bool info2 : {false, true})
      EXPECT_EQ(renderer_->CheckMediaType(VideoType({sub, 64, 32, 0, 0, info2})), com::S_OK);

  dshow::MediaType mpeg2 = VideoType({&dshow::MEDIASUBTYPE_YUY2, 64, 32});
  mpeg2.formattype = dshow::FORMAT_MPEG2Video;
  dshow::MediaType audio = VideoType({&dshow::MEDIASUBTYPE_YUY2, 64, 32});
  audio.majortype = dshow::MEDIATYPE_Audio;
  for (const dshow::MediaType& mt : {VideoType({&dshow::MEDIASUBTYPE_RGB24, 64, 32}),
                                     VideoType({&dshow::MEDIASUBTYPE_NV12, 64, 32}),
                                     VideoType({&dshow::MEDIASUBTYPE_YV12, 64, 32}), mpeg2, audio})
    EXPECT_EQ(renderer_->CheckMediaType(mt), com::E_FAIL);
}

TEST_F(RendererFixture, IdentityAndTheTextureTargetInterface) {
  dshow::CLSID clsid{};
  EXPECT_EQ(renderer_->GetClassID(&clsid), com::S_OK);
  EXPECT_EQ(clsid, CLSID_VideoMixingRenderer);
  auto target = com::QueryAs<ITextureTarget>(static_cast<dshow::IBaseFilter*>(renderer_.Get()), IID_ITextureTarget);
  ASSERT_TRUE(target);
  TTexture* t = nullptr;
  EXPECT_EQ(target->GetTarget(&t), com::S_OK);
  EXPECT_EQ(t, &scene_.MainTexture());
  TTexture pip;
  EXPECT_EQ(target->SetTarget(&pip, false), com::S_OK);
  target->GetTarget(&t);
  EXPECT_EQ(t, &pip);
  EXPECT_EQ(std::u16string(renderer_->InputPin()->Name()), u"VMR Input0");
}

// Picture in picture points a connected renderer elsewhere: the new target
// gets a texture of its own and the frames, not drops.
TEST_F(RendererFixture, TargetSetAfterConnectionGetsTextureAndFrames) {
  ASSERT_EQ(renderer_->SetMediaType(VideoType({&dshow::MEDIASUBTYPE_RGB32, 64, 32})), com::S_OK);
  TTexture pip;
  auto target = com::QueryAs<ITextureTarget>(static_cast<dshow::IBaseFilter*>(renderer_.Get()), IID_ITextureTarget);
  ASSERT_TRUE(target);
  ASSERT_EQ(target->SetTarget(&pip, false), com::S_OK);
  {
    std::lock_guard lk(pip.Mutex());
    EXPECT_TRUE(pip.HasTexture);
    EXPECT_EQ(pip.PictureWidth, 64);
    EXPECT_EQ(pip.PictureHeight, 32);
  }
  TTestSample sample(std::vector<uint8_t>(64 * 32 * 4, 0x80));
  EXPECT_EQ(renderer_->DoRenderSample(sample.Get()), com::S_OK);
  EXPECT_EQ(renderer_->FramesShown(), 1u);
  EXPECT_EQ(renderer_->FramesDropped(), 0u);
  // The same target again changes nothing.
  d3d9::IDirect3DTexture9* texture = pip.Texture.Get();
  target->SetTarget(&pip, true);
  EXPECT_EQ(pip.Texture.Get(), texture);
  target->SetTarget(nullptr, false);  // back to the main texture before pip goes
}

// What each type builds: power-of-two texture, its coordinates and the surface.
TEST_F(RendererFixture, TypesBuildTextureAndSurface) {
  struct TStep {
    TVideoType Type;
    int TexW, TexH;
    d3d9::D3DFORMAT Format;
    bool NewTexture;  // against the step before
  };
  const TStep steps[] = {
      {{&dshow::MEDIASUBTYPE_YUY2, 720, 576}, 1024, 1024, d3d9::D3DFMT_YUY2, true},
      // Same size again (VideoInfo2 this time): nothing changes.
      {{&dshow::MEDIASUBTYPE_YUY2, 720, 576, 0, 0, true}, 1024, 1024, d3d9::D3DFMT_YUY2, false},
      // 720 x 480: the height halves although the width stays.
      {{&dshow::MEDIASUBTYPE_YUY2, 720, 480}, 1024, 512, d3d9::D3DFMT_YUY2, true},
      // Same size, other pixel format: the surface follows, the texture stays.
      {{&dshow::MEDIASUBTYPE_RGB32, 720, 480}, 1024, 512, d3d9::D3DFMT_X8R8G8B8, false},
      {{&dshow::MEDIASUBTYPE_RGB565, 1920, -1080}, 2048, 2048, d3d9::D3DFMT_R5G6B5, true},
  };
  d3d9::IDirect3DTexture9* before = nullptr;
  for (const TStep& s : steps) {
    SCOPED_TRACE(std::to_string(s.Type.Width) + "x" + std::to_string(s.Type.Height));
    ASSERT_EQ(renderer_->SetMediaType(VideoType(s.Type)), com::S_OK);
    const auto layout = renderer_->Layout();
    EXPECT_EQ(layout.TextureWidth, s.TexW);
    EXPECT_EQ(layout.TextureHeight, s.TexH);
    EXPECT_EQ(layout.SurfaceFormat, s.Format);
    EXPECT_TRUE(layout.HasOffscreen);
    TTexture& main = scene_.MainTexture();
    std::lock_guard lk(main.Mutex());
    ASSERT_TRUE(main.HasTexture);
    EXPECT_EQ(main.Texture.Get() != before, s.NewTexture);
    before = main.Texture.Get();
    const int w = s.Type.Width, h = std::abs(s.Type.Height);
    EXPECT_EQ(main.PictureWidth, w);
    EXPECT_EQ(main.PictureHeight, h);
    EXPECT_FLOAT_EQ(main.TexCoords.Left, 0.5f / float(s.TexW));
    EXPECT_FLOAT_EQ(main.TexCoords.Top, 0.5f / float(s.TexH));
    EXPECT_FLOAT_EQ(main.TexCoords.Right, float(w - 1) / float(s.TexW));
    EXPECT_FLOAT_EQ(main.TexCoords.Bottom, float(h - 1) / float(s.TexH));
  }
}

TEST_F(RendererFixture, ANewTextureStartsBlack) {
  ASSERT_EQ(renderer_->SetMediaType(VideoType({&dshow::MEDIASUBTYPE_RGB32, 40, 20})), com::S_OK);
  int w = 0;
  const auto px = TexturePixels(scene_, scene_.MainTexture(), w);
  ASSERT_EQ(w, 64);
  for (uint32_t p : px) ASSERT_EQ(p, 0u);
}

// RGB is bottom-up whatever the sign of the height; YUY2 is top-down.
TEST_F(RendererFixture, FramesAreShownUpright) {
  constexpr int W = 16, H = 8;
  struct TCase {
    TVideoType Type;
    std::vector<uint8_t> Bytes;
  };
  const TCase cases[] = {
      // The buffer's first rows are the picture's bottom: blue below, red above.
      {{&dshow::MEDIASUBTYPE_RGB32, W, H}, Rgb32Rows(W, H, H / 2, 0x0000FF, 0xFF0000)},
      {{&dshow::MEDIASUBTYPE_RGB32, W, -H}, Rgb32Rows(W, H, H / 2, 0x0000FF, 0xFF0000)},
      {{&dshow::MEDIASUBTYPE_ARGB32, W, H, 0, 0, true}, Rgb32Rows(W, H, H / 2, 0xFF0000FF, 0xFFFF0000)},
      // Top-down: the first rows are the picture's top, bright above, dark below.
      {{&dshow::MEDIASUBTYPE_YUY2, W, H}, Yuy2Rows(W, H, H / 2, 235, 16)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Type.Height);
    ASSERT_EQ(renderer_->SetMediaType(VideoType(c.Type)), com::S_OK);
    const int framesBefore = sink_.Frames();
    TTestSample sample(c.Bytes);
    EXPECT_EQ(renderer_->DoRenderSample(sample.Get()), com::S_OK);
    EXPECT_EQ(sink_.Frames(), framesBefore + 1);  // rendered from this thread
    int tw = 0;
    const auto px = TexturePixels(scene_, scene_.MainTexture(), tw);
    ASSERT_FALSE(px.empty());
    const uint32_t top = px[1], bottom = px[size_t(H - 1) * size_t(tw) + 1];
    const bool yuv = *c.Type.Subtype == dshow::MEDIASUBTYPE_YUY2;
    if (yuv) {
      EXPECT_GT(top & 0xFF, 0xE0u);
      EXPECT_LT(bottom & 0xFF, 0x20u);
    } else {
      EXPECT_EQ(top, 0xFF0000u);
      EXPECT_EQ(bottom, 0x0000FFu);
    }
  }
}

// Bad types and short samples: dropped with a log line, never read or written past.
TEST_F(RendererFixture, MalformedTypesAndShortSamplesAreDropped) {
  constexpr int W = 32, H = 16;
  struct TCase {
    const char* Name;
    TVideoType Type;
    size_t Bytes;
    bool Shown;
  };
  const TCase cases[] = {
      {"height 0", {&dshow::MEDIASUBTYPE_YUY2, W, 0}, W * 2, false},
      {"image size 0, RGB32", {&dshow::MEDIASUBTYPE_RGB32, W, H, 0, 0, false, true}, W * H * 4, true},
      {"image size 0, odd RGB565 rows padded", {&dshow::MEDIASUBTYPE_RGB565, 31, H, 0, 0, false, true}, 64 * H, true},
      {"stride above the pitch", {&dshow::MEDIASUBTYPE_YUY2, W, H, 1u << 20}, (1u << 20), true},
      {"short top-down", {&dshow::MEDIASUBTYPE_YUY2, W, H}, W * 2 * H - 1, false},
      {"short bottom-up", {&dshow::MEDIASUBTYPE_RGB32, W, H}, W * 4 * H - 1, false},
      {"short bottom-up, negative height", {&dshow::MEDIASUBTYPE_RGB32, W, -H}, W * 4 * (H - 1), false},
      {"empty sample", {&dshow::MEDIASUBTYPE_RGB32, W, H}, 0, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Start from a fresh renderer so that one case's surfaces do not carry over.
    renderer_ = com::Make<TCTrulmVR>(&scene_);
    renderer_->SetMediaType(VideoType({&dshow::MEDIASUBTYPE_RGB32, 8, 8}));
    EXPECT_EQ(renderer_->SetMediaType(VideoType(c.Type)), com::S_OK);
    // Exact-size heap buffers, so a read past the end shows under ASan.
    TTestSample sample(std::vector<uint8_t>(c.Bytes, 0x80));
    EXPECT_EQ(renderer_->DoRenderSample(sample.Get()), com::S_OK);
    EXPECT_EQ(renderer_->FramesShown(), c.Shown ? 1u : 0u);
    EXPECT_EQ(renderer_->FramesDropped(), c.Shown ? 0u : 1u);
  }
}

TEST(RendererStride, FromImageSizeOrWidthAndDepth) {
  struct TCase {
    int32_t Width, Height;
    uint32_t SizeImage;
    uint16_t Bits;
    d3d9::D3DFORMAT Format;
    uint32_t Stride;
  };
  const TCase cases[] = {
      {720, 576, 720 * 576 * 2, 16, d3d9::D3DFMT_YUY2, 1440},
      {720, -576, 720 * 576 * 4, 32, d3d9::D3DFMT_X8R8G8B8, 2880},
      {721, 10, 0, 16, d3d9::D3DFMT_R5G6B5, 1444},
      {721, 10, 0, 16, d3d9::D3DFMT_YUY2, 1442},
      {720, 10, 0, 0, d3d9::D3DFMT_X8R8G8B8, 2880},
      {720, 0, 1000, 32, d3d9::D3DFMT_X8R8G8B8, 0},
      {0, 10, 0, 32, d3d9::D3DFMT_X8R8G8B8, 0},
  };
  for (const TCase& c : cases) {
    dshow::BitmapInfoHeader h;
    h.Width = c.Width, h.Height = c.Height, h.SizeImage = c.SizeImage, h.BitCount = c.Bits;
    EXPECT_EQ(TCTrulmVR::SourceStride(h, c.Format), c.Stride) << c.Width << "x" << c.Height << " " << c.SizeImage;
  }
}

TEST_F(RendererFixture, FrameRateOf40msFramesAndStartsThatDoNotMove) {
  ASSERT_EQ(renderer_->SetMediaType(VideoType({&dshow::MEDIASUBTYPE_RGB32, 8, 8})), com::S_OK);
  auto target = com::QueryAs<ITextureTarget>(static_cast<dshow::IBaseFilter*>(renderer_.Get()), IID_ITextureTarget);
  // A repeated start (and one going back) is skipped rather than divided by.
  const int64_t starts[] = {0, 0, 400000, 400000, 800000, 1200000, 1000000, 1400000, 1800000};
  for (int64_t s : starts) {
    TTestSample sample(std::vector<uint8_t>(8 * 8 * 4), s);
    renderer_->DoRenderSample(sample.Get());
    const float rate = renderer_->FrameRate();
    ASSERT_TRUE(std::isfinite(rate)) << s;
  }
  uint32_t bits = 0;
  EXPECT_EQ(target->GetFrameRate(&bits), com::S_OK);
  float rate;
  std::memcpy(&rate, &bits, 4);
  EXPECT_FLOAT_EQ(rate, 25.0f);
}

TEST_F(RendererFixture, AResetMidStreamRebuildsFromTheStoredTypeAndDropsOneSample) {
  constexpr int W = 16, H = 8;
  ASSERT_EQ(renderer_->SetMediaType(VideoType({&dshow::MEDIASUBTYPE_RGB32, W, H})), com::S_OK);
  const auto frame = Rgb32Rows(W, H, H / 2, 0x0000FF, 0xFF0000);
  TTestSample first(frame);
  renderer_->DoRenderSample(first.Get());
  ASSERT_EQ(renderer_->FramesShown(), 1u);

  scene_.ResetDevice();
  {
    std::lock_guard lk(scene_.MainTexture().Mutex());
    EXPECT_FALSE(scene_.MainTexture().HasTexture);
  }
  TTestSample second(frame);
  renderer_->DoRenderSample(second.Get());
  EXPECT_EQ(renderer_->FramesShown(), 1u);
  EXPECT_EQ(renderer_->FramesDropped(), 1u);
  const auto layout = renderer_->Layout();
  EXPECT_EQ(layout.TextureWidth, 16);
  EXPECT_EQ(layout.TextureHeight, 8);
  EXPECT_TRUE(layout.HasOffscreen);

  TTestSample third(frame);
  renderer_->DoRenderSample(third.Get());
  EXPECT_EQ(renderer_->FramesShown(), 2u);
  int tw = 0;
  const auto px = TexturePixels(scene_, scene_.MainTexture(), tw);
  ASSERT_FALSE(px.empty());
  EXPECT_EQ(px[0], 0xFF0000u);
}

// A decoder changing size mid-stream attaches the new type to the sample.
TEST_F(RendererFixture, ATypeAttachedToASampleIsTaken) {
  ASSERT_EQ(renderer_->SetMediaType(VideoType({&dshow::MEDIASUBTYPE_RGB32, 16, 8})), com::S_OK);
  constexpr int W = 48, H = 20;
  TTestSample sample(Rgb32Rows(W, H, H / 2, 0x0000FF, 0xFF0000));
  dshow::MediaType bigger = VideoType({&dshow::MEDIASUBTYPE_RGB32, W, H});
  ASSERT_EQ(sample.Get()->SetMediaType(&bigger), com::S_OK);
  renderer_->DoRenderSample(sample.Get());
  const auto layout = renderer_->Layout();
  EXPECT_EQ(layout.PictureWidth, W);
  EXPECT_EQ(layout.TextureWidth, 64);
  EXPECT_EQ(layout.TextureHeight, 32);
  EXPECT_EQ(renderer_->FramesShown(), 1u);
  int tw = 0;
  const auto px = TexturePixels(scene_, scene_.MainTexture(), tw);
  ASSERT_EQ(tw, 64);
  EXPECT_EQ(px[size_t(W - 1)], 0xFF0000u);
  EXPECT_EQ(px[size_t(H - 1) * 64], 0x0000FFu);
}

TEST(RendererWithoutDevice, AcceptsTypesButCannotConnect) {
  TD3DScene scene(false);
  auto renderer = com::Make<TCTrulmVR>(&scene);
  const auto type = VideoType({&dshow::MEDIASUBTYPE_YUY2, 64, 32});
  EXPECT_EQ(renderer->CheckMediaType(type), com::S_OK);
  EXPECT_EQ(renderer->SetMediaType(type), com::E_FAIL);
  TTestSample sample(std::vector<uint8_t>(64 * 32 * 2));
  EXPECT_EQ(renderer->DoRenderSample(sample.Get()), com::S_OK);
  EXPECT_EQ(renderer->FramesShown(), 0u);
}

}  // namespace
}  // namespace playback
