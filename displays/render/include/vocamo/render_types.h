// Value types shared by the renderer and both displays: result codes, colours, vertices and
// 4 x 4 matrices in the row-major, row-vector convention of the displays' geometry code.
#pragma once

#include <array>
#include <cstdint>

namespace vocamo::render {

// Results of the device calls: negative values are failures.
using HResult = int32_t;
inline constexpr HResult S_OK = 0;
inline constexpr HResult E_NOTIMPL = int32_t(0x80004001u);
inline constexpr HResult E_FAIL = int32_t(0x80004005u);
inline constexpr HResult E_INVALIDARG = int32_t(0x80070057u);
inline constexpr HResult E_OUTOFMEMORY = int32_t(0x8007000Eu);
inline constexpr bool Failed(HResult r) { return r < 0; }

// Red, green, blue, alpha, each 0.0 to 1.0.
using TFourSingleArray = std::array<float, 4>;

struct TDXVertex {
  float x = 0, y = 0, z = 0;
  TFourSingleArray color{};
};
static_assert(sizeof(TDXVertex) == 28, "vertex buffers hold packed 28-byte records");

// m[row][column]; a point is multiplied as row vector times matrix.
struct TMatrix {
  float m[4][4] = {};
};
static_assert(sizeof(TMatrix) == 64);

// The primitive topologies the displays draw with (the values of their vertex-type fields).
enum class Topology : uint32_t { LineList = 2, LineStrip = 3, TriangleList = 4 };

// Off, or the selection blend: result = destination x (1 + source).
enum class BlendMode { Off, Selection };

}  // namespace vocamo::render
