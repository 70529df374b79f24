// .x files, text and binary, as the utility layer reads them: the data-object tree and the mesh
// reader on the same bytes.
#include <string_view>

#include "platform/gfxutil/xfile_data.h"
#include "platform/gfxutil/xfile_mesh.h"
#include "tests/fuzz/fuzz_support.h"

void korvex_fuzz::ReadInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  platform::gfxutil::XFileData tree;
  platform::gfxutil::ParseXFileData(bytes, &tree);
  platform::gfxutil::XFileMesh mesh;
  platform::gfxutil::ParseXFileMesh(bytes, &mesh);
}
