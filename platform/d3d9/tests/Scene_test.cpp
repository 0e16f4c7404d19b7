// Quads that pixman cannot draw: turned away from the camera and partly
// behind the near plane. Each pixel is checked against a ray cast from the
// camera through its centre onto the quad, done here independently of the
// rasteriser.
#include <cmath>

#include "platform/d3d9/tests/SceneHelpers.h"

namespace d3d9::test {
namespace {

constexpr int kW = 256, kH = 192;
constexpr D3DCOLOR kBackground = 0xFF000000;

struct THit {
  bool Hit = false;
  bool InQuad = false;  // inside the quad, wherever along the ray
  double U = 0, V = 0, T = 0;
};

struct TVec {
  double X, Y, Z;
};

TVec ToView(float x, float y, const D3DMATRIX& world) {
  const D3DMATRIX m = Multiply(world, SceneView());
  return {x * m.m[0][0] + y * m.m[1][0] + m.m[3][0], x * m.m[0][1] + y * m.m[1][1] + m.m[3][1],
          x * m.m[0][2] + y * m.m[1][2] + m.m[3][2]};
}

double Det(TVec a, TVec b, TVec c) {
  return a.X * (b.Y * c.Z - b.Z * c.Y) - a.Y * (b.X * c.Z - b.Z * c.X) + a.Z * (b.X * c.Y - b.Y * c.X);
}

// The ray through pixel centre (x, y) against the quad: hit inside the quad
// and between the near (1) and far (100) planes.
THit Cast(int x, int y, const D3DMATRIX& world) {
  const D3DMATRIX p = SceneProjection();
  const TVec d{(2.0 * x / kW - 1) / p.m[0][0], (1 - 2.0 * y / kH) / p.m[1][1], 1};
  const TVec o = ToView(-1, 1, world), tr = ToView(1, 1, world), bl = ToView(-1, -1, world);
  const TVec eu{tr.X - o.X, tr.Y - o.Y, tr.Z - o.Z}, ev{bl.X - o.X, bl.Y - o.Y, bl.Z - o.Z};
  // t d - s eu - r ev = o, by Cramer's rule.
  const TVec nu{-eu.X, -eu.Y, -eu.Z}, nv{-ev.X, -ev.Y, -ev.Z};
  const double det = Det(d, nu, nv);
  if (std::abs(det) < 1e-12) return {};
  const double t = Det(o, nu, nv) / det, s = Det(d, o, nv) / det, r = Det(d, nu, o) / det;
  THit h;
  h.InQuad = s >= 0 && s <= 1 && r >= 0 && r <= 1;
  h.Hit = h.InQuad && t >= 1 && t <= 100;
  h.U = s;
  h.V = r;
  h.T = t;
  return h;
}

uint32_t Bilinear(const gdi::Bitmap& tex, double u, double v) {
  const double fx = u * tex.Width() - 0.5, fy = v * tex.Height() - 0.5;
  const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
  const double ax = fx - x0, ay = fy - y0;
  auto at = [&](int x, int y) { return tex.ScanLine(std::clamp(y, 0, tex.Height() - 1))[std::clamp(x, 0, tex.Width() - 1)]; };
  uint32_t out = 0xFF000000u;
  for (int c = 0; c < 3; ++c) {
    auto ch = [&](uint32_t p) { return double((p >> (8 * c)) & 0xFF); };
    const double top = ch(at(x0, y0)) * (1 - ax) + ch(at(x0 + 1, y0)) * ax;
    const double bot = ch(at(x0, y0 + 1)) * (1 - ax) + ch(at(x0 + 1, y0 + 1)) * ax;
    out |= uint32_t(std::lround(top * (1 - ay) + bot * ay)) << (8 * c);
  }
  return out;
}

TEST(Scene, TurnedQuadsFollowTheRayCast) {
  TTestDevice t;
  ASSERT_EQ(t.Create(kW, kH), D3D_OK);
  const gdi::Bitmap picture = Gradient(48, 40);
  ComPtr<IDirect3DTexture9> texture = Upload(t.Device.Get(), picture);
  ASSERT_TRUE(texture);
  struct TCase {
    const char* Name;
    D3DMATRIX World;
    bool CutByNearPlane;
  };
  const TCase cases[] = {
      {"turned 60 degrees", RotationY(1.05f), false},
      {"turned and half behind the near plane", Multiply(RotationY(1.2f), Translation(0, 0, -1.0f)), true},
      {"picture in picture, turned", Multiply(RotationY(-0.6f), TransitionWorld(6, 1)), false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const gdi::Bitmap got = t.Render(kBackground, [&](IDirect3DDevice9* d) {
      ApplyFixedState(d, D3DTEXF_LINEAR);
      EXPECT_EQ(DrawQuad(d, texture.Get(), TQuad{}, c.World), D3D_OK);
    });
    int compared = 0, worst = 0, nearCut = 0;
    for (int y = 1; y + 1 < kH; ++y)
      for (int x = 1; x + 1 < kW; ++x) {
        const THit h = Cast(x, y, c.World);
        bool edge = false;
        for (auto [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) edge |= Cast(x + dx, y + dy, c.World).Hit != h.Hit;
        if (edge) continue;
        const uint32_t pixel = got.ScanLine(y)[x];
        if (!h.Hit) {
          EXPECT_EQ(pixel, kBackground) << x << "," << y;
          continue;
        }
        ++compared;
        worst = std::max(worst, MaxChannelDiff(pixel, Bilinear(picture, h.U, h.V)));
      }
    // Rays that meet the quad in front of the eye but before the near plane.
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const THit h = Cast(x, y, c.World);
        if (!h.Hit && h.InQuad && h.T > 0) ++nearCut;
      }
    EXPECT_GT(compared, 500);
    EXPECT_LE(worst, 2);
    if (c.CutByNearPlane) {
      EXPECT_GT(nearCut, 100);
    } else {
      EXPECT_EQ(nearCut, 0);
    }
  }
}

// A perspective-correct quad shows the texture's middle where the quad's
// middle projects; interpolating on the screen would put it elsewhere.
TEST(Scene, TextureCoordinatesArePerspectiveCorrect) {
  TTestDevice t;
  ASSERT_EQ(t.Create(kW, kH), D3D_OK);
  gdi::Bitmap halves(64, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 64; ++x) halves.ScanLine(y)[x] = x < 32 ? 0xFFFF0000u : 0xFF0000FFu;
  ComPtr<IDirect3DTexture9> texture = Upload(t.Device.Get(), halves);
  const D3DMATRIX world = RotationY(1.1f);
  const gdi::Bitmap got = t.Render(kBackground, [&](IDirect3DDevice9* d) {
    ApplyFixedState(d, D3DTEXF_POINT);
    DrawQuad(d, texture.Get(), TQuad{}, world);
  });
  // Where the quad's centre (0, 0, 0) lands: the colour changes there.
  const D3DMATRIX m = Multiply(Multiply(world, SceneView()), SceneProjection());
  const double cx = (m.m[3][0] / m.m[3][3] + 1) / 2 * kW;
  const int row = kH / 2;
  int change = -1;
  for (int x = 1; x < kW; ++x)
    if (got.ScanLine(row)[x - 1] == 0xFFFF0000u && got.ScanLine(row)[x] == 0xFF0000FFu) change = x;
  ASSERT_GE(change, 0);
  EXPECT_LE(std::abs(change - cx), 1.0);
}

}  // namespace
}  // namespace d3d9::test
