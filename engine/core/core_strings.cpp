#include "engine/core/core_strings.h"

#include <climits>
#include <cstring>

#include "engine/core/core_data.h"

namespace {
auto Allocator() { return g_CoreData.AllocOrFreeCallback ? g_CoreData.AllocOrFreeCallback : AllocOrFreeBlock; }
}  // namespace

char* AllocateCoreBlock(size_t size) {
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
  if (text) std::strncpy(string, text, size - 1);
  return string;
}
