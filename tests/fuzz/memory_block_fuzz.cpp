// The memory-block exchange formats: the input as a memory block made into a bitmap, an image, a
// sound and a mesh. The mesh is the object module's own; the picture and sound owners stand in
// here, reading every byte they are handed as the real owners do (the image and bitmap owners
// copy width x depth / 8 bytes a row; the sound owner takes the data length it is given), so a
// header that claims more than the block holds shows as a read past it.
#include <cstring>

#include "engine/core/core_data.h"
#include "engine/core/module_entries.h"
#include "engine/objects/object_api.h"
#include "engine/services/memory_block_api.h"
#include "engine/services/memory_block_module.h"
#include "tests/fuzz/fuzz_support.h"

namespace {
int g_Error = 0;
volatile uint8_t g_Sink = 0;

void Touch(const uint8_t* data, size_t bytes) {
  uint8_t sum = 0;
  for (size_t i = 0; i < bytes; ++i) sum = uint8_t(sum + data[i]);
  g_Sink = sum;
}

void PictureOwner(int, int width, int height, int depth, const uint8_t* data) {
  if (!data || width <= 0 || height <= 0 || (depth != 16 && depth != 32)) return;
  Touch(data, size_t(width) * size_t(height) * size_t(depth / 8));
}

void SoundOwner(int, int, int, int, const uint8_t* data, int length, uint32_t, uint32_t, uint32_t, uint32_t,
                uint32_t) {
  if (data && length > 0) Touch(data, size_t(length));
}

void StartMemoryBlocks() {
  ResetCoreData();
  g_CoreData.AllocOrFreeCallback = AllocOrFreeBlock;
  MemoryBlockConstructor(nullptr);
  MemoryBlockSetErrorHandler(&g_Error);
  MemoryBlockPassCoreData(&g_CoreData);
  engine::services::g_MemoryBlockExchange.MakeBitmapFromData = PictureOwner;
  engine::services::g_MemoryBlockExchange.MakeImageFromData = PictureOwner;
  engine::services::g_MemoryBlockExchange.MakeSoundFromData = SoundOwner;
  engine::services::g_MemoryBlockExchange.MakeMeshFromData = ApiMakeMeshFromData;
}
}  // namespace

void korvex_fuzz::ReadInput(const uint8_t* data, size_t size) {
  static const bool started = (StartMemoryBlocks(), true);
  (void)started;
  if (size == 0 || size > (1u << 24)) return;
  ApiMakeMemoryBlock(1, int(size));
  auto* block = reinterpret_cast<uint8_t*>(ApiGetMemoryBlockPtr(1));
  if (!block) return;
  std::memcpy(block, data, size);
  ApiMakeBitmapFromMemoryBlock(1, 1);
  ApiMakeImageFromMemoryBlock(1, 1);
  ApiMakeSoundFromMemoryBlock(1, 1);
  ApiMakeMeshFromMemoryBlock(1, 1);
  ApiDeleteMesh(1);
  ApiDeleteMemoryBlock(1);
  g_Error = 0;
}
