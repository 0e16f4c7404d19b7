/*
 * Draws a clip-space triangle into a pixel buffer in software. ForEachTriangle carries the common
 * path: ClipPolygon cuts the triangle into a convex polygon, Project moves its corners to the
 * screen, and Setup turns the fan's triangles into edges and attribute planes, which go to a draw
 * callback. DrawReference and DrawFast then ask Span for the covered columns of a row and take
 * texel positions from TRowWalker, so coverage and sampling points come from the same code in
 * both. Rasterize picks DrawFast only for the states FastState accepts and a constant diffuse
 * alpha. The fast path splits a row into edge pixels, which need clamped texel addresses, and an
 * inside stretch that InteriorSpan fills without clamping.
 */
#include "platform/d3d9/Rasterizer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace d3d9::raster {

namespace {

// Screen coordinates beyond this many viewports are cut before projecting, so
// a vertex close to the camera plane cannot give absurd coordinates.
constexpr float kGuardBand = 64.0f;
// Lower bound for w after clipping; Project divides by w, so zero must not get through.
constexpr float kMinW = 1e-5f;

// Runs on clip-space values, before the division by w, where the attributes are still linear along
// an edge. Equal inputs come back unchanged for a finite t, since the difference is then zero.
TClipVertex Lerp(const TClipVertex& a, const TClipVertex& b, float t) {
  auto l = [t](float x, float y) { return x + (y - x) * t; };
  return {l(a.X, b.X), l(a.Y, b.Y), l(a.Z, b.Z), l(a.W, b.W), l(a.A, b.A), l(a.R, b.R), l(a.G, b.G), l(a.B, b.B),
          l(a.U, b.U), l(a.V, b.V)};
}

// Signed distances of the clip planes: near (z >= 0), far (z <= w), w > 0 and
// the guard band in x and y.
constexpr int kPlanes = 7;
// Zero counts as inside. The distances are linear in the vertex, which lets ClipPolygon find a
// crossing from two of them by a plain ratio. With w = 1 the guard band keeps x and y within
// -64..64.
float PlaneDistance(const TClipVertex& v, int plane) {
  switch (plane) {
    case 0: return v.Z;
    case 1: return v.W - v.Z;
    case 2: return v.W - kMinW;
    case 3: return kGuardBand * v.W - v.X;
    case 4: return kGuardBand * v.W + v.X;
    case 5: return kGuardBand * v.W - v.Y;
    default: return kGuardBand * v.W + v.Y;
  }
}

// Sutherland-Hodgman against every plane; returns the vertex count (0 when
// nothing is left). A triangle gains at most one vertex per plane.
constexpr int kMaxPoly = 3 + kPlanes;
// The polygon moves back and forth between two buffers, one plane at a time, because a pass reads
// its input while writing a list that may be longer. `out` is written only when the result is not
// 0.
int ClipPolygon(const TClipVertex (&tri)[3], TClipVertex (&out)[kMaxPoly]) {
  TClipVertex buf[2][kMaxPoly];
  int n = 3;
  std::copy(tri, tri + 3, buf[0]);
  int cur = 0;
  for (int plane = 0; plane < kPlanes; ++plane) {
    const TClipVertex* in = buf[cur];
    TClipVertex* next = buf[cur ^ 1];
    int m = 0;
    for (int i = 0; i < n; ++i) {
      const TClipVertex& a = in[i];
      const TClipVertex& b = in[(i + 1) % n];
      const float da = PlaneDistance(a, plane), db = PlaneDistance(b, plane);
      if (da >= 0) next[m++] = a;
      // Exactly one end is inside here, so da - db cannot be zero. For da = 3 and db = -1 the
      // crossing lies at t = 3 / 4 of the way from a to b.
      if ((da >= 0) != (db >= 0)) next[m++] = Lerp(a, b, da / (da - db));
    }
    n = m;
    cur ^= 1;
    // Leaving early also keeps n from being 0 in the `% n` of the next plane.
    if (n < 3) return 0;
  }
  std::copy(buf[cur], buf[cur] + n, out);
  return n;
}

// A projected vertex: screen position and the attributes divided by w.
struct TScreenVertex {
  double X, Y;
  double Q[7];  // 1/w, u/w, v/w, a/w, r/w, g/w, b/w
};

// Clip y points up while rows count down, hence 1 - y. With a viewport at 0 and 640 wide, x / w =
// 0 lands on column 320. The attributes are multiplied by 1/w because only those quotients are
// linear on the screen; the true value is recovered later by dividing by the interpolated 1/w.
TScreenVertex Project(const TClipVertex& v, const TState& s) {
  const double iw = 1.0 / v.W;
  TScreenVertex o;
  o.X = s.ViewportX + (v.X * iw + 1.0) * 0.5 * s.ViewportWidth;
  o.Y = s.ViewportY + (1.0 - v.Y * iw) * 0.5 * s.ViewportHeight;
  const float attrs[7] = {1.0f, v.U, v.V, v.A, v.R, v.G, v.B};
  for (int i = 0; i < 7; ++i) o.Q[i] = attrs[i] * iw;
  return o;
}

// An attribute as a plane over the screen: q = Q0 + Dx (x - X0) + Dy (y - Y0).
struct TPlane {
  double Q0, Dx, Dy;
  double At(double x, double y, double x0, double y0) const { return Q0 + Dx * (x - x0) + Dy * (y - y0); }
};

struct TEdge {
  double Px, Py, Qx, Qy;  // endpoints ordered by (y, x), so shared edges cut rows identically
  int Kind;               // 1 left (x >= cut), -1 right (x < cut), 0 horizontal
  bool Top;               // horizontal: the interior lies below it
  // Divides by the height of the edge, so it may be called only when Kind is not 0. The edge is
  // treated as an endless line, without a check that y lies between its ends.
  double Cut(double y) const { return Px + (y - Py) * (Qx - Px) / (Qy - Py); }
};

TEdge MakeEdge(const TScreenVertex& a, const TScreenVertex& b) {
  TEdge e{};
  // Two triangles sharing an edge walk it in opposite directions. Without a common order of the
  // endpoints, rounding could give them different cuts, leaving a gap or blending a pixel twice.
  const bool swap = b.Y < a.Y || (b.Y == a.Y && b.X < a.X);
  const TScreenVertex& p = swap ? b : a;
  const TScreenVertex& q = swap ? a : b;
  e.Px = p.X; e.Py = p.Y; e.Qx = q.X; e.Qy = q.Y;
  // With the interior on the positive side of (b - a) x (point - a):
  if (b.Y == a.Y) {
    e.Kind = 0;
    // Kind and Top depend on the walking direction from a to b, not on the sorted endpoints. They
    // hold only for the winding Setup establishes, with positive area.
    e.Top = b.X > a.X;
  } else {
    e.Kind = b.Y < a.Y ? 1 : -1;
  }
  return e;
}

// Rounds halves up, so 127.5 becomes 128.
uint8_t Clamp255(double v) { return uint8_t(v <= 0 ? 0 : v >= 255 ? 255 : int(v + 0.5)); }

// Does no bounds check: x and y must already lie inside the image. An image without alpha reads as
// opaque whatever its top byte holds.
uint32_t Fetch(const TImage& t, int x, int y) {
  const uint32_t p = t.Bits[size_t(y) * size_t(t.Pitch) + size_t(x)];
  return t.HasAlpha ? p : p | 0xFF000000u;
}

// Texel position in 1/65536 texel, clamped so that far-off coordinates stay in
// range; bilinear positions are shifted by half a texel to the texel centres.
int64_t Fixed(float coord, int size, bool linear) {
  // For size 4 and coord 0.5, bilinear gives 2 - 0.5 = 1.5, or 98304: texel 1 and half way to
  // texel 2.
  float f = coord * float(size) - (linear ? 0.5f : 0.0f);
  // The clamp does not change the picture: from -2 down, or size + 1 up, a sample and its right
  // neighbour both fall on the same border texel.
  f = std::clamp(f, -2.0f, float(size) + 1.0f);
  return int64_t(std::floor(double(f) * 65536.0));
}

// The same position without the clamp, as the start of a stepped row (which
// may begin outside the texture and step into it).
int64_t FixedStart(double coord, int size, bool linear) {
  // The wide limit only keeps the conversion to int64_t in range. The tight clamp of Fixed would
  // shift the row: starting at texel -10 with a step of 1, it must take ten pixels to reach texel
  // 0, not two.
  const double f = std::clamp(coord * size - (linear ? 0.5 : 0.0), -1e9, 1e9);
  return int64_t(std::floor(f * 65536.0));
}

// Neighbours are clamped one by one, so at a border both may be the same texel.
uint32_t SampleAt(const TImage& t, int64_t fx, int64_t fy, bool linear) {
  const int x0 = int(fx >> 16), y0 = int(fy >> 16);
  auto cx = [&](int x) { return std::clamp(x, 0, t.Width - 1); };
  auto cy = [&](int y) { return std::clamp(y, 0, t.Height - 1); };
  if (!linear) return Fetch(t, cx(x0), cy(y0));
  // Takes the top 7 bits of the 16-bit fraction: 98304 >> 9 is 192, and 192 & 127 is 64, an even
  // mix. With weights summing to 128, a row sum is at most 255 * 128 = 32640, which still fits a
  // signed 16-bit lane in the SSE2 versions.
  const uint32_t wx = uint32_t(fx >> 9) & 127, wy = uint32_t(fy >> 9) & 127;
  const uint32_t p00 = Fetch(t, cx(x0), cy(y0)), p01 = Fetch(t, cx(x0 + 1), cy(y0));
  const uint32_t p10 = Fetch(t, cx(x0), cy(y0 + 1)), p11 = Fetch(t, cx(x0 + 1), cy(y0 + 1));
  uint32_t out = 0;
  for (int sh = 0; sh < 32; sh += 8) {
    const uint32_t top = ((p00 >> sh) & 0xFF) * (128 - wx) + ((p01 >> sh) & 0xFF) * wx;
    const uint32_t bot = ((p10 >> sh) & 0xFF) * (128 - wx) + ((p11 >> sh) & 0xFF) * wx;
    // Two passes of weights scale the sum by 128 * 128 = 1 << 14; half of that is added first to
    // round. Four channels of 255 give 255 again.
    out |= ((top * (128 - wy) + bot * wy + (1u << 13)) >> 14) << sh;
  }
  return out;
}

uint32_t Channel(uint32_t p, int i) { return (p >> (8 * i)) & 0xFF; }

// The default case is InvSrcAlpha.
uint32_t Factor(TFactor f, uint32_t srcAlpha) {
  switch (f) {
    case TFactor::Zero: return 0;
    case TFactor::One: return 255;
    case TFactor::SrcAlpha: return srcAlpha;
    default: return 255 - srcAlpha;
  }
}

// Works on one channel. `disabled` is what passes through when the stage is off; ShadePixel hands
// in the diffuse channel.
uint32_t Combine(TOp op, uint32_t a1, uint32_t a2, uint32_t disabled) {
  switch (op) {
    case TOp::Disable: return disabled;
    case TOp::SelectArg1: return a1;
    case TOp::SelectArg2: return a2;
    default: return Mul255(a1, a2);
  }
}

// Texture stage 0 and the blend unit for one pixel.
uint32_t ShadePixel(uint32_t texel, uint32_t diffuse, uint32_t dest, const TState& s, bool targetAlpha) {
  auto arg = [&](TArg a) { return a == TArg::Texture ? texel : diffuse; };
  uint32_t src = 0;
  for (int i = 0; i < 3; ++i)
    src |= Combine(s.ColorOp, Channel(arg(s.ColorArg1), i), Channel(arg(s.ColorArg2), i), Channel(diffuse, i)) << (8 * i);
  // Alpha has its own operation and arguments, and the blend factors below use this combined alpha
  // rather than the texel's.
  const uint32_t sa = Combine(s.AlphaOp, Channel(arg(s.AlphaArg1), 3), Channel(arg(s.AlphaArg2), 3), Channel(diffuse, 3));
  src |= sa << 24;
  uint32_t out = src;
  if (s.Blend) {
    const uint32_t fs = Factor(s.SrcBlend, sa), fd = Factor(s.DestBlend, sa);
    out = 0;
    // Alpha is blended with the same factors as the colour. The limit of 255 matters for pairs
    // such as One and One, where 200 + 100 would spill into the next channel.
    for (int i = 0; i < 4; ++i)
      out |= std::min<uint32_t>(255, Mul255(Channel(src, i), fs) + Mul255(Channel(dest, i), fd)) << (8 * i);
  }
  return targetAlpha ? out : out | 0xFF000000u;
}

// What the draw loops need for one triangle. Planes follow the order of TScreenVertex::Q and are
// anchored at (X0, Y0); the row and column limits are inclusive.
struct TSetup {
  TPlane Planes[7];
  double X0, Y0;
  TEdge Edges[3];
  int RowFirst, RowLast;
  int ColMin, ColMax;
  bool Affine;  // 1/w is the same at every vertex
};

// Orders, culls and prepares one projected triangle; false when nothing is drawn.
bool Setup(TScreenVertex a, TScreenVertex b, TScreenVertex c, const TImage& target, const TState& s, TSetup& o) {
  // Twice the signed area. As y grows downwards, clockwise on screen is positive: (0,0), (1,0),
  // (0,1) gives 1.
  double area = (b.X - a.X) * (c.Y - a.Y) - (b.Y - a.Y) * (c.X - a.X);
  if (area == 0 || !std::isfinite(area)) return false;
  if ((s.Cull == 1 && area > 0) || (s.Cull == 2 && area < 0)) return false;
  // Culling has to come first, since this swap erases the original winding. Afterwards the
  // interior is on the positive side of the edges, as MakeEdge expects.
  if (area < 0) {
    std::swap(b, c);
    area = -area;
  }
  o.X0 = a.X;
  o.Y0 = a.Y;
  for (int i = 0; i < 7; ++i) {
    const double d1 = b.Q[i] - a.Q[i], d2 = c.Q[i] - a.Q[i];
    // Solves for the plane through three corners. For (0,0), (10,0), (0,10) with q = 0, 5, 0 the
    // area is 100 and Dx = 5 * 10 / 100 = 0.5 per pixel, Dy = 0.
    o.Planes[i] = {a.Q[i], (d1 * (c.Y - a.Y) - d2 * (b.Y - a.Y)) / area, (d2 * (b.X - a.X) - d1 * (c.X - a.X)) / area};
  }
  // Compared exactly: with equal values the 1/w plane has zero slope, so Q0 stands for the whole
  // triangle and texture coordinates change by a constant step along a row.
  o.Affine = a.Q[0] == b.Q[0] && a.Q[0] == c.Q[0];
  o.Edges[0] = MakeEdge(a, b);
  o.Edges[1] = MakeEdge(b, c);
  o.Edges[2] = MakeEdge(c, a);
  // The guard band lets triangles reach far outside the viewport, so rows and columns are limited
  // here to the part of it that lies on the target.
  const int vx0 = std::max(0, s.ViewportX), vy0 = std::max(0, s.ViewportY);
  const int vx1 = std::min(target.Width, s.ViewportX + s.ViewportWidth);
  const int vy1 = std::min(target.Height, s.ViewportY + s.ViewportHeight);
  const double ymin = std::min({a.Y, b.Y, c.Y}), ymax = std::max({a.Y, b.Y, c.Y});
  // Pixel centres are whole numbers: a triangle from y = 2.3 to 5.7 covers rows 3 to 5.
  o.RowFirst = int(std::max<double>(vy0, std::ceil(ymin)));
  o.RowLast = int(std::min<double>(vy1 - 1, std::floor(ymax)));
  o.ColMin = vx0;
  o.ColMax = vx1 - 1;
  return o.RowFirst <= o.RowLast && o.ColMin <= o.ColMax;
}

// The covered columns [first, last] of row y; false when none.
bool Span(const TSetup& t, int y, int& first, int& last) {
  // Kept as double until the end, because a nearly level edge can cut a row far outside the
  // screen. The conversion to int happens only once lo and hi are known to lie within the column
  // limits.
  double lo = t.ColMin, hi = t.ColMax;
  for (const TEdge& e : t.Edges) {
    if (e.Kind == 0) {
      // A row exactly on a bottom edge is left to the triangle below, for which the same edge is a
      // top edge. Other horizontal edges put no limit on the columns.
      if (double(y) == e.Py && !e.Top) return false;
      continue;
    }
    const double cut = e.Cut(y);
    // A left edge includes its cut and a right edge excludes it. Cuts at 2 and 5 give columns 2 to
    // 4, and column 5 goes to the neighbour whose left edge is there.
    if (e.Kind > 0) lo = std::max(lo, std::ceil(cut));
    else hi = std::min(hi, std::ceil(cut) - 1);
  }
  if (lo > hi) return false;
  first = int(lo);
  last = int(hi);
  return true;
}

// Texel positions along one row, shared by both paths so that they sample the
// same points: affine triangles step in fixed point from the row's first
// pixel, others divide by w at each pixel.
struct TRowWalker {
  const TSetup& T;
  int Y, Width, Height;
  bool Linear;
  // Used only for affine triangles: the position of the next pixel and the step to the one after,
  // in 1/65536 texel. They may lie outside the texture.
  int64_t Fx = 0, Fy = 0, Dfx = 0, Dfy = 0;

  TRowWalker(const TSetup& t, int y, int x0, int width, int height, bool linear)
      : T(t), Y(y), Width(width), Height(height), Linear(linear) {
    if (!t.Affine) return;
    const double w = 1.0 / t.Planes[0].Q0;
    Fx = FixedStart(float(t.Planes[1].At(x0, y, t.X0, t.Y0) * w), width, linear);
    Fy = FixedStart(float(t.Planes[2].At(x0, y, t.X0, t.Y0) * w), height, linear);
    // A 256-texel picture spread over 128 pixels steps by 2 texels, or 131072. Rounding the step
    // errs by at most half a unit per pixel, and the error does not carry over, as a new row
    // starts from its plane again.
    Dfx = int64_t(std::llround(t.Planes[1].Dx * w * width * 65536.0));
    Dfy = int64_t(std::llround(t.Planes[2].Dx * w * height * 65536.0));
  }

  // The position at pixel x; pixels are visited left to right.
  void Next(int x, int64_t& px, int64_t& py) {
    // The stepping ignores x, so it needs one call per pixel, or an equal advance of Fx and Fy by
    // the caller. Only the returned copies are clamped; clamping Fx itself would stop a row that
    // starts outside from entering the texture at the right pixel.
    if (T.Affine) {
      px = std::clamp(Fx, int64_t(-2) << 16, int64_t(Width + 1) << 16);
      py = std::clamp(Fy, int64_t(-2) << 16, int64_t(Height + 1) << 16);
      Fx += Dfx;
      Fy += Dfy;
      return;
    }
    const double w = 1.0 / T.Planes[0].At(x, Y, T.X0, T.Y0);
    px = Fixed(float(T.Planes[1].At(x, Y, T.X0, T.Y0) * w), Width, Linear);
    py = Fixed(float(T.Planes[2].At(x, Y, T.X0, T.Y0) * w), Height, Linear);
  }
};

// Multiplying by w undoes the division made in Project. Planes 3 to 6 are a, r, g and b, which
// already is the byte order of the result.
uint32_t DiffuseAt(const TSetup& t, double x, double y, double w) {
  return uint32_t(Clamp255(t.Planes[3].At(x, y, t.X0, t.Y0) * w)) << 24 |
         uint32_t(Clamp255(t.Planes[4].At(x, y, t.X0, t.Y0) * w)) << 16 |
         uint32_t(Clamp255(t.Planes[5].At(x, y, t.X0, t.Y0) * w)) << 8 |
         uint32_t(Clamp255(t.Planes[6].At(x, y, t.X0, t.Y0) * w));
}

void DrawReference(const TSetup& t, TImage& target, const TImage* tex, const TState& s) {
  for (int y = t.RowFirst; y <= t.RowLast; ++y) {
    int x0, x1;
    if (!Span(t, y, x0, x1)) continue;
    uint32_t* row = target.Bits + size_t(y) * size_t(target.Pitch);
    // Without a texture the size of 1 is only a filler, as Next is not called then.
    TRowWalker walk(t, y, x0, tex ? tex->Width : 1, tex ? tex->Height : 1, s.Linear);
    for (int x = x0; x <= x1; ++x) {
      const double w = 1.0 / t.Planes[0].At(x, y, t.X0, t.Y0);
      uint32_t texel = 0xFF000000u;
      if (tex) {
        int64_t px, py;
        walk.Next(x, px, py);
        texel = SampleAt(*tex, px, py, s.Linear);
      }
      row[x] = ShadePixel(texel, DiffuseAt(t, x, y, w), row[x], s, target.HasAlpha);
    }
  }
}

// Accepts states where the colour is the texel itself and alpha is the texel's, or the texel's
// times the diffuse one. Modulate only needs two different arguments, since their order does not
// affect a product. Requiring a texture here lets Rasterize dereference it.
bool FastState(const TImage& target, const TImage* tex, const TState& s) {
  if (!tex || target.Pitch <= 0) return false;
  if (s.ColorOp != TOp::SelectArg1 || s.ColorArg1 != TArg::Texture) return false;
  const bool alphaTex = s.AlphaOp == TOp::SelectArg1 && s.AlphaArg1 == TArg::Texture;
  const bool alphaMod = s.AlphaOp == TOp::Modulate && s.AlphaArg1 != s.AlphaArg2;
  if (!alphaTex && !alphaMod) return false;
  return !s.Blend || (s.SrcBlend == TFactor::SrcAlpha && s.DestBlend == TFactor::InvSrcAlpha);
}

#if defined(__SSE2__)
// Bilinear sample of four texels with 7-bit weights, as SampleAt.
inline __m128i Bilinear(uint32_t p00, uint32_t p01, uint32_t p10, uint32_t p11, uint32_t wx, uint32_t wy) {
  const __m128i zero = _mm_setzero_si128();
  // Left texels of both rows go into one register and right texels into the other, so a single
  // weighted add mixes both rows across. The low half of h is then the upper row and the high half
  // the lower one.
  const __m128i a = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(p00)), _mm_cvtsi32_si128(int(p10))), zero);
  const __m128i b = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(p01)), _mm_cvtsi32_si128(int(p11))), zero);
  const __m128i h = _mm_add_epi16(_mm_mullo_epi16(a, _mm_set1_epi16(short(128 - wx))), _mm_mullo_epi16(b, _mm_set1_epi16(short(wx))));
  // Puts upper and lower sums side by side, so that madd forms upper * (128 - wy) + lower * wy for
  // a channel in one 32-bit lane.
  const __m128i pairs = _mm_unpacklo_epi16(h, _mm_srli_si128(h, 8));
  const __m128i weights = _mm_set1_epi32(int((wy << 16) | (128 - wy)));
  __m128i sum = _mm_add_epi32(_mm_madd_epi16(pairs, weights), _mm_set1_epi32(1 << 13));
  sum = _mm_srli_epi32(sum, 14);
  return _mm_packs_epi32(sum, sum);  // four 16-bit channels in the low half
}

// Mul255 of eight 16-bit lanes.
inline __m128i Mul255x8(__m128i a, __m128i b) {
  // Inputs must be at most 255: 255 * 255 + 128 = 65153, and adding its upper byte still fits an
  // unsigned 16-bit lane.
  const __m128i t = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}
#endif

#if defined(__SSE2__)
// The steps [first, last] of an affine row (0 being its first pixel) whose
// samples, and their bilinear neighbours, lie inside the texture; false when
// there are none. Positions are linear in the step, so this is a division.
bool InteriorSteps(const TRowWalker& w, int steps, bool linear, int& first, int& last) {
  // `steps` is the index of the last pixel, not a count. Both axes narrow the same lo and hi.
  if (!w.T.Affine) return false;
  // Bilinear also reads the texel to the right and the one below, so the last column and row are
  // not valid starting points.
  const int64_t margin = linear ? 1 : 0;
  int64_t lo = 0, hi = steps;
  auto limit = [&](int64_t f, int64_t d, int size) {
    // 0 <= f + d i < (size - margin) << 16
    const int64_t top = (int64_t(size) - margin) << 16;
    if (d == 0) {
      // A coordinate that does not move is inside for the whole row or for none of it; hi = -1
      // makes the range empty.
      if (f < 0 || f >= top) hi = -1;
      return;
    }
    // C++ division cuts towards zero, giving -7 / 2 = -3 where the floor is -4. A limit wrong by
    // one here would let InteriorSpan read outside the texture.
    auto floorDiv = [](int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
    auto ceilDiv = [&](int64_t a, int64_t b) { return -floorDiv(-a, b); };
    if (d > 0) {
      // With f = -100000 and d = 65536 the first step inside is 2, at 31072. For 8 texels and
      // bilinear, top is 458752 and the last is step 8, at 424288.
      lo = std::max(lo, ceilDiv(-f, d));
      hi = std::min(hi, floorDiv(top - 1 - f, d));
    } else {
      lo = std::max(lo, ceilDiv(top - 1 - f, d));
      hi = std::min(hi, floorDiv(-f, d));
    }
  };
  limit(w.Fx, w.Dfx, w.Width);
  limit(w.Fy, w.Dfy, w.Height);
  if (lo > hi) return false;
  first = int(lo);
  last = int(hi);
  return true;
}

// The row's pixels with the samples known to be inside: positions step as
// TRowWalker steps them, the bilinear weights are applied down then across
// (the same exact sum as SampleAt), alpha and blending as in DrawFast.
void InteriorSpan(TRowWalker& w, uint32_t* out, int count, const TImage& tex, const TState& s, uint32_t diffuseAlpha,
                  uint32_t forceAlpha) {
  // The walker must stand on the first inside step, and `count` pixels from there must pass
  // InteriorSteps, because the reads below are not clamped. The walker is not moved; DrawFast does
  // that afterwards.
  const __m128i zero = _mm_setzero_si128();
  const __m128i round = _mm_set1_epi32(1 << 13);
  const bool modulate = s.AlphaOp == TOp::Modulate;
  const uint32_t texAlpha = tex.HasAlpha ? 0 : 0xFF000000u;
  const size_t pitch = size_t(tex.Pitch);
  int64_t fx = w.Fx, fy = w.Fy;
  const int64_t dfx = w.Dfx, dfy = w.Dfy;
  // One texel per pixel with nothing to filter (point sampling, or bilinear
  // weights of zero) and nothing to blend: the texture row as it is, alpha
  // as the per-pixel path would give it.
  const bool oneToOne = dfy == 0 && dfx == 65536 && (!s.Linear || ((fx | fy) & 0xFE00) == 0);
  // Copying the alpha is right only if the diffuse factor changes nothing: it is 255, unused, or
  // overwritten by an opaque target.
  if (oneToOne && !s.Blend && (forceAlpha || !modulate || diffuseAlpha == 255)) {
    const uint32_t* src = tex.Bits + size_t(fy >> 16) * pitch + size_t(fx >> 16);
    const uint32_t alphaBits = forceAlpha | texAlpha;
    if (!alphaBits) {
      std::copy_n(src, count, out);
      return;
    }
    const __m128i alpha4 = _mm_set1_epi32(int(alphaBits));
    int i = 0;
    for (; i + 4 <= count; i += 4)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                       _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), alpha4));
    for (; i < count; ++i) out[i] = src[i] | alphaBits;
    return;
  }
  if (s.Linear && dfy == 0) {
    // A row of a scaled picture: both texel rows and the vertical weight are
    // the same for every pixel, so the columns are weighted down once.
    static thread_local std::vector<uint64_t> columns;
    const int c0 = int(fx >> 16), c1 = int((fx + dfx * (count - 1)) >> 16);
    // A mirrored picture steps backwards, hence min and max. The extra column is the right
    // neighbour of the last sample: c0 = 10 and c1 = 3 need columns 3 to 11.
    const int cmin = std::min(c0, c1), cmax = std::max(c0, c1) + 1;
    // One entry is a texture column with four 16-bit channel sums. The buffer is kept per thread
    // and reused from row to row.
    columns.resize(size_t(cmax - cmin + 1));
    const int wy = int(fy >> 9) & 127;
    const __m128i wTop = _mm_set1_epi16(short(128 - wy)), wBot = _mm_set1_epi16(short(wy));
    const uint32_t* r0 = tex.Bits + size_t(fy >> 16) * pitch;
    const __m128i alphaBits = _mm_set1_epi32(int(texAlpha));
    int c = cmin;
    // The loops of four, two and one stop at cmax, so the loads stay on texels that InteriorSteps
    // has shown to exist.
    for (; c + 3 <= cmax; c += 4) {
      const __m128i top = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + c)), alphaBits);
      const __m128i bot = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + c + pitch)), alphaBits);
      __m128i* dst = reinterpret_cast<__m128i*>(&columns[size_t(c - cmin)]);
      _mm_storeu_si128(dst, _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(top, zero), wTop),
                                          _mm_mullo_epi16(_mm_unpacklo_epi8(bot, zero), wBot)));
      _mm_storeu_si128(dst + 1, _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(top, zero), wTop),
                                              _mm_mullo_epi16(_mm_unpackhi_epi8(bot, zero), wBot)));
    }
    for (; c + 1 <= cmax; c += 2) {
      const __m128i top = _mm_unpacklo_epi8(_mm_or_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r0 + c)), alphaBits), zero);
      const __m128i bot = _mm_unpacklo_epi8(_mm_or_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r0 + c + pitch)), alphaBits), zero);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(&columns[size_t(c - cmin)]),
                       _mm_add_epi16(_mm_mullo_epi16(top, wTop), _mm_mullo_epi16(bot, wBot)));
    }
    for (; c <= cmax; ++c) {
      const __m128i top = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(r0[c] | texAlpha)), zero);
      const __m128i bot = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(r0[c + pitch] | texAlpha)), zero);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(&columns[size_t(c - cmin)]),
                       _mm_add_epi16(_mm_mullo_epi16(top, wTop), _mm_mullo_epi16(bot, wBot)));
    }
    // Shifted so that it is indexed by texture column rather than by place in the buffer.
    const uint64_t* col = columns.data() - cmin;
    int i = 0;
    // Four pixels at a time; the same sums, alpha and blend as one at a time.
    const bool blend = s.Blend;
    const __m128i opaque = _mm_set1_epi32(int(forceAlpha));
    const __m128i rgbMask = _mm_set1_epi32(0x00FFFFFF);
    const __m128i diffuse = _mm_set1_epi32(int(diffuseAlpha));
    const __m128i half = _mm_set1_epi16(128), full = _mm_set1_epi16(255);
    // Inside the texture the positions fit 32 bits: four of them step together.
    const bool narrow = count >= 4 && std::abs(dfx) < (int64_t(1) << 28) && fx < (int64_t(1) << 30) &&
                        fx + dfx * count < (int64_t(1) << 30);
    __m128i pos = _mm_setr_epi32(int(fx), int(fx + dfx), int(fx + 2 * dfx), int(fx + 3 * dfx));
    // The bound on dfx in `narrow` keeps 4 * dfx within 32 bits. When `narrow` is false these
    // values go unused and the loop for single pixels does the whole row.
    const __m128i step = _mm_set1_epi32(int(4 * dfx));
    const __m128i w128 = _mm_set1_epi32(128), w127 = _mm_set1_epi32(127);
    for (; narrow && i + 4 <= count; i += 4, fx += 4 * dfx) {
      const __m128i wx = _mm_and_si128(_mm_srli_epi32(pos, 9), w127);
      const __m128i weights = _mm_or_si128(_mm_slli_epi32(wx, 16), _mm_sub_epi32(w128, wx));
      const __m128i cols = _mm_srli_epi32(pos, 16);
      pos = _mm_add_epi32(pos, step);
      alignas(16) int c[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(c), cols);
      auto one = [&](int k, __m128i wk) {
        // Loads columns c and c + 1 together, the left and right neighbours.
        const __m128i lr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(col + c[k]));
        const __m128i sum = _mm_madd_epi16(_mm_unpacklo_epi16(lr, _mm_srli_si128(lr, 8)), wk);
        return _mm_srli_epi32(_mm_add_epi32(sum, round), 14);
      };
      const __m128i s0 = one(0, _mm_shuffle_epi32(weights, 0x00)), s1 = one(1, _mm_shuffle_epi32(weights, 0x55));
      const __m128i s2 = one(2, _mm_shuffle_epi32(weights, 0xAA)), s3 = one(3, _mm_shuffle_epi32(weights, 0xFF));
      __m128i px = _mm_packus_epi16(_mm_packs_epi32(s0, s1), _mm_packs_epi32(s2, s3));
      __m128i* dst = reinterpret_cast<__m128i*>(out + i);
      if (!blend && forceAlpha) {
        _mm_storeu_si128(dst, _mm_or_si128(px, opaque));
        continue;
      }
      // Reached when blending, or when the target stores alpha; otherwise the final alpha is known
      // to be 255.
      __m128i alpha = _mm_srli_epi32(px, 24);
      if (modulate) {
        // Mul255 in the low half of each 32-bit lane (the products fit 16 bits).
        const __m128i t = _mm_add_epi16(_mm_mullo_epi16(alpha, diffuse), half);
        alpha = _mm_and_si128(_mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8), _mm_set1_epi32(0xFF));
      }
      px = _mm_or_si128(_mm_and_si128(px, rgbMask), _mm_slli_epi32(alpha, 24));
      if (!blend) {
        _mm_storeu_si128(dst, _mm_or_si128(px, opaque));
        continue;
      }
      // Each pixel's alpha in its four 16-bit channels: pixels 0, 1 low, 2, 3 high.
      const __m128i a16 = _mm_packs_epi32(alpha, alpha);
      const __m128i a2 = _mm_unpacklo_epi16(a16, a16);
      const __m128i aLo = _mm_unpacklo_epi32(a2, a2), aHi = _mm_unpackhi_epi32(a2, a2);
      const __m128i d = _mm_loadu_si128(dst);
      // The two products cannot exceed sa and 255 - sa, so their sum fits a byte, as in ShadePixel
      // with these factors. Alphas of 0 and 255 need no branch: they yield the target or the
      // source exactly.
      const __m128i lo = _mm_add_epi16(Mul255x8(_mm_unpacklo_epi8(px, zero), aLo),
                                       Mul255x8(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(full, aLo)));
      const __m128i hi = _mm_add_epi16(Mul255x8(_mm_unpackhi_epi8(px, zero), aHi),
                                       Mul255x8(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(full, aHi)));
      _mm_storeu_si128(dst, _mm_or_si128(_mm_packus_epi16(lo, hi), opaque));
    }
    // Takes the last one to three pixels, or the complete row if it could not be stepped in 32
    // bits.
    for (; i < count; ++i, fx += dfx) {
      const int c = int(fx >> 16), wx = int(fx >> 9) & 127;
      const __m128i lr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(col + c));
      const __m128i pairs = _mm_unpacklo_epi16(lr, _mm_srli_si128(lr, 8));
      __m128i sum = _mm_madd_epi16(pairs, _mm_set1_epi32(wx << 16 | (128 - wx)));
      sum = _mm_srli_epi32(_mm_add_epi32(sum, round), 14);
      sum = _mm_packs_epi32(sum, sum);
      const uint32_t texel = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum)));
      const uint32_t sa = modulate ? Mul255(texel >> 24, diffuseAlpha) : texel >> 24;
      const uint32_t src = (texel & 0x00FFFFFFu) | sa << 24;
      if (!s.Blend || sa == 255) {
        out[i] = src | forceAlpha;
      } else if (sa != 0) {
        const __m128i sv = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(src)), zero);
        const __m128i dv = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(out[i])), zero);
        const __m128i blended = _mm_add_epi16(Mul255x8(sv, _mm_set1_epi16(short(sa))), Mul255x8(dv, _mm_set1_epi16(short(255 - sa))));
        out[i] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(blended, blended))) | forceAlpha;
      } else {
        // With a source alpha of 0 the blend returns the target pixel unchanged, so only its alpha
        // may need forcing.
        out[i] |= forceAlpha;
      }
    }
    return;
  }
  // Handles point sampling and rows along which v changes, where the row of texels can differ from
  // pixel to pixel.
  for (int i = 0; i < count; ++i, fx += dfx, fy += dfy) {
    const uint32_t* r0 = tex.Bits + size_t(fy >> 16) * pitch + size_t(fx >> 16);
    uint32_t texel;
    if (s.Linear) {
      const int wx = int(fx >> 9) & 127, wy = int(fy >> 9) & 127;
      const __m128i top = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r0)), zero);
      const __m128i bot = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r0 + pitch)), zero);
      // Left and right columns, each weighted down the rows.
      const __m128i cols = _mm_add_epi16(_mm_mullo_epi16(top, _mm_set1_epi16(short(128 - wy))), _mm_mullo_epi16(bot, _mm_set1_epi16(short(wy))));
      const __m128i pairs = _mm_unpacklo_epi16(cols, _mm_srli_si128(cols, 8));
      __m128i sum = _mm_madd_epi16(pairs, _mm_set1_epi32(wx << 16 | (128 - wx)));
      sum = _mm_srli_epi32(_mm_add_epi32(sum, round), 14);
      sum = _mm_packs_epi32(sum, sum);
      texel = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum)));
    } else {
      texel = *r0;
    }
    // Setting alpha after the filtering equals setting it on the four texels before, since a
    // constant 255 filters to 255.
    texel |= texAlpha;
    const uint32_t sa = modulate ? Mul255(texel >> 24, diffuseAlpha) : texel >> 24;
    const uint32_t src = (texel & 0x00FFFFFFu) | sa << 24;
    if (!s.Blend || sa == 255) {
      out[i] = src | forceAlpha;
      continue;
    }
    const __m128i sv = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(src)), zero);
    const __m128i dv = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(out[i])), zero);
    const __m128i blended = _mm_add_epi16(Mul255x8(sv, _mm_set1_epi16(short(sa))), Mul255x8(dv, _mm_set1_epi16(short(255 - sa))));
    out[i] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(blended, blended))) | forceAlpha;
  }
}
#endif

void DrawFast(const TSetup& t, TImage& target, const TImage& tex, const TState& s, uint32_t diffuseAlpha) {
  const bool modulate = s.AlphaOp == TOp::Modulate;
  const bool texAlpha = tex.HasAlpha;
  const int tw = tex.Width, th = tex.Height;
  // Zero makes the later ORs do nothing when the target keeps its own alpha.
  const uint32_t forceAlpha = target.HasAlpha ? 0 : 0xFF000000u;
  for (int y = t.RowFirst; y <= t.RowLast; ++y) {
    int x0, x1;
    if (!Span(t, y, x0, x1)) continue;
    uint32_t* row = target.Bits + size_t(y) * size_t(target.Pitch);
    TRowWalker walk(t, y, x0, tw, th, s.Linear);
    // First above last stands for an empty inside stretch; without SSE2 it stays so and the loop
    // below does the complete row.
    int inFirst = 1, inLast = 0;
#if defined(__SSE2__)
    if (!InteriorSteps(walk, x1 - x0, s.Linear, inFirst, inLast)) inFirst = 1, inLast = 0;
#endif
    for (int x = x0; x <= x1; ++x) {
#if defined(__SSE2__)
      if (x - x0 == inFirst && inFirst <= inLast) {
        // The inside of the row in one go; the walker moves past it.
        const int n = inLast - inFirst + 1;
        InteriorSpan(walk, row + x, n, tex, s, diffuseAlpha, forceAlpha);
        // Same advance as n calls of Next, so the pixels right of the stretch continue from the
        // correct position.
        walk.Fx += walk.Dfx * n;
        walk.Fy += walk.Dfy * n;
        // The loop's own ++x adds the remaining one.
        x += n - 1;
        continue;
      }
#endif
      int64_t px, py;
      walk.Next(x, px, py);
      const int ix = int(px >> 16), iy = int(py >> 16);
      const int xa = std::clamp(ix, 0, tw - 1), ya = std::clamp(iy, 0, th - 1);
      const uint32_t* r0 = tex.Bits + size_t(ya) * size_t(tex.Pitch);
      uint32_t texel;
#if defined(__SSE2__)
      __m128i sample;
      if (s.Linear) {
        // The neighbour is clamped from ix + 1, not xa + 1. For ix = -1 both texels must be column
        // 0, while xa + 1 would wrongly mix in column 1.
        const int xb = std::min(std::max(ix + 1, 0), tw - 1), yb = std::min(std::max(iy + 1, 0), th - 1);
        const uint32_t* r1 = tex.Bits + size_t(yb) * size_t(tex.Pitch);
        sample = Bilinear(r0[xa], r0[xb], r1[xa], r1[xb], uint32_t(px >> 9) & 127, uint32_t(py >> 9) & 127);
      } else {
        // Widened to 16 bits so that point and bilinear samples share the packing below.
        sample = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(r0[xa])), _mm_setzero_si128());
      }
      texel = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(sample, sample)));
#else
      texel = SampleAt(tex, px, py, s.Linear);
#endif
      if (!texAlpha) texel |= 0xFF000000u;
      const uint32_t ta = texel >> 24;
      const uint32_t sa = modulate ? Mul255(ta, diffuseAlpha) : ta;
      const uint32_t src = (texel & 0x00FFFFFFu) | sa << 24;
      if (!s.Blend || sa == 255) {
        row[x] = src | forceAlpha;
        continue;
      }
#if defined(__SSE2__)
      const __m128i zero = _mm_setzero_si128();
      const __m128i sv = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(src)), zero);
      const __m128i dv = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(row[x])), zero);
      const __m128i blended = _mm_add_epi16(Mul255x8(sv, _mm_set1_epi16(short(sa))), Mul255x8(dv, _mm_set1_epi16(short(255 - sa))));
      row[x] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(blended, blended))) | forceAlpha;
#else
      uint32_t out = 0;
      // Needs no limit at 255, because the factors sa and 255 - sa add up to 255.
      for (int i = 0; i < 4; ++i) out |= (Mul255(Channel(src, i), sa) + Mul255(Channel(row[x], i), 255 - sa)) << (8 * i);
      row[x] = out | forceAlpha;
#endif
    }
  }
}

// Returns without drawing when the target has no pixels or the viewport no area. Each triangle
// that passes Setup is handed to `draw` at once, and its TSetup lives only for that call.
template <class Draw>
void ForEachTriangle(const TClipVertex (&tri)[3], const TImage& target, const TState& s, Draw&& draw) {
  if (!target.Bits || target.Width <= 0 || target.Height <= 0 || s.ViewportWidth <= 0 || s.ViewportHeight <= 0) return;
  TClipVertex poly[kMaxPoly];
  const int n = ClipPolygon(tri, poly);
  if (n < 3) return;
  TScreenVertex sv[kMaxPoly];
  for (int i = 0; i < n; ++i) sv[i] = Project(poly[i], s);
  // Clipping leaves a convex polygon, so a fan from corner 0 covers it: five corners give (0,1,2),
  // (0,2,3) and (0,3,4). The fill rule in Span assigns pixels on the inner edges to one side, so
  // blending does not count them twice.
  for (int i = 1; i + 1 < n; ++i) {
    TSetup setup;
    if (Setup(sv[0], sv[i], sv[i + 1], target, s, setup)) draw(setup);
  }
}

// Tests the corners before clipping; cutting between equal alphas produces the same value, so it
// holds for the clipped triangles as well.
bool ConstantDiffuseAlpha(const TClipVertex (&tri)[3]) { return tri[0].A == tri[1].A && tri[0].A == tri[2].A; }

}  // namespace

bool FastPathApplies(const TClipVertex (&tri)[3], const TImage& target, const TImage* texture, const TState& state) {
  return FastState(target, texture, state) && ConstantDiffuseAlpha(tri);
}

void RasterizeReference(const TClipVertex (&tri)[3], TImage& target, const TImage* texture, const TState& state) {
  ForEachTriangle(tri, target, state, [&](const TSetup& t) { DrawReference(t, target, texture, state); });
}

void Rasterize(const TClipVertex (&tri)[3], TImage& target, const TImage* texture, const TState& state) {
  if (!FastPathApplies(tri, target, texture, state)) {
    RasterizeReference(tri, target, texture, state);
    return;
  }
  // Rounded once for the triangle, with the same function DiffuseAt applies per pixel.
  const uint32_t alpha = Clamp255(tri[0].A);
  ForEachTriangle(tri, target, state, [&](const TSetup& t) { DrawFast(t, target, *texture, state, alpha); });
}

}  // namespace d3d9::raster
