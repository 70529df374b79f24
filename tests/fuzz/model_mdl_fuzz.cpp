// The .mdl importer: the file converted into the native object block, which is then dropped.
#include "engine/importers/importer_api.h"
#include "tests/fuzz/fuzz_support.h"

void korvex_fuzz::ReadInput(const uint8_t* data, size_t size) {
  const std::string path = InputFile(data, size, ".mdl");
  uint8_t* block = nullptr;
  int32_t blockSize = 0;
  if (ApiConvertMdlFile(path.c_str(), &block, &blockSize)) ApiFreeConvertedMdl(block);
}
