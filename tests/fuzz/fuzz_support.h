// What every harness shares: the entry each one defines, and the input as a file for the readers
// that take a path.
#pragma once
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace korvex_fuzz {

// Defined by each harness: hands one input to its reader. fuzz_entry.cpp calls it under the
// heap limit; the reader must neither crash nor hang nor hold more than the limit.
void ReadInput(const uint8_t* data, size_t size);

// The input written to one file of the process's own (the same name every time, so the readers'
// caches keyed by name must be released by the harness), named with `extension`.
inline std::string InputFile(const uint8_t* data, size_t size, const char* extension) {
  const char* folder = std::getenv("TMPDIR");
  std::string path = std::string(folder && *folder ? folder : "/tmp") + "/korvex-fuzz-" +
                     std::to_string(getpid()) + extension;
  if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, out);
    std::fclose(out);
  }
  return path;
}

}  // namespace korvex_fuzz
