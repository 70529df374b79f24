// Inside the memory-block module: its tables, its error codes, and the conversion workers that
// tell whether they made their block or resource (the multiplayer module sends and receives
// through them).
#pragma once

#include <cstdint>

#include "platform/audio/audio_types.h"

namespace engine::services {

constexpr int kMemoryBlockTableSize = 258;  // index 0 is never a block
constexpr int kMaxMemoryBlock = 257;
constexpr int kMaxProgramMemoryBlock = 255;

constexpr int kErrorMemoryBlockNumberIllegal = 5101;
constexpr int kErrorMemoryBlockExists = 5102;
constexpr int kErrorMemoryBlockMissing = 5103;
constexpr int kErrorMemoryBlockAllocation = 5104;
constexpr int kErrorMemoryBlockRange = 5105;
constexpr int kErrorMemoryBlockSize = 5106;
constexpr int kErrorMemoryBlockByteValue = 5107;
constexpr int kErrorMemoryBlockWordValue = 5108;

// The owners' codes the conversions raise.
constexpr int kErrorImageNumberIllegal = 501, kErrorImageMissing = 502, kErrorImageLocked = 507;
constexpr int kErrorBitmapNumberIllegal = 1001, kErrorBitmapMissing = 1002;
constexpr int kErrorSoundNumberIllegal = 3001, kErrorSoundMissing = 3004;
constexpr int kErrorMeshNumberIllegal = 7001, kErrorMeshMissing = 7003;
constexpr int kErrorArrayMissing = 109, kErrorArrayEmpty = 53;

// Existence is decided by the address table alone.
extern uint8_t* g_MemoryBlockPtrs[kMemoryBlockTableSize];
extern int g_MemoryBlockSizes[kMemoryBlockTableSize];

// The owners' exchange functions, taken at PassCoreData; the sound module's are handed over by
// ApiSetMemoryBlockSoundLinks (null when that module is not in the program: the command then does
// nothing).
struct MemoryBlockExchange {
  void (*GetBitmapData)(int, int*, int*, int*, uint8_t**, int*, int) = nullptr;
  void (*MakeBitmapFromData)(int, int, int, int, const uint8_t*) = nullptr;
  void (*GetImageData)(int, int*, int*, int*, uint8_t**, int*, int) = nullptr;
  void (*MakeImageFromData)(int, int, int, int, const uint8_t*) = nullptr;
  void (*GetSoundData)(int, int*, int*, int*, uint8_t**, int*, int,
                       platform::audio::WaveFormat*) = nullptr;
  void (*MakeSoundFromData)(int, int, int, int, const uint8_t*, int, uint32_t, uint32_t, uint32_t,
                            uint32_t, uint32_t) = nullptr;
  int (*SoundExist)(int) = nullptr;
  void (*ExportMeshData)(int, uint32_t*, uint32_t*, uint32_t*, uint8_t**, uint32_t*, int) = nullptr;
  void (*MakeMeshFromData)(int, uint32_t, uint32_t, const uint8_t*, uint32_t) = nullptr;
};
extern MemoryBlockExchange g_MemoryBlockExchange;

bool MemoryBlockExists(int block);  // quiet: in range and allocated
// Frees block `block` (when it exists) and allocates it zeroed with `size` bytes; 5104 on failure.
uint8_t* ReplaceMemoryBlock(int block, int size);

// Each answers true when it made the block (or handed the block to the resource's owner).
bool MakeMemoryBlockFromBitmap(int block, int bitmap);
bool MakeMemoryBlockFromImage(int block, int image);
bool MakeMemoryBlockFromSound(int block, int sound);
bool MakeMemoryBlockFromMesh(int block, int mesh);
bool MakeBitmapFromMemoryBlock(int bitmap, int block);
bool MakeImageFromMemoryBlock(int image, int block);
bool MakeSoundFromMemoryBlock(int sound, int block);
bool MakeMeshFromMemoryBlock(int mesh, int block);

}  // namespace engine::services
