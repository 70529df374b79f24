// The memory-block module's public forwarders: numbered blocks of raw bytes that programs fill
// and read by byte offset, copy between, and exchange with bitmaps, images, sounds, meshes and
// the core's arrays. The lifecycle entries are in engine/core/module_entries.h.
//
// Numbers: 1 to 257 (programs use 1 to 255; 257 is the multiplayer module's scratch block); the
// copy and the file module's block commands take 1 to 255. Errors: 5101 number out of range,
// 5102 block exists, 5103 no such block, 5104 allocation failed, 5105 position or range outside
// the block (also a block too short for the header it carries), 5106 size of 0 or less, 5107 byte
// above 255, 5108 word above 65,535. Values are little-endian at any alignment.
#pragma once

#include <cstdint>

namespace platform::audio {
struct WaveFormat;
}

// A block made from a bitmap or an image: this header, then rows of width x depth/8 bytes from
// the top, no padding.
struct MemoryBlockImageHeader {
  uint32_t Width, Height, Depth;
};
// A block made from a sound: the seven values of the sound's wave format widened to 32 bits (in
// the format's own order), then the samples.
struct MemoryBlockSoundHeader {
  uint32_t FormatTag, Channels, SamplesPerSecond, AverageBytesPerSecond, BlockAlign,
      BitsPerSample, ExtraSize;
};
// A block made from a mesh: this header, then count x bytes-per-vertex bytes of vertices.
struct MemoryBlockMeshHeader {
  uint32_t FVF, BytesPerVertex, VertexCount;
};
static_assert(sizeof(MemoryBlockImageHeader) == 12 && sizeof(MemoryBlockSoundHeader) == 28 &&
              sizeof(MemoryBlockMeshHeader) == 12);

constexpr int kMemoryBlockScratch = 257;  // the multiplayer module's exchange block

// ---- Blocks ---------------------------------------------------------------------------------------
void ApiMakeMemoryBlock(int block, int size);
void ApiDeleteMemoryBlock(int block);
int ApiMemoryBlockExists(int block);
intptr_t ApiGetMemoryBlockPtr(int block);
int ApiGetMemoryBlockSize(int block);
// Overlapping ranges inside one block are copied as if through a buffer.
void ApiCopyMemoryBlock(int fromBlock, int toBlock, int fromPosition, int toPosition, int count);

void ApiWriteMemoryBlockByte(int block, int position, int value);  // 5107 above 255
void ApiWriteMemoryBlockUint8(int block, int position, uint8_t value);  // already cut to 8 bits
int ApiReadMemoryBlockByte(int block, int position);
void ApiWriteMemoryBlockWord(int block, int position, int value);  // 5108 above 65,535
void ApiWriteMemoryBlockUint16(int block, int position, uint16_t value);
int ApiReadMemoryBlockWord(int block, int position);
void ApiWriteMemoryBlockDword(int block, int position, int value);
void ApiWriteMemoryBlockLong(int block, int position, int value);  // the same as the dword write
int ApiReadMemoryBlockDword(int block, int position);
int ApiReadMemoryBlockLong(int block, int position);
void ApiWriteMemoryBlockFloat(int block, int position, float value);
float ApiReadMemoryBlockFloat(int block, int position);  // 0.0 on error

// ---- Exchange with the other modules' resources (a block made from one replaces the block) ---------
void ApiMakeMemoryBlockFromBitmap(int block, int bitmap);
void ApiMakeBitmapFromMemoryBlock(int bitmap, int block);
void ApiMakeMemoryBlockFromImage(int block, int image);
void ApiMakeImageFromMemoryBlock(int image, int block);
void ApiMakeMemoryBlockFromSound(int block, int sound);
void ApiMakeSoundFromMemoryBlock(int sound, int block);
// The sound module's data forwarders, handed over by the start-up: the sound module lives in
// another library, so these commands (and the multiplayer module's sound messages) use them only
// once they are set, and raise 3004 or do nothing before that.
using SoundDataGetter = void (*)(int sound, int* bitsPerSecond, int* groupRate, int* seconds,
                                 uint8_t** samples, int* size, int flag,
                                 platform::audio::WaveFormat* format);
using SoundDataMaker = void (*)(int sound, int unusedA, int unusedB, int unusedC,
                                const uint8_t* samples, int size, uint32_t tagAndChannels,
                                uint32_t samplesPerSecond, uint32_t averageBytesPerSecond,
                                uint32_t alignAndBits, uint32_t extraSize);
void ApiSetMemoryBlockSoundLinks(SoundDataGetter getData, SoundDataMaker makeFromData,
                                 int (*exists)(int sound));
void ApiMakeMemoryBlockFromMesh(int block, int mesh);
void ApiMakeMeshFromMemoryBlock(int mesh, int block);
void ApiChangeMeshFromMemoryBlock(int mesh, int block);
// `array` is the address just past a core array's header (109 when null, 53 when empty).
void ApiMakeMemoryBlockFromArray(int block, void* array);
void ApiMakeArrayFromMemoryBlock(void* array, int block);

// ---- Quiet services for other modules (numbers outside 1..257 are ignored) ---------------------------
// Frees the block when it exists, then makes it anew (with MakeMemoryBlock's errors); its bytes or
// null.
uint8_t* ApiRemakeMemoryBlock(int block, int size);
void ApiFreeMemoryBlockQuiet(int block);
int ApiGetMemoryBlockSizeQuiet(int block);       // 0 when the block does not exist
uint8_t* ApiGetMemoryBlockPtrQuiet(int block);   // null when the block does not exist
// Overwrites the recorded size of an existing block; nothing is reallocated, so never more than
// was allocated.
void ApiSetMemoryBlockSize(int block, int size);
void ApiGetMemoryBlockTables(int** sizes, uint8_t*** addresses);
