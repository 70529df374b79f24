/*
 * Checks the helpers that carry out a program's data reads, arithmetic, comparisons, string
 * assignments and type conversions. Many results come in a raw form: floats as 32-bit patterns,
 * which AsFloat turns back, and strings as core blocks, which Take copies and frees. The data
 * tests share one read position in the core, so each read depends on those before it until the
 * position is restored. Much of the rest fixes the results at the edges, such as division by zero,
 * overflow, null strings and values that do not fit the target type.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "engine/core/core_data.h"
#include "engine/core/core_strings.h"
#include "engine/core/runtime_api.h"
#include "engine/core/runtime_operators.h"

namespace {
float AsFloat(uint32_t pattern) { return FloatFromPattern(pattern); }

// Takes over the block: it copies the text and frees the original, so a read can be compared in
// one expression without a leak. Null becomes "<null>" to keep it apart from an empty string.
std::string Take(char* text) {
  std::string copy = text ? text : "<null>";
  FreeCoreBlock(text);
  return copy;
}
}  // namespace

TEST(RuntimeData, ItemsAreReadInOrderAndRestored) {
  uint8_t table[3 * kDataItemSize];
  WriteNumberDataItem(table, 7.9);
  WriteNumberDataItem(table + kDataItemSize, -2.5);
  WriteStringDataItem(table + 2 * kDataItemSize, "hello");

  // Two numbers, then a string read as a number (0), then outside the table (0).
  SetDataPointers(table, table + 2 * kDataItemSize);
  EXPECT_EQ(ReadDataInteger(), 7);
  EXPECT_EQ(ReadDataInteger(), -2);
  EXPECT_EQ(ReadDataInteger(), 0);
  EXPECT_EQ(ReadDataDouble(), 0.0);
  // Goes back to the first item, so the next read gives 7 again, whatever type it asks for.
  RestoreData();
  EXPECT_EQ(ReadDataDoubleInteger(), 7);

  SetDataPointers(table, table + sizeof table);
  EXPECT_EQ(Take(ReadDataString(nullptr)), "");  // a number item: empty, and moves on
  EXPECT_FLOAT_EQ(AsFloat(ReadDataFloat()), -2.5f);
  char* previous = NewCoreString("freed by the read");
  EXPECT_EQ(Take(ReadDataString(previous)), "hello");
  EXPECT_EQ(Take(ReadDataString(nullptr)), "");  // past the end
  RestoreDataAt(table + kDataItemSize);
  EXPECT_EQ(ReadDataDouble(), -2.5);
  // A null position means the start of the table: the three reads that follow get the two numbers
  // and then the string, which counts as 0.
  RestoreDataAt(nullptr);
  EXPECT_EQ(ReadDataByte(), 7);
  EXPECT_EQ(ReadDataWord(), -2);
  EXPECT_EQ(ReadDataDword(), 0);

  // Huge and non-numbers truncate without undefined behaviour.
  WriteNumberDataItem(table, 1e300);
  // The first item was overwritten in place after the table was set, and the read must see the new
  // value.
  RestoreData();
  EXPECT_EQ(ReadDataInteger(), std::numeric_limits<int64_t>::min());
  SetDataPointers(nullptr, nullptr);
  EXPECT_EQ(ReadDataInteger(), 0);
}

TEST(RuntimeOperators, FloatArithmetic) {
  struct Case {
    const char* name;
    uint32_t (*op)(float, float);
    float a, b, expected;
  };
  // Dividing by 0 and taking a remainder by 0 both give 0, not infinity or NaN. The remainder
  // keeps the sign of the left operand: -7.5 modulo 2 is -1.5.
  const Case cases[] = {
      {"divide by 0", FloatDivide, 7.5f, 0.0f, 0.0f},
      {"divide", FloatDivide, 7.5f, 2.5f, 3.0f},
      {"modulo", FloatModulo, 7.5f, 2.0f, 1.5f},
      {"modulo by 0", FloatModulo, 7.5f, 0.0f, 0.0f},
      {"modulo negative", FloatModulo, -7.5f, 2.0f, -1.5f},
      {"multiply", FloatMultiply, 1.5f, -4.0f, -6.0f},
      {"add", FloatAdd, 0.25f, 0.5f, 0.75f},
      {"subtract", FloatSubtract, 1.0f, 3.0f, -2.0f},
      {"power", FloatPower, 2.0f, 10.0f, 1024.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(AsFloat(c.op(c.a, c.b)), c.expected) << c.name;
  // Each comparison returns 1 for true, so the sum reaches 6 when all six hold.
  EXPECT_EQ(FloatEqual(1.0f, 1.0f) + FloatNotEqual(1.0f, 2.0f) + FloatGreater(2.0f, 1.0f) +
                FloatLess(1.0f, 2.0f) + FloatGreaterOrEqual(1.0f, 1.0f) + FloatLessOrEqual(1.0f, 1.0f),
            6);
  EXPECT_EQ(FloatEqual(std::nanf(""), std::nanf("")), 0);
}

TEST(RuntimeOperators, IntegerTypes) {
  EXPECT_EQ(DwordGreater(0xFFFFFFFFu, 1u), 1);  // unsigned: -1 as a dword is the largest
  EXPECT_EQ(DwordLess(0x80000000u, 5u), 0);
  EXPECT_EQ(DwordEqual(3u, 3u) + DwordNotEqual(3u, 4u) + DwordGreaterOrEqual(3u, 3u) +
                DwordLessOrEqual(2u, 3u),
            4);
  EXPECT_EQ(IntegerPower(2, 10), 1024);
  EXPECT_EQ(IntegerPower(-3, 3), -27);
  // The exact result 0.5 has no integer form and becomes 0.
  EXPECT_EQ(IntegerPower(2, -1), 0);
  EXPECT_EQ(BytePower(2, 9), 0);        // 512 keeps its low 8 bits
  EXPECT_EQ(BytePower(3, 5), 243);
  // 2 to the 17th is 131072, or 0x20000, whose low 16 bits are 0.
  EXPECT_EQ(WordPower(2, 17), 0);
  EXPECT_EQ(DwordPower(2, 31), 0x80000000u);

  const int64_t lowest = std::numeric_limits<int64_t>::min();
  const int64_t highest = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(Integer64Divide(7, 0), 0);
  // Division cuts towards zero: -3.5 becomes -3, not -4.
  EXPECT_EQ(Integer64Divide(-7, 2), -3);
  EXPECT_EQ(Integer64Divide(lowest, -1), lowest);  // wraps instead of trapping
  EXPECT_EQ(Integer64Add(highest, 1), lowest);
  EXPECT_EQ(Integer64Subtract(lowest, 1), highest);
  EXPECT_EQ(Integer64Multiply(int64_t{1} << 40, 1 << 20), int64_t{1} << 60);
  EXPECT_EQ(Integer64Power(10, 18), 1000000000000000000);
  // Signed on the high word, unsigned on the low word: an ordinary 64-bit comparison.
  EXPECT_EQ(Integer64Less(-1, 0), 1);
  // The left value has high word 1 and low word 0, so comparing the low words alone would give the
  // opposite answer.
  EXPECT_EQ(Integer64Greater(0x100000000, 0xFFFFFFFF), 1);
  EXPECT_EQ(Integer64Equal(5, 5) + Integer64NotEqual(5, 6) + Integer64GreaterOrEqual(5, 5) +
                Integer64LessOrEqual(-5, 5),
            4);

  EXPECT_FLOAT_EQ(static_cast<float>(DoublePower(2.0, 0.5)), 1.4142135f);
  // 1.1 has no exact binary form, and its float and double roundings differ, so the comparison
  // shows that precision was lost on the way.
  EXPECT_EQ(DoublePower(1.1, 1.0), static_cast<double>(1.1f));  // passed through a float
  EXPECT_EQ(DoubleSubtract(1.0, 0.25), 0.75);
  EXPECT_EQ(DoubleEqual(0.5, 0.5) + DoubleNotEqual(0.5, 1) + DoubleGreater(1, 0.5) +
                DoubleLess(0.5, 1) + DoubleGreaterOrEqual(1, 1) + DoubleLessOrEqual(1, 1),
            6);
}

TEST(RuntimeOperators, StringComparisons) {
  struct Case {
    const char *a, *b;
    int equal, notEqual, greater, less, greaterOrEqual, lessOrEqual;
  };
  // The six results cannot be derived from one another when a null is involved. Two nulls are
  // equal yet also count as both greater and less, while null and "" are equal yet fail >= and <=.
  // Rewriting one operator in terms of another would break these rows.
  const Case cases[] = {
      {nullptr, nullptr, 1, 0, 1, 1, 1, 1},  // two nulls
      {nullptr, "", 1, 0, 0, 0, 0, 0},       // null counts as empty only for equality
      {"abc", "abd", 0, 1, 0, 1, 0, 1},
      {"abc", "ab", 0, 1, 1, 0, 1, 0},       // the string that ends first is smaller
      {"\xE9", "z", 0, 1, 1, 0, 1, 0},       // bytes compare unsigned
      {"same", "same", 1, 0, 0, 0, 1, 1},
      {"A", "a", 0, 1, 0, 1, 0, 1},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.a ? c.a : "null") + " vs " + (c.b ? c.b : "null");
    EXPECT_EQ(StringEqual(c.a, c.b), c.equal) << name;
    EXPECT_EQ(StringNotEqual(c.a, c.b), c.notEqual) << name;
    EXPECT_EQ(StringGreater(c.a, c.b), c.greater) << name;
    EXPECT_EQ(StringLess(c.a, c.b), c.less) << name;
    EXPECT_EQ(StringGreaterOrEqual(c.a, c.b), c.greaterOrEqual) << name;
    EXPECT_EQ(StringLessOrEqual(c.a, c.b), c.lessOrEqual) << name;
  }
}

TEST(RuntimeOperators, StringAssignmentAndConcatenation) {
  char* target = StringAssign(nullptr, "first");
  EXPECT_STREQ(target, "first");
  target = StringAssign(target, target);  // a$ = a$: copied before the old one goes
  EXPECT_STREQ(target, "first");
  target = StringConcatenate(target, target, " second");
  EXPECT_STREQ(target, "first second");
  // Joining two nulls gives an empty string, whereas assigning null below gives null.
  target = StringConcatenate(target, nullptr, nullptr);
  EXPECT_STREQ(target, "");
  target = StringAssign(target, nullptr);
  EXPECT_EQ(target, nullptr);
  EXPECT_EQ(FreeStringValue(NewCoreString("x")), 0);
  EXPECT_EQ(FreeStringValueAlt(nullptr), 0);
}

// Screen positions and grid sizes worked out in floats become ints as the processor truncates.
TEST(RuntimeOperators, TruncationTo32BitsGivesTheLowestIntWhereNoIntFits) {
  struct Case { double value; int32_t expected; };
  // The fraction is cut before the range is judged, so 2147483647.9 still fits as INT32_MAX, and
  // -2147483648.9 becomes INT32_MIN by ordinary truncation. One step further out, and for NaN or
  // infinity, the result is INT32_MIN even where the value was positive.
  const Case cases[] = {{1.9, 1}, {-1.9, -1}, {2147483647.0, INT32_MAX}, {2147483647.9, INT32_MAX},
                        {2147483648.0, INT32_MIN}, {-2147483648.9, INT32_MIN}, {-2147483649.0, INT32_MIN},
                        {std::nan(""), INT32_MIN}, {-std::nan(""), INT32_MIN}, {HUGE_VAL, INT32_MIN},
                        {-HUGE_VAL, INT32_MIN}, {9.14467e9, INT32_MIN}};
  for (const Case& c : cases) EXPECT_EQ(TruncateToInt32(c.value), c.expected) << c.value;
}

TEST(RuntimeOperators, Conversions) {
  EXPECT_EQ(FloatToInteger(3.9f), 3);
  EXPECT_EQ(FloatToInteger(-3.9f), -3);
  // The value is cut to 300 and keeps its low 8 bits: 300 - 256 = 44. The word below keeps 16 bits
  // in the same way, giving 4464.
  EXPECT_EQ(FloatToByte(300.7f), 44);
  EXPECT_EQ(FloatToWord(70000.5f), 70000 - 65536);
  EXPECT_EQ(FloatToBoolean(257.0f), 1);
  EXPECT_EQ(FloatToDword(3.0e9f), 3000000000u);
  EXPECT_EQ(FloatToDword(-1.0f), 0xFFFFFFFFu);  // negative: the low 32 bits
  // Too large a positive value stops at the highest dword instead of keeping its low 32 bits,
  // unlike the negative value above.
  EXPECT_EQ(FloatToDword(1.0e10f), 0xFFFFFFFFu);
  EXPECT_EQ(FloatToDoubleInteger(-1099511627776.0f), -1099511627776);
  EXPECT_EQ(DoubleFloatToInteger(-2.5), -2);
  EXPECT_EQ(DoubleFloatToByte(511.0), 255);
  EXPECT_EQ(DoubleFloatToDword(4294967295.0), 0xFFFFFFFFu);
  EXPECT_EQ(DoubleFloatToDoubleInteger(std::nan("")), std::numeric_limits<int64_t>::min());
  EXPECT_FLOAT_EQ(AsFloat(DoubleFloatToFloat(0.1)), 0.1f);

  // 16777217 is 2 to the 24th plus 1, the first integer that a float cannot hold.
  EXPECT_FLOAT_EQ(AsFloat(IntegerToFloat(16777217)), 16777216.0f);  // the nearest float
  EXPECT_FLOAT_EQ(AsFloat(DwordToFloat(0xFFFFFFFFu)), 4294967296.0f);  // unsigned
  EXPECT_FLOAT_EQ(AsFloat(ByteToFloat(200)), 200.0f);
  EXPECT_FLOAT_EQ(AsFloat(DoubleIntegerToFloat(int64_t{1} << 40)), 1099511627776.0f);
  EXPECT_EQ(IntegerToDoubleInteger(-5), -5);
  // A dword widens without a sign, so the same bits that mean -1 as an integer become 4294967295
  // here.
  EXPECT_EQ(DwordToDoubleInteger(0xFFFFFFFFu), 4294967295);
  EXPECT_EQ(IntegerToByte(0x1FF), 0xFF);
  EXPECT_EQ(IntegerToWord(-1), 0xFFFF);
  EXPECT_EQ(IntegerToDword(-1), 0xFFFFFFFFu);
  EXPECT_EQ(DwordToInteger(0xFFFFFFFFu), -1);
  // Only the low 32 bits survive: the 1 in the high word is dropped and 5 remains.
  EXPECT_EQ(DoubleIntegerToInteger(0x1'0000'0005), 5);
  EXPECT_EQ(WordToByte(0x1234), 0x34);
  EXPECT_EQ(ByteToWord(0xFF), 0xFF);
  EXPECT_EQ(BooleanToInteger(1), 1);
  EXPECT_EQ(DoubleIntegerToDoubleFloat(-3), -3.0);
}
