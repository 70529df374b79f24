/*
 * Keeps a growable array of entries in the global core record, where each entry owns a separately
 * allocated, zero-filled string. A request first creates or enlarges the array, then widens the
 * one string asked for, so existing text survives both steps. Growth moves the array, so entry
 * pointers taken earlier must be fetched again.
 */
#include "engine/core/checklist.h"

#include <cstring>

namespace {
constexpr int kFirstChecklistCapacity = 256;
// Capacities count characters without the terminator; the blocks are one byte larger.
constexpr int kFreshStringCapacity = 2;

char* AllocateBlock(int size) {
  char* block = nullptr;
  g_CoreData.AllocOrFreeCallback(&block, size);
  return block;
}

void FreeBlock(char* block) {
  if (block) g_CoreData.AllocOrFreeCallback(&block, 0);
}

// Entries [from, to) get an empty string with room for two characters.
void MakeFreshEntries(ChecklistEntry* entries, int from, int to) {
  for (int i = from; i < to; ++i) {
    entries[i].StringCapacity = kFreshStringCapacity;
    entries[i].String = AllocateBlock(kFreshStringCapacity + 1);
    std::memset(entries[i].String, 0, kFreshStringCapacity + 1);
  }
}

ChecklistEntry* AllocateEntries(int count) {
  auto* entries = reinterpret_cast<ChecklistEntry*>(
      AllocateBlock(static_cast<int>(sizeof(ChecklistEntry)) * count));
  std::memset(static_cast<void*>(entries), 0, sizeof(ChecklistEntry) * count);
  return entries;
}
}  // namespace

void EnsureChecklistEntry(int index, int length) {
  // A negative index would double the array without end (the test is unsigned): refuse it.
  if (index < 0) return;
  if (length < 0) length = 0;
  CoreData& core = g_CoreData;
  if (!core.AllocOrFreeCallback) core.AllocOrFreeCallback = AllocOrFreeBlock;
  if (!core.ChecklistEntries) {
    core.ChecklistCapacity = kFirstChecklistCapacity;
    core.ChecklistEntries = AllocateEntries(kFirstChecklistCapacity);
    MakeFreshEntries(core.ChecklistEntries, 0, kFirstChecklistCapacity);
  }
  // The last slot stays spare: with capacity 256, index 254 fits, while 255 doubles the array to
  // 512.
  while (static_cast<unsigned>(index) > static_cast<unsigned>(core.ChecklistCapacity - 2)) {
    int capacity = core.ChecklistCapacity * 2;
    ChecklistEntry* grown = AllocateEntries(capacity);
    // The byte copy hands the string pointers to the new array, so only the old array block is
    // freed, not its strings.
    std::memcpy(static_cast<void*>(grown), core.ChecklistEntries,
                sizeof(ChecklistEntry) * core.ChecklistCapacity);
    MakeFreshEntries(grown, core.ChecklistCapacity, capacity);
    FreeBlock(reinterpret_cast<char*>(core.ChecklistEntries));
    core.ChecklistEntries = grown;
    core.ChecklistCapacity = capacity;
  }
  ChecklistEntry& entry = core.ChecklistEntries[index];
  if (static_cast<unsigned>(length) > static_cast<unsigned>(entry.StringCapacity)) {
    char* text = AllocateBlock(length + 1);
    std::memset(text, 0, length + 1);
    if (entry.String) {
      // At most length characters are copied into length + 1 zeroed bytes, so the text stays
      // terminated.
      std::strncpy(text, entry.String, length);
      FreeBlock(entry.String);
    }
    entry.StringCapacity = length;
    entry.String = text;
  }
}

void FreeChecklist() {
  CoreData& core = g_CoreData;
  if (!core.ChecklistEntries) return;
  // Runs to the capacity, not the count, because unused slots own strings too.
  for (int i = 0; i < core.ChecklistCapacity; ++i) {
    FreeBlock(core.ChecklistEntries[i].String);
    core.ChecklistEntries[i].String = nullptr;
  }
  FreeBlock(reinterpret_cast<char*>(core.ChecklistEntries));
  // The null pointer makes the next request start over at the first capacity.
  core.ChecklistEntries = nullptr;
}
