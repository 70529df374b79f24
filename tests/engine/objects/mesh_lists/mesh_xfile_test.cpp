// Single meshes in .x files as mesh records: the triangle list a file becomes (unindexed when
// 16-bit indices cannot hold it), a record saved and loaded again, and the refusals.
#include "engine/objects/mesh_lists/mesh_xfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/engine/objects/object_test_support.h"

namespace {

using namespace engine::objects;
using namespace objects_test;
namespace fs = std::filesystem;

class MeshXFile : public ObjectModuleTest {
 protected:
  void SetUp() override {
    ObjectModuleTest::SetUp();
    folder = fs::temp_directory_path() / ("korvex_xfile_" + std::to_string(getpid()));
    fs::create_directories(folder);
  }
  void TearDown() override {
    ObjectModuleTest::TearDown();
    fs::remove_all(folder);
  }
  std::string Write(const char* name, const std::string& text) {
    const std::string path = (folder / name).string();
    std::ofstream(path) << text;
    return path;
  }
  // A text mesh of `faces` triangles, all over the same three vertices.
  static std::string Triangles(int faces) {
    std::string text = "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;;\n";
    text += std::to_string(faces) + ";\n";
    for (int f = 0; f < faces; ++f) text += "3;0,1,2;,\n";
    return text + "; }\n";
  }
  fs::path folder;
};

TEST_F(MeshXFile, AFileOfTwelveTrianglesLoadsAsAnIndexedList) {
  MeshRecord* mesh = nullptr;
  ASSERT_TRUE(LoadMeshFromXFile(Write("twelve.x", Triangles(12)).c_str(), &mesh));
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->FVF, platform::gfx::kFvfXyz);
  EXPECT_EQ(mesh->VertexCount, 3u);
  EXPECT_EQ(mesh->IndexCount, 36u);
  EXPECT_EQ(mesh->PrimitiveType, platform::gfx::kPtTriangleList);
  EXPECT_EQ(mesh->DrawPrimitiveCount, 12u);
  EXPECT_EQ(mesh->DrawVertexCount, mesh->VertexCount);
  EXPECT_TRUE(FreeMesh(mesh));
  EXPECT_TRUE(FreeMesh(nullptr));
}

TEST_F(MeshXFile, MoreIndicesThanSixteenBitsHoldGiveAPlainList) {
  MeshRecord* mesh = nullptr;
  ASSERT_TRUE(LoadMeshFromXFile(Write("big.x", Triangles(22000)).c_str(), &mesh));
  EXPECT_EQ(mesh->IndexCount, 0u);
  EXPECT_EQ(mesh->Indices, nullptr);
  EXPECT_EQ(mesh->VertexCount, 66000u);
  EXPECT_EQ(mesh->DrawPrimitiveCount, mesh->VertexCount / 3);
  FreeMesh(mesh);
}

TEST_F(MeshXFile, ASavedMeshLoadsWithTheSameFormatVerticesAndTriangles) {
  MeshRecord* box = NewMeshRecord();
  objects_test::MakeBoxMesh(box, 1, 2, 3);
  const std::string path = (folder / "box.x").string();
  ASSERT_TRUE(SaveMeshToXFile(path.c_str(), box));
  MeshRecord* loaded = nullptr;
  ASSERT_TRUE(LoadMeshFromXFile(path.c_str(), &loaded));
  EXPECT_EQ(loaded->FVF, box->FVF);
  EXPECT_EQ(loaded->VertexSize, box->VertexSize);
  ASSERT_EQ(loaded->VertexCount, box->VertexCount);
  ASSERT_EQ(loaded->IndexCount, box->IndexCount);
  EXPECT_EQ(memcmp(loaded->Vertices, box->Vertices, box->VertexCount * box->VertexSize), 0);
  EXPECT_EQ(memcmp(loaded->Indices, box->Indices, box->IndexCount * 2), 0);
  FreeMesh(loaded);

  // A strip is written as the triangles it draws.
  box->PrimitiveType = platform::gfx::kPtTriangleStrip;
  const std::string strip = (folder / "strip.x").string();
  ASSERT_TRUE(SaveMeshToXFile(strip.c_str(), box));
  ASSERT_TRUE(LoadMeshFromXFile(strip.c_str(), &loaded));
  EXPECT_EQ(loaded->IndexCount, (box->IndexCount - 2) * 3);
  FreeMesh(loaded);
  FreeMesh(box);
}

TEST_F(MeshXFile, MissingBadAndOversizedMeshesAreRefused) {
  MeshRecord* kept = reinterpret_cast<MeshRecord*>(0x10);
  MeshRecord* slot = kept;
  EXPECT_FALSE(LoadMeshFromXFile((folder / "none.x").string().c_str(), &slot));
  EXPECT_FALSE(LoadMeshFromXFile(Write("bad.x", "xof 0303txt 0032\nMesh { 9; }").c_str(), &slot));
  EXPECT_EQ(slot, kept);

  MeshRecord* huge = NewMeshRecord();
  ASSERT_TRUE(AllocateMeshForFVF(huge, platform::gfx::kFvfXyz, 65536, 0));
  EXPECT_FALSE(SaveMeshToXFile((folder / "huge.x").string().c_str(), huge));
  EXPECT_EQ(TakeError(), kErrorMeshTooLarge);
  EXPECT_FALSE(fs::exists(folder / "huge.x"));
  FreeMesh(huge);
}

}  // namespace
