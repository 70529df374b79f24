// RIFF chunk reading over a whole file or a memory block.
#include "platform/audio/mmio.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/win/files.h"

namespace platform::audio {

// Walks the chunks of a RIFF stream that lies wholly in memory. Opening either reads a whole file
// into storage the stream owns or borrows the caller's block; from then on both work alike through
// data, size and position. MmioDescend steps into a chunk and fills a ChunkInfo, MmioRead takes
// its data, and MmioAscend uses that same ChunkInfo to move on to the next sibling. Position stays
// at or below size after every call, which keeps the unsigned subtraction size - position from
// wrapping.
struct MmioFile {
  std::vector<uint8_t> owned;  // a file's bytes
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  uint32_t position = 0;
};

namespace {
constexpr uint32_t kMaxFileBytes = 0x7FFFFFFF;  // offsets are signed 32-bit words

bool ReadWord(MmioFile* file, uint32_t* value) {
  if (file->size - file->position < 4) return false;
  // Copied byte by byte because the position may be odd, and a direct 32-bit load would need
  // alignment.
  std::memcpy(value, file->data + file->position, 4);
  file->position += 4;
  return true;
}
}  // namespace

MmioFile* MmioOpen(const char* windowsName, uint32_t) {
  if (!windowsName || !*windowsName) return nullptr;
  auto* file = new MmioFile;
  if (!win::ReadWholeFile(windowsName, file->owned) || file->owned.size() > kMaxFileBytes) {
    delete file;
    return nullptr;
  }
  file->data = file->owned.data();
  file->size = uint32_t(file->owned.size());
  return file;
}

MmioFile* MmioOpenMemory(const void* data, uint32_t size, uint32_t) {
  if ((!data && size) || size > kMaxFileBytes) return nullptr;
  auto* file = new MmioFile;
  file->data = static_cast<const uint8_t*>(data);
  file->size = size;
  return file;
}

uint32_t MmioClose(MmioFile* file) {
  delete file;
  return kMmioOk;
}

int32_t MmioRead(MmioFile* file, void* buffer, int32_t count) {
  if (!file || count < 0 || (!buffer && count)) return -1;
  // At the end of the data n is 0, which is a normal result and not an error. It cannot exceed
  // count, so the cast back to a signed result fits.
  const uint32_t n = std::min<uint32_t>(uint32_t(count), file->size - file->position);
  if (n) std::memcpy(buffer, file->data + file->position, n);
  file->position += n;
  return int32_t(n);
}

int32_t MmioSeek(MmioFile* file, int32_t offset, int origin) {
  if (!file) return -1;
  int64_t base = origin == kSeekSet ? 0 : origin == kSeekCur ? file->position : file->size;
  if (origin < kSeekSet || origin > kSeekEnd) return -1;
  const int64_t target = base + offset;
  // A target equal to the size is allowed: the next read there returns 0.
  if (target < 0 || target > file->size) return -1;
  file->position = uint32_t(target);
  return int32_t(target);
}

uint32_t MmioDescend(MmioFile* file, ChunkInfo* chunk, const ChunkInfo* parent, uint32_t flags) {
  if (!file || !chunk) return kMmioErrCannotRead;
  // The search stays inside the parent's data (or the file).
  uint64_t end = file->size;
  // The sum is made in 64 bits because a damaged cksize such as 0xFFFFFFFF would wrap in 32.
  if (parent) end = std::min<uint64_t>(end, uint64_t(parent->dataOffset) + parent->cksize);
  const uint32_t wantedId = (flags & kMmioFindRiff)   ? kFourCCRiff
                            : (flags & kMmioFindList) ? kFourCCList
                                                      : chunk->ckid;
  const bool byType = flags & (kMmioFindRiff | kMmioFindList);
  const bool search = flags & (kMmioFindChunk | kMmioFindRiff | kMmioFindList);
  const uint32_t wantedType = chunk->fccType;
  for (;;) {
    // A failed search does not put the position back, so seek before searching the same range
    // again.
    if (file->position + uint64_t(8) > end) return kMmioErrChunkNotFound;
    ChunkInfo found{};
    ReadWord(file, &found.ckid);
    ReadWord(file, &found.cksize);
    // Taken before the form type is read, since a group's cksize counts those four bytes as well.
    found.dataOffset = file->position;
    const bool isGroup = found.ckid == kFourCCRiff || found.ckid == kFourCCList;
    if (isGroup) {
      if (!ReadWord(file, &found.fccType)) return kMmioErrChunkNotFound;
    }
    const bool match = !search || (found.ckid == wantedId && (!byType || found.fccType == wantedType));
    if (match) {
      *chunk = found;
      return kMmioOk;
    }
    // Skip the chunk and its pad byte.
    const uint64_t next = uint64_t(found.dataOffset) + found.cksize + (found.cksize & 1);
    if (next > end) return kMmioErrChunkNotFound;
    file->position = uint32_t(next);
  }
}

uint32_t MmioAscend(MmioFile* file, ChunkInfo* chunk, uint32_t) {
  if (!file || !chunk) return kMmioErrCannotSeek;
  const uint64_t next = uint64_t(chunk->dataOffset) + chunk->cksize + (chunk->cksize & 1);
  // A last chunk whose pad byte is missing still ends the file cleanly.
  file->position = uint32_t(std::min<uint64_t>(next, file->size));
  return kMmioOk;
}

}  // namespace platform::audio
