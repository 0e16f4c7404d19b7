// One-quad scenes of the software device against pixman compositing the same
// affine picture: every transition at rest, half-way and at its end, three
// overall alphas, point and linear sampling. The quad's corners are projected
// here from the matrices multiplied out, and pixman draws over exactly the
// pixels whose centres they enclose.
#include <pixman.h>

#include <cmath>

#include "platform/d3d9/tests/SceneHelpers.h"

namespace d3d9::test {
namespace {

constexpr int kW = 320, kH = 240;
constexpr D3DCOLOR kBackground = 0xFF336699;

struct TCorner {
  double X, Y, ViewZ;
};

// Screen position of a point of the quad plane, as the device maps it.
TCorner Project(float x, float y, const D3DMATRIX& world) {
  const D3DMATRIX wv = Multiply(world, SceneView());
  const D3DMATRIX m = Multiply(wv, SceneProjection());
  auto row = [&](int c) { return x * m.m[0][c] + y * m.m[1][c] + m.m[3][c]; };
  const double w = row(3);
  const double viewZ = x * wv.m[0][2] + y * wv.m[1][2] + wv.m[3][2];
  return {(row(0) / w + 1) / 2 * kW, (1 - row(1) / w) / 2 * kH, viewZ};
}

pixman_fixed_t Fixed(double v) { return pixman_fixed_t(std::llround(v * 65536.0)); }

// The oracle: the background, then the texture mapped onto the projected
// rectangle by pixman (OVER with the quad's alpha as a solid mask, or SRC
// when blending is off).
gdi::Bitmap Expected(const gdi::Bitmap& tex, const D3DMATRIX& world, const TQuad& q, bool linear, bool blend) {
  gdi::Bitmap out(kW, kH);
  for (int y = 0; y < kH; ++y) std::fill_n(out.ScanLine(y), kW, kBackground);
  const TCorner tl = Project(q.Left, q.Top, world), br = Project(q.Right, q.Bottom, world);
  if (tl.ViewZ < 1.0 || tl.ViewZ > 100.0) return out;  // the whole quad is outside the near or far plane
  const int x0 = std::max(0, int(std::ceil(tl.X))), x1 = std::min(kW, int(std::ceil(br.X)));
  const int y0 = std::max(0, int(std::ceil(tl.Y))), y1 = std::min(kH, int(std::ceil(br.Y)));
  if (x0 >= x1 || y0 >= y1 || (blend && q.Alpha == 0)) return out;

  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, tex.Width(), tex.Height(),
                                                 reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(tex.Bits())), int(tex.Stride()));
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, reinterpret_cast<uint32_t*>(out.Bits()), int(out.Stride()));
  // Destination pixel centre X (pixman's x + 0.5) is the device's sample point X - 0.5.
  const double ax = (q.U1 - q.U0) * tex.Width() / (br.X - tl.X), ay = (q.V1 - q.V0) * tex.Height() / (br.Y - tl.Y);
  const double bx = q.U0 * tex.Width() - (0.5 + tl.X) * ax, by = q.V0 * tex.Height() - (0.5 + tl.Y) * ay;
  pixman_transform_t t = {{{Fixed(ax), 0, Fixed(bx)}, {0, Fixed(ay), Fixed(by)}, {0, 0, pixman_fixed_1}}};
  pixman_image_set_transform(src, &t);
  pixman_image_set_filter(src, linear ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr, 0);
  pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
  pixman_image_t* mask = nullptr;
  if (blend) {
    const pixman_color_t alpha{0, 0, 0, uint16_t(q.Alpha * 257)};
    mask = pixman_image_create_solid_fill(&alpha);
  }
  pixman_image_composite32(blend ? PIXMAN_OP_OVER : PIXMAN_OP_SRC, src, mask, dst, x0, y0, 0, 0, x0, y0, x1 - x0, y1 - y0);
  if (mask) pixman_image_unref(mask);
  pixman_image_unref(src);
  pixman_image_unref(dst);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) out.ScanLine(y)[x] |= 0xFF000000u;
  return out;
}

struct TCase {
  int Kind;
  float Progress;
};

TEST(SceneCrosscheck, OneQuadScenesMatchPixman) {
  TTestDevice t;
  ASSERT_EQ(t.Create(kW, kH), D3D_OK);
  // Point sampling is checked on a gentle picture (a neighbouring texel is one
  // step off, so a sample point on a texel border may go either way); linear
  // sampling on a steep one, where half a texel off shows.
  const gdi::Bitmap gentle = Gradient(256, 256), steep = Gradient(48, 40);
  ComPtr<IDirect3DTexture9> gentleTexture = Upload(t.Device.Get(), gentle), steepTexture = Upload(t.Device.Get(), steep);
  ASSERT_TRUE(gentleTexture && steepTexture);

  std::vector<TCase> cases = {{0, 0}, {1, 0.5f}};
  for (int kind = 2; kind <= 7; ++kind)
    for (float p : {0.0f, 0.5f, 1.0f}) cases.push_back({kind, p});
  int drawn = 0, empty = 0;
  for (const TCase& c : cases)
    for (uint8_t alpha : {uint8_t(0), uint8_t(128), uint8_t(255)})
      for (bool linear : {false, true})
        for (bool blend : {true, false}) {
          SCOPED_TRACE(testing::Message() << "kind " << c.Kind << " progress " << c.Progress << " alpha " << int(alpha)
                                          << (linear ? " linear" : " point") << (blend ? " blended" : " opaque"));
          const D3DMATRIX world = TransitionWorld(c.Kind, c.Progress);
          IDirect3DTexture9* texture = linear ? steepTexture.Get() : gentleTexture.Get();
          const gdi::Bitmap& picture = linear ? steep : gentle;
          TQuad q;
          q.Alpha = alpha;
          const gdi::Bitmap got = t.Render(kBackground, [&](IDirect3DDevice9* d) {
            ApplyFixedState(d, linear ? D3DTEXF_LINEAR : D3DTEXF_POINT);
            d->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
            EXPECT_EQ(DrawQuad(d, texture, q, world), D3D_OK);
          });
          const gdi::Bitmap want = Expected(picture, world, q, linear, blend);
          ASSERT_EQ(got.Width(), kW);
          int worst = 0, wx = 0, wy = 0, changed = 0;
          for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
              const int d = MaxChannelDiff(got.ScanLine(y)[x], want.ScanLine(y)[x]);
              if (d > worst) worst = d, wx = x, wy = y;
              changed += got.ScanLine(y)[x] != kBackground;
            }
          EXPECT_LE(worst, 1) << "at " << wx << "," << wy << ": " << std::hex << got.ScanLine(wy)[wx] << " want "
                              << want.ScanLine(wy)[wx];
          (changed ? drawn : empty)++;
        }
  // The table reaches both pictures with a quad and pictures without one.
  EXPECT_GT(drawn, 50);
  EXPECT_GT(empty, 10);
}

// Corners of the quad at rest and at the end of the picture-in-picture
// transition, projected by the device, where the matrices put them.
TEST(SceneCrosscheck, ProjectedCornersAreWhereTheMatricesPutThem) {
  TTestDevice t;
  ASSERT_EQ(t.Create(kW, kH), D3D_OK);
  gdi::Bitmap white(4, 4);
  white.Fill(gdi::clWhite);
  ComPtr<IDirect3DTexture9> texture = Upload(t.Device.Get(), white);
  for (const TCase& c : {TCase{0, 0}, TCase{6, 1}, TCase{3, 0.5f}}) {
    SCOPED_TRACE(testing::Message() << "kind " << c.Kind << " progress " << c.Progress);
    const D3DMATRIX world = TransitionWorld(c.Kind, c.Progress);
    const gdi::Bitmap got = t.Render(0xFF000000, [&](IDirect3DDevice9* d) {
      ApplyFixedState(d, D3DTEXF_POINT);
      DrawQuad(d, texture.Get(), TQuad{}, world);
    });
    const TCorner tl = Project(-1, 1, world), br = Project(1, -1, world);
    int minX = kW, minY = kH, maxX = -1, maxY = -1;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if (got.ScanLine(y)[x] == 0xFFFFFFFFu) minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    EXPECT_EQ(minX, std::max(0, int(std::ceil(tl.X))));
    EXPECT_EQ(maxX, std::min(kW, int(std::ceil(br.X))) - 1);
    EXPECT_EQ(minY, std::max(0, int(std::ceil(tl.Y))));
    EXPECT_EQ(maxY, std::min(kH, int(std::ceil(br.Y))) - 1);
  }
}

}  // namespace
}  // namespace d3d9::test
