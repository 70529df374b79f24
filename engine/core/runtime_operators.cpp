// The operators and conversions of the language's types that compiled scripts call.
#include "engine/core/runtime_operators.h"

#include <cmath>
#include <cstring>

#include "engine/core/core_strings.h"
#include "engine/core/runtime_api.h"

namespace {
uint32_t Pattern(float value) { return FloatPattern(value); }
int Truth(bool value) { return value ? 1 : 0; }

// Real to dword: the truncated value's low 32 bits below 2^32, all ones above.
uint32_t RealToDword(double v) {
  // Only the upper side saturates. Going through 64 bits keeps 3000000000 intact and turns -1.5
  // into -1, whose low 32 bits are 4294967295. NaN fails this test and ends as 0, the low half of
  // INT64_MIN.
  if (v >= 4294967296.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(TruncateTowardsZero(v));
}

// Unsigned byte comparison; a string that ends first is the smaller.
int Order(const char* a, const char* b) {
  const int order = std::strcmp(a, b);  // strcmp compares as unsigned char
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}
}  // namespace

// Drops the fraction, so -2.7 gives -2, and answers INT64_MIN for NaN and anything outside 64
// bits. Callers that narrow the result rely on its low 32 bits being zero: out-of-range input
// becomes 0 in their smaller types.
int64_t TruncateTowardsZero(double value) {
  // -2 to the 63rd fails the strict test as well, but the fallback is that same value. The upper
  // bound is exclusive because 2 to the 63rd does not fit.
  if (!(value > -9223372036854777856.0 && value < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<int64_t>(value);
}

int32_t TruncateToInt32(double value) {
  // The lower bound lies one below the lowest integer so that -2147483648.5 still truncates to
  // -2147483648.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// ---- Dword comparisons ----
int DwordEqual(uint32_t a, uint32_t b) { return Truth(a == b); }
int DwordGreater(uint32_t a, uint32_t b) { return Truth(a > b); }
int DwordLess(uint32_t a, uint32_t b) { return Truth(a < b); }
int DwordNotEqual(uint32_t a, uint32_t b) { return Truth(a != b); }
int DwordGreaterOrEqual(uint32_t a, uint32_t b) { return Truth(a >= b); }
int DwordLessOrEqual(uint32_t a, uint32_t b) { return Truth(a <= b); }

// ---- Integer powers ----
int64_t IntegerPower(int32_t a, int32_t b) { return TruncateTowardsZero(std::pow(double(a), double(b))); }
// The power is worked out in double and only its low 8 bits are kept: 3 to the 6th is 729 and
// gives 217.
uint8_t BytePower(uint8_t a, uint8_t b) {
  return static_cast<uint8_t>(TruncateTowardsZero(std::pow(double(a), double(b))));
}
// Same with 16 bits: 300 squared is 90000 and gives 24464.
uint16_t WordPower(uint16_t a, uint16_t b) {
  return static_cast<uint16_t>(TruncateTowardsZero(std::pow(double(a), double(b))));
}
// Same with 32 bits: 10 to the 10th gives 1410065408. A power of 2 to the 63rd or more gives 0.
uint32_t DwordPower(uint32_t a, uint32_t b) {
  return static_cast<uint32_t>(TruncateTowardsZero(std::pow(double(a), double(b))));
}

// ---- Float arithmetic and comparisons ----
uint32_t FloatMultiply(float a, float b) { return Pattern(a * b); }
uint32_t FloatAdd(float a, float b) { return Pattern(a + b); }
uint32_t FloatSubtract(float a, float b) { return Pattern(a - b); }
// Division by zero gives 0 instead of infinity or NaN, and no error is stored; FloatModulo follows
// the same rule.
uint32_t FloatDivide(float a, float b) { return Pattern(b == 0.0f ? 0.0f : a / b); }
// The result takes the sign of a: -7 modulo 3 is -1.
uint32_t FloatModulo(float a, float b) { return Pattern(b == 0.0f ? 0.0f : std::fmod(a, b)); }
uint32_t FloatPower(float a, float b) { return Pattern(std::pow(a, b)); }
int FloatEqual(float a, float b) { return Truth(a == b); }
int FloatGreater(float a, float b) { return Truth(a > b); }
int FloatLess(float a, float b) { return Truth(a < b); }
// With a NaN operand this is the one float comparison that gives 1.
int FloatNotEqual(float a, float b) { return Truth(a != b); }
int FloatGreaterOrEqual(float a, float b) { return Truth(a >= b); }
int FloatLessOrEqual(float a, float b) { return Truth(a <= b); }

// ---- Strings ----
int StringEqual(const char* a, const char* b) { return Truth(Order(a ? a : "", b ? b : "") == 0); }
// Built on StringEqual, so a null string counts as equal to an empty one here too.
int StringNotEqual(const char* a, const char* b) { return 1 - StringEqual(a, b); }
// The four ordering comparisons do not treat null as empty: two nulls give 1 and a single null
// gives 0, whichever the operator. Order must not be reached with a null, as strcmp would read
// through it.
int StringGreater(const char* a, const char* b) { return a && b ? Truth(Order(a, b) > 0) : Truth(!a && !b); }
int StringLess(const char* a, const char* b) { return a && b ? Truth(Order(a, b) < 0) : Truth(!a && !b); }
int StringGreaterOrEqual(const char* a, const char* b) {
  return a && b ? Truth(Order(a, b) >= 0) : Truth(!a && !b);
}
int StringLessOrEqual(const char* a, const char* b) {
  return a && b ? Truth(Order(a, b) <= 0) : Truth(!a && !b);
}

// The new string is made before the old target goes: the source may be the target itself.
char* StringAssign(char* oldTarget, const char* source) {
  // A null source gives a null variable, not an empty string.
  char* copy = source ? NewCoreString(source) : nullptr;
  FreeCoreBlock(oldTarget);
  return copy;
}

// Null parts count as empty, so two nulls give a new empty string of one byte. The caller must
// replace its old pointer with the result, since the old block is released here.
char* StringConcatenate(char* oldTarget, const char* a, const char* b) {
  const size_t lengthA = a ? std::strlen(a) : 0, lengthB = b ? std::strlen(b) : 0;
  char* joined = AllocateCoreBlock(lengthA + lengthB + 1);
  if (joined) {
    if (lengthA) std::memcpy(joined, a, lengthA);
    if (lengthB) std::memcpy(joined + lengthA, b, lengthB);
    joined[lengthA + lengthB] = '\0';
  }
  // Must stay after the copying: in s = s + t the old target is also a. It is released even when
  // the allocation failed, and the result is then null.
  FreeCoreBlock(oldTarget);
  return joined;
}

int FreeStringValue(char* text) {
  FreeCoreBlock(text);
  return 0;
}
int FreeStringValueAlt(char* text) { return FreeStringValue(text); }

// ---- Double float ----
double DoublePower(double a, double b) { return static_cast<float>(std::pow(a, b)); }
double DoubleSubtract(double a, double b) { return a - b; }
int DoubleEqual(double a, double b) { return Truth(a == b); }
int DoubleGreater(double a, double b) { return Truth(a > b); }
int DoubleLess(double a, double b) { return Truth(a < b); }
int DoubleNotEqual(double a, double b) { return Truth(a != b); }
int DoubleGreaterOrEqual(double a, double b) { return Truth(a >= b); }
int DoubleLessOrEqual(double a, double b) { return Truth(a <= b); }

// ---- Double integer: two's-complement wrapping, never undefined ----
int64_t Integer64Multiply(int64_t a, int64_t b) {
  // Signed overflow is undefined in C++, while unsigned arithmetic wraps modulo 2 to the 64th, so
  // the work is done unsigned and the bits are cast back.
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
int64_t Integer64Divide(int64_t a, int64_t b) {
  // The processor's divide instruction would trap on zero; the language gets 0 instead.
  if (b == 0) return 0;
  if (b == -1) return Integer64Multiply(a, -1);  // the lowest value divided by -1 wraps
  return a / b;
}
int64_t Integer64Add(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t Integer64Subtract(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
// Goes through double, so results are exact only while they fit its 53-bit mantissa: 3 to the 39th
// needs 62 bits and comes back rounded. 3 to the 40th exceeds the range and gives INT64_MIN, and 2
// to the -1 truncates to 0.
int64_t Integer64Power(int64_t a, int64_t b) {
  return TruncateTowardsZero(std::pow(double(a), double(b)));
}
int Integer64Equal(int64_t a, int64_t b) { return Truth(a == b); }
int Integer64Greater(int64_t a, int64_t b) { return Truth(a > b); }
int Integer64Less(int64_t a, int64_t b) { return Truth(a < b); }
int Integer64NotEqual(int64_t a, int64_t b) { return Truth(a != b); }
int Integer64GreaterOrEqual(int64_t a, int64_t b) { return Truth(a >= b); }
int Integer64LessOrEqual(int64_t a, int64_t b) { return Truth(a <= b); }

// ---- Conversions ----
uint32_t IntegerToFloat(int32_t v) { return Pattern(static_cast<float>(v)); }
// Keeps the low byte and does not reduce it to 0 or 1: 2 stays 2 and 256 becomes 0.
uint8_t IntegerToBoolean(int32_t v) { return static_cast<uint8_t>(v); }
uint8_t IntegerToByte(int32_t v) { return static_cast<uint8_t>(v); }
uint16_t IntegerToWord(int32_t v) { return static_cast<uint16_t>(v); }
// The bits are unchanged, so -1 becomes 4294967295 and DwordToInteger turns it back.
uint32_t IntegerToDword(int32_t v) { return static_cast<uint32_t>(v); }
int64_t IntegerToDoubleInteger(int32_t v) { return v; }
double IntegerToDoubleFloat(int32_t v) { return v; }

// Truncates to 64 bits first and keeps the low 32, so 3000000000 wraps to -1294967296 instead of
// stopping at a limit.
int32_t FloatToInteger(float v) { return static_cast<int32_t>(TruncateTowardsZero(v)); }
uint8_t FloatToBoolean(float v) { return static_cast<uint8_t>(TruncateTowardsZero(v)); }
uint8_t FloatToByte(float v) { return static_cast<uint8_t>(TruncateTowardsZero(v)); }
uint16_t FloatToWord(float v) { return static_cast<uint16_t>(TruncateTowardsZero(v)); }
// Unlike the other narrowing conversions from float, this one stops at 4294967295 for large
// values.
uint32_t FloatToDword(float v) { return RealToDword(v); }
int64_t FloatToDoubleInteger(float v) { return TruncateTowardsZero(v); }
double FloatToDoubleFloat(float v) { return v; }

int32_t BooleanToInteger(uint8_t v) { return v; }
uint32_t BooleanToFloat(uint8_t v) { return Pattern(static_cast<float>(v)); }
uint8_t BooleanToByte(uint8_t v) { return v; }
uint16_t BooleanToWord(uint8_t v) { return v; }
uint32_t BooleanToDword(uint8_t v) { return v; }
int64_t BooleanToDoubleInteger(uint8_t v) { return v; }
double BooleanToDoubleFloat(uint8_t v) { return v; }

int32_t ByteToInteger(uint8_t v) { return v; }
uint32_t ByteToFloat(uint8_t v) { return Pattern(static_cast<float>(v)); }
uint8_t ByteToBoolean(uint8_t v) { return v; }
uint16_t ByteToWord(uint8_t v) { return v; }
uint32_t ByteToDword(uint8_t v) { return v; }
int64_t ByteToDoubleInteger(uint8_t v) { return v; }
double ByteToDoubleFloat(uint8_t v) { return v; }

int32_t WordToInteger(uint16_t v) { return v; }
uint32_t WordToFloat(uint16_t v) { return Pattern(static_cast<float>(v)); }
uint8_t WordToBoolean(uint16_t v) { return static_cast<uint8_t>(v); }
// Only the low 8 bits survive: 300 gives 44.
uint8_t WordToByte(uint16_t v) { return static_cast<uint8_t>(v); }
uint32_t WordToDword(uint16_t v) { return v; }
int64_t WordToDoubleInteger(uint16_t v) { return v; }
double WordToDoubleFloat(uint16_t v) { return v; }

int32_t DwordToInteger(uint32_t v) { return static_cast<int32_t>(v); }
// A float holds 24 significant bits, so larger values are rounded: 16777217 gives 16777216.
uint32_t DwordToFloat(uint32_t v) { return Pattern(static_cast<float>(v)); }
uint8_t DwordToBoolean(uint32_t v) { return static_cast<uint8_t>(v); }
uint8_t DwordToByte(uint32_t v) { return static_cast<uint8_t>(v); }
uint16_t DwordToWord(uint32_t v) { return static_cast<uint16_t>(v); }
// Widens without a sign: 4294967295 stays positive, whereas IntegerToDoubleInteger keeps -1 as -1.
int64_t DwordToDoubleInteger(uint32_t v) { return v; }
double DwordToDoubleFloat(uint32_t v) { return v; }

int32_t DoubleIntegerToInteger(int64_t v) { return static_cast<int32_t>(v); }
uint32_t DoubleIntegerToFloat(int64_t v) { return Pattern(static_cast<float>(v)); }
uint8_t DoubleIntegerToBoolean(int64_t v) { return static_cast<uint8_t>(v); }
uint8_t DoubleIntegerToByte(int64_t v) { return static_cast<uint8_t>(v); }
uint16_t DoubleIntegerToWord(int64_t v) { return static_cast<uint16_t>(v); }
uint32_t DoubleIntegerToDword(int64_t v) { return static_cast<uint32_t>(v); }
// Exact up to 2 to the 53rd; beyond that it rounds, so 9007199254740993 gives 9007199254740992.
double DoubleIntegerToDoubleFloat(int64_t v) { return static_cast<double>(v); }

int32_t DoubleFloatToInteger(double v) { return static_cast<int32_t>(TruncateTowardsZero(v)); }
uint32_t DoubleFloatToFloat(double v) { return Pattern(static_cast<float>(v)); }
uint8_t DoubleFloatToBoolean(double v) { return static_cast<uint8_t>(TruncateTowardsZero(v)); }
uint8_t DoubleFloatToByte(double v) { return static_cast<uint8_t>(TruncateTowardsZero(v)); }
uint16_t DoubleFloatToWord(double v) { return static_cast<uint16_t>(TruncateTowardsZero(v)); }
uint32_t DoubleFloatToDword(double v) { return RealToDword(v); }
// With no narrowing afterwards, NaN and out-of-range values show up as INT64_MIN here, where
// DoubleFloatToInteger gives 0.
int64_t DoubleFloatToDoubleInteger(double v) { return TruncateTowardsZero(v); }
