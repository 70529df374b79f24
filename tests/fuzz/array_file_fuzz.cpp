// Array files, loaded into an integer, a float and a string array (a binary file names its
// array's type and size; a text file fills strings line by line).
#include "engine/core/runtime_arrays.h"
#include "engine/core/runtime_error.h"
#include "tests/fuzz/fuzz_support.h"

void korvex_fuzz::ReadInput(const uint8_t* data, size_t size) {
  constexpr int kIntegerType = 1;
  constexpr int kIntegerWord = 4 * kTypeWordSizeFactor + kIntegerType;
  constexpr int kStringWord = 8 * kTypeWordSizeFactor + kStringTypeCode;
  const std::string path = InputFile(data, size, ".dat");
  ArrayAddress integers = DimArray(nullptr, kIntegerWord, 3);
  ArrayAddress floats = CreateArray(3, 4, 3);
  ArrayAddress strings = DimArray(nullptr, kStringWord, 3);
  LoadArray(path.c_str(), integers);
  LoadArray(path.c_str(), floats);
  LoadArray(path.c_str(), strings);
  UnDimArray(integers);
  FreeArray(floats);
  UnDimArray(strings);
}
