// The shared channel arithmetic: widening, narrowing, rounding, luminance and half floats.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "ChannelArithmetic.h"

using namespace imaging;

namespace {

// Widening multiplies by 257 (65535 / 255), so 0 and 255 land exactly on the ends of the 16-bit
// range.
TEST(ChannelArithmetic, WideningAndNarrowing) {
  EXPECT_EQ(Expand8To16(0), 0);
  EXPECT_EQ(Expand8To16(255), 65535);
  EXPECT_EQ(Expand8To16(1), 257);
  struct Case {
    uint16_t in;
    uint8_t out;
  };
  // Narrowing truncates v * 255 / 65535: 65534 gives 254.996 and so 254, and 256 gives 0.996 and
  // so 0. A rounding version would fail both rows.
  for (Case c : {Case{65535, 255}, Case{65534, 254}, Case{257, 1}, Case{256, 0}, Case{0, 0}}) {
    EXPECT_EQ(Shrink16To8(c.in), c.out) << c.in;
    EXPECT_EQ(MulDiv16(c.in, 255, 65535), c.out) << c.in;
  }
  for (int v = 0; v < 256; ++v) EXPECT_EQ(Shrink16To8(Expand8To16(uint8_t(v))), v);
}

TEST(ChannelArithmetic, RoundingAndClamping) {
  EXPECT_EQ(RoundHalfEven(0.5), 0);
  EXPECT_EQ(RoundHalfEven(1.5), 2);
  EXPECT_EQ(RoundHalfEven(2.5), 2);
  EXPECT_EQ(RoundHalfEven(-0.5), 0);
  EXPECT_EQ(RoundHalfEven(-1.5), -2);
  EXPECT_EQ(RoundHalfEven(127.5f), 128);
  EXPECT_EQ(RoundHalfEven(std::numeric_limits<double>::quiet_NaN()), 0);
  // Values far outside the integer range must keep their sign through the rounding, or the clamp
  // would end at the wrong limit.
  EXPECT_EQ(ClampToByte(RoundHalfEven(1e30)), 255);
  EXPECT_EQ(ClampToWord(RoundHalfEven(-1e30)), 0);
  EXPECT_EQ(ClampToByte(-1), 0);
  EXPECT_EQ(ClampToByte(256), 255);
  EXPECT_EQ(ClampToWord(70000), 65535);
  // 0.5 * 255 is 127.5, a tie that goes to the even 128.
  EXPECT_EQ(FloatToByte(0.5f), 128);
  EXPECT_EQ(FloatToByte(1.2f), 255);
  EXPECT_EQ(FloatToByte(-0.3f), 0);

  // NaN fails ordinary comparisons, so it needs its own path to 0; the in-range alpha passes
  // unchanged.
  TPixelFP p{1.5f, -0.2f, std::numeric_limits<float>::quiet_NaN(), 0.25f};
  ClampPixelFP(p);
  EXPECT_EQ(p, (TPixelFP{1.0f, 0.0f, 0.0f, 0.25f}));
}

TEST(ChannelArithmetic, Luminance) {
  EXPECT_EQ(LuminanceByte(255, 0, 0), 76);  // 76.245
  EXPECT_EQ(LuminanceByte(255, 255, 255), 255);
  EXPECT_EQ(LuminanceWord(65535, 65535, 65535), 65535);
  EXPECT_EQ(LuminanceByte(0, 0, 0), 0);
  // The weights are single-precision constants summed in double.
  EXPECT_DOUBLE_EQ(Luminance(1, 0, 0), double(0.299f));
}

TEST(HalfFloat, FloatToHalfTable) {
  struct Case {
    float in;
    uint16_t out;
  };
  // 65520 lies midway between 65504, the largest finite half, and 65536, and becomes infinity.
  // 2^-25 is half the smallest subnormal and rounds up to 0x0001, while 1e-8 lies below it and
  // gives zero without its sign. 1.99999 carries out of the mantissa into the exponent.
  const Case cases[] = {
      {1.0f, 0x3C00},         {65504.0f, 0x7BFF},    {65520.0f, 0x7C00},
      {1.0e-8f, 0x0000},      {-1.0e-8f, 0x0000},    {std::ldexp(0.5f, -24), 0x0001},
      {0.0f, 0x0000},         {-0.0f, 0x0000},       {-2.0f, 0xC000},
      {1.99999f, 0x4000},     {0.5f, 0x3800},        {std::ldexp(1.0f, -14), 0x0400},
      {std::numeric_limits<float>::infinity(), 0x7C00},
      {-std::numeric_limits<float>::infinity(), 0xFC00},
      {1e10f, 0x7C00},        {-1e10f, 0xFC00},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToHalf(c.in), c.out) << c.in;
  // A NaN whose upper ten mantissa bits are zero turns into an infinity.
  EXPECT_EQ(FloatToHalf(std::bit_cast<float>(0x7F800001u)), 0x7C00);
}

TEST(HalfFloat, EveryHalfSurvivesARoundTrip) {
  // The counter is wider than 16 bits because a uint16_t would wrap after 0xFFFF and loop forever.
  for (uint32_t h = 0; h <= 0xFFFF; ++h) {
    const float f = HalfToFloat(static_cast<uint16_t>(h));
    const uint16_t back = FloatToHalf(f);
    if (h == 0x8000) {
      EXPECT_EQ(back, 0) << "negative zero comes back as zero";
      // -0.0f equals 0.0f in a comparison, so only the sign bit shows that widening kept the sign.
      EXPECT_TRUE(std::signbit(f));
      continue;
    }
    // Comparing bit patterns covers the NaNs too, which never compare equal as floats.
    ASSERT_EQ(back, h) << std::hex << h;
  }
  EXPECT_EQ(HalfToFloat(0x0001), std::ldexp(1.0f, -24));
  EXPECT_EQ(HalfToFloat(0x3C00), 1.0f);
  EXPECT_TRUE(std::isinf(HalfToFloat(0x7C00)));
  // NaN payload moves into the top of the single's mantissa.
  EXPECT_EQ(std::bit_cast<uint32_t>(HalfToFloat(0x7E01)), 0x7FC02000u);
}

}  // namespace
