// The vectorised path of the rasteriser against its plain reference loop
// (both sample the same points, so they must give the same bytes), on the
// states the scene uses and on triangles of every shape.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "platform/d3d9/Rasterizer.h"

namespace d3d9::raster {
namespace {

struct TCase {
  bool Linear, Blend, Modulate, TextureAlpha, TargetAlpha;
};

TEST(Rasterizer, VectorPathMatchesTheReference) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> pos(-1.6f, 1.6f), depth(0.5f, 6.0f), uv(-0.2f, 1.2f);
  std::uniform_int_distribution<uint32_t> byte(0, 255);
  constexpr int kTex = 37, kW = 97, kH = 71;
  std::vector<uint32_t> texels(size_t(kTex) * kTex);
  for (auto& p : texels) p = byte(rng) << 24 | byte(rng) << 16 | byte(rng) << 8 | byte(rng);
  int fastDraws = 0;
  for (const TCase c : {TCase{true, true, true, true, true}, TCase{false, true, true, true, false},
                        TCase{true, false, false, false, false}, TCase{true, true, false, true, false},
                        TCase{false, false, true, true, true}}) {
    for (int round = 0; round < 60; ++round) {
      TImage tex{texels.data(), kTex, kTex, kTex, c.TextureAlpha};
      std::vector<uint32_t> a(size_t(kW + 5) * kH), b;
      for (auto& p : a) p = byte(rng) << 24 | byte(rng) << 16 | byte(rng) << 8 | byte(rng);
      b = a;
      TImage ta{a.data(), kW + 5, kW, kH, c.TargetAlpha}, tb{b.data(), kW + 5, kW, kH, c.TargetAlpha};
      TState s;
      s.ViewportX = 3;
      s.ViewportY = 2;
      s.ViewportWidth = kW - 6;
      s.ViewportHeight = kH - 4;
      s.Linear = c.Linear;
      s.Blend = c.Blend;
      s.AlphaOp = c.Modulate ? TOp::Modulate : TOp::SelectArg1;
      // Half the rounds share one depth (affine), half do not; some cross the near plane.
      const bool affine = round % 2 == 0;
      const float shared = depth(rng);
      const float alpha = float(byte(rng));
      TClipVertex tri[3];
      for (auto& v : tri) {
        const float w = affine ? shared : depth(rng);
        v = {pos(rng) * w, pos(rng) * w, round % 7 == 0 ? w * 1.2f - 1.5f : w * 0.5f, w, alpha, 10, 20, 30, uv(rng), uv(rng)};
      }
      if (round % 4 == 2) {
        // An upright picture scaled onto the screen: v follows y only.
        tri[1].Y = tri[0].Y;
        tri[1].V = tri[0].V;
        tri[2].U = tri[0].U;
      }
      ASSERT_TRUE(FastPathApplies(tri, ta, &tex, s));
      Rasterize(tri, ta, &tex, s);
      RasterizeReference(tri, tb, &tex, s);
      ++fastDraws;
      int worst = 0;
      size_t at = 0;
      for (size_t i = 0; i < a.size(); ++i)
        for (int ch = 0; ch < 4; ++ch) {
          const int d = std::abs(int((a[i] >> (8 * ch)) & 0xFF) - int((b[i] >> (8 * ch)) & 0xFF));
          if (d > worst) worst = d, at = i;
        }
      ASSERT_EQ(worst, 0) << "round " << round << " at " << at % (kW + 5) << "," << at / (kW + 5) << std::hex << " "
                          << a[at] << " vs " << b[at];
    }
  }
  EXPECT_EQ(fastDraws, 300);
}

// A picture drawn texel for texel onto the screen (point sampling, or bilinear
// with the texel centres on the pixel centres) is copied straight; it must still
// give the reference's bytes, alpha included, with and without the diffuse
// alpha and whichever of texture and target keep alpha.
TEST(Rasterizer, TexelForTexelQuadsMatchTheReference) {
  constexpr int kW = 29, kH = 13;
  std::mt19937 rng(3);
  std::vector<uint32_t> texels(size_t(kW) * kH);
  for (auto& p : texels) p = uint32_t(rng());
  for (const bool linear : {false, true})
    for (const bool texAlpha : {false, true})
      for (const bool targetAlpha : {false, true})
        for (const float diffuseAlpha : {255.0f, 128.0f}) {
          TImage tex{texels.data(), kW, kW, kH, texAlpha};
          std::vector<uint32_t> a(size_t(kW + 3) * kH, 0x55AA55AAu), b = a;
          TImage ta{a.data(), kW + 3, kW, kH, targetAlpha}, tb{b.data(), kW + 3, kW, kH, targetAlpha};
          TState s;
          s.ViewportWidth = kW;
          s.ViewportHeight = kH;
          s.Linear = linear;
          s.AlphaOp = TOp::Modulate;
          // Pixel centres sit on integer coordinates: bilinear lines up with the
          // texel centres half a texel on.
          const float du = linear ? 0.5f / kW : 0.0f, dv = linear ? 0.5f / kH : 0.0f;
          auto v = [&](float x, float y, float u, float vv) {
            return TClipVertex{x, y, 0.5f, 1, diffuseAlpha, 255, 255, 255, u + du, vv + dv};
          };
          const TClipVertex p0 = v(-1, 1, 0, 0), p1 = v(1, 1, 1, 0), p2 = v(-1, -1, 0, 1), p3 = v(1, -1, 1, 1);
          for (const auto& tri : {std::array{p0, p1, p2}, std::array{p1, p3, p2}}) {
            const TClipVertex t[3] = {tri[0], tri[1], tri[2]};
            Rasterize(t, ta, &tex, s);
            RasterizeReference(t, tb, &tex, s);
          }
          ASSERT_EQ(a, b) << "linear " << linear << " texture alpha " << texAlpha << " target alpha " << targetAlpha
                          << " diffuse alpha " << diffuseAlpha;
          EXPECT_NE(a[0], 0x55AA55AAu);
        }
}

// Two triangles sharing an edge cover each pixel of a quad exactly once, and a
// quad ends before the pixel centre on its right and bottom edges.
TEST(Rasterizer, SharedEdgesCoverEachPixelOnce) {
  constexpr int kW = 40, kH = 30;
  std::vector<uint32_t> bits(size_t(kW) * kH, 0);
  TImage target{bits.data(), kW, kW, kH, true};
  TState s;
  s.ViewportWidth = kW;
  s.ViewportHeight = kH;
  s.ColorOp = TOp::SelectArg1;
  s.ColorArg1 = TArg::Diffuse;
  s.AlphaOp = TOp::SelectArg1;
  s.AlphaArg1 = TArg::Diffuse;
  s.Blend = true;
  s.SrcBlend = TFactor::One;
  s.DestBlend = TFactor::One;
  // Screen x = (ndc + 1) * 20: a quad from x 5.5 to 30 (exactly on a centre) and y 3 to 17.25.
  auto v = [&](float sx, float sy) { return TClipVertex{sx / 20 - 1, 1 - sy / 15, 0.5f, 1, 255, 0, 0, 1, 0, 0}; };
  const TClipVertex a = v(5.5f, 3), b = v(30, 3), c = v(5.5f, 17.25f), d = v(30, 17.25f);
  RasterizeReference({a, b, c}, target, nullptr, s);
  RasterizeReference({b, d, c}, target, nullptr, s);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool inside = x >= 6 && x < 30 && y >= 3 && y < 18;
      ASSERT_EQ(bits[size_t(y) * kW + x] & 0xFF, inside ? 1u : 0u) << x << "," << y;
    }
}

}  // namespace
}  // namespace d3d9::raster
