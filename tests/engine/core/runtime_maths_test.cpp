/*
 * Checks the maths commands, which work in degrees, then the easing and movement helpers and the
 * random numbers. Most cases are table rows that call a command through a function pointer and
 * compare within a small tolerance. The random tests depend on order: the generator is shared
 * state, so a seed has to be set just before the draws whose values are expected.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/runtime_api.h"
#include "platform/win/crt_random.h"

namespace {
struct Case1 {
  const char* name;
  float (*command)(float);
  float argument;
  float expected;
};
}  // namespace

TEST(RuntimeMaths, DegreeFunctionsAndFloatHelpers) {
  // The hyperbolic functions take degrees as well, so 57.29578 stands for 1 radian. The integer
  // part cuts towards zero, -2.9 to -2, and wrapping lands in 0 up to but not including 360:
  // -720.5 + 3 * 360 = 359.5.
  const Case1 cases[] = {
      {"cos 0", ApiCosDegrees, 0.0f, 1.0f},
      {"cos 60", ApiCosDegrees, 60.0f, 0.5f},
      {"cos 180", ApiCosDegrees, 180.0f, -1.0f},
      {"sin 90", ApiSinDegrees, 90.0f, 1.0f},
      {"sin -30", ApiSinDegrees, -30.0f, -0.5f},
      {"tan 45", ApiTanDegrees, 45.0f, 1.0f},
      {"cosh 0", ApiCoshDegrees, 0.0f, 1.0f},
      {"sinh 57.29578 (one radian)", ApiSinhDegrees, 57.29578f, static_cast<float>(std::sinh(1.0))},
      {"tanh 57.29578", ApiTanhDegrees, 57.29578f, static_cast<float>(std::tanh(1.0))},
      {"acos 0.5", ApiAcosDegrees, 0.5f, 60.0f},
      {"asin 1", ApiAsinDegrees, 1.0f, 90.0f},
      {"atan 1", ApiAtanDegrees, 1.0f, 45.0f},
      {"sqrt 2", ApiSquareRoot, 2.0f, 1.4142135f},
      {"exp 1", ApiExponential, 1.0f, 2.7182817f},
      {"abs -3.5", ApiAbsoluteValue, -3.5f, 3.5f},
      {"integer part 2.9", ApiIntegerPart, 2.9f, 2.0f},
      {"integer part -2.9", ApiIntegerPart, -2.9f, -2.0f},
      {"wrap -30", ApiWrapValue, -30.0f, 330.0f},
      {"wrap 725", ApiWrapValue, 725.0f, 5.0f},
      {"wrap 360", ApiWrapValue, 360.0f, 0.0f},
      {"wrap -720.5", ApiWrapValue, -720.5f, 359.5f},
      {"wrap 0", ApiWrapValue, 0.0f, 0.0f},
  };
  for (const Case1& c : cases) EXPECT_NEAR(c.command(c.argument), c.expected, 2e-5f) << c.name;

  // The wrappers reach the same commands; the implementations hand back the float's pattern.
  EXPECT_FLOAT_EQ(CosDegreesF(60.0f), ApiCosDegrees(60.0f));
  EXPECT_FLOAT_EQ(SinDegreesF(30.0f), 0.5f);
  EXPECT_FLOAT_EQ(AbsoluteValueF(-2.0f), 2.0f);
  EXPECT_FLOAT_EQ(Atan2DegreesF(1.0f, -1.0f), 135.0f);
  EXPECT_FLOAT_EQ(IntegerPartF(-7.75f), -7.0f);
  // 0x3F800000 is the bit pattern of 1.0f, returned as an unsigned integer and not as a float.
  EXPECT_EQ(AbsoluteValue(-1.0f), 0x3F800000u);
  // 3000000000 does not fit a signed 32-bit integer, so this holds only with a 64-bit result.
  EXPECT_EQ(IntegerPart(3.0e9f), 3000000000);
}

TEST(RuntimeMaths, ValuesOutsideTheIntegerRangeDoNotMisbehave) {
  // Far outside 32 bits the wrap cannot get there in its 10000 steps: 0, as the wrap says.
  EXPECT_EQ(ApiWrapValue(1.0e20f), 0.0f);
  EXPECT_EQ(ApiWrapValue(-1.0e20f), 0.0f);
  // Just past the steps' reach from a 32-bit truncation: still a value in range.
  const float big = ApiWrapValue(2.0e9f);
  EXPECT_GE(big, 0.0f);
  EXPECT_LT(big, 360.0f);
  EXPECT_EQ(IntegerPart(std::numeric_limits<float>::infinity()), std::numeric_limits<int64_t>::min());
  EXPECT_TRUE(std::isnan(ApiWrapValue(std::nanf(""))));
}

TEST(RuntimeMaths, Easing) {
  struct Case {
    const char* name;
    float (*command)(float, float, float);
    float a, b, c, expected;
  };
  // The arguments are target, current value and speed, and each call covers 1 / speed of the
  // distance: from 0 towards 10 at speed 4 gives 2.5. Angles take the short way round: 350 to 10
  // is 20 degrees, half of it reaches 360, which wraps to 0. The new x adds sin(angle) * distance,
  // 1 + 0.5 * 4 = 3, while the new y subtracts it, 5 - 1 * 2 = 3.
  const Case cases[] = {
      {"curve value, speed below 1 taken as 1", ApiCurveValue, 10, 0, 0.5f, 10},
      {"curve value, speed 4", ApiCurveValue, 10, 0, 4, 2.5f},
      {"curve value, negative speed", ApiCurveValue, -10, 10, -3, -10},
      {"curve angle across 0 upwards", ApiCurveAngle, 10, 350, 2, 0},
      {"curve angle across 0 downwards", ApiCurveAngle, 350, 10, 2, 0},
      {"curve angle, plain", ApiCurveAngle, 90, 0, 3, 30},
      {"curve angle, unwrapped inputs", ApiCurveAngle, 370, -10, 2, 0},
      {"new x", ApiNewXValue, 0, 90, 10, 10},
      {"new z", ApiNewZValue, 0, 0, 10, 10},
      {"new y", ApiNewYValue, 5, 90, 2, 3},
      {"new x at 30", ApiNewXValue, 1, 30, 4, 3},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.command(c.a, c.b, c.c), c.expected, 1e-4f) << c.name;
}

TEST(RuntimeRandom, SeededSequenceIsTheCRuntimes) {
  // The C runtime's first values after seed 1: 41, 18467, 6334, 26500.
  ApiSetRandomSeed(1);
  // The range includes its upper end, so range 10 takes the remainder by 11: 8, 9, 9 and 1.
  const int first[] = {41 % 11, 18467 % 11, 6334 % 11, 26500 % 11};
  for (int expected : first) EXPECT_EQ(ApiRandomNumber(10), expected);

  // Larger ranges draw one value per power of ten: 1000s, 100s, 10s and units.
  ApiSetRandomSeed(1);
  // The four draws add up to 1977540, and the remainder by 5001 is 2145. Drawing in another order
  // or number would change the result.
  EXPECT_EQ(ApiRandomNumberAlt(5000), (41 * 1000 + 18467 * 100 + 6334 * 10 + 26500) % 5001);
  ApiSetRandomSeed(1);
  EXPECT_EQ(ApiRandomNumber(50), (41 * 10 + 18467) % 51);

  // The same seed gives the same run; the seed reaches the generator everything shares.
  ApiSetRandomSeed(12345);
  const int a = ApiRandomNumber(1000000);
  ApiSetRandomSeed(12345);
  EXPECT_EQ(ApiRandomNumber(1000000), a);
  ApiSetRandomSeed(7);
  platform::win::CrtRandom reference(7);
  // After the same seed, the next value drawn directly from the shared generator must equal the
  // first of a separate one.
  EXPECT_EQ(platform::win::CrtRand(), reference.Next());
}

TEST(RuntimeRandom, RangeEdges) {
  ApiSetRandomSeed(3);
  EXPECT_EQ(ApiRandomNumber(0), 0);
  EXPECT_EQ(ApiRandomNumber(-5), 0);
  bool seen[2] = {false, false};
  bool reachedTop = false;
  // The fixed seed makes the run repeatable, and 50000 draws over 5001 values leave ample room for
  // the top value to appear.
  for (int i = 0; i < 50000; ++i) {
    const int bit = ApiRandomNumber(1);
    ASSERT_TRUE(bit == 0 || bit == 1);
    seen[bit] = true;
    const int value = ApiRandomNumber(5000);
    ASSERT_GE(value, 0);
    ASSERT_LE(value, 5000);
    reachedTop = reachedTop || value == 5000;
  }
  EXPECT_TRUE(seen[0] && seen[1]);
  EXPECT_TRUE(reachedTop);
  // The largest range must not overflow range + 1.
  const int huge = ApiRandomNumber(2147483647);
  EXPECT_GE(huge, 0);
}
