#pragma once
// Stand-in for the fixed-function pixel pipeline of a Direct3D 9 device, as
// far as textured quads need it: triangles in clip space are clipped against
// the near and far planes, projected onto the viewport (pixel centres on
// integer coordinates, top-left fill rule), textured with perspective-correct
// coordinates (clamp addressing, point or bilinear sampling), combined with the
// diffuse colour by texture stage 0 and blended into a 32-bit target.
// RasterizeReference is the plain per-pixel definition; Rasterize takes an
// SSE2 path where the state allows it and must agree with the reference.
#include <cstdint>

namespace d3d9::raster {

// 32-bit pixels 0xAARRGGBB; pitch in pixels.
struct TImage {
  uint32_t* Bits = nullptr;
  int Pitch = 0;
  int Width = 0, Height = 0;
  bool HasAlpha = true;  // X8R8G8B8: alpha reads as 255 and is written as 255
};

struct TClipVertex {
  float X, Y, Z, W;   // clip space
  float A, R, G, B;   // diffuse, 0..255
  float U, V;
};

enum class TArg : uint8_t { Diffuse, Texture };
enum class TOp : uint8_t { Disable, SelectArg1, SelectArg2, Modulate };
enum class TFactor : uint8_t { Zero, One, SrcAlpha, InvSrcAlpha };

struct TState {
  int ViewportX = 0, ViewportY = 0, ViewportWidth = 0, ViewportHeight = 0;
  bool Linear = false;  // bilinear filtering (else point)
  TOp ColorOp = TOp::SelectArg1;
  TArg ColorArg1 = TArg::Texture, ColorArg2 = TArg::Diffuse;
  TOp AlphaOp = TOp::Modulate;
  TArg AlphaArg1 = TArg::Texture, AlphaArg2 = TArg::Diffuse;
  bool Blend = false;
  TFactor SrcBlend = TFactor::SrcAlpha, DestBlend = TFactor::InvSrcAlpha;
  int Cull = 0;  // 0 none, 1 clockwise, 2 counter-clockwise (as seen on screen)
};

// Draws one triangle. `texture` may be null: the texture argument then reads
// as opaque black.
void Rasterize(const TClipVertex (&tri)[3], TImage& target, const TImage* texture, const TState& state);
void RasterizeReference(const TClipVertex (&tri)[3], TImage& target, const TImage* texture, const TState& state);

// Whether Rasterize would take its vectorised path for this state and triangle.
bool FastPathApplies(const TClipVertex (&tri)[3], const TImage& target, const TImage* texture, const TState& state);

// Exact a * b / 255, rounded.
constexpr uint32_t Mul255(uint32_t a, uint32_t b) {
  const uint32_t t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}

}  // namespace d3d9::raster
