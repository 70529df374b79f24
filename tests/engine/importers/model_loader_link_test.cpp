/*
 * Copies a sample MD2 model into the temporary folder, loads it through ApiLoadModelFile once the
 * importers are registered, and checks the frame count of the root frame's mesh. The test skips
 * when the sample is not installed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/importers/importer_api.h"
#include "engine/objects/records/mesh_records.h"
#include "engine/objects/object_api.h"

namespace {

// The object module's model loader reaches the importers once they are registered.
TEST(ModelImporterLink, LoadModelFileConvertsThroughTheRegisteredImporter) {
  ApiRegisterModelImporters();
  const char* source = "/usr/share/assimp/models/MD2/faerie.md2";
  std::ifstream in(source, std::ios::binary);
  if (!in) GTEST_SKIP() << "no test model";
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  const auto path = std::filesystem::temp_directory_path() / "korvex_link.MD2";
  // The unnamed stream closes at the end of this statement, so the bytes are on disk before the
  // loader opens the path.
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  engine::objects::ObjectRecord* object = nullptr;
  ASSERT_TRUE(ApiLoadModelFile(path.string().c_str(), &object));
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->RootFrame->Mesh->VertexFrameCount, 198u);
  ApiDeleteObjectRecord(object);
}

}  // namespace
