// What every harness shares: the entry each one defines, and the input as a file for the readers
// that take a path.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace korvex_fuzz {

// Defined by each harness: hands one input to its reader. fuzz_entry.cpp calls it under the
// heap limit; the reader must neither crash nor hang nor hold more than the limit.
void ReadInput(const uint8_t* data, size_t size);

// Raises this input's heap limit by `bytes` above the 64 MB: for readers whose files may rightly
// cover far more than their size (compressed pictures), the harness allows a small cost per pixel
// the header claims, so the limit still catches copies kept per pixel. A harness that allows more
// checks afterwards with RequireHeapAtMost that a refused file kept to the 64 MB.
void AllowHeap(size_t bytes);
// Stops the program as a failure when the input has so far held more than `bytes` above the
// 64 MB (0: the 64 MB alone).
void RequireHeapAtMost(size_t bytes, const char* what);
// The most heap the last input held at once above what was held before it.
size_t LastPeakHeap();

// The input written to one file in the process's own folder (the current folder; the same name
// every time, so the readers' caches keyed by name must be released by the harness), named with
// `extension`.
inline std::string InputFile(const uint8_t* data, size_t size, const char* extension) {
  const std::string path = (std::filesystem::current_path() / (std::string("input") + extension)).string();
  if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, out);
    std::fclose(out);
  }
  return path;
}

}  // namespace korvex_fuzz
