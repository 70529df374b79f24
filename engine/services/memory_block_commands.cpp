// The memory-block commands: making and deleting blocks, reading and writing values by byte
// offset, and copying between blocks.
#include <cstring>

#include "engine/core/runtime_error.h"
#include "engine/services/memory_block_api.h"
#include "engine/services/memory_block_module.h"

using namespace engine::services;

namespace {

// The number and existence checks every block command starts with (5101, then 5103).
bool CheckBlock(int block, int highest = kMaxMemoryBlock) {
  // The range test comes first because the number indexes the tables on the next test.
  if (block < 1 || block > highest) {
    RunTimeError(kErrorMemoryBlockNumberIllegal);
    return false;
  }
  // The pointer decides whether a block exists, not the size: ReplaceMemoryBlock leaves the
  // requested size recorded when its allocation fails.
  if (!g_MemoryBlockPtrs[block]) {
    RunTimeError(kErrorMemoryBlockMissing);
    return false;
  }
  return true;
}

// `width` bytes at `position` lie inside the block (5105 otherwise).
bool CheckPosition(int block, int position, int width) {
  // The sum is made in 64 bits so that a position near the int limit cannot wrap to a negative end
  // and pass. In a 10-byte block a width of 4 is accepted at position 6 (6 + 4 = 10) and refused
  // at 7.
  if (position < 0 || int64_t(position) + width > g_MemoryBlockSizes[block]) {
    RunTimeError(kErrorMemoryBlockRange);
    return false;
  }
  return true;
}

// Tests nothing itself; the block and the whole range must have been checked before the address is
// used.
uint8_t* At(int block, int position) { return g_MemoryBlockPtrs[block] + position; }

}  // namespace

void ApiMakeMemoryBlock(int block, int size) {
  if (block < 1 || block > kMaxMemoryBlock) return RunTimeError(kErrorMemoryBlockNumberIllegal);
  // ReplaceMemoryBlock would free an existing block without a word, so this test is what keeps its
  // contents.
  if (g_MemoryBlockPtrs[block]) return RunTimeError(kErrorMemoryBlockExists);
  if (size <= 0) return RunTimeError(kErrorMemoryBlockSize);
  ReplaceMemoryBlock(block, size);
}

void ApiDeleteMemoryBlock(int block) {
  if (!CheckBlock(block)) return;
  ApiFreeMemoryBlockQuiet(block);
}

int ApiMemoryBlockExists(int block) {
  // CheckBlock is not used here because a missing block is an answer of 0, not error 5103.
  if (block < 1 || block > kMaxMemoryBlock) {
    RunTimeError(kErrorMemoryBlockNumberIllegal);
    return 0;
  }
  return g_MemoryBlockPtrs[block] ? 1 : 0;
}

intptr_t ApiGetMemoryBlockPtr(int block) {
  // The address goes stale once the block is deleted or remade, so callers must fetch it again
  // after either.
  return CheckBlock(block) ? reinterpret_cast<intptr_t>(g_MemoryBlockPtrs[block]) : 0;
}

int ApiGetMemoryBlockSize(int block) { return CheckBlock(block) ? g_MemoryBlockSizes[block] : 0; }

void ApiCopyMemoryBlock(int fromBlock, int toBlock, int fromPosition, int toPosition, int count) {
  if (!CheckBlock(fromBlock, kMaxProgramMemoryBlock) || !CheckBlock(toBlock, kMaxProgramMemoryBlock))
    return;
  // Both start positions must lie inside their blocks even when nothing is copied: in a 10-byte
  // block, position 10 with a count of 0 raises 5105.
  const int64_t fromSize = g_MemoryBlockSizes[fromBlock], toSize = g_MemoryBlockSizes[toBlock];
  // A negative count would pass the end tests and copy backwards over the start: refused too.
  if (fromPosition < 0 || fromPosition >= fromSize || toPosition < 0 || toPosition >= toSize ||
      count < 0 || fromPosition + int64_t(count) > fromSize || toPosition + int64_t(count) > toSize)
    return RunTimeError(kErrorMemoryBlockRange);
  std::memmove(At(toBlock, toPosition), At(fromBlock, fromPosition), size_t(count));
}

// ---- Values ----

void ApiWriteMemoryBlockByte(int block, int position, int value) {
  if (!CheckBlock(block) || !CheckPosition(block, position, 1)) return;
  // The cast turns negative values into huge ones, so one comparison refuses both ends: -1 becomes
  // 4,294,967,295 and raises 5107.
  if (uint32_t(value) > 255u) return RunTimeError(kErrorMemoryBlockByteValue);
  *At(block, position) = uint8_t(value);
}

void ApiWriteMemoryBlockUint8(int block, int position, uint8_t value) {
  ApiWriteMemoryBlockByte(block, position, value);
}

int ApiReadMemoryBlockByte(int block, int position) {
  if (!CheckBlock(block) || !CheckPosition(block, position, 1)) return 0;
  return *At(block, position);
}

void ApiWriteMemoryBlockWord(int block, int position, int value) {
  if (!CheckBlock(block) || !CheckPosition(block, position, 2)) return;
  if (uint32_t(value) > 65535u) return RunTimeError(kErrorMemoryBlockWordValue);
  // The low byte goes first, whatever the machine's own order: 4660 (0x1234) is stored as 0x34,
  // 0x12.
  const uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
  std::memcpy(At(block, position), bytes, 2);
}

void ApiWriteMemoryBlockUint16(int block, int position, uint16_t value) {
  ApiWriteMemoryBlockWord(block, position, value);
}

int ApiReadMemoryBlockWord(int block, int position) {
  if (!CheckBlock(block) || !CheckPosition(block, position, 2)) return 0;
  const uint8_t* p = At(block, position);
  // The bytes are unsigned, so the result is 0 to 65,535 and a stored 0xFFFF reads as 65,535, not
  // -1.
  return p[0] | p[1] << 8;
}

void ApiWriteMemoryBlockDword(int block, int position, int value) {
  // There is no value test as in the byte and word writes, since every int fits in four bytes.
  if (!CheckBlock(block) || !CheckPosition(block, position, 4)) return;
  const uint32_t v = uint32_t(value);
  const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  std::memcpy(At(block, position), bytes, 4);
}

void ApiWriteMemoryBlockLong(int block, int position, int value) {
  ApiWriteMemoryBlockDword(block, position, value);
}

int ApiReadMemoryBlockDword(int block, int position) {
  if (!CheckBlock(block) || !CheckPosition(block, position, 4)) return 0;
  const uint8_t* p = At(block, position);
  // Each byte is widened to unsigned before shifting, because a top byte of 128 or more would
  // otherwise be shifted into the sign bit of an int.
  return int(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

int ApiReadMemoryBlockLong(int block, int position) { return ApiReadMemoryBlockDword(block, position); }

void ApiWriteMemoryBlockFloat(int block, int position, float value) {
  int bits = 0;
  // Copies the bit pattern instead of converting the number: 1.0 becomes 0x3F800000 and is stored
  // as 00 00 80 3F.
  std::memcpy(&bits, &value, 4);
  ApiWriteMemoryBlockDword(block, position, bits);
}

float ApiReadMemoryBlockFloat(int block, int position) {
  // The dword read repeats these checks, but they have passed by then, so a bad call raises its
  // error once.
  if (!CheckBlock(block) || !CheckPosition(block, position, 4)) return 0.0f;
  const int bits = ApiReadMemoryBlockDword(block, position);
  float value = 0.0f;
  std::memcpy(&value, &bits, 4);
  return value;
}
