// The multimedia file I/O stand-in: RIFF files read chunk by chunk, from a file (found with the
// Windows name rules) or from a block of memory (the "MEM " procedure). Reading only: the engine
// writes its WAV files itself.
//
// Every step checks the chunk sizes against the data really present, so a damaged file gives
// an error result and never a read outside the data.
#pragma once
#include <cstdint>

namespace platform::audio {

constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kFourCCRiff = MakeFourCC('R', 'I', 'F', 'F');
constexpr uint32_t kFourCCList = MakeFourCC('L', 'I', 'S', 'T');
constexpr uint32_t kFourCCWave = MakeFourCC('W', 'A', 'V', 'E');
constexpr uint32_t kFourCCFmt = MakeFourCC('f', 'm', 't', ' ');
constexpr uint32_t kFourCCData = MakeFourCC('d', 'a', 't', 'a');
constexpr uint32_t kFourCCFact = MakeFourCC('f', 'a', 'c', 't');

// Results (MMSYSERR_NOERROR and MMIOERR_...).
constexpr uint32_t kMmioOk = 0;
constexpr uint32_t kMmioErrFileNotFound = 257, kMmioErrCannotOpen = 259, kMmioErrCannotRead = 261,
                   kMmioErrCannotSeek = 263, kMmioErrChunkNotFound = 265;

// Open flags (only reading is offered; kMmioAllocBuf is accepted and means nothing more here).
constexpr uint32_t kMmioRead = 0x0, kMmioAllocBuf = 0x10000;
// Descend flags.
constexpr uint32_t kMmioFindChunk = 0x10, kMmioFindRiff = 0x20, kMmioFindList = 0x40;
// Seek origins.
constexpr int kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2;

struct ChunkInfo {  // MMCKINFO
  uint32_t ckid;
  uint32_t cksize;
  uint32_t fccType;     // RIFF and LIST chunks
  uint32_t dataOffset;  // file offset of the chunk's data (the form type of RIFF/LIST)
  uint32_t flags;
};

struct MmioFile;  // an open file or memory stream

// Null when the file cannot be opened.
MmioFile* MmioOpen(const char* windowsName, uint32_t flags);
// A stream over `size` bytes at `data`; the memory stays the caller's and must outlive it.
MmioFile* MmioOpenMemory(const void* data, uint32_t size, uint32_t flags);
uint32_t MmioClose(MmioFile* file);

// Bytes read (fewer at the end of the data), or -1.
int32_t MmioRead(MmioFile* file, void* buffer, int32_t count);
// The new offset, or -1 (offsets outside the data are refused).
int32_t MmioSeek(MmioFile* file, int32_t offset, int origin);

// Reads a chunk header at the current position, or with a find flag searches forward for the
// chunk with the ID (kMmioFindChunk), or RIFF/LIST chunk with the form type (kMmioFindRiff,
// kMmioFindList) in `chunk`, within `parent` when given. Leaves the position at the start of the
// chunk's data (behind the form type for RIFF and LIST).
uint32_t MmioDescend(MmioFile* file, ChunkInfo* chunk, const ChunkInfo* parent, uint32_t flags);
// Moves behind the end of the chunk (and its pad byte).
uint32_t MmioAscend(MmioFile* file, ChunkInfo* chunk, uint32_t flags);

}  // namespace platform::audio
