// One zip member (local header, name, extra field, data) decoded by whichever of the stored,
// deflated, shrunk, reduced and imploded methods its header names.
#include <vector>

#include "engine/bspmap/bsp_world_module.h"
#include "tests/fuzz/fuzz_support.h"

void korvex_fuzz::ReadInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  engine::bspmap::ExtractZipEntry(data, size, out);
}
