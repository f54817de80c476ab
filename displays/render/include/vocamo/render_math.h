// Matrix helpers of the displays, computed in 32-bit floats throughout so that their results are
// the same bit patterns as the geometry code expects.
#pragma once

#include "vocamo/render_types.h"

namespace vocamo::render {

struct Vector3 {
  float x = 0, y = 0, z = 0;
};

TMatrix MatrixIdentity();
TMatrix MatrixTranspose(const TMatrix& m);
TMatrix MatrixMultiply(const TMatrix& a, const TMatrix& b);
TMatrix MatrixScaling(float x, float y, float z);
TMatrix MatrixTranslation(float x, float y, float z);
TMatrix MatrixRotationX(float angle);
// Left-handed perspective: clip z runs 0 (near) to w (far).
TMatrix MatrixPerspectiveFovLH(float fovY, float aspect, float zNear, float zFar);
TMatrix MatrixLookAtLH(Vector3 eye, Vector3 at, Vector3 up);

}  // namespace vocamo::render
