// The MD3 importer.
#include "tests/fuzz/model_fuzz.h"

void korvex_fuzz::ReadInput(const uint8_t* data, size_t size) {
  ConvertModelInput(data, size, ".md3", ApiConvertMd3File, ApiFreeConvertedMd3);
}
