// The 3DS importer.
#include "tests/fuzz/model_fuzz.h"

// When the conversion fails, nothing is read back and nothing released.
void korvex_fuzz::ReadInput(const uint8_t* data, size_t size) {
  ConvertModelInput(data, size, ".3ds", ApiConvert3dsFile, ApiFreeConverted3ds);
}
