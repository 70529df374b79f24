// The compiled program's own memory: two global blocks, and thin wrappers over the heap, the
// performance counter and the line input.
#include <cstdlib>
#include <cstring>

#include "engine/core/core.h"
#include "engine/core/core_data.h"
#include "engine/core/runtime_arrays.h"
#include "platform/win/time.h"

namespace {
// Each slot owns its block from the Alloc call to the matching Free call; the two slots are
// independent.
void* g_GlobalBlock = nullptr;
void* g_GlobalBlock2 = nullptr;

// calloc may return null for size 0, so at least one byte is asked for and null means failure.
void* AllocateZeroed(size_t size) { return std::calloc(size ? size : 1, 1); }
}  // namespace

void* AllocGlobalBlock(size_t size) {
  g_GlobalBlock = AllocateZeroed(size);
  g_CoreData.LastGlobalBlock = g_GlobalBlock;
  return g_GlobalBlock;
}

void* AllocGlobalBlock2(size_t size) {
  g_GlobalBlock2 = AllocateZeroed(size);
  return g_GlobalBlock2;
}

void FreeGlobalBlock() {
  std::free(g_GlobalBlock);
  // Clearing the slot makes a second call harmless, since free accepts null.
  g_GlobalBlock = nullptr;
}

void FreeGlobalBlock2() {
  std::free(g_GlobalBlock2);
  g_GlobalBlock2 = nullptr;
}

void* AllocateRuntimeMemory(size_t size) { return AllocateZeroed(size); }
void FreeRuntimeMemory(void* block) { std::free(block); }

void FillRuntimeMemory(void* destination, int value, size_t size) {
  // memset keeps only the low byte of value, so 257 fills with 1.
  if (destination && size) std::memset(destination, value, size);
}

void CopyRuntimeMemory(void* destination, const void* source, size_t size) {
  // memmove rather than memcpy, so the two ranges may overlap.
  if (destination && source && size) std::memmove(destination, source, size);
}

int64_t GetPerformanceCounterValue() {
  int64_t count = 0;
  platform::win::QueryPerformanceCounter(&count);
  return count;
}

int64_t InputInteger64() { return InputInteger(); }
double InputDouble() { return InputFloat(); }
