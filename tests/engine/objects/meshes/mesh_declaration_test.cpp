// Meshes described by vertex declarations, which need the display's device for their
// declaration objects.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/objects/meshes/mesh_conversion.h"
#include "engine/objects/mesh_lists/mesh_reduction.h"
#include "tests/engine/objects/engine_fixture.h"

namespace {

using namespace engine::objects;
using namespace objects_test;
namespace gu = platform::gfxutil;

class MeshDeclarationTest : public EngineTest {};

TEST_F(MeshDeclarationTest, DeclarationMeshesConvertReduceAndGetNoSkirts) {
  MeshRecord* grid = NewMeshRecord();
  // 6 x 6 vertices, and 5 x 5 cells of two triangles: 25 * 6 = 150 indices.
  ASSERT_TRUE(AllocateMeshForFVF(grid, 0x112, 36, 150));
  for (uint32_t z = 0; z < 6; ++z)
    for (uint32_t x = 0; x < 6; ++x)
      WriteVertexData(0x112, grid->Vertices, z * 6 + x, float(x), 0, float(z), 0, 1, 0, 0,
                      x / 6.0f, z / 6.0f);
  uint32_t i = 0;
  for (uint16_t z = 0; z < 5; ++z)
    for (uint16_t x = 0; x < 5; ++x) {
      // a and d are opposite corners of the cell, with c one row further along z. The order a, c,
      // b and b, c, d turns both triangles towards +y, matching the stored normals.
      const uint16_t a = uint16_t(z * 6 + x), b = uint16_t(a + 1), c = uint16_t(a + 6),
                     d = uint16_t(c + 1);
      for (uint16_t index : {a, c, b, b, c, d}) grid->Indices[i++] = index;
    }
  grid->PrimitiveType = gfx::kPtTriangleList;
  // The offsets add up to 12 + 12 + 8 + 12 = 44 bytes. An FVF code cannot express a tangent, so
  // the record ends up with FVF 0 and relies on its declaration.
  const gfx::VertexElement tangents[] = {
      {0, 0, gfx::kDeclFloat3, 0, gfx::kDeclUsagePosition, 0},
      {0, 12, gfx::kDeclFloat3, 0, gfx::kDeclUsageNormal, 0},
      {0, 24, gfx::kDeclFloat2, 0, gfx::kDeclUsageTexCoord, 0},
      {0, 32, gfx::kDeclFloat3, 0, gfx::kDeclUsageTangent, 0}, gfx::kDeclEnd};
  gu::Mesh* d3dx = ConvertToD3DXMesh(grid, tangents, 0);
  ASSERT_NE(d3dx, nullptr);
  // The result goes back into the record it was made from, replacing its FVF layout.
  ASSERT_TRUE(CopyD3DXMeshToMesh(grid, d3dx));
  d3dx->Release();
  EXPECT_EQ(grid->FVF, 0u);
  EXPECT_EQ(grid->VertexSize, 44u);
  ASSERT_NE(grid->VertexDeclarationObject, nullptr);
  EXPECT_EQ(grid->Declaration[3].usage, gfx::kDeclUsageTangent);
  // The end marker has to be copied along with the four elements, since readers find the end of
  // the list by its stream 0xFF.
  EXPECT_EQ(grid->Declaration[4].stream, 0xFF);

  MeshRecord* slot = nullptr;
  // The null slot receives a new record, which the test deletes itself; the 12 is an upper limit
  // on vertices.
  ASSERT_TRUE(ReduceMeshLOD(grid, 12, &slot));
  EXPECT_EQ(slot->FVF, 0u);
  EXPECT_EQ(slot->VertexSize, 44u);
  EXPECT_LE(slot->VertexCount, 12u);
  // All source vertices have y = 0, so another height would reveal a vertex added off the plane or
  // data read with the wrong stride.
  for (uint32_t v = 0; v < slot->VertexCount; ++v) {
    float y;
    memcpy(&y, slot->Vertices + size_t(v) * 44 + 4, 4);
    EXPECT_EQ(y, 0.0f);
  }
  MeshRecord* copy = NewMeshRecord();
  ASSERT_TRUE(CopyMesh(copy, slot));
  EXPECT_EQ(copy->FVF, 0u);
  EXPECT_NE(copy->VertexDeclarationObject, nullptr);
  // Back to an FVF layout.
  ConvertMeshFVF(copy, 0x112);
  EXPECT_EQ(copy->FVF, 0x112u);
  // The tangent has no place in 0x112, so the vertex shrinks from 44 to 32 bytes.
  EXPECT_EQ(copy->VertexSize, 32u);
  for (MeshRecord* m : {grid, slot, copy}) DeleteMeshRecord(m);
}

}  // namespace
