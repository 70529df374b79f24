// The memory-block module's tables, lifecycle and the quiet services other modules use.
#include <cstdlib>

#include "engine/core/core_data.h"
#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "engine/image2d/bitmap_api.h"
#include "engine/image2d/image_api.h"
#include "engine/objects/object_api.h"
#include "engine/services/memory_block_api.h"
#include "engine/services/memory_block_module.h"

namespace engine::services {

// Indexed directly by block number; a null entry means that the block does not exist.
uint8_t* g_MemoryBlockPtrs[kMemoryBlockTableSize] = {};
int g_MemoryBlockSizes[kMemoryBlockTableSize] = {};
MemoryBlockExchange g_MemoryBlockExchange;

namespace {
CoreData* g_MemoryBlockCoreData = nullptr;
// Kept apart from the size because ApiSetMemoryBlockSize may lower the size and later raise it
// again up to this figure.
int g_MemoryBlockCapacities[kMemoryBlockTableSize] = {};  // bytes allocated, the size's ceiling

bool InTable(int block) { return block >= 1 && block <= kMaxMemoryBlock; }

// The number must already be in range. An empty slot is harmless, since free accepts null, and
// clearing the pointer makes a second call harmless too.
void FreeBlock(int block) {
  std::free(g_MemoryBlockPtrs[block]);
  g_MemoryBlockPtrs[block] = nullptr;
  g_MemoryBlockSizes[block] = 0;
  g_MemoryBlockCapacities[block] = 0;
}
}  // namespace

bool MemoryBlockExists(int block) { return InTable(block) && g_MemoryBlockPtrs[block]; }

// The caller must have checked the number. The old block is freed before the new one is allocated,
// so source data must not lie inside it, and a failed allocation loses the old contents as well.
uint8_t* ReplaceMemoryBlock(int block, int size) {
  if (g_MemoryBlockPtrs[block]) FreeBlock(block);
  g_MemoryBlockSizes[block] = size;
  // The bytes start as zero. A size of 0 still asks for one byte, because calloc may return null
  // for an empty request and that would be taken for a failure.
  g_MemoryBlockPtrs[block] = static_cast<uint8_t*>(std::calloc(size_t(size > 0 ? size : 1), 1));
  if (g_MemoryBlockPtrs[block])
    g_MemoryBlockCapacities[block] = size;
  else
    RunTimeError(kErrorMemoryBlockAllocation);
  return g_MemoryBlockPtrs[block];
}

}  // namespace engine::services

using namespace engine::services;

// Forgets the pointers without freeing them, so it has to run before any block is made.
void MemoryBlockConstructor(InstanceHandle) {
  for (int i = 0; i < kMemoryBlockTableSize; ++i) {
    g_MemoryBlockPtrs[i] = nullptr;
    g_MemoryBlockSizes[i] = 0;
  }
}

void MemoryBlockDestructor() {
  for (int i = 0; i < kMemoryBlockTableSize; ++i) FreeBlock(i);
}

void MemoryBlockSetErrorHandler(int* errorCode) { g_ErrorVariable = errorCode; }

void MemoryBlockPassCoreData(CoreData* core) {
  g_MemoryBlockCoreData = core;
  // The sound entries are left alone here, so ApiSetMemoryBlockSoundLinks may run before or after
  // this call.
  MemoryBlockExchange& x = g_MemoryBlockExchange;
  x.GetBitmapData = ApiGetBitmapData;
  x.MakeBitmapFromData = ApiMakeBitmapFromData;
  x.GetImageData = ApiGetImageData;
  x.MakeImageFromData = ApiMakeImageFromData;
  x.ExportMeshData = ApiExportMeshData;
  x.MakeMeshFromData = ApiMakeMeshFromData;
}

void ApiSetMemoryBlockSoundLinks(SoundDataGetter getData, SoundDataMaker makeFromData,
                                 int (*exists)(int)) {
  g_MemoryBlockExchange.GetSoundData = getData;
  g_MemoryBlockExchange.MakeSoundFromData = makeFromData;
  g_MemoryBlockExchange.SoundExist = exists;
}

void MemoryBlockRefreshD3D(int) {}  // blocks survive device resets untouched

void ApiMemoryBlockConstructor(InstanceHandle instance) { MemoryBlockConstructor(instance); }
void ApiMemoryBlockDestructor() { MemoryBlockDestructor(); }
void ApiMemoryBlockSetErrorHandler(int* errorCode) { MemoryBlockSetErrorHandler(errorCode); }
void ApiMemoryBlockPassCoreData(CoreData* core) { MemoryBlockPassCoreData(core); }
void ApiMemoryBlockRefreshD3D(int mode) { MemoryBlockRefreshD3D(mode); }

void FillMemoryBlockSlots(ModuleFunctionTable& table) {
  table.g_MemoryBlockConstructor = ApiMemoryBlockConstructor;
  table.g_MemoryBlockDestructor = ApiMemoryBlockDestructor;
  table.g_MemoryBlockSetErrorHandler = ApiMemoryBlockSetErrorHandler;
  table.g_MemoryBlockPassCoreData = ApiMemoryBlockPassCoreData;
  table.g_MemoryBlockRefreshD3D = ApiMemoryBlockRefreshD3D;
}

// ---- Quiet services ----

uint8_t* ApiRemakeMemoryBlock(int block, int size) {
  // A bad number returns null without an error, while a bad size or a failed allocation still
  // raises one through ApiMakeMemoryBlock.
  if (!InTable(block)) return nullptr;
  // Without this step ApiMakeMemoryBlock would raise 5102. The old block is gone even when the new
  // size is then refused.
  if (g_MemoryBlockPtrs[block]) FreeBlock(block);
  ApiMakeMemoryBlock(block, size);
  return g_MemoryBlockPtrs[block];
}

void ApiFreeMemoryBlockQuiet(int block) {
  if (InTable(block)) FreeBlock(block);
}

int ApiGetMemoryBlockSizeQuiet(int block) {
  // Existence is tested first because a slot whose allocation failed still has a size recorded.
  return MemoryBlockExists(block) ? g_MemoryBlockSizes[block] : 0;
}

uint8_t* ApiGetMemoryBlockPtrQuiet(int block) {
  return MemoryBlockExists(block) ? g_MemoryBlockPtrs[block] : nullptr;
}

// A size beyond what was allocated would let every range test pass over the end: refused.
void ApiSetMemoryBlockSize(int block, int size) {
  // A block made with 100 bytes can be cut to 40 and set back to 100, but 101 is ignored without
  // an error. The bytes past a lowered size stay allocated and unchanged.
  if (MemoryBlockExists(block) && size >= 0 && size <= g_MemoryBlockCapacities[block])
    g_MemoryBlockSizes[block] = size;
}

// Hands out the live tables, not copies, so later changes to blocks show through them, and a size
// written there bypasses the capacity test. Either argument may be null.
void ApiGetMemoryBlockTables(int** sizes, uint8_t*** addresses) {
  if (sizes) *sizes = g_MemoryBlockSizes;
  if (addresses) *addresses = g_MemoryBlockPtrs;
}
