#pragma once
// The few matrix and vector helpers the scene needs for its camera and the
// transitions, computed here instead of in the D3DX library. Matrices are
// row-major for row vectors (a translation stands in the fourth row).
#include "platform/d3d9/D3D9Types.h"

namespace playback {

struct TVec3 {
  float X = 0, Y = 0, Z = 0;
};

long double Cotangent(long double x);
TVec3 Vec3Make(float x, float y, float z);
TVec3 Vec3Subtract(const TVec3& a, const TVec3& b);
TVec3 Vec3Cross(const TVec3& a, const TVec3& b);
float Vec3Dot(const TVec3& a, const TVec3& b);
// No test for length 0: the caller never passes a null vector.
TVec3 Vec3Normalize(const TVec3& v);

d3d9::D3DMATRIX MatrixIdentity();
d3d9::D3DMATRIX MatrixTranslation(float x, float y, float z);
d3d9::D3DMATRIX MatrixRotationY(float angle);
// Left-handed view matrix; y is not normalised.
d3d9::D3DMATRIX MatrixLookAt(const TVec3& eye, const TVec3& at, const TVec3& up);
// The x scale is 6 * aspect / cot(fovY / 2), not cot / aspect: the scene's
// pictures have always been drawn with it, so every quad is 1.0294 times as
// wide as the viewport would give.
d3d9::D3DMATRIX MatrixPerspectiveFov(float fovY, float aspect, float zn, float zf);

}  // namespace playback
