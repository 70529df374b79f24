// The string commands. A command that changes a text copies it into the work buffer, changes
// the copy there and returns a new string of it; number forms are written into the buffer.
#include "engine/text/string_commands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/core_strings.h"
#include "engine/core/runtime_error.h"
#include "engine/text/text_state.h"

namespace {
// Works on zero-terminated strings through one shared work buffer. A typical command copies its
// text there with CopyToWorkBuffer, edits the copy, and ends in ReturnWorkBufferString, which
// allocates a block of exactly the needed length. AppendString, ReverseString and the tokenizer
// write into the caller's own memory instead. The buffer and the tokenizer's place are globals
// without a lock, so the commands rely on being called from one thread at a time. The Api
// functions pass their arguments on to the commands.
constexpr int kErrorNoMemory = 101;
constexpr unsigned kNumberFormRoom = 64;  // enough for any "%.16g", "%d", "%X" or binary form

// Points into the caller's own text, which must therefore stay alive and in place between
// GetFirstToken and the last GetNextToken. Null means that no text is left.
char* g_TokenPlace = nullptr;  // where the tokenizer goes on

// An allocator set in g_TextAllocOrFree takes precedence over the default one.
auto Allocator() { return g_TextAllocOrFree ? g_TextAllocOrFree : AllocOrFreeBlock; }

char* AllocateString(size_t size) {
  // Starting from null means that an allocator which stores no pointer is seen by the callers as a
  // failure.
  char* string = nullptr;
  Allocator()(&string, static_cast<int>(size));
  return string;
}

// The work buffer holding a copy of `text` (empty for null).
char* CopyToWorkBuffer(const char* text) {
  EnsureTextWorkBufferForString(text);
  // The call above does nothing for a null text, so this one guarantees room for the terminator.
  EnsureTextWorkBuffer(1);
  if (text) std::strcpy(g_TextWorkBuffer, text);
  else g_TextWorkBuffer[0] = '\0';
  return g_TextWorkBuffer;
}

// The work buffer with room for a number form, holding that form.
template <class... Args>
char* FormatIntoWorkBuffer(const char* format, Args... args) {
  EnsureTextWorkBuffer(kNumberFormRoom);
  std::snprintf(g_TextWorkBuffer, kNumberFormRoom, format, args...);
  return ReturnWorkBufferString();
}

char* ChangedCopy(const char* text, int (*change)(int)) {
  // The cast to unsigned char passes bytes above 127 on as 128 to 255 rather than as negative
  // numbers.
  for (char* c = CopyToWorkBuffer(text); *c; ++c)
    *c = static_cast<char>(change(static_cast<unsigned char>(*c)));
  return ReturnWorkBufferString();
}
// Only the 26 ASCII letters change, whatever the locale: 'A' is 65 and becomes 97. Other bytes
// pass through.
int Lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
int Upper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// Turns a pointer into a position counted from 1, with 0 for not found: the first "l" in "hello"
// gives 3.
int Position(const char* source, const char* place) {
  return place ? static_cast<int>(place - source) + 1 : 0;
}

// strtok's rule with the place kept here, so nothing else that tokenizes can disturb it.
char* NextToken(char* from, const char* delimiters) {
  // After the last token the place is null, so further calls keep returning a new empty string
  // rather than null.
  if (!from) {
    g_TokenPlace = nullptr;
    return NewStringCopy("");
  }
  if (!delimiters) delimiters = "";
  // Leading delimiters are skipped, so a run of them yields no empty tokens: "a,,b" split at ","
  // gives "a", then "b", then empty strings.
  from += std::strspn(from, delimiters);
  if (*from == '\0') {
    g_TokenPlace = nullptr;
    return NewStringCopy("");
  }
  char* end = from + std::strcspn(from, delimiters);
  // The delimiter after the token is overwritten in the caller's text, so that text must be
  // writable and is changed afterwards.
  if (*end != '\0') {
    *end = '\0';
    g_TokenPlace = end + 1;
  } else {
    g_TokenPlace = nullptr;
  }
  return NewStringCopy(from);
}
}  // namespace

// ---- The work buffer ----
void EnsureTextWorkBuffer(unsigned size) {
  // Growing throws the old contents away, so room must be ensured before anything is written. The
  // buffer never shrinks.
  if (g_TextWorkBuffer && static_cast<unsigned>(g_TextWorkBufferSize) >= size) return;
  delete[] g_TextWorkBuffer;
  g_TextWorkBufferSize = static_cast<int>(size + 1);
  // The zero fill makes a fresh buffer read as an empty string.
  g_TextWorkBuffer = new char[size + 1]();
}

void EnsureTextWorkBufferForString(const char* text) {
  if (text) EnsureTextWorkBuffer(static_cast<unsigned>(std::strlen(text) + 1));
}

// The result has its own memory, so the next command may overwrite the work buffer. Null comes
// back when there is no buffer or the allocation fails, without the runtime error that
// NewStringCopy raises.
char* ReturnWorkBufferString() {
  if (!g_TextWorkBuffer) return nullptr;
  const size_t length = std::strlen(g_TextWorkBuffer);
  char* string = AllocateString(length + 1);
  if (string) std::memcpy(string, g_TextWorkBuffer, length + 1);
  return string;
}

char* NewStringCopy(const char* text) {
  if (!text) text = "";
  const size_t length = std::strlen(text);
  char* string = AllocateString(length + 1);
  if (!string) {
    RunTimeError(kErrorNoMemory);
    return nullptr;
  }
  std::memcpy(string, text, length + 1);
  return string;
}

// ---- Commands ----
int GetAsciiCode(const char* text) { return text ? static_cast<unsigned char>(text[0]) : 0; }

// Writes a percent sign and all 32 bits, highest first, 34 bytes with the terminator. 5 gives 29
// zeros and then 101; -1 gives 32 ones.
char* MakeBinaryString(int value) {
  EnsureTextWorkBuffer(kNumberFormRoom);
  char* out = g_TextWorkBuffer;
  *out++ = '%';
  for (int bit = 31; bit >= 0; --bit) *out++ = (static_cast<uint32_t>(value) >> bit) & 1u ? '1' : '0';
  *out = '\0';
  return ReturnWorkBufferString();
}

char* MakeCharacterString(int code) {
  EnsureTextWorkBuffer(2);
  // Only the low byte counts: 321 is 0x141 and gives "A". Code 0 gives an empty string.
  g_TextWorkBuffer[0] = static_cast<char>(code & 0xFF);
  g_TextWorkBuffer[1] = '\0';
  return ReturnWorkBufferString();
}

char* MakeHexString(int value) { return FormatIntoWorkBuffer("%X", static_cast<unsigned>(value)); }

char* GetLeftString(const char* text, int n) {
  char* copy = CopyToWorkBuffer(text);
  // Testing for n <= 0 first keeps a negative n away from the unsigned comparison, where it would
  // look huge. An n beyond the length returns the whole text.
  if (n <= 0) copy[0] = '\0';
  else if (static_cast<size_t>(n) < std::strlen(copy)) copy[n] = '\0';
  return ReturnWorkBufferString();
}

int GetStringLength(const char* text) { return text ? static_cast<int>(std::strlen(text)) : 0; }

char* MakeLowerString(const char* text) { return ChangedCopy(text, Lower); }
char* MakeUpperString(const char* text) { return ChangedCopy(text, Upper); }

char* GetMidCharacter(const char* text, unsigned position) {
  char* copy = CopyToWorkBuffer(text);
  const size_t length = std::strlen(copy);
  // Positions count from 1, so 2 in "hello" gives "e". Position 0 or one past the end gives an
  // empty string.
  if (position >= 1 && position <= length) {
    copy[0] = copy[position - 1];
    copy[1] = '\0';
  } else {
    copy[0] = '\0';
  }
  return ReturnWorkBufferString();
}

char* GetRightString(const char* text, int n) {
  char* copy = CopyToWorkBuffer(text);
  const size_t length = std::strlen(copy);
  // For "hello" and 3, four bytes move from offset 2 to the front: "llo" and its terminator. The
  // two ranges can overlap, hence memmove.
  if (n <= 0) copy[0] = '\0';
  else if (static_cast<size_t>(n) < length) std::memmove(copy, copy + length - n, static_cast<size_t>(n) + 1);
  return ReturnWorkBufferString();
}

// Twelve digits show the float's rounding: 0.1 becomes 0.10000000149.
char* FloatToString(float value) { return FormatIntoWorkBuffer("%.12g", static_cast<double>(value)); }
char* IntegerToString(int value) { return FormatIntoWorkBuffer("%d", value); }
char* DoubleToString(double value) { return FormatIntoWorkBuffer("%.16g", value); }

// Returns the float's bits in an integer, not a converted number: a value of 1.0 comes back as
// 0x3F800000. ApiStringToFloat turns the bits back.
uint32_t StringToFloat(const char* text) {
  const float value = text ? DecimalValue(text) : 0.0f;
  uint32_t pattern = 0;
  std::memcpy(&pattern, &value, sizeof pattern);
  return pattern;
}

// Parsing stops at the first character that is not a digit, so "12abc" gives 12, and values out of
// range are clamped to the 64-bit limits.
int64_t StringToInteger64(const char* text) { return text ? std::strtoll(text, nullptr, 10) : 0; }

// Fills the new string directly without using the work buffer. A negative n gives an empty string.
char* MakeSpaceString(int n) {
  const size_t count = n > 0 ? static_cast<size_t>(n) : 0;
  char* string = AllocateString(count + 1);
  if (!string) return nullptr;
  std::memset(string, ' ', count);
  string[count] = '\0';
  return string;
}

// The destination must already have room for both texts and the terminator. The result counts the
// bytes copied, terminator included: appending "lo" returns 3.
int AppendString(char* destination, const char* source) {
  if (!destination || !source) return 0;
  const size_t length = std::strlen(source);
  std::memcpy(destination + std::strlen(destination), source, length + 1);
  return static_cast<int>(length + 1);
}

// Reverses in place and returns the same pointer, so no new string is allocated.
char* ReverseString(char* text) {
  if (text) std::reverse(text, text + std::strlen(text));
  return text;
}

// Only the first character of characterText is searched for. When that text is empty, strchr finds
// the terminator, so "abc" gives 4.
int FindFirstChar(const char* source, const char* characterText) {
  if (!source || !characterText) return 0;
  return Position(source, std::strchr(source, characterText[0]));
}

int FindLastChar(const char* source, const char* characterText) {
  if (!source || !characterText) return 0;
  return Position(source, std::strrchr(source, characterText[0]));
}

// An empty search text matches at the start and gives 1.
int FindSubString(const char* source, const char* text) {
  if (!source || !text) return 0;
  return Position(source, std::strstr(source, text));
}

// Returns 1 for equal texts and 0 otherwise, unlike strcmp. Two null pointers also give 0.
int CompareStrings(const char* a, const char* b) {
  if (!a || !b) return 0;
  return std::strcmp(a, b) == 0 ? 1 : 0;
}

// Starting on a new text replaces the single stored place, so two texts cannot be tokenized in
// turns.
char* GetFirstToken(char* source, const char* delimiters) { return NextToken(source, delimiters); }
char* GetNextToken(const char* delimiters) { return NextToken(g_TokenPlace, delimiters); }

// ---- Public forwarders ----
int ApiGetAsciiCode(const char* text) { return GetAsciiCode(text); }
char* ApiMakeBinaryString(int value) { return MakeBinaryString(value); }
char* ApiMakeCharacterString(int code) { return MakeCharacterString(code); }
char* ApiMakeHexString(int value) { return MakeHexString(value); }
char* ApiGetLeftString(const char* text, int n) { return GetLeftString(text, n); }
int ApiGetStringLength(const char* text) { return GetStringLength(text); }
char* ApiMakeLowerString(const char* text) { return MakeLowerString(text); }
char* ApiGetMidCharacter(const char* text, unsigned position) { return GetMidCharacter(text, position); }
char* ApiGetRightString(const char* text, int n) { return GetRightString(text, n); }
char* ApiFloatToString(float value) { return FloatToString(value); }
char* ApiIntegerToString(int value) { return IntegerToString(value); }
char* ApiMakeUpperString(const char* text) { return MakeUpperString(text); }
float ApiStringToFloat(const char* text) {
  const uint32_t pattern = StringToFloat(text);
  float value = 0.0f;
  std::memcpy(&value, &pattern, sizeof value);
  return value;
}
float ApiStringToReal(const char* text) { return ApiStringToFloat(text); }
int64_t ApiStringToInteger64(const char* text) { return StringToInteger64(text); }
char* ApiDoubleToString(double value) { return DoubleToString(value); }
char* ApiMakeSpaceString(int n) { return MakeSpaceString(n); }
int ApiAppendString(char* destination, const char* source) { return AppendString(destination, source); }
char* ApiReverseString(char* text) { return ReverseString(text); }
int ApiFindFirstChar(const char* source, const char* characterText) {
  return FindFirstChar(source, characterText);
}
int ApiFindLastChar(const char* source, const char* characterText) {
  return FindLastChar(source, characterText);
}
int ApiFindSubString(const char* source, const char* text) { return FindSubString(source, text); }
int ApiCompareStrings(const char* a, const char* b) { return CompareStrings(a, b); }
char* ApiGetFirstToken(char* source, const char* delimiters) { return GetFirstToken(source, delimiters); }
char* ApiGetNextToken(const char* delimiters) { return GetNextToken(delimiters); }
