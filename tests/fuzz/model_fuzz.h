// The model importers' harnesses: the input as a model file converted into the native object
// block, which is read back (the importer's own output must load) and dropped. The device is one
// that makes nothing: the importers decode and check the whole file before they make anything.
#pragma once
#include "engine/core/module_entries.h"
#include "engine/importers/importer_api.h"
#include "engine/objects/files/kxm_format.h"
#include "engine/objects/records/object_records.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/null_device.h"

namespace korvex_fuzz {

inline platform::gfx::Device* ModelDevice() {
  static korvex_test::NullDevice device;
  return &device;
}

using ModelConverter = bool (*)(const char*, uint8_t**, int32_t*);
using ModelRelease = void (*)(uint8_t*);

inline void ConvertModelFile(const std::string& path, ModelConverter convert, ModelRelease release) {
  g_ModuleFunctionTable.g_GetDirect3DDevice = ModelDevice;
  uint8_t* block = nullptr;
  int32_t blockSize = 0;
  if (!convert(path.c_str(), &block, &blockSize)) return;
  engine::objects::ObjectRecord* object = nullptr;
  if (engine::objects::LoadKXMFromMemory(block, size_t(blockSize), &object) && object)
    engine::objects::DeleteObjectRecordPointer(object);
  release(block);
}

inline void ConvertModelInput(const uint8_t* data, size_t size, const char* extension, ModelConverter convert,
                              ModelRelease release) {
  ConvertModelFile(InputFile(data, size, extension), convert, release);
}

}  // namespace korvex_fuzz
