// A map file: every lump read, patches tessellated, then the map released.
#include "engine/bspmap/bsp_world_module.h"
#include "tests/fuzz/fuzz_support.h"

void korvex_fuzz::ReadInput(const uint8_t* data, size_t size) {
  using namespace engine::bspmap;
  LoadBSPFromMemory(data, size);
  ReleaseBSPMap();
  ClearShaderList();
  ClearBSPTextureStore();
}
