/*
 * Owns the one core record, resets it to its defaults, and supplies the plain allocator that
 * serves until a callback is set.
 */
#include "engine/core/core_data.h"

#include <cstring>

CoreData g_CoreData;
CoreData* g_CoreDataPointer = &g_CoreData;

CoreData* GetCoreData() { return &g_CoreData; }
CoreData* ApiGetCoreData() { return GetCoreData(); }

void ResetCoreData() {
  std::memset(&g_CoreData, 0, sizeof g_CoreData);
  g_CoreData.InkColor = 0xFFFFFFFF;
  g_CoreData.PaperColor = 0;
  g_CoreData.MouseVisible = 1;
  g_CoreData.EscapeKeyEnabled = 1;
  g_CoreData.RenderPassIndex = 0;
  g_CoreData.RenderPassCount = 1;
}

void AllocOrFreeBlock(char** block, int size) {
  if (!block) return;
  // A negative size takes the freeing branch too, just as zero does.
  if (size > 0) {
    *block = new char[size];
  } else {
    delete[] *block;  // the caller's pointer keeps its (now stale) value, as callers expect
  }
}
