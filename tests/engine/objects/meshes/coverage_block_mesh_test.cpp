// The coverage test along a mesh's thinnest axis and block meshes made of grid cells: how much
// of a face rays find, what is carved from the front and the back, and which boxes and faces
// the merge leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/objects/links/world_mesh_services.h"
#include "tests/engine/objects/object_test_support.h"

namespace {

using namespace engine::objects;
using namespace objects_test;

struct Box {
  float x1, y1, z1, x2, y2, z2;
};

// Closed boxes (12 triangles each) and loose triangles in one indexed list, FVF 0x112.
void FillMesh(MeshRecord* mesh, const std::vector<Box>& boxes,
              const std::vector<std::vector<Vector3>>& triangles = {}) {
  const uint32_t vertices = uint32_t(boxes.size() * 8 + triangles.size() * 3);
  const uint32_t indices = uint32_t(boxes.size() * 36 + triangles.size() * 3);
  ASSERT_TRUE(AllocateMeshForFVF(mesh, 0x112, vertices, indices));
  static const uint16_t kFaces[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                      2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
  uint32_t v = 0, i = 0;
  for (const Box& b : boxes) {
    for (uint32_t k = 0; k < 8; ++k)
      WriteVertexData(0x112, mesh->Vertices, v + k, (k & 1) ? b.x2 : b.x1, (k & 2) ? b.y2 : b.y1,
                      (k & 4) ? b.z2 : b.z1, 0, 1, 0, 0, 0, 0);
    for (uint16_t f : kFaces) mesh->Indices[i++] = uint16_t(v + f);
    v += 8;
  }
  for (const auto& t : triangles) {
    for (const Vector3& p : t) {
      WriteVertexData(0x112, mesh->Vertices, v, p.x, p.y, p.z, 0, 0, -1, 0, 0, 0);
      mesh->Indices[i++] = uint16_t(v++);
    }
  }
  mesh->PrimitiveType = 4;
  mesh->DrawVertexCount = vertices;
  mesh->DrawPrimitiveCount = indices / 3;
  ComputeMeshBounds(mesh);
}

class Coverage : public ObjectModuleTest {
 protected:
  void SetUp() override {
    ObjectModuleTest::SetUp();
    mesh = NewMeshRecord();
  }
  void TearDown() override {
    DeleteMeshRecord(mesh);
    ObjectModuleTest::TearDown();
  }
  MeshRecord* mesh = nullptr;
};

TEST_F(Coverage, ClassesFollowHowManyRaysFindTheMesh) {
  FillMesh(mesh, {{-5, -5, -5, 5, 5, 5}});
  EXPECT_EQ(ClassifyMeshCoverage(mesh, 10, 10, 10), 2);  // every ray meets the near face
  EXPECT_EQ(ClassifyMeshCoverage(mesh, 51, 10, 10), 0);  // more than 50 rays per axis
  EXPECT_EQ(ClassifyMeshCoverage(mesh, 10, 10, 51), 0);

  // One triangle over half of its flat box: the rays run along z, and about half hit.
  FillMesh(mesh, {}, {{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}});
  EXPECT_EQ(ClassifyMeshCoverage(mesh, 10, 10, 10), 1);

  // Two specks in opposite corners: the grid starts one step in, so no ray meets them.
  FillMesh(mesh, {},
           {{{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}}, {{30, 30, 0}, {29.5f, 30, 0}, {30, 29.5f, 0}}});
  EXPECT_EQ(ClassifyMeshCoverage(mesh, 10, 10, 10), 0);
}

TEST_F(Coverage, AMeshEnclosesABoxInsideItsOwnThatItCovers) {
  FillMesh(mesh, {{-5, -5, -5, 5, 5, 5}});
  EXPECT_TRUE(MeshEnclosesBox(mesh, -1, -1, -1, 1, 1, 1));
  EXPECT_TRUE(MeshEnclosesBox(mesh, -5, -5, -5, 5, 5, 5));  // the same box counts
  EXPECT_FALSE(MeshEnclosesBox(mesh, -1, -1, -1, 1, 6, 1));
  EXPECT_FALSE(MeshEnclosesBox(mesh, -6, -1, -1, 1, 1, 1));
  EXPECT_FALSE(MeshEnclosesBox(nullptr, -1, -1, -1, 1, 1, 1));
}

TEST_F(Coverage, BoxFacesAreWrittenInOrderWhereTheirSwitchIsOn) {
  ASSERT_TRUE(AllocateMeshForFVF(mesh, 0x112, 24, 36));
  uint32_t vertex = 0, index = 0;
  AddBoxFaces(mesh, &vertex, &index, 0, 0, 0, 1, 2, 3, 0xFFFFFFFFu, true, true, true, true, true,
              true);
  EXPECT_EQ(vertex, 24u);
  EXPECT_EQ(index, 36u);
  VertexComponentOffsets t{};
  ASSERT_TRUE(BuildMeshOffsetTable(mesh, t));
  const auto* f = reinterpret_cast<const float*>(mesh->Vertices);
  const float normals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}};
  for (int face = 0; face < 6; ++face)
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(f[size_t(face * 4) * size_t(t[0]) + size_t(t[kOffsetNormalX + k])], normals[face][k])
          << "face " << face;
  EXPECT_EQ(f[t[kOffsetPositionZ]], 0.0f);  // the front face lies at z1
  const uint16_t second[6] = {4, 5, 6, 6, 7, 4};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(mesh->Indices[6 + k], second[k]);

  vertex = index = 0;
  AddBoxFaces(mesh, &vertex, &index, 0, 0, 0, 1, 1, 1, 0xFFFFFFFFu, false, false, false, false,
              true, false);
  EXPECT_EQ(vertex, 4u);  // the back face alone
  EXPECT_EQ(f[t[kOffsetNormalZ]], 1.0f);
}

struct BlockCase {
  const char* name;
  std::vector<Box> boxes;
  std::vector<std::vector<Vector3>> triangles;
  int32_t nx, ny, nz;
  uint32_t faces;
  Vector3 max;  // of the block mesh's bounds
};

class BlockMesh : public Coverage, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(BlockMesh, KeepsTheCellsBehindTheSurfacesAsFewBoxes) {
  const BlockCase& c = GetParam();
  FillMesh(mesh, c.boxes, c.triangles);
  MakeBlockMesh(mesh, c.nx, c.ny, c.nz);
  EXPECT_EQ(mesh->VertexCount, c.faces * 4);
  EXPECT_EQ(mesh->IndexCount, c.faces * 6);
  EXPECT_EQ(mesh->DrawPrimitiveCount, c.faces * 2);
  EXPECT_EQ(mesh->DrawVertexCount, mesh->VertexCount);
  EXPECT_EQ(mesh->RepoolRequested, 1);
  ComputeMeshBounds(mesh);
  EXPECT_NEAR(mesh->Bounds.BoxMax.x, c.max.x, 1e-3f);
  EXPECT_NEAR(mesh->Bounds.BoxMax.y, c.max.y, 1e-3f);
  EXPECT_NEAR(mesh->Bounds.BoxMax.z, c.max.z, 1e-3f);
  EXPECT_NEAR(mesh->Bounds.BoxMin.x, 0.0f, 1e-3f);
}

const std::vector<Vector3> kFarSpeck = {{20, 0, 0}, {20, 0.1f, 0}, {20.1f, 0, 0}};

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockMesh,
    ::testing::Values(
        // A closed cube stops every column at its first cell: one box, six faces.
        BlockCase{"cube", {{0, 0, 0, 10, 10, 10}}, {}, 5, 5, 5, 6, {10, 10, 10}},
        // ny 0 is one layer of cells.
        BlockCase{"one_layer", {{0, 0, 0, 10, 10, 10}}, {}, 5, 0, 5, 6, {10, 10, 10}},
        // Columns that meet nothing are carved through: the speck's columns leave no box.
        BlockCase{"hollow", {{0, 0, 0, 10, 10, 10}}, {kFarSpeck}, 4, 1, 3, 6, {10.05f, 10, 10}},
        // A step: the low part's back cells are carved; the tall part and the low part become
        // two boxes, and the face between them is not written (6 + 5 faces).
        BlockCase{"step", {{0, 0, 0, 10, 10, 10}, {10, 0, 0, 20, 10, 5}}, {}, 4, 1, 2, 11,
                  {20, 10, 10}}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return info.param.name; });

TEST_F(Coverage, BlockMeshRefusesMoreThanFiftyCellsAndLeavesTheMesh) {
  FillMesh(mesh, {{0, 0, 0, 10, 10, 10}});
  uint8_t* before = mesh->Vertices;
  MakeBlockMesh(mesh, 5, 51, 5);
  EXPECT_EQ(mesh->Vertices, before);
  EXPECT_EQ(mesh->VertexCount, 8u);
}

}  // namespace
