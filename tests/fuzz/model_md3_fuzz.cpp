// The MD3 importer. A model is a folder of three parts (lower, upper and head .md3 files, the
// upper hung on the lower's tag_torso, the head on the upper's tag_head): the input is every part.
#include <filesystem>

#include "tests/fuzz/model_fuzz.h"

void korvex_fuzz::ReadInput(const uint8_t* data, size_t size) {
  const std::filesystem::path folder = std::filesystem::current_path() / "model";
  std::filesystem::create_directories(folder);
  const std::string part = InputFile(data, size, ".md3");
  for (const char* name : {"lower.md3", "upper.md3", "head.md3"})
    std::filesystem::copy_file(part, folder / name, std::filesystem::copy_options::overwrite_existing);
  ConvertModelFile((folder.string() + ".md3"), ApiConvertMd3File, ApiFreeConvertedMd3);
}
