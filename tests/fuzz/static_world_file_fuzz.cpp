// The static world file read into an empty world, which is then deleted.
#include "engine/world/static_world/static_world.h"
#include "tests/fuzz/fuzz_support.h"

void korvex_fuzz::ReadInput(const uint8_t* data, size_t size) {
  const std::string path = InputFile(data, size, ".kxw");
  StaticWorld* world = NewStaticWorld();
  LoadKXWFile(world, path.c_str());
  DeleteStaticWorld(world);
}
