// YUY2, UYVY and NV12 surfaces stretched into an RGB render target by the
// software device, against libswscale's BT.601 conversion of the same bytes.
extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "platform/d3d9/tests/SceneHelpers.h"

namespace d3d9::test {
namespace {

constexpr int kYuvW = 64, kYuvH = 48;

// Luma over the whole range; chroma one step per 2 x 2 block, so whichever way
// a converter up-samples chroma it lands within half a step.
uint8_t LumaAt(int x, int y) { return uint8_t(16 + (x * 3 + y * 2) % 220); }
uint8_t UAt(int x, int y) { return uint8_t(90 + x / 2 + (y / 2) % 3); }
uint8_t VAt(int x, int y) { return uint8_t(200 - y / 2 - (x / 2) % 3); }

struct TFormat {
  D3DFORMAT Format;
  AVPixelFormat Av;
  const char* Name;
};

// Writes the picture into a locked surface at its pitch and returns the same
// bytes packed for libswscale (planes and line sizes).
void Fill(D3DFORMAT f, uint8_t* bits, int pitch, std::vector<uint8_t>& packed, int linesize[2]) {
  packed.clear();
  if (f == D3DFMT_NV12) {
    linesize[0] = kYuvW;
    linesize[1] = kYuvW;
    packed.resize(size_t(kYuvW) * kYuvH * 3 / 2);
    for (int y = 0; y < kYuvH; ++y)
      for (int x = 0; x < kYuvW; ++x) bits[size_t(y) * pitch + x] = packed[size_t(y) * kYuvW + x] = LumaAt(x, y);
    for (int y = 0; y < kYuvH / 2; ++y)
      for (int x = 0; x < kYuvW / 2; ++x) {
        uint8_t* dst = bits + size_t(kYuvH + y) * pitch + 2 * x;
        uint8_t* pk = packed.data() + size_t(kYuvW) * kYuvH + size_t(y) * kYuvW + 2 * x;
        dst[0] = pk[0] = UAt(2 * x, 2 * y);
        dst[1] = pk[1] = VAt(2 * x, 2 * y);
      }
    return;
  }
  linesize[0] = kYuvW * 2;
  linesize[1] = 0;
  packed.resize(size_t(kYuvW) * 2 * kYuvH);
  const bool yuy2 = f == D3DFMT_YUY2;
  for (int y = 0; y < kYuvH; ++y)
    for (int x = 0; x < kYuvW; x += 2) {
      const uint8_t quad[4] = {LumaAt(x, y), UAt(x, y), LumaAt(x + 1, y), VAt(x, y)};
      const uint8_t order[4] = {quad[0], quad[1], quad[2], quad[3]};
      const uint8_t uyvy[4] = {quad[1], quad[0], quad[3], quad[2]};
      const uint8_t* src = yuy2 ? order : uyvy;
      std::memcpy(bits + size_t(y) * pitch + 2 * x, src, 4);
      std::memcpy(packed.data() + size_t(y) * kYuvW * 2 + 2 * x, src, 4);
    }
}

TEST(YuvCrosscheck, StretchRectMatchesSwscaleBt601) {
  TTestDevice t;
  ASSERT_EQ(t.Create(kYuvW, kYuvH), D3D_OK);
  IDirect3DDevice9* d = t.Device.Get();
  for (const TFormat& f : {TFormat{D3DFMT_YUY2, AV_PIX_FMT_YUYV422, "YUY2"}, TFormat{D3DFMT_UYVY, AV_PIX_FMT_UYVY422, "UYVY"},
                           TFormat{D3DFMT_NV12, AV_PIX_FMT_NV12, "NV12"}}) {
    SCOPED_TRACE(f.Name);
    ComPtr<IDirect3DSurface9> yuv, target, readback;
    ASSERT_EQ(d->CreateOffscreenPlainSurface(kYuvW, kYuvH, f.Format, D3DPOOL_DEFAULT, yuv.Put(), nullptr), D3D_OK);
    ASSERT_EQ(d->CreateRenderTarget(kYuvW, kYuvH, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, target.Put(), nullptr), D3D_OK);
    ASSERT_EQ(d->CreateOffscreenPlainSurface(kYuvW, kYuvH, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, readback.Put(), nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(yuv->LockRect(&lr, nullptr, 0), D3D_OK);
    std::vector<uint8_t> packed;
    int linesize[2];
    Fill(f.Format, static_cast<uint8_t*>(lr.pBits), lr.Pitch, packed, linesize);
    ASSERT_EQ(yuv->UnlockRect(), D3D_OK);
    ASSERT_EQ(d->StretchRect(yuv.Get(), nullptr, target.Get(), nullptr, D3DTEXF_NONE), D3D_OK);
    ASSERT_EQ(d->GetRenderTargetData(target.Get(), readback.Get()), D3D_OK);

    std::vector<uint8_t> bgra(size_t(kYuvW) * kYuvH * 4);
    SwsContext* sws = sws_getContext(kYuvW, kYuvH, f.Av, kYuvW, kYuvH, AV_PIX_FMT_BGRA, SWS_POINT | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_ACCURATE_RND | SWS_BITEXACT,
                                     nullptr, nullptr, nullptr);
    ASSERT_TRUE(sws);
    const uint8_t* planes[2] = {packed.data(), packed.data() + size_t(kYuvW) * kYuvH};
    uint8_t* out[1] = {bgra.data()};
    const int outStride[1] = {kYuvW * 4};
    // The full-chroma output path: the packed one rounds its coefficients to a few bits.
    sws_scale(sws, planes, linesize, 0, kYuvH, out, outStride);
    sws_freeContext(sws);

    ASSERT_EQ(readback->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    int worst = 0;
    for (int y = 0; y < kYuvH; ++y)
      for (int x = 0; x < kYuvW; ++x) {
        uint32_t got, want;
        std::memcpy(&got, static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch + 4 * x, 4);
        std::memcpy(&want, bgra.data() + (size_t(y) * kYuvW + x) * 4, 4);
        worst = std::max(worst, MaxChannelDiff(got, want));
      }
    readback->UnlockRect();
    EXPECT_LE(worst, 2);
  }
}

}  // namespace
}  // namespace d3d9::test
