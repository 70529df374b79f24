// Maths in degrees, random numbers and easing. Every command works on 32-bit floats and returns
// a float's pattern; the arithmetic inside runs in double, as the factors are held.
#include <climits>
#include <cmath>

#include "engine/core/runtime_api.h"
#include "engine/core/runtime_operators.h"
#include "platform/win/crt_random.h"

namespace {
// Single-precision values of pi/180 and of about 180/pi, held as doubles.
constexpr double kDegreesToRadians = 0.01745329238474369;
constexpr double kRadiansToDegrees = 57.2957763671875;
// The factor the NewValue commands convert their angle with.
constexpr double kNewValueDegreesToRadians = 0.017453292;

// Limits the correction loop in Wrap. For a huge or infinite angle, adding or taking off 360 no
// longer changes the float, so without a limit the loop would never end.
constexpr int kWrapSteps = 10000;

uint32_t Pattern(double value) { return FloatPattern(static_cast<float>(value)); }

// Truncation towards zero; a value out of range (or NaN) gives the lowest integer, as the
// processor's conversion does, instead of undefined behaviour.
int32_t TruncateToInt32(float value) {
  // The lower bound is the next float below -2147483648, so -2147483648 itself still passes and is
  // converted. The test is written as a negated range because NaN fails both comparisons and must
  // take the INT32_MIN branch.
  if (!(value > -2147483904.0f && value < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Brings an angle into 0 up to but not including 360. 725 loses 720 and gives 5; -30 loses no
// whole turn, then gains 360 and gives 330. NaN fails both comparisons in the loop and is returned
// as NaN.
float Wrap(float angle) {
  const int32_t n = TruncateToInt32(angle);
  float v = angle - static_cast<float>(n - n % 360);
  // One correction is not always enough: -0.00001 plus 360 rounds to exactly 360 as a float, and
  // the next pass turns that into 0.
  for (int step = 0; step < kWrapSteps; ++step) {
    if (v < 0.0f) v += 360.0f;
    else if (v >= 360.0f) v -= 360.0f;
    else return v;
  }
  // Reached only when the steps ran out, as with 1e30, which then gives 0.
  return (v >= 0.0f && v < 360.0f) ? v : 0.0f;
}
}  // namespace

// ---- Random numbers ----
void SetRandomSeed(int seed) { platform::win::CrtSrand(static_cast<uint32_t>(seed)); }

// Returns a number from 0 to range, both included: range 6 takes one draw modulo 7. Larger ranges
// mix in up to three more draws, so how far a call advances the seeded sequence depends on its
// range, and a range of 0 or less draws nothing. Changing the number or order of draws changes the
// numbers a program gets from a given seed.
int RandomNumber(int range) {
  if (range <= 0) return 0;
  using platform::win::CrtRand;
  int64_t sum = 0;
  if (range > 1000) sum = CrtRand() * 1000;
  if (range > 100) sum += CrtRand() * 100;
  if (range > 10) sum += CrtRand() * 10;
  sum += CrtRand();
  // In 64 bits: range + 1 overflows a 32-bit int for the largest range.
  return static_cast<int>(sum % (static_cast<int64_t>(range) + 1));
}

// ---- Maths in degrees ----
uint32_t CosDegrees(float angle) { return Pattern(std::cos(angle * kDegreesToRadians)); }
// The factor is a rounded pi/180, so whole angles may miss their exact result: the sine of 180 is
// about 2.4e-8, not 0.
uint32_t SinDegrees(float angle) { return Pattern(std::sin(angle * kDegreesToRadians)); }
// For the same reason the tangent of 90 is a large finite number, about 82 million, and not
// infinity.
uint32_t TanDegrees(float angle) { return Pattern(std::tan(angle * kDegreesToRadians)); }
// The hyperbolic commands scale their argument like an angle too: 180 gives cosh(pi), about 11.59.
uint32_t CoshDegrees(float value) { return Pattern(std::cosh(value * kDegreesToRadians)); }
uint32_t SinhDegrees(float value) { return Pattern(std::sinh(value * kDegreesToRadians)); }
uint32_t TanhDegrees(float value) { return Pattern(std::tanh(value * kDegreesToRadians)); }
// The arc result is rounded to a float before it is scaled, and the product is rounded again;
// dropping either step can change the last digit. Values outside -1 to 1 give NaN.
uint32_t AcosDegrees(float value) {
  return Pattern(static_cast<float>(std::acos(static_cast<double>(value))) * kRadiansToDegrees);
}
uint32_t AsinDegrees(float value) {
  return Pattern(static_cast<float>(std::asin(static_cast<double>(value))) * kRadiansToDegrees);
}
uint32_t AtanDegrees(float value) {
  return Pattern(static_cast<float>(std::atan(static_cast<double>(value))) * kRadiansToDegrees);
}
// The first argument is the sine side and the second the cosine side, so (1, 0) gives about 90 and
// the result covers -180 to 180. Here the angle is scaled in double without the earlier rounding.
uint32_t Atan2Degrees(float a, float b) {
  return Pattern(std::atan2(static_cast<double>(a), static_cast<double>(b)) * kRadiansToDegrees);
}
uint32_t SquareRoot(float value) { return Pattern(std::sqrt(static_cast<double>(value))); }
uint32_t Exponential(float value) { return Pattern(std::exp(static_cast<double>(value))); }
uint32_t AbsoluteValue(float value) { return FloatPattern(std::fabs(value)); }
int64_t IntegerPart(float value) { return TruncateTowardsZero(value); }

// ---- Easing ----
uint32_t WrapValue(float angle) { return FloatPattern(Wrap(angle)); }

// Moves current by 1/speed of the remaining way: from 0 towards 100 at speed 4 gives 25, then
// 43.75. Raising speed to at least 1 prevents a division by zero and a step past the destination.
uint32_t CurveValue(float destination, float current, float speed) {
  if (speed < 1.0f) speed = 1.0f;
  return FloatPattern(current + (destination - current) / speed);
}

uint32_t CurveAngle(float destination, float current, float speed) {
  if (speed < 1.0f) speed = 1.0f;
  const float d = Wrap(destination);
  const float c = Wrap(current);
  float diff = d - c;
  // Takes the short way round through 0. From 350 to 10 the difference is -340, which becomes 20;
  // from 10 to 350 it is 340, which becomes -20. Exactly 180 either way is left alone.
  if (diff < -180.0f) diff = d + 360.0f - c;
  if (diff > 180.0f) diff = d - (c + 360.0f);
  // The step may cross 360, so the sum is wrapped again: 350 plus 20 gives 10.
  return FloatPattern(Wrap(c + diff / speed));
}

// X and Z share one convention: angle 0 moves along +z and angle 90 along +x.
uint32_t NewXValue(float x, float angle, float distance) {
  return Pattern(x + std::sin(angle * kNewValueDegreesToRadians) * distance);
}
// The sine is subtracted, so a positive angle lowers y: angle 30 and distance 10 take about 5 off.
uint32_t NewYValue(float y, float angle, float distance) {
  return Pattern(y - std::sin(angle * kNewValueDegreesToRadians) * distance);
}
uint32_t NewZValue(float z, float angle, float distance) {
  return Pattern(z + std::cos(angle * kNewValueDegreesToRadians) * distance);
}

// ---- Public forwarders ----
void ApiSetRandomSeed(int seed) { SetRandomSeed(seed); }
int ApiRandomNumber(int range) { return RandomNumber(range); }
int ApiRandomNumberAlt(int range) { return RandomNumber(range); }

float ApiCosDegrees(float angle) { return FloatFromPattern(CosDegrees(angle)); }
float ApiSinDegrees(float angle) { return FloatFromPattern(SinDegrees(angle)); }
float ApiTanDegrees(float angle) { return FloatFromPattern(TanDegrees(angle)); }
float ApiCoshDegrees(float value) { return FloatFromPattern(CoshDegrees(value)); }
float ApiSinhDegrees(float value) { return FloatFromPattern(SinhDegrees(value)); }
float ApiTanhDegrees(float value) { return FloatFromPattern(TanhDegrees(value)); }
float ApiAcosDegrees(float value) { return FloatFromPattern(AcosDegrees(value)); }
float ApiAsinDegrees(float value) { return FloatFromPattern(AsinDegrees(value)); }
float ApiAtanDegrees(float value) { return FloatFromPattern(AtanDegrees(value)); }
float ApiAtan2Degrees(float a, float b) { return FloatFromPattern(Atan2Degrees(a, b)); }
float ApiSquareRoot(float value) { return FloatFromPattern(SquareRoot(value)); }
float ApiExponential(float value) { return FloatFromPattern(Exponential(value)); }
float ApiAbsoluteValue(float value) { return FloatFromPattern(AbsoluteValue(value)); }
// Goes through a 64-bit integer, so -2.7 gives -2, and a value beyond that range gives
// -9223372036854775808.
float ApiIntegerPart(float value) { return static_cast<float>(IntegerPart(value)); }

float ApiWrapValue(float angle) { return FloatFromPattern(WrapValue(angle)); }
float ApiCurveValue(float destination, float current, float speed) {
  return FloatFromPattern(CurveValue(destination, current, speed));
}
float ApiCurveAngle(float destination, float current, float speed) {
  return FloatFromPattern(CurveAngle(destination, current, speed));
}
float ApiNewXValue(float x, float angle, float distance) {
  return FloatFromPattern(NewXValue(x, angle, distance));
}
float ApiNewYValue(float y, float angle, float distance) {
  return FloatFromPattern(NewYValue(y, angle, distance));
}
float ApiNewZValue(float z, float angle, float distance) {
  return FloatFromPattern(NewZValue(z, angle, distance));
}

// ---- Float wrappers ----
float CosDegreesF(float angle) { return ApiCosDegrees(angle); }
float SinDegreesF(float angle) { return ApiSinDegrees(angle); }
float TanDegreesF(float angle) { return ApiTanDegrees(angle); }
float AcosDegreesF(float value) { return ApiAcosDegrees(value); }
float AsinDegreesF(float value) { return ApiAsinDegrees(value); }
float AtanDegreesF(float value) { return ApiAtanDegrees(value); }
float Atan2DegreesF(float a, float b) { return ApiAtan2Degrees(a, b); }
float CoshDegreesF(float value) { return ApiCoshDegrees(value); }
float SinhDegreesF(float value) { return ApiSinhDegrees(value); }
float TanhDegreesF(float value) { return ApiTanhDegrees(value); }
float SquareRootF(float value) { return ApiSquareRoot(value); }
float AbsoluteValueF(float value) { return ApiAbsoluteValue(value); }
float IntegerPartF(float value) { return ApiIntegerPart(value); }
float ExponentialF(float value) { return ApiExponential(value); }
