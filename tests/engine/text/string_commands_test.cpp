// The string commands and the work buffer they share.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/core/runtime_error.h"
#include "engine/text/string_commands.h"
#include "engine/text/text_state.h"

namespace {
// Runs the string commands directly, without a device or the rest of the text module, and compares
// their results with fixed answers or with values worked out in the tests. The fixture plugs in
// the block allocator and an error variable before each test, and afterwards frees the shared work
// buffer so that no state carries over. Commands that return text hand back an allocated block,
// which Take copies into a std::string and then frees by asking for size 0; a null result becomes
// "<null>", so it cannot pass for an empty text. The token commands also remember their place
// between calls, so the order of those calls matters.
std::string Take(char* text) {
  std::string out = text ? text : "<null>";
  if (text) AllocOrFreeBlock(&text, 0);
  return out;
}

class StringCommands : public ::testing::Test {
 protected:
  // The hooks must be in place before the first command runs: result blocks come from
  // g_TextAllocOrFree, and a failed allocation writes its number through g_ErrorVariable.
  void SetUp() override {
    g_TextAllocOrFree = AllocOrFreeBlock;
    errorCode_ = 0;
    g_ErrorVariable = &errorCode_;
  }
  // The error pointer refers to a member of this fixture, so it is cleared before the fixture goes
  // away. Buffer pointer and size are reset together, which makes the next test start without a
  // buffer.
  void TearDown() override {
    delete[] g_TextWorkBuffer;  // as the module's destructor does
    g_TextWorkBuffer = nullptr;
    g_TextWorkBufferSize = 0;
    g_TextAllocOrFree = nullptr;
    g_ErrorVariable = nullptr;
  }
  int errorCode_ = 0;
};
}  // namespace

TEST_F(StringCommands, WorkBufferGrowsOnlyWhenNeeded) {
  EnsureTextWorkBuffer(256);
  // One byte more than asked for is kept: a request for 256 gives 257.
  EXPECT_EQ(g_TextWorkBufferSize, 257);
  char* buffer = g_TextWorkBuffer;
  // 100 fits in the 257 bytes already there, so the same block must stay in use.
  EnsureTextWorkBuffer(100);
  EXPECT_EQ(g_TextWorkBuffer, buffer);
  const std::string longText(1000, 'q');
  EXPECT_EQ(Take(ApiMakeUpperString(longText.c_str())), std::string(1000, 'Q'));
  // 1000 characters and a terminator need 1001 bytes, and the extra byte makes 1002.
  EXPECT_EQ(g_TextWorkBufferSize, 1002);
  // The buffer still holds the text of the last command, and this call returns a copy of it in a
  // block of its own.
  EXPECT_EQ(Take(ReturnWorkBufferString()), std::string(1000, 'Q'));
  delete[] g_TextWorkBuffer;
  g_TextWorkBuffer = nullptr;
  g_TextWorkBufferSize = 0;
  EXPECT_EQ(ReturnWorkBufferString(), nullptr);
  // Every command makes the buffer it needs, also before the module has made one.
  EXPECT_EQ(Take(ApiMakeHexString(255)), "FF");
}

TEST_F(StringCommands, StringResults) {
  struct Case {
    const char* name;
    char* result;
    std::string expected;
  };
  // All the commands run while this array is being built, before the first result is read. A
  // result that pointed into the shared work buffer would be overwritten by a later command, so
  // the table also checks that each result has its own block.
  const Case cases[] = {
      {"binary 5", ApiMakeBinaryString(5), "%" + std::string(29, '0') + "101"},
      {"binary -1", ApiMakeBinaryString(-1), "%" + std::string(32, '1')},
      {"hex 255", ApiMakeHexString(255), "FF"},
      {"hex -1", ApiMakeHexString(-1), "FFFFFFFF"},
      {"hex 0", ApiMakeHexString(0), "0"},
      {"left 0", ApiGetLeftString("abc", 0), ""},
      {"left 2", ApiGetLeftString("abc", 2), "ab"},
      {"left 5", ApiGetLeftString("abc", 5), "abc"},
      {"left -3", ApiGetLeftString("abc", -3), ""},
      {"left of null", ApiGetLeftString(nullptr, 2), ""},
      {"right 0", ApiGetRightString("abc", 0), ""},
      {"right 5", ApiGetRightString("abc", 5), "abc"},
      {"right 2", ApiGetRightString("abcdef", 2), "ef"},
      {"right 3 of 3", ApiGetRightString("abc", 3), "abc"},
      {"mid 2", ApiGetMidCharacter("abc", 2), "b"},
      {"mid 0", ApiGetMidCharacter("abc", 0), ""},
      {"mid 4", ApiGetMidCharacter("abc", 4), ""},
      {"mid of null", ApiGetMidCharacter(nullptr, 1), ""},
      {"character 65", ApiMakeCharacterString(65), "A"},
      {"character 0", ApiMakeCharacterString(0), ""},
      {"character 321 (low byte)", ApiMakeCharacterString(321), "A"},
      {"spaces 3", ApiMakeSpaceString(3), "   "},
      {"spaces -1", ApiMakeSpaceString(-1), ""},
      {"float 0.5", ApiFloatToString(0.5f), "0.5"},
      {"float 0.1", ApiFloatToString(0.1f), "0.10000000149"},
      {"float 1e20", ApiFloatToString(1e20f), "1.00000002004e+20"},
      {"integer -12", ApiIntegerToString(-12), "-12"},
      {"double 1/3", ApiDoubleToString(1.0 / 3.0), "0.3333333333333333"},
      {"lower", ApiMakeLowerString("MiXeD 123 \xC9"), "mixed 123 \xC9"},
      {"upper", ApiMakeUpperString("MiXeD 123 \xE9"), "MIXED 123 \xE9"},
      {"upper of null", ApiMakeUpperString(nullptr), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Take(c.result), c.expected) << c.name;
}

TEST_F(StringCommands, NumbersAndSearches) {
  // The byte 0xE9 must come back as 233, not as the -23 that a signed char would give.
  EXPECT_EQ(ApiGetAsciiCode("\xE9t\xE9"), 233);
  EXPECT_EQ(ApiGetAsciiCode(nullptr), 0);
  EXPECT_EQ(ApiGetAsciiCode(""), 0);
  EXPECT_EQ(ApiGetStringLength("four"), 4);
  EXPECT_EQ(ApiGetStringLength(nullptr), 0);

  struct FloatCase { const char* text; float value; };
  // The longest leading part that forms a decimal number counts and the rest is ignored: "2e" has
  // no exponent digits and gives 2. Hex and "inf", which strtof would accept, give 0.
  const FloatCase floats[] = {
      {"  -1.5e2xyz", -150.0f}, {"3.25", 3.25f}, {".5", 0.5f}, {"7.", 7.0f},
      {"abc", 0.0f}, {"0x10", 0.0f}, {"inf", 0.0f}, {"2e", 2.0f}, {"-", 0.0f},
  };
  for (const FloatCase& c : floats) EXPECT_FLOAT_EQ(ApiStringToFloat(c.text), c.value) << c.text;
  EXPECT_EQ(ApiStringToReal(nullptr), 0.0f);
  EXPECT_FLOAT_EQ(ApiStringToReal("12.5"), 12.5f);
  // The value lies outside the 32-bit range, so a result cut to an int would show here.
  EXPECT_EQ(ApiStringToInteger64("  -9000000000000 apples"), -9000000000000);
  EXPECT_EQ(ApiStringToInteger64("+42"), 42);
  EXPECT_EQ(ApiStringToInteger64("0x1F"), 0);
  EXPECT_EQ(ApiStringToInteger64(nullptr), 0);

  // Positions count from 1, which leaves 0 free to mean not found. The second argument is a set of
  // characters: the last 'a' or 'n' of "banana" is at 6.
  EXPECT_EQ(ApiFindFirstChar("banana", "a"), 2);
  EXPECT_EQ(ApiFindLastChar("banana", "an"), 6);
  EXPECT_EQ(ApiFindFirstChar("banana", ""), 7);  // the terminator: length + 1
  EXPECT_EQ(ApiFindLastChar("banana", ""), 7);
  EXPECT_EQ(ApiFindFirstChar("banana", "z"), 0);
  EXPECT_EQ(ApiFindSubString("banana", "nan"), 3);
  EXPECT_EQ(ApiFindSubString("banana", ""), 1);
  EXPECT_EQ(ApiFindSubString("banana", "nab"), 0);
  EXPECT_EQ(ApiFindSubString(nullptr, "a"), 0);

  EXPECT_EQ(ApiCompareStrings("A", "a"), 0);
  // 1 means equal and 0 different, the reverse of strcmp.
  EXPECT_EQ(ApiCompareStrings("same", "same"), 1);
  EXPECT_EQ(ApiCompareStrings(nullptr, "x"), 0);

  char room[16] = "abc";
  // The result is the length before the append, 3 rather than 5. The text grows in place, so the
  // caller's array must have room for it.
  EXPECT_EQ(ApiAppendString(room, "de"), 3);
  EXPECT_STREQ(room, "abcde");
  EXPECT_EQ(ApiReverseString(room), room);
  EXPECT_STREQ(room, "edcba");
  EXPECT_EQ(ApiReverseString(nullptr), nullptr);
}

TEST_F(StringCommands, Tokens) {
  char source[] = "a,b,,c";
  EXPECT_EQ(Take(ApiGetFirstToken(source, ",")), "a");
  EXPECT_EQ(Take(ApiGetNextToken(",")), "b");
  // The empty field between the two commas is skipped, not returned as an empty token.
  EXPECT_EQ(Take(ApiGetNextToken(",")), "c");
  EXPECT_EQ(Take(ApiGetNextToken(",")), "");
  EXPECT_EQ(Take(ApiGetNextToken(",")), "");

  // A new first token restarts the scan; delimiters may change between calls.
  char line[] = "  move  12;34 ";
  EXPECT_EQ(Take(ApiGetFirstToken(line, " ")), "move");
  // Ending "move" used up only one of the two spaces. The other is no delimiter in this call, so
  // it stays in the token.
  EXPECT_EQ(Take(ApiGetNextToken(";")), " 12");
  EXPECT_EQ(Take(ApiGetNextToken(" ")), "34");
  EXPECT_EQ(Take(ApiGetNextToken(" ")), "");
  char none[] = ",,,";
  EXPECT_EQ(Take(ApiGetFirstToken(none, ",")), "");
  EXPECT_EQ(Take(ApiGetFirstToken(nullptr, ",")), "");
  EXPECT_EQ(Take(ApiGetNextToken(",")), "");
}

TEST_F(StringCommands, NoMemoryIsError101) {
  // Requests for memory fail by leaving the block null, while size 0, the freeing call, does
  // nothing.
  g_TextAllocOrFree = [](char** block, int size) {
    if (size > 0) *block = nullptr;
  };
  EXPECT_EQ(NewStringCopy("x"), nullptr);
  EXPECT_EQ(errorCode_, 101);
  EXPECT_EQ(ApiMakeHexString(1), nullptr);
  EXPECT_EQ(ApiMakeSpaceString(2), nullptr);
}

// Number forms over a spread of values, against forms worked out here digit by digit: hex and
// binary from the 32-bit pattern, decimal by long division; each decimal form read back gives
// the value again (twelve significant digits hold any float).
TEST_F(StringCommands, NumberFormsFollowTheirDigitsForEveryKindOfValue) {
  std::vector<int> values = {0, 1, -1, 9, 10, 15, 16, 255, 256, -255, 0x7FFFFFFF, INT_MIN, INT_MIN + 1, 123456789};
  uint32_t step = 1;
  // Unsigned arithmetic wraps, so the sequence is well defined and the same on each run; the cast
  // spreads it over both signs.
  for (int i = 0; i < 300; ++i) values.push_back(static_cast<int>(step = step * 1664525u + 1013904223u));
  for (const int v : values) {
    SCOPED_TRACE(v);
    const uint32_t pattern = static_cast<uint32_t>(v);
    std::string hex, binary = "%", decimal;
    // The test for an empty string lets 0 produce one digit, "0".
    for (uint32_t rest = pattern; hex.empty() || rest; rest /= 16) hex.insert(hex.begin(), "0123456789ABCDEF"[rest % 16]);
    for (int bit = 31; bit >= 0; --bit) binary += (pattern >> bit & 1u) ? '1' : '0';
    // Widening to 64 bits before negating keeps INT_MIN in range: it becomes 2147483648, which an
    // int cannot hold.
    for (uint64_t rest = v < 0 ? 0ull - int64_t{v} : uint64_t(v); decimal.empty() || rest; rest /= 10)
      decimal.insert(decimal.begin(), char('0' + rest % 10));
    if (v < 0) decimal.insert(decimal.begin(), '-');
    EXPECT_EQ(Take(ApiMakeHexString(v)), hex);
    EXPECT_EQ(Take(ApiMakeBinaryString(v)), binary);
    EXPECT_EQ(Take(ApiIntegerToString(v)), decimal);
    EXPECT_EQ(ApiStringToInteger64(decimal.c_str()), v);
    EXPECT_EQ(ApiStringToInteger64(("  " + decimal + "x9").c_str()), v);

    float f = 0.0f;
    std::memcpy(&f, &pattern, sizeof f);  // every kind of float: tiny, huge, negative, odd patterns
    // NaN never equals itself, and "inf" reads back as 0, so neither can pass the round trip.
    if (std::isnan(f) || std::isinf(f)) continue;
    const std::string form = Take(ApiFloatToString(f));
    EXPECT_EQ(ApiStringToFloat(form.c_str()), f) << form;
    const double d = static_cast<double>(v) / 7.0;
    const std::string doubleForm = Take(ApiDoubleToString(d));
    // The form carries about 16 significant digits, one fewer than some doubles need, so the error
    // allowed is relative to the value. For 0 it is 0, and the match must be exact.
    EXPECT_NEAR(std::strtod(doubleForm.c_str(), nullptr), d, std::fabs(d) * 1e-15) << doubleForm;
  }
}

// Left, right and middle parts for every count around the text's length, against the rule on
// the text's characters worked out here.
TEST_F(StringCommands, PartsOfATextForEveryCountInAndOutOfRange) {
  for (const std::string text : {std::string(), std::string("a"), std::string("abcdef"), std::string(300, 'z') + "end"}) {
    const int length = static_cast<int>(text.size());
    for (int n : {INT_MIN, -1000, -1, 0, 1, 2, length - 1, length, length + 1, length + 1000, INT_MAX}) {
      SCOPED_TRACE(std::to_string(length) + " " + std::to_string(n));
      const std::string left = n <= 0 ? "" : text.substr(0, std::min(n, length));
      // Clamping the count keeps the start at 0 or above: for "abcdef", 2 starts at 4 and 7 starts
      // at 0.
      const std::string right = n <= 0 ? "" : text.substr(length - std::min(n, length));
      EXPECT_EQ(Take(ApiGetLeftString(text.c_str(), n)), left);
      EXPECT_EQ(Take(ApiGetRightString(text.c_str(), n)), right);
      // Negative counts turn into huge positions, -1 into 4294967295, which lie past the end and
      // must give an empty text.
      const unsigned position = static_cast<unsigned>(n);
      const std::string middle = position >= 1 && position <= static_cast<unsigned>(length) ? text.substr(position - 1, 1) : "";
      EXPECT_EQ(Take(ApiGetMidCharacter(text.c_str(), position)), middle);
    }
  }
}
