/*
 * Hands out blocks and strings through the record's allocation callback and reads decimal numbers
 * from text. Both string makers end in AllocateCoreBlock, so FreeCoreBlock can release their
 * results.
 */
#include "engine/core/core_strings.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/core_data.h"

namespace {
auto Allocator() { return g_CoreData.AllocOrFreeCallback ? g_CoreData.AllocOrFreeCallback : AllocOrFreeBlock; }
}  // namespace

char* AllocateCoreBlock(size_t size) {
  // The callback takes an int and treats 0 as a request to free, so neither zero nor a size above
  // INT_MAX may reach it.
  if (size == 0 || size > static_cast<size_t>(INT_MAX)) return nullptr;
  char* block = nullptr;
  Allocator()(&block, static_cast<int>(size));
  return block;
}

void FreeCoreBlock(char* block) {
  if (block) Allocator()(&block, 0);
}

char* NewCoreString(const char* text) {
  if (!text) text = "";
  return NewCoreStringOfSize(std::strlen(text) + 1, text);
}

char* NewCoreStringOfSize(size_t size, const char* text) {
  char* string = AllocateCoreBlock(size);
  if (!string) return nullptr;
  std::memset(string, 0, size);
  // The zero fill supplies the terminator when the text is cut.
  if (text) std::strncpy(string, text, size - 1);
  return string;
}

float DecimalValue(const char* text) {
  const char* c = text;
  auto digits = [&c] {
    const char* from = c;
    while (*c >= '0' && *c <= '9') ++c;
    return c > from;
  };
  while (std::isspace(static_cast<unsigned char>(*c))) ++c;
  const char* start = c;
  if (*c == '+' || *c == '-') ++c;
  bool any = digits();
  if (*c == '.') {
    ++c;
    // digits() comes first so that the fraction is consumed even when whole digits were found.
    any = digits() || any;
  }
  if (!any) return 0.0f;
  const char* end = c;
  if (*c == 'e' || *c == 'E') {
    ++c;
    if (*c == '+' || *c == '-') ++c;
    // An exponent without digits is left out: "2.5e+" gives 2.5.
    if (digits()) end = c;
  }
  const std::string number(start, end);
  return std::strtof(number.c_str(), nullptr);
}

