// The .x importer (text, binary and compressed files).
#include "tests/fuzz/model_fuzz.h"

void korvex_fuzz::ReadInput(const uint8_t* data, size_t size) {
  ConvertModelInput(data, size, ".x", ApiConvertXFile, ApiFreeConvertedX);
}
