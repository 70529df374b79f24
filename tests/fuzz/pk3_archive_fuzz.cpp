// A pk3 (zip) archive: its directory listed, every member opened, and the shader scripts in it
// read as a map load reads them.
#include <vector>

#include "engine/bspmap/bsp_world_module.h"
#include "tests/fuzz/fuzz_support.h"

void korvex_fuzz::ReadInput(const uint8_t* data, size_t size) {
  using namespace engine::bspmap;
  const std::string path = InputFile(data, size, ".pk3");
  BSPFileNameList members;
  ListArchiveMembers(path.c_str(), "", members);
  for (size_t i = 0; i < members.entries.size() && i < 64; ++i) {
    std::vector<uint8_t> bytes;
    OpenPk3Archive(path.c_str(), members.entries[i].third.c_str(), bytes);
    uint32_t memberSize = 0;
    GetArchiveMemberSize(path.c_str(), members.entries[i].third.c_str(), &memberSize);
  }
  LoadShaderScripts(path.c_str());
  ClearShaderList();
  ReleasePk3ArchiveTable();
}
