#include <gtest/gtest.h>

#include <cmath>

#include "vocamo/hsl_utils.h"

namespace vocamo::wavoria {
namespace {

TEST(HSLColours, ToHSLTable) {
  struct Case {
    uint32_t color;  // TColor order, alpha on top
    double a, h, s, l;
  };
  const Case cases[] = {
      {0x000000FF, 0, 0, 1, 0.5},                       // red
      {0xFF00FF00, 1, 1.0 / 3, 1, 0.5},                 // green
      {0x80FF0000, 128.0 / 255, 2.0 / 3, 1, 0.5},       // blue
      {0x00FF00FF, 0, 5.0 / 6, 1, 0.5},                 // magenta: a negative hue wrapped
      {0x00808080, 0, 0, 0, 128.0 / 255},               // grey
      {0x00FFFFFF, 0, 0, 0, 1},
      {0x00000000, 0, 0, 0, 0},
      {0x00C0C0C0, 0, 0, 0, 192.0 / 255},
      {0x00004080, 0, 30.0 / 360, 1, 64.0 / 255},       // dark orange: L below a half
      {0x00C0FFFF, 0, 1.0 / 6, 1, (255 + 192) / 510.0},  // light yellow: L above a half
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.color);
    double a, h, s, l;
    RGBToHSL(c.color, a, h, s, l);
    EXPECT_NEAR(a, c.a, 1e-12);
    EXPECT_NEAR(h, c.h, 1e-12);
    EXPECT_NEAR(s, c.s, 1e-12);
    EXPECT_NEAR(l, c.l, 1e-12);
  }
}

TEST(HSLColours, ToRGBTable) {
  struct Case {
    double a, h, s, l;
    uint32_t argb;
  };
  const Case cases[] = {
      {1, 0, 1, 0.5, 0xFFFF0000},
      {1, 0, 0, 0.5, 0xFF808080},  // 127.5 rounds to even 128
      {0, 0, 1, 1.0, 0x00FFFFFF},  // full lightness is white whatever the hue
      {0.999, 0, 0, 0, 0xFE000000},  // alpha is truncated, not rounded
      {1, 1.0 / 3, 1, 0.5, 0xFF00FF00},
      {1, 2.0 / 3, 1, 0.25, 0xFF000080},  // 127.5 again
  };
  for (const Case& c : cases) EXPECT_EQ(HSLToRGB(c.a, c.h, c.s, c.l), c.argb) << c.h << " " << c.l;
  EXPECT_EQ(HueToChannel(0, 1, -0.5), 255) << "wrapped into 0 ... 1";
  EXPECT_EQ(HueToChannel(0, 1, 1.5), 255);
  EXPECT_EQ(MakeARGB(1, 2, 3, 4), 0x01020304u);
  EXPECT_EQ(MaxOf(1, 2), 2);
  EXPECT_EQ(MinOf(1, 2), 1);
}

TEST(HSLColours, RoundTrips) {
  for (uint32_t color : {0x00000000u, 0xFFFFFFFFu, 0x00BB00u, 0x282828u, 0xCCCCCCu, 0x123456u, 0xFEDCBAu, 0x0000FFu,
                         0x7F7F7Fu, 0x80FF7Fu, 0x01FE02u}) {
    double a, h, s, l;
    RGBToHSL(color, a, h, s, l);
    const uint32_t back = HSLToRGB(a, h, s, l);
    const uint32_t swapped = (back & 0xFF000000) | (back & 0xFF) << 16 | (back & 0xFF00) | (back >> 16 & 0xFF);
    EXPECT_EQ(swapped, color) << std::hex << color;
  }
}

}  // namespace
}  // namespace vocamo::wavoria
