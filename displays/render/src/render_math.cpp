/*
 * Builds and combines 4x4 matrices for row vectors, where a point is multiplied from the left and
 * translation sits in row 3. The builders fill only the entries they need and rely on a new
 * TMatrix being zero elsewhere.
 */
#include "vocamo/render_math.h"

#include <cmath>

namespace vocamo::render {

namespace {

Vector3 Subtract(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 Cross(Vector3 a, Vector3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3 Normalize(Vector3 v) {
  const float length = std::sqrt(Dot(v, v));
  // A zero vector is returned unchanged to avoid dividing by zero.
  if (length == 0.0f) return v;
  return {v.x / length, v.y / length, v.z / length};
}

}  // namespace

TMatrix MatrixIdentity() { return MatrixScaling(1, 1, 1); }

TMatrix MatrixTranspose(const TMatrix& m) {
  TMatrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = m.m[j][i];
  return r;
}

// Applies a first, then b, to a row vector.
TMatrix MatrixMultiply(const TMatrix& a, const TMatrix& b) {
  TMatrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a.m[i][k] * b.m[k][j];
      r.m[i][j] = sum;
    }
  return r;
}

TMatrix MatrixScaling(float x, float y, float z) {
  TMatrix r;
  r.m[0][0] = x;
  r.m[1][1] = y;
  r.m[2][2] = z;
  r.m[3][3] = 1;
  return r;
}

TMatrix MatrixTranslation(float x, float y, float z) {
  TMatrix r = MatrixIdentity();
  r.m[3][0] = x;
  r.m[3][1] = y;
  r.m[3][2] = z;
  return r;
}

TMatrix MatrixRotationX(float angle) {
  TMatrix r = MatrixIdentity();
  const float c = std::cos(angle), s = std::sin(angle);
  r.m[1][1] = c;
  r.m[1][2] = s;
  r.m[2][1] = -s;
  r.m[2][2] = c;
  return r;
}

// Maps depth zNear to 0 and zFar to 1 after division by w, which m[2][3] sets to the view z. With
// planes 1 and 100, depth is 100/99: z = 1 gives 0, and z = 100 gives 100/100 = 1. The planes must
// differ.
TMatrix MatrixPerspectiveFovLH(float fovY, float aspect, float zNear, float zFar) {
  const float yScale = 1.0f / std::tan(fovY / 2.0f);
  const float depth = zFar / (zFar - zNear);
  TMatrix r;
  r.m[0][0] = yScale / aspect;
  r.m[1][1] = yScale;
  r.m[2][2] = depth;
  r.m[2][3] = 1;
  r.m[3][2] = -zNear * depth;
  return r;
}

// The axes form the columns, and row 3 moves the eye to the origin. up must not be parallel to the
// view direction, or the cross product is zero and xAxis vanishes.
TMatrix MatrixLookAtLH(Vector3 eye, Vector3 at, Vector3 up) {
  const Vector3 zAxis = Normalize(Subtract(at, eye));
  const Vector3 xAxis = Normalize(Cross(up, zAxis));
  const Vector3 yAxis = Cross(zAxis, xAxis);
  TMatrix r;
  r.m[0][0] = xAxis.x, r.m[0][1] = yAxis.x, r.m[0][2] = zAxis.x;
  r.m[1][0] = xAxis.y, r.m[1][1] = yAxis.y, r.m[1][2] = zAxis.y;
  r.m[2][0] = xAxis.z, r.m[2][1] = yAxis.z, r.m[2][2] = zAxis.z;
  r.m[3][0] = -Dot(xAxis, eye);
  r.m[3][1] = -Dot(yAxis, eye);
  r.m[3][2] = -Dot(zAxis, eye);
  r.m[3][3] = 1;
  return r;
}

}  // namespace vocamo::render
