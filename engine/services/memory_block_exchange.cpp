// Memory blocks made from bitmaps, images, sounds, meshes and arrays, and those resources made
// again from blocks. A block made from a resource starts with the header of its kind; a block
// handed back to an owner is checked against the header first, so a short or forged block is
// refused (5105) instead of being read past its end.
#include <algorithm>
#include <cstring>

#include "engine/core/runtime_arrays.h"
#include "engine/core/runtime_error.h"
#include "engine/services/memory_block_api.h"
#include "engine/services/memory_block_module.h"

namespace engine::services {

namespace {

constexpr int kImageHeaderSize = sizeof(MemoryBlockImageHeader);
constexpr int kSoundHeaderSize = sizeof(MemoryBlockSoundHeader);
constexpr int kMeshHeaderSize = sizeof(MemoryBlockMeshHeader);

bool BlockNumberInRange(int block) {
  if (block < 1 || block > kMaxMemoryBlock) {
    RunTimeError(kErrorMemoryBlockNumberIllegal);
    return false;
  }
  return true;
}

bool BlockReady(int block) {
  if (!BlockNumberInRange(block)) return false;
  if (!g_MemoryBlockPtrs[block]) {
    RunTimeError(kErrorMemoryBlockMissing);
    return false;
  }
  return true;
}

// A resource number in first..last (the owners' own ranges), else `code`.
bool NumberInRange(int number, int first, int last, int code) {
  if (number < first || number > last) {
    RunTimeError(code);
    return false;
  }
  return true;
}

uint32_t Read32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void Write32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Replaces the block by header + data (the header's words first). False after 5104.
bool StoreBlock(int block, const uint32_t* words, int wordCount, const uint8_t* data, int64_t bytes) {
  const int64_t total = int64_t(wordCount) * 4 + (bytes > 0 ? bytes : 0);
  if (total > 0x7FFFFFFF) {
    RunTimeError(kErrorMemoryBlockAllocation);
    return false;
  }
  uint8_t* memory = ReplaceMemoryBlock(block, int(total));
  if (!memory) return false;
  for (int i = 0; i < wordCount; ++i) Write32(memory + 4 * i, words[i]);
  if (bytes > 0 && data) std::memcpy(memory + 4 * wordCount, data, size_t(bytes));
  return true;
}

// Width, height and depth of an image block whose pixels the block really holds.
bool ReadImageHeader(int block, int* width, int* height, int* depth) {
  const int size = g_MemoryBlockSizes[block];
  if (size < kImageHeaderSize) {
    RunTimeError(kErrorMemoryBlockRange);
    return false;
  }
  const uint8_t* p = g_MemoryBlockPtrs[block];
  const uint64_t w = Read32(p), h = Read32(p + 4), d = Read32(p + 8);
  // At least one byte per pixel counts for the test, so a depth below 8 cannot smuggle in a
  // picture of any size.
  const uint64_t bytesPerPixel = d / 8 ? d / 8 : 1;
  if (w > 0x7FFFFFFF || h > 0x7FFFFFFF || d > 0x7FFFFFFF ||
      w * h > uint64_t(size - kImageHeaderSize) ||
      w * h * bytesPerPixel > uint64_t(size - kImageHeaderSize)) {
    RunTimeError(kErrorMemoryBlockRange);
    return false;
  }
  *width = int(w);
  *height = int(h);
  *depth = int(d);
  return true;
}

}  // namespace

// ---- Resource to block ----

bool MakeMemoryBlockFromBitmap(int block, int bitmap) {
  if (!BlockNumberInRange(block) ||
      !NumberInRange(bitmap, 0, 21999999, kErrorBitmapNumberIllegal))
    return false;
  auto& x = g_MemoryBlockExchange;
  if (!x.GetBitmapData) return false;
  int width = 0, height = 0, depth = 0, size = 0;
  uint8_t* data = nullptr;
  x.GetBitmapData(bitmap, &width, &height, &depth, &data, &size, 1);
  // The screen is not tested: a failed read of it still gives a block with the header alone.
  if (!data && bitmap != 0) {
    RunTimeError(kErrorBitmapMissing);
    return false;
  }
  const uint32_t header[3] = {uint32_t(width), uint32_t(height), uint32_t(depth)};
  const bool made = StoreBlock(block, header, 3, data, data ? size : 0);
  x.GetBitmapData(0, nullptr, nullptr, nullptr, &data, nullptr, 0);
  return made;
}

bool MakeMemoryBlockFromImage(int block, int image) {
  if (!BlockNumberInRange(block) || !NumberInRange(image, 1, 22000000, kErrorImageNumberIllegal))
    return false;
  auto& x = g_MemoryBlockExchange;
  if (!x.GetImageData) {
    RunTimeError(kErrorImageMissing);
    return false;
  }
  int width = 0, height = 0, depth = 0, size = 0;
  uint8_t* data = nullptr;
  x.GetImageData(image, &width, &height, &depth, &data, &size, 1);
  if (!data) {
    RunTimeError(size == 1 ? kErrorImageLocked : kErrorImageMissing);
    return false;
  }
  const uint32_t header[3] = {uint32_t(width), uint32_t(height), uint32_t(depth)};
  const bool made = StoreBlock(block, header, 3, data, size);
  x.GetImageData(0, nullptr, nullptr, nullptr, &data, nullptr, 0);
  return made;
}

bool MakeMemoryBlockFromSound(int block, int sound) {
  if (!BlockNumberInRange(block) || !NumberInRange(sound, 1, 21999999, kErrorSoundNumberIllegal))
    return false;
  auto& x = g_MemoryBlockExchange;
  if (!x.GetSoundData) {
    RunTimeError(kErrorSoundMissing);
    return false;
  }
  int a = 0, b = 0, c = 0, size = 0;
  uint8_t* data = nullptr;
  platform::audio::WaveFormat format{};
  x.GetSoundData(sound, &a, &b, &c, &data, &size, 1, &format);
  if (!data) {
    RunTimeError(kErrorSoundMissing);
    return false;
  }
  const uint32_t header[7] = {format.formatTag,  format.channels,      format.samplesPerSec,
                              format.avgBytesPerSec, format.blockAlign, format.bitsPerSample,
                              format.extraSize};
  const bool made = StoreBlock(block, header, 7, data, size);
  x.GetSoundData(0, nullptr, nullptr, nullptr, &data, nullptr, 0, nullptr);
  return made;
}

bool MakeMemoryBlockFromMesh(int block, int mesh) {
  if (!BlockNumberInRange(block) || !NumberInRange(mesh, 1, 21999999, kErrorMeshNumberIllegal))
    return false;
  auto& x = g_MemoryBlockExchange;
  if (!x.ExportMeshData) return false;
  uint32_t fvf = 0, vertexSize = 0, vertexCount = 0, size = 0;
  uint8_t* data = nullptr;
  x.ExportMeshData(mesh, &fvf, &vertexSize, &vertexCount, &data, &size, 1);
  if (!data) {
    RunTimeError(kErrorMeshMissing);
    return false;
  }
  const uint32_t header[3] = {fvf, vertexSize, vertexCount};
  const bool made = StoreBlock(block, header, 3, data, size);
  x.ExportMeshData(0, nullptr, nullptr, nullptr, &data, nullptr, 0);
  return made;
}

// ---- Block to resource ----

bool MakeBitmapFromMemoryBlock(int bitmap, int block) {
  if (!NumberInRange(bitmap, 0, 21999999, kErrorBitmapNumberIllegal) || !BlockReady(block))
    return false;
  int width = 0, height = 0, depth = 0;
  if (!g_MemoryBlockExchange.MakeBitmapFromData || !ReadImageHeader(block, &width, &height, &depth))
    return false;
  g_MemoryBlockExchange.MakeBitmapFromData(bitmap, width, height, depth,
                                           g_MemoryBlockPtrs[block] + kImageHeaderSize);
  return true;
}

bool MakeImageFromMemoryBlock(int image, int block) {
  if (!NumberInRange(image, 1, 22000000, kErrorImageNumberIllegal) || !BlockReady(block))
    return false;
  int width = 0, height = 0, depth = 0;
  if (!g_MemoryBlockExchange.MakeImageFromData || !ReadImageHeader(block, &width, &height, &depth))
    return false;
  g_MemoryBlockExchange.MakeImageFromData(image, width, height, depth,
                                          g_MemoryBlockPtrs[block] + kImageHeaderSize);
  return true;
}

bool MakeSoundFromMemoryBlock(int sound, int block) {
  if (!NumberInRange(sound, 1, 21999999, kErrorSoundNumberIllegal) || !BlockReady(block))
    return false;
  if (!g_MemoryBlockExchange.MakeSoundFromData) return false;
  const int size = g_MemoryBlockSizes[block];
  if (size < kSoundHeaderSize) {
    RunTimeError(kErrorMemoryBlockRange);
    return false;
  }
  const uint8_t* p = g_MemoryBlockPtrs[block];
  auto low16 = [&](int at) { return Read32(p + at) & 0xFFFFu; };
  // The sample count is what the block holds past the header, never a value from the header.
  g_MemoryBlockExchange.MakeSoundFromData(
      sound, 0, 0, 0, p + kSoundHeaderSize, size - kSoundHeaderSize,
      low16(0) | low16(4) << 16, Read32(p + 8), Read32(p + 12), low16(16) | low16(20) << 16,
      low16(24));
  return true;
}

bool MakeMeshFromMemoryBlock(int mesh, int block) {
  if (!NumberInRange(mesh, 1, 21999999, kErrorMeshNumberIllegal) || !BlockReady(block))
    return false;
  if (!g_MemoryBlockExchange.MakeMeshFromData) return false;
  const int size = g_MemoryBlockSizes[block];
  const uint8_t* p = g_MemoryBlockPtrs[block];
  // As for pictures, a vertex counts at least one byte; the product cannot overflow 128 bits.
  const uint32_t vertexSize = size >= kMeshHeaderSize ? Read32(p + 4) : 0;
  if (size < kMeshHeaderSize ||
      static_cast<unsigned __int128>(vertexSize ? vertexSize : 1) * Read32(p + 8) >
          uint64_t(size - kMeshHeaderSize)) {
    RunTimeError(kErrorMemoryBlockRange);
    return false;
  }
  g_MemoryBlockExchange.MakeMeshFromData(mesh, Read32(p), Read32(p + 4), p + kMeshHeaderSize,
                                         Read32(p + 8));
  return true;
}

}  // namespace engine::services

using namespace engine::services;

void ApiMakeMemoryBlockFromBitmap(int block, int bitmap) { MakeMemoryBlockFromBitmap(block, bitmap); }
void ApiMakeBitmapFromMemoryBlock(int bitmap, int block) { MakeBitmapFromMemoryBlock(bitmap, block); }
void ApiMakeMemoryBlockFromImage(int block, int image) { MakeMemoryBlockFromImage(block, image); }
void ApiMakeImageFromMemoryBlock(int image, int block) { MakeImageFromMemoryBlock(image, block); }
void ApiMakeMemoryBlockFromSound(int block, int sound) { MakeMemoryBlockFromSound(block, sound); }
void ApiMakeSoundFromMemoryBlock(int sound, int block) { MakeSoundFromMemoryBlock(sound, block); }
void ApiMakeMemoryBlockFromMesh(int block, int mesh) { MakeMemoryBlockFromMesh(block, mesh); }
void ApiMakeMeshFromMemoryBlock(int mesh, int block) { MakeMeshFromMemoryBlock(mesh, block); }
void ApiChangeMeshFromMemoryBlock(int mesh, int block) { MakeMeshFromMemoryBlock(mesh, block); }

// ---- Arrays ----
// A core array is handed over as the address of its element-pointer table: entry i points at
// element i's data, which list operations may have reordered, so the elements are copied one by
// one in index order.

namespace {

// The array's header, or null with the error raised.
const ArrayHeader* ArrayForBlock(void* array) {
  if (!array) {
    RunTimeError(kErrorArrayMissing);
    return nullptr;
  }
  const ArrayHeader* header = GetArrayHeader(static_cast<ArrayAddress>(array));
  if (header->Count <= 0 || header->ElementSize <= 0) {
    RunTimeError(kErrorArrayEmpty);
    return nullptr;
  }
  return header;
}

}  // namespace

void ApiMakeMemoryBlockFromArray(int block, void* array) {
  if (!BlockNumberInRange(block)) return;
  const ArrayHeader* header = ArrayForBlock(array);
  if (!header) return;
  const int64_t bytes = int64_t(header->Count) * header->ElementSize;
  if (bytes > 0x7FFFFFFF) return RunTimeError(kErrorMemoryBlockAllocation);
  uint8_t* memory = ReplaceMemoryBlock(block, int(bytes));
  if (!memory) return;
  const auto elements = static_cast<ArrayAddress>(array);
  const size_t size = size_t(header->ElementSize);
  for (int i = 0; i < header->Count; ++i)
    if (elements[i]) std::memcpy(memory + size_t(i) * size, elements[i], size);
}

// A block shorter than the array fills only the front of the elements; the rest keep their values.
void ApiMakeArrayFromMemoryBlock(void* array, int block) {
  if (!BlockNumberInRange(block)) return;
  const ArrayHeader* header = ArrayForBlock(array);
  if (!header || !g_MemoryBlockPtrs[block]) return;
  const auto elements = static_cast<ArrayAddress>(array);
  const int64_t size = header->ElementSize, available = g_MemoryBlockSizes[block];
  for (int i = 0; i < header->Count && i * size < available; ++i)
    if (elements[i])
      std::memcpy(elements[i], g_MemoryBlockPtrs[block] + i * size,
                  size_t(std::min(size, available - i * size)));
}
