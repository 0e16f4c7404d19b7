// Drawing of the software device: vertices through the world, view and
// projection transforms into the rasteriser, with the state of the device.
#include <cstring>

#include "platform/d3d9/Device.h"

namespace d3d9 {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Plain row-by-column product. Vertices are row vectors here, so the result applies a first and b
// second; swapping the arguments changes the transform.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  return r;
}

raster::TOp OpOf(DWORD op) {
  switch (op) {
    case D3DTOP_DISABLE: return raster::TOp::Disable;
    case D3DTOP_SELECTARG1: return raster::TOp::SelectArg1;
    case D3DTOP_SELECTARG2: return raster::TOp::SelectArg2;
    default: return raster::TOp::Modulate;  // the only other operation offered
  }
}

// Only the low four bits select the source, so modifier bits are dropped. Whatever is not the
// texture reads the diffuse colour, which is also what D3DTA_CURRENT means in stage 0.
raster::TArg ArgOf(DWORD arg) { return (arg & 0xF) == D3DTA_TEXTURE ? raster::TArg::Texture : raster::TArg::Diffuse; }

// The fallback stands in for factors not listed here. RasterState passes One for the source and
// Zero for the destination, so two unlisted factors give source * 1 + dest * 0, a plain overwrite.
raster::TFactor FactorOf(DWORD blend, raster::TFactor fallback) {
  switch (blend) {
    case D3DBLEND_ZERO: return raster::TFactor::Zero;
    case D3DBLEND_ONE: return raster::TFactor::One;
    case D3DBLEND_SRCALPHA: return raster::TFactor::SrcAlpha;
    case D3DBLEND_INVSRCALPHA: return raster::TFactor::InvSrcAlpha;
    default: return fallback;
  }
}

}  // namespace

// Flattens the live state into what the rasteriser takes. Only stage 0 and sampler 0 are read, so
// settings on higher stages do not change the picture.
raster::TState TDevice::RasterState() const {
  raster::TState s;
  const D3DVIEWPORT9& vp = state_.Viewport;
  s.ViewportX = int(vp.X);
  s.ViewportY = int(vp.Y);
  s.ViewportWidth = int(vp.Width);
  s.ViewportHeight = int(vp.Height);
  // One filter for the whole quad: the magnification filter decides.
  s.Linear = state_.Sampler[0][D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
  const auto& st = state_.Stage[0];
  s.ColorOp = OpOf(st[D3DTSS_COLOROP]);
  s.ColorArg1 = ArgOf(st[D3DTSS_COLORARG1]);
  s.ColorArg2 = ArgOf(st[D3DTSS_COLORARG2]);
  s.AlphaOp = OpOf(st[D3DTSS_ALPHAOP]);
  s.AlphaArg1 = ArgOf(st[D3DTSS_ALPHAARG1]);
  s.AlphaArg2 = ArgOf(st[D3DTSS_ALPHAARG2]);
  s.Blend = state_.Render[D3DRS_ALPHABLENDENABLE] != 0;
  s.SrcBlend = FactorOf(state_.Render[D3DRS_SRCBLEND], raster::TFactor::One);
  s.DestBlend = FactorOf(state_.Render[D3DRS_DESTBLEND], raster::TFactor::Zero);
  // The rasteriser takes the cull mode as a number: 1 for D3DCULL_CW, 2 for D3DCULL_CCW and 0 for
  // no culling.
  switch (state_.Render[D3DRS_CULLMODE]) {
    case D3DCULL_CW: s.Cull = 1; break;
    case D3DCULL_CCW: s.Cull = 2; break;
    default: s.Cull = 0;
  }
  return s;
}

void TDevice::DrawTriangle(const raster::TClipVertex (&tri)[3], raster::TImage& target, const raster::TImage* texture,
                           const raster::TState& state) {
  raster::Rasterize(tri, target, texture, state);
}

HRESULT TDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride) {
  Guard lock(core_->Lock);
  // The cap of 1048576 primitives keeps the vertex index arithmetic far from overflow: a full list
  // reaches only index 3145727.
  if (!inScene_ || !vertices || count == 0 || count > (1u << 20)) return D3DERR_INVALIDCALL;
  const DWORD fvf = state_.Fvf;
  // Untransformed positions with an optional diffuse colour and one optional
  // pair of texture coordinates.
  if ((fvf & 0x00E) != D3DFVF_XYZ || (fvf & ~(0x00Eu | D3DFVF_DIFFUSE | 0xF00u)) || (fvf & 0xF00) > D3DFVF_TEX1)
    return D3DERR_INVALIDCALL;
  const bool hasDiffuse = fvf & D3DFVF_DIFFUSE, hasTex = (fvf & 0xF00) == D3DFVF_TEX1;
  // Position takes 12 bytes, colour 4 and one coordinate pair 8, in that order. XYZ with diffuse
  // and TEX1 gives 24. A larger stride is fine, as the extra bytes are skipped.
  const UINT size = 12 + (hasDiffuse ? 4 : 0) + (hasTex ? 8 : 0);
  if (stride < size) return D3DERR_INVALIDCALL;
  if (type != D3DPT_TRIANGLELIST && type != D3DPT_TRIANGLESTRIP && type != D3DPT_TRIANGLEFAN)
    return D3DERR_INVALIDCALL;  // points and lines are not drawn here
  // Tested after the arguments, so a bad call still fails on a lost device while a good one
  // succeeds and draws nothing.
  if (lost_ || !renderTarget_) return D3D_OK;
  raster::TImage target = renderTarget_->Image();

  raster::TImage texImage;
  const raster::TImage* texture = nullptr;
  // An empty slot, or a texture of another class, gives null here and the triangles are drawn
  // untextured.
  if (auto* t = dynamic_cast<TTexture*>(state_.Textures[0].Get())) {
    TSurface& level = t->Level();
    texImage = level.Image();
    if (!texImage.Bits) {
      // Other formats are sampled from a 32-bit copy.
      const int w = int(level.Desc().Width), h = int(level.Desc().Height);
      // Rows are packed without padding: with w = 4, row 2 starts at element 8.
      scratch_.resize(size_t(w) * size_t(h));
      for (int y = 0; y < h; ++y)
        ReadRow(level.Desc().Format, level.Bits(), level.Pitch(), h, 0, y, w, scratch_.data() + size_t(y) * w);
      texImage = {scratch_.data(), w, w, h, false};
    }
    texture = &texImage;
  }

  // World, then view, then projection, combined once per call so that each vertex needs a single
  // matrix.
  const D3DMATRIX m = Multiply(Multiply(state_.World, state_.View), state_.Projection);
  auto vertex = [&](UINT i) {
    const auto* p = static_cast<const uint8_t*>(vertices) + size_t(i) * stride;
    float pos[3];
    // Copied bytewise because the caller's data and stride need not be aligned for float.
    std::memcpy(pos, p, 12);
    // Vertices without a colour count as opaque white.
    DWORD color = 0xFFFFFFFFu;
    if (hasDiffuse) std::memcpy(&color, p + 12, 4);
    float uv[2] = {0, 0};
    if (hasTex) std::memcpy(uv, p + 12 + (hasDiffuse ? 4 : 0), 8);
    raster::TClipVertex v;
    const float* c[4] = {m.m[0], m.m[1], m.m[2], m.m[3]};
    // The position is taken as (x, y, z, 1), so row 3 of the matrix adds the translation. X, Y and
    // Z are not divided by W here; the rasteriser receives clip-space values.
    v.X = pos[0] * c[0][0] + pos[1] * c[1][0] + pos[2] * c[2][0] + c[3][0];
    v.Y = pos[0] * c[0][1] + pos[1] * c[1][1] + pos[2] * c[2][1] + c[3][1];
    v.Z = pos[0] * c[0][2] + pos[1] * c[1][2] + pos[2] * c[2][2] + c[3][2];
    v.W = pos[0] * c[0][3] + pos[1] * c[1][3] + pos[2] * c[2][3] + c[3][3];
    // The colour is packed as ARGB: 0x80FF4020 gives A 128, R 255, G 64 and B 32, kept on the 0 to
    // 255 scale.
    v.A = float(color >> 24);
    v.R = float((color >> 16) & 0xFF);
    v.G = float((color >> 8) & 0xFF);
    v.B = float(color & 0xFF);
    v.U = uv[0];
    v.V = uv[1];
    return v;
  };
  const raster::TState rs = RasterState();
  // A list reads 3 * count vertices, a strip or fan count + 2, and the caller must supply that
  // many. For i = 1 a list takes 3, 4, 5, a fan 0, 2, 3 and a strip 2, 1, 3.
  for (UINT i = 0; i < count; ++i) {
    raster::TClipVertex tri[3];
    if (type == D3DPT_TRIANGLELIST) {
      tri[0] = vertex(3 * i); tri[1] = vertex(3 * i + 1); tri[2] = vertex(3 * i + 2);
    } else if (type == D3DPT_TRIANGLEFAN) {
      tri[0] = vertex(0); tri[1] = vertex(i + 1); tri[2] = vertex(i + 2);
    } else if (i % 2 == 0) {
      tri[0] = vertex(i); tri[1] = vertex(i + 1); tri[2] = vertex(i + 2);
    } else {
      // Every second strip triangle is reversed, so all keep the first one's winding.
      tri[0] = vertex(i + 1); tri[1] = vertex(i); tri[2] = vertex(i + 2);
    }
    DrawTriangle(tri, target, texture, rs);
  }
  return D3D_OK;
}

}  // namespace d3d9
