/*
 * Converts packed colours to hue, saturation, lightness and alpha as fractions of 1, and back.
 * RGBToHSL reads red from the low byte and alpha from the top one; HSLToRGB calls HueToChannel
 * once per channel, with the hue shifted by a third of a turn for red and blue.
 */
#include "vocamo/hsl_utils.h"

#include <cmath>

namespace vocamo::wavoria {

namespace {

// Half to even, clamped to a byte (the formulas stay inside 0 ... 255 for inputs in range).
uint8_t RoundByte(double v) {
  const double r = std::nearbyint(v);
  // Written as a negation so that NaN becomes 0 too.
  if (!(r >= 0)) return 0;
  return r > 255 ? 255 : uint8_t(r);
}

}  // namespace

void RGBToHSL(uint32_t color, double& A, double& H, double& S, double& L) {
  A = double((color >> 24) & 0xFF) / 255;
  const double R = double(color & 0xFF) / 255;
  const double G = double((color >> 8) & 0xFF) / 255;
  const double B = double((color >> 16) & 0xFF) / 255;
  const double max = MaxOf(MaxOf(R, G), B);
  const double min = MinOf(MinOf(R, G), B);
  L = (max + min) / 2;
  // Greys have no hue, and D would be a zero divisor below.
  if (max == min) {
    H = 0;
    S = 0;
    return;
  }
  const double D = max - min;
  S = L < 0.5 ? D / (max + min) : D / (2 - max - min);
  if (R == max)
    H = (G - B) / D;
  else if (G == max)
    H = (B - R) / D + 2;
  else
    H = (R - G) / D + 4;
  H /= 6;
  // Reds leaning to blue come out negative: R = 1, G = 0, B = 0.5 gives -0.083, wrapped to 0.917.
  if (H < 0) H += 1;
}

uint8_t HueToChannel(double P, double Q, double T) {
  if (T < 0)
    T += 1;
  else if (T > 1)
    T -= 1;
  double V;
  if (6 * T < 1)
    V = P + (Q - P) * 6 * T;
  else if (2 * T < 1)
    V = Q;
  else if (3 * T < 2)
    V = P + (Q - P) * (2.0 / 3 - T) * 6;
  else
    V = P;
  return RoundByte(V * 255);
}

uint32_t HSLToRGB(double A, double H, double S, double L) {
  uint8_t R, G, B;
  if (S == 0) {
    R = G = B = RoundByte(L * 255);
  } else {
    const double Q = L < 0.5 ? L * (1 + S) : L + S - L * S;
    const double P = 2 * L - Q;
    R = HueToChannel(P, Q, H + 1.0 / 3);
    G = HueToChannel(P, Q, H);
    B = HueToChannel(P, Q, H - 1.0 / 3);
  }
  // Alpha is cut, not rounded like the channels: 0.5 gives 127.
  const double alpha = std::trunc(A * 255);
  const uint8_t a = alpha >= 0 && alpha <= 255 ? uint8_t(alpha) : alpha > 255 ? 255 : 0;
  return MakeARGB(a, R, G, B);
}

}  // namespace vocamo::wavoria
