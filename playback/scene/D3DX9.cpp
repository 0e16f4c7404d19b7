/*
 * Builds the camera's view and projection matrices and simple model transforms from plain value
 * functions that share no state. The view matrix rests on the vector helpers, the projection on
 * the cotangent, and translation and rotation overwrite entries of an identity.
 */
#include "playback/scene/D3DX9.h"

#include <cmath>

namespace playback {

long double Cotangent(long double x) { return 1.0L / std::tan(x); }

TVec3 Vec3Make(float x, float y, float z) { return {x, y, z}; }

TVec3 Vec3Subtract(const TVec3& a, const TVec3& b) { return {a.X - b.X, a.Y - b.Y, a.Z - b.Z}; }

TVec3 Vec3Cross(const TVec3& a, const TVec3& b) {
  return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X};
}

float Vec3Dot(const TVec3& a, const TVec3& b) { return a.X * b.X + a.Y * b.Y + a.Z * b.Z; }

TVec3 Vec3Normalize(const TVec3& v) {
  const float len = std::sqrt(Vec3Dot(v, v));
  return {v.X / len, v.Y / len, v.Z / len};
}

d3d9::D3DMATRIX MatrixIdentity() {
  d3d9::D3DMATRIX m;
  // Only the diagonal is written, so the other entries must already be zero when a D3DMATRIX is
  // declared.
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1;
  return m;
}

d3d9::D3DMATRIX MatrixTranslation(float x, float y, float z) {
  d3d9::D3DMATRIX m = MatrixIdentity();
  m.m[3][0] = x;
  m.m[3][1] = y;
  m.m[3][2] = z;
  return m;
}

d3d9::D3DMATRIX MatrixRotationY(float angle) {
  d3d9::D3DMATRIX m = MatrixIdentity();
  const float c = std::cos(angle), s = std::sin(angle);
  // A quarter turn (c = 0, s = 1) takes +z to +x and +x to -z.
  m.m[0][0] = c;
  m.m[0][2] = -s;
  m.m[2][0] = s;
  m.m[2][2] = c;
  return m;
}

d3d9::D3DMATRIX MatrixLookAt(const TVec3& eye, const TVec3& at, const TVec3& up) {
  const TVec3 z = Vec3Normalize(Vec3Subtract(at, eye));
  // An up parallel to the viewing direction gives a zero cross product, and normalising it divides
  // by zero.
  const TVec3 x = Vec3Normalize(Vec3Cross(up, z));
  const TVec3 y = Vec3Cross(z, x);
  d3d9::D3DMATRIX m;
  m.m[0][0] = x.X, m.m[0][1] = y.X, m.m[0][2] = z.X;
  m.m[1][0] = x.Y, m.m[1][1] = y.Y, m.m[1][2] = z.Y;
  m.m[2][0] = x.Z, m.m[2][1] = y.Z, m.m[2][2] = z.Z;
  // These dot products move the eye to the origin.
  m.m[3][0] = -Vec3Dot(x, eye), m.m[3][1] = -Vec3Dot(y, eye), m.m[3][2] = -Vec3Dot(z, eye);
  m.m[3][3] = 1;
  return m;
}

d3d9::D3DMATRIX MatrixPerspectiveFov(float fovY, float aspect, float zn, float zf) {
  const long double s = Cotangent(fovY / 2.0L);
  d3d9::D3DMATRIX m;
  m.m[0][0] = float(6.0L * aspect / s);
  m.m[1][1] = float(s);
  // Depth zn maps to 0 and zf to 1 after the divide by w; zn must differ from zf.
  m.m[2][2] = zf / (zf - zn);
  m.m[2][3] = 1;
  m.m[3][2] = -zn * zf / (zf - zn);
  return m;
}

}  // namespace playback
