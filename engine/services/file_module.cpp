// The file module's lifecycle, its slots and the helpers its rooms share: names through the
// core's media hooks, string results and whole-count slot I/O.
#include <algorithm>
#include <cstring>

#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "engine/services/file_module.h"
#include "engine/services/memory_block_api.h"
#include "platform/win/files.h"

namespace engine::services {

// One element more than there are slots, so numbers 1 to 64 index the array directly. A null
// handle marks a slot as closed.
FileSlot g_FileSlots[kFileSlotCount + 1];
CoreData* g_FileCoreData = nullptr;
FileMemoryBlockServices g_FileMemoryBlocks;

// The range test comes before the array is touched: 65 ends with 8213 and never indexes past the
// last element.
FileSlot* OpenSlot(int slot, int closedCode) {
  if (slot < 1 || slot > kFileSlotCount) {
    DiscardRunTimeError(kErrorFileSlotIllegal);
    return nullptr;
  }
  if (!g_FileSlots[slot].handle) {
    DiscardRunTimeError(closedCode);
    return nullptr;
  }
  return &g_FileSlots[slot];
}

bool CopyName(const char* name, char (&path)[kFilePathSize]) {
  if (!name) return false;
  const size_t length = std::strlen(name);
  // The terminator needs a byte too, so 259 characters is the longest name that fits in 260. A
  // refused name leaves the buffer untouched.
  if (length >= kFilePathSize) return false;  // cutting it could name another file
  std::memcpy(path, name, length + 1);
  return true;
}

bool IsReadableFile(const char* name) {
  if (platform::win::FolderExists(name)) return false;
  std::FILE* file = platform::win::OpenFile(name, "rb");
  if (file) std::fclose(file);
  return file != nullptr;
}

void ResolveMediaName(char (&path)[kFilePathSize]) {
  if (g_FileCoreData && g_FileCoreData->ResolveMediaPathCallback)
    g_FileCoreData->ResolveMediaPathCallback(path);
}
void DecryptMediaName(char (&path)[kFilePathSize]) {
  if (g_FileCoreData && g_FileCoreData->DecryptMediaCallback) g_FileCoreData->DecryptMediaCallback(path);
}
void EncryptMediaName(char (&path)[kFilePathSize]) {
  if (g_FileCoreData && g_FileCoreData->EncryptMediaCallback) g_FileCoreData->EncryptMediaCallback(path);
}

char* MakeResultString(std::string_view text, char* previous) {
  auto* allocate = g_FileCoreData ? g_FileCoreData->AllocOrFreeCallback : nullptr;
  if (!allocate) return nullptr;
  // The old string goes before the new one is copied, so `text` must not point into `previous`.
  // Without an allocator, `previous` is not released either.
  if (previous) allocate(&previous, 0);
  // A text of 2000 characters is cut to 1023, and 1024 bytes are requested.
  const size_t length = std::min(text.size(), size_t(kFileResultSize - 1));
  char* result = nullptr;
  allocate(&result, int(length + 1));
  if (result) {
    std::memcpy(result, text.data(), length);
    result[length] = '\0';
  }
  return result;
}

size_t ReadSlotBytes(FileSlot& slot, void* data, size_t count, bool* failed) {
  if (failed) *failed = false;
  if (count == 0) return 0;
  const size_t got = std::fread(data, 1, count, slot.handle);
  // An error drops whatever was read and returns 0. It is cleared because the stream's flag is
  // sticky and would make the next read fail too.
  if (std::ferror(slot.handle)) {
    std::clearerr(slot.handle);
    if (failed) *failed = true;
    return 0;
  }
  // A partial read does not set the mark: asking for 4 bytes with 2 left returns 2, and only the
  // next read, getting 0, sets it.
  if (got == 0) slot.endOfFile = 1;
  return got;
}

bool WriteSlotBytes(FileSlot& slot, const void* data, size_t count) {
  if (count == 0) return true;
  if (std::fwrite(data, 1, count, slot.handle) == count) return true;
  std::clearerr(slot.handle);
  return false;
}

}  // namespace engine::services

using namespace engine::services;

void FileConstructor() {
  // Slots are reset without closing their handles, so this must run while none is open.
  for (FileSlot& slot : g_FileSlots) slot = FileSlot{};
  EndFileSearch();
  // The physical drives' geometry is not queried: no command reads it.
}

void FileDestructor() {
  EndFileSearch();
  for (FileSlot& slot : g_FileSlots) {
    if (slot.handle) std::fclose(slot.handle);
    // Released with delete[], so whoever sets keptName must allocate it with new[].
    delete[] slot.keptName;
    slot = FileSlot{};
  }
  CloseSharedMemory();
}

void FileSetErrorHandler(int* errorCode) { g_ErrorVariable = errorCode; }

// Until this runs, the media hooks are skipped, MakeResultString returns null and the memory-block
// commands return at once. The pointer is kept, so the core data must outlive its use here.
void FilePassCoreData(CoreData* core) {
  g_FileCoreData = core;
  g_FileMemoryBlocks.Remake = ApiRemakeMemoryBlock;
  g_FileMemoryBlocks.SizeQuiet = ApiGetMemoryBlockSizeQuiet;
  g_FileMemoryBlocks.PtrQuiet = ApiGetMemoryBlockPtrQuiet;
}

void ApiFileConstructor() { FileConstructor(); }
void ApiFileDestructor() { FileDestructor(); }
void ApiFileSetErrorHandler(int* errorCode) { FileSetErrorHandler(errorCode); }
void ApiFilePassCoreData(CoreData* core) { FilePassCoreData(core); }

void FillFileSlots(ModuleFunctionTable& table) {
  table.g_FileConstructor = ApiFileConstructor;
  table.g_FileDestructor = ApiFileDestructor;
  table.g_FileSetErrorHandler = ApiFileSetErrorHandler;
  table.g_FilePassCoreData = ApiFilePassCoreData;
}
