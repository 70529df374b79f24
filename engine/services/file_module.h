// Inside the file module: the slots, the module state its rooms share, the error codes, and the
// helpers for names, strings and the core's media hooks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "engine/core/core_data.h"

namespace engine::services {

constexpr int kFileSlotCount = 64;
constexpr int kFilePathSize = 260;       // names pass the media hooks in buffers of this size
constexpr int kFileResultSize = 1024;    // string results hold at most 1023 characters

constexpr int kErrorFileSearchStart = 8001;
constexpr int kErrorFileSearchEnded = 8002;
constexpr int kErrorFileSetDir = 8003;
constexpr int kErrorFileMake = 8021;
constexpr int kErrorFileDelete = 8022;
constexpr int kErrorFileRenameTarget = 8024;
constexpr int kErrorFileMoveTarget = 8025;
constexpr int kErrorFolderMake = 8101;
constexpr int kErrorFolderDelete = 8102;
constexpr int kErrorProgramStart = 8103;
constexpr int kErrorFileReadOpen = 8201;
constexpr int kErrorFileWriteOpen = 8202;
constexpr int kErrorFileSlotOpen = 8203;
constexpr int kErrorFileSlotClosed = 8204;
constexpr int kErrorFileRead = 8211;
constexpr int kErrorFileWrite = 8212;
constexpr int kErrorFileSlotIllegal = 8213;
constexpr int kErrorFileMissing = 105;
constexpr int kErrorFileExists = 106;
constexpr int kErrorFileInUse = 117;

struct FileSlot {
  std::FILE* handle = nullptr;
  int endOfFile = 0;          // 1 after a read that came back short
  char* keptName = nullptr;   // the name after the media hooks (read opens), handed back at close
};
extern FileSlot g_FileSlots[kFileSlotCount + 1];  // index 0 unused
extern CoreData* g_FileCoreData;

// The slot when it is in range and open; otherwise null after the soft codes 8213 / 8204
// (`closedCode` lets the archive commands report a closed slot as 8213).
FileSlot* OpenSlot(int slot, int closedCode = kErrorFileSlotClosed);

// A name copied into a path buffer, refused (false) when null or too long for the buffer.
bool CopyName(const char* name, char (&path)[kFilePathSize]);
// A file that can be opened for reading: not a folder (which fopen also opens here).
bool IsReadableFile(const char* name);
// The core's media hooks on a path buffer; each is skipped when the core has none.
void ResolveMediaName(char (&path)[kFilePathSize]);
void DecryptMediaName(char (&path)[kFilePathSize]);
void EncryptMediaName(char (&path)[kFilePathSize]);

// A new string of `text` (cut to 1023 characters) through the core's allocation callback;
// `previous`, when not null, is freed through it first.
char* MakeResultString(std::string_view text, char* previous = nullptr);

// Slot I/O shared by the rooms: whole counts, with the slot's end-of-file rule (a read that
// returns nothing sets it).
size_t ReadSlotBytes(FileSlot& slot, void* data, size_t count, bool* failed);
bool WriteSlotBytes(FileSlot& slot, const void* data, size_t count);

// The module's one search, shared by the find commands and the listings.
void EndFileSearch();
// The memory-block services taken at PassCoreData.
struct FileMemoryBlockServices {
  uint8_t* (*Remake)(int block, int size) = nullptr;
  int (*SizeQuiet)(int block) = nullptr;
  uint8_t* (*PtrQuiet)(int block) = nullptr;
};
extern FileMemoryBlockServices g_FileMemoryBlocks;

// Shared memory names this program made, removed when the module ends.
void CloseSharedMemory();

// Blocks until a program started by this module has ended and been collected; false for an id
// it did not start.
bool WaitForProgramEnd(int processId);

}  // namespace engine::services
