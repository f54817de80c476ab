// What one frame of the spectrum display draws, as plain functions: the grid, the spectrum line
// from 2048 FFT values, the visible part of a zoomed line, the camera matrices and the caption
// texts and places.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "vocamo/render_types.h"

namespace vocamo::lumivane {

using render::TDXVertex;
using render::TMatrix;

inline constexpr int kFFTValueCount = 2048;
inline constexpr int kFFTVertexCount = 2047;
inline constexpr int kGridVertexCount = 26;
static_assert(kGridVertexCount * sizeof(TDXVertex) == 728);
static_assert(kFFTVertexCount * sizeof(TDXVertex) == 57316);

using GridVertexes = std::array<TDXVertex, kGridVertexCount>;
using FFTVertexes = std::array<TDXVertex, kFFTVertexCount>;

GridVertexes MakeGridVertexes();
GridVertexes MakeGradientGridVertexes();

// Rebuilds the line from values v[0..2047] at the stored gain. A vertex whose fourth root cannot
// be taken is skipped and the later ones move down (the tail keeps its old contents); the
// answer is true when that happened.
bool BuildFFTVertexes(const float* values, double amplitude, FFTVertexes& vertexes);

// Zoom limited to 1..32 and scroll to 0..1; non-finite values become 1 and 0.
double LimitZoom(double zoom);
double LimitScroll(double scroll);

struct DrawRange {
  uint32_t start = 0, count = 0;
};
// The vertices of the line that the camera shows at that zoom and scroll.
DrawRange VisibleRange(double zoom, double scroll);

struct FrameMatrices {
  TMatrix model, view, projection;
};
FrameMatrices GridMatrices();
FrameMatrices FFTMatrices(double zoom, double scroll);

// The locale's separators for caption numbers.
struct NumberFormat {
  char32_t decimal = U'.';
  char32_t thousands = U',';
};

// The six frequency texts, for 1/48, 1/16, 1/8, 1/4, 3/8 and 1/2 of the sample rate.
std::array<std::string, 6> FrequencyTexts(double sampleRate, double zoom, double scroll, const NumberFormat& format);
// The five level texts, top to bottom, at the stored gain; throws std::domain_error for a
// negative or non-finite gain.
std::array<std::string, 5> LevelTexts(double amplitude);

// Where the labels go, from the inner panel's client width, right and bottom edges, its left,
// and the display's font size. Lefts of frequency labels need the label's width and are
// finished by FrequencyLabelLeft.
struct CaptionPlaces {
  double I = 0;  // left margin
  int J = 0;
  std::array<int, 5> levelTops{};
};
CaptionPlaces PlaceCaptions(int width, int right, int bottom, int fontSize, double amplitude);
// index 0 is the 1/2 label (`FCaptionFreq1`) ... 5 the 1/48 label (`FCaptionFreq6`).
int FrequencyLabelLeft(int index, const CaptionPlaces& places, int labelWidth, int panelLeft);

}  // namespace vocamo::lumivane
