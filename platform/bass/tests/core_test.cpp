// The core pieces on their own: handles, per-thread errors, sample conversions, the spectrum.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "core/error.h"
#include "core/fft.h"
#include "core/format.h"
#include "core/handles.h"

namespace vocamo::bass {
namespace {

// Two unrelated object types, so that a lookup by the wrong type can be told from a lookup that
// finds nothing.
class Thing : public Object {};
class Other : public Object {};

TEST(BassHandles, NeverReusedAndTyped) {
  DWORD a = Handles::Add(std::make_shared<Thing>());
  ASSERT_NE(a, 0u);
  EXPECT_TRUE(Handles::Get<Thing>(a));
  EXPECT_FALSE(Handles::Get<Other>(a));
  auto held = Handles::Get<Thing>(a);
  // Removing hands back the object itself and ends only the lookup; a second removal returns null.
  EXPECT_EQ(Handles::Remove(a), held);
  EXPECT_FALSE(Handles::Get<Thing>(a));
  EXPECT_FALSE(Handles::Remove(a));
  EXPECT_EQ(held->Handle(), a);  // the object outlives its handle while someone holds it
  DWORD b = Handles::Add(std::make_shared<Thing>());
  EXPECT_NE(a, b);
  EXPECT_FALSE(Handles::Get<Thing>(0));
  Handles::Remove(b);
}

TEST(BassErrors, PerThread) {
  SetError(BASS_ERROR_ALREADY);
  // Neither of the codes used here, so the check below fails if the thread did not write it.
  int other = -2;
  std::thread([&] {
    other = LastError();
    SetError(BASS_ERROR_HANDLE);
  }).join();
  EXPECT_EQ(other, BASS_OK);
  EXPECT_EQ(LastError(), BASS_ERROR_ALREADY);
}

TEST(BassFormat, SixteenBitThroughFloatIsExact) {
  std::vector<int16_t> all(65536), back(65536);
  for (int i = 0; i < 65536; ++i) all[i] = static_cast<int16_t>(i - 32768);
  std::vector<float> f(65536);
  // Index i holds i - 32768, so index 49152 is the sample 16384 and becomes 0.5. Scaling by a
  // power of two loses nothing, which makes the way back exact for all 65536 values.
  Int16ToFloat(all.data(), f.data(), all.size());
  EXPECT_EQ(f[0], -1.0f);
  EXPECT_EQ(f[32768 + 16384], 0.5f);
  FloatToInt16(f.data(), back.data(), f.size());
  EXPECT_EQ(all, back);
}

TEST(BassFormat, RoundsAndClips) {
  // Full scale 1.0 would be 32768, one more than fits, so it clips to 32767, while -1.0 fits
  // exactly. NaN has no nearest sample and becomes 0.
  struct Case {
    float in;
    int16_t out;
  } cases[] = {{1.0f, 32767},           {2.5f, 32767},        {-1.0f, -32768},          {-3.0f, -32768},
               {0.6f / 32768, 1},       {0.4f / 32768, 0},    {-0.6f / 32768, -1},      {NAN, 0},
               {INFINITY, 32767},       {-INFINITY, -32768}};
  for (const Case& c : cases) {
    int16_t out;
    FloatToInt16(&c.in, &out, 1);
    EXPECT_EQ(out, c.out) << c.in;
  }
  SampleFormat f{44100, 2, true};
  EXPECT_EQ(f.FrameBytes(), 8u);
  // Rounds a byte count down to whole frames: 17 bytes hold two frames of 8.
  EXPECT_EQ(f.WholeFrames(17), 16u);
}

TEST(BassFft, ScaledToFullScaleSine) {
  std::vector<float> in(kFftSize), out(kFftBins);
  const int bin = 100;
  // Exactly 100 cycles fit the window, so the only spread into other bins comes from the window
  // function: half the peak on each side.
  for (int n = 0; n < kFftSize; ++n) in[n] = static_cast<float>(std::sin(2 * std::numbers::pi * bin * n / kFftSize));
  ComputeFft4096(in.data(), out.data());
  EXPECT_NEAR(out[bin], 1.0f, 1e-4);
  EXPECT_NEAR(out[bin - 1], 0.5f, 1e-4);
  EXPECT_NEAR(out[bin + 1], 0.5f, 1e-4);
  EXPECT_NEAR(out[bin + 5], 0.0f, 1e-4);
  // A constant input belongs in bin 0, which must show its value and not twice that.
  std::fill(in.begin(), in.end(), 0.25f);
  ComputeFft4096(in.data(), out.data());
  EXPECT_NEAR(out[0], 0.25f, 1e-5);
  EXPECT_NEAR(out[1], 0.25f, 1e-5);  // the window leaks half of X0 into the next bin, scaled twice as much
  EXPECT_NEAR(out[2], 0.0f, 1e-5);
}

}  // namespace
}  // namespace vocamo::bass
