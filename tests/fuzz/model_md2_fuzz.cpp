// The MD2 importer.
#include "tests/fuzz/model_fuzz.h"

void korvex_fuzz::ReadInput(const uint8_t* data, size_t size) {
  // The release function must match the converter, since it frees that converter's block.
  ConvertModelInput(data, size, ".md2", ApiConvertMd2File, ApiFreeConvertedMd2);
}
