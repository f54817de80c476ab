// Colour-space helpers of the waveform display: RGB to HSL and back (the hot marker is drawn at
// full lightness), and the ARGB packing the results use.
#pragma once

#include <cstdint>

#include "vocamo/render_types.h"

namespace vocamo::wavoria {

// Color holds red in the low byte (TColor order) and alpha in bits 24 to 31.
void RGBToHSL(uint32_t color, double& A, double& H, double& S, double& L);
// Answers ARGB order; channels rounded half to even, alpha truncated.
uint32_t HSLToRGB(double A, double H, double S, double L);
uint8_t HueToChannel(double P, double Q, double T);
constexpr uint32_t MakeARGB(uint8_t A, uint8_t R, uint8_t G, uint8_t B) {
  return uint32_t(A) << 24 | uint32_t(R) << 16 | uint32_t(G) << 8 | B;
}
// Vertex colours: TColor 0x00BBGGRR with alpha 1, and ARGB 0xAARRGGBB.
constexpr render::TFourSingleArray FromTColor(uint32_t c) {
  return {float(c & 0xFF) / 255, float((c >> 8) & 0xFF) / 255, float((c >> 16) & 0xFF) / 255, 1.0f};
}
constexpr render::TFourSingleArray FromARGB(uint32_t c) {
  return {float((c >> 16) & 0xFF) / 255, float((c >> 8) & 0xFF) / 255, float(c & 0xFF) / 255,
          float((c >> 24) & 0xFF) / 255};
}
// B when B >= A, else A; and B when B <= A, else A.
constexpr double MaxOf(double A, double B) { return B >= A ? B : A; }
constexpr double MinOf(double A, double B) { return B <= A ? B : A; }

}  // namespace vocamo::wavoria
