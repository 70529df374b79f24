// The .md2 importer: the file converted into the native object block, which is then dropped.
#include "engine/importers/importer_api.h"
#include "tests/fuzz/fuzz_support.h"

void korvex_fuzz::ReadInput(const uint8_t* data, size_t size) {
  const std::string path = InputFile(data, size, ".md2");
  uint8_t* block = nullptr;
  int32_t blockSize = 0;
  if (ApiConvertMd2File(path.c_str(), &block, &blockSize)) ApiFreeConvertedMd2(block);
}
