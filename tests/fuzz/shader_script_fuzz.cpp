// A map shader script, parsed into the shader list, which is then cleared.
#include "engine/bspmap/bsp_world_module.h"
#include "tests/fuzz/fuzz_support.h"

void korvex_fuzz::ReadInput(const uint8_t* data, size_t size) {
  using namespace engine::bspmap;
  ParseShaderScript(reinterpret_cast<const char*>(data), size, "fuzz.pk3", "scripts/fuzz.shader");
  ClearShaderList();
}
