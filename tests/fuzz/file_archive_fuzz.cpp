// The file module's archive blocks, read from a slot's file: a folder tree unpacked, a file
// unpacked and a memory block read (with its size word, and the whole file), each from the start
// of the input; whatever they unpack goes into a folder removed after each input.
#include <filesystem>
#include <system_error>

#include "engine/core/core_data.h"
#include "engine/core/media_hooks.h"
#include "engine/core/module_entries.h"
#include "engine/services/file_api.h"
#include "engine/services/memory_block_api.h"
#include "tests/fuzz/fuzz_support.h"

namespace {
int g_Error = 0;

void StartServices() {
  ResetCoreData();
  g_CoreData.AllocOrFreeCallback = AllocOrFreeBlock;
  g_CoreData.ResolveMediaPathCallback = ResolveMediaPath;
  g_CoreData.DecryptMediaCallback = DecryptMediaFile;
  g_CoreData.EncryptMediaCallback = EncryptMediaFile;
  MemoryBlockConstructor(nullptr);
  MemoryBlockSetErrorHandler(&g_Error);
  MemoryBlockPassCoreData(&g_CoreData);
  FileConstructor();
  FileSetErrorHandler(&g_Error);
  FilePassCoreData(&g_CoreData);
}
}  // namespace

void korvex_fuzz::ReadInput(const uint8_t* data, size_t size) {
  static const bool started = (StartServices(), true);
  (void)started;
  const std::string path = InputFile(data, size, ".pack");
  const std::filesystem::path out = std::filesystem::current_path() / "unpacked";
  std::filesystem::create_directories(out);
  auto fromStart = [&](auto read) {
    ApiOpenToRead(1, path.c_str());
    read();
    ApiCloseFile(1);
  };
  fromStart([&] { ApiReadDirBlock(1, out.string().c_str()); });
  fromStart([&] { ApiReadFileBlock(1, (out / "file.bin").string().c_str()); });
  fromStart([&] { ApiReadMemoryBlockFromFile(1, 1); });
  ApiDeleteMemoryBlock(1);
  fromStart([&] { ApiReadMemoryBlockWholeFile(2, 1); });
  ApiDeleteMemoryBlock(2);
  g_Error = 0;
  std::error_code ignored;
  std::filesystem::remove_all(out, ignored);
}
