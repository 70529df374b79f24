// Reduced meshes and their skirts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/objects/meshes/mesh_conversion.h"
#include "engine/objects/mesh_lists/mesh_reduction.h"
#include "tests/engine/objects/object_test_support.h"

namespace {

using namespace engine::objects;
using namespace objects_test;
namespace gfx = platform::gfx;

using MeshReductionTest = ObjectModuleTest;

// A flat grid of nx by nz vertices in the xz plane at y = 0, spacing 1, FVF 0x112.
MeshRecord* NewGrid(uint32_t nx, uint32_t nz) {
  MeshRecord* mesh = NewMeshRecord();
  EXPECT_TRUE(AllocateMeshForFVF(mesh, 0x112, nx * nz, (nx - 1) * (nz - 1) * 6));
  for (uint32_t z = 0; z < nz; ++z)
    for (uint32_t x = 0; x < nx; ++x)
      WriteVertexData(0x112, mesh->Vertices, z * nx + x, float(x), 0, float(z), 0, 1, 0, 0,
                      float(x) / nx, float(z) / nz);
  uint32_t i = 0;
  for (uint32_t z = 0; z + 1 < nz; ++z)
    for (uint32_t x = 0; x + 1 < nx; ++x) {
      const uint16_t a = uint16_t(z * nx + x), b = uint16_t(a + 1), c = uint16_t(a + nx),
                     d = uint16_t(c + 1);
      for (uint16_t index : {a, c, b, b, c, d}) mesh->Indices[i++] = index;
    }
  mesh->PrimitiveType = gfx::kPtTriangleList;
  mesh->DrawVertexCount = mesh->VertexCount;
  mesh->DrawPrimitiveCount = mesh->IndexCount / 3;
  return mesh;
}

struct Position {
  float x, y, z;
};
Position PositionOf(const MeshRecord* mesh, uint32_t v) {
  Position p;
  memcpy(&p, mesh->Vertices + size_t(v) * mesh->VertexSize, sizeof p);
  return p;
}

// The vertices added below the rim (y = -1), after the first `kept` vertices.
std::vector<Position> SkirtVertices(const MeshRecord* mesh, uint32_t kept) {
  std::vector<Position> out;
  for (uint32_t v = kept; v < mesh->VertexCount; ++v) out.push_back(PositionOf(mesh, v));
  return out;
}

TEST_F(MeshReductionTest, AReducedGridHangsFourSkirtStripsDownToMinusOne) {
  MeshRecord* grid = NewGrid(21, 21);
  MeshRecord* slot = nullptr;
  ASSERT_TRUE(ReduceMeshLOD(grid, 120, &slot));
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(grid->VertexCount, 441u);  // the source keeps its vertices
  EXPECT_EQ(slot->FVF, 0x112u);
  EXPECT_EQ(slot->PrimitiveType, gfx::kPtTriangleList);
  EXPECT_EQ(slot->DrawVertexCount, slot->VertexCount);
  EXPECT_EQ(slot->DrawPrimitiveCount, slot->IndexCount / 3);
  EXPECT_EQ(slot->RepoolRequested, 1);

  // The reduced part is what lies at y = 0; the skirt copies follow it at y = -1.
  uint32_t kept = 0;
  while (kept < slot->VertexCount && PositionOf(slot, kept).y == 0.0f) ++kept;
  EXPECT_LE(kept, 120u);
  EXPECT_GT(kept, 4u);
  const std::vector<Position> skirt = SkirtVertices(slot, kept);
  ASSERT_GE(skirt.size(), 8u);
  uint32_t corners = 0;
  for (const Position& p : skirt) {
    EXPECT_FLOAT_EQ(p.y, -1.0f);
    const bool onRim = p.x == 0 || p.x == 20 || p.z == 0 || p.z == 20;
    EXPECT_TRUE(onRim) << p.x << ", " << p.z;
    if ((p.x == 0 || p.x == 20) && (p.z == 0 || p.z == 20)) ++corners;
  }
  EXPECT_EQ(corners, 8u);  // each corner in two strips
  const uint32_t a = uint32_t(skirt.size());
  EXPECT_EQ(slot->IndexCount % 3, 0u);
  for (uint32_t i = 0; i < slot->IndexCount; ++i) ASSERT_LT(slot->Indices[i], slot->VertexCount);

  // The first skirt triangle joins the first copy to the first two rim vertices of max z,
  // walking x downwards.
  const uint32_t first = slot->IndexCount - 6 * (a - 4);
  const Position low = PositionOf(slot, slot->Indices[first]);
  const Position rim = PositionOf(slot, slot->Indices[first + 1]);
  const Position rimNext = PositionOf(slot, slot->Indices[first + 2]);
  EXPECT_FLOAT_EQ(low.y, -1.0f);
  EXPECT_FLOAT_EQ(rim.z, 20.0f);
  EXPECT_FLOAT_EQ(rim.x, 20.0f);
  EXPECT_FLOAT_EQ(rim.x, low.x);
  EXPECT_LT(rimNext.x, rim.x);
  DeleteMeshRecord(slot);
  DeleteMeshRecord(grid);
}

TEST_F(MeshReductionTest, CountsAreClampedToWhatTheSimplificationReaches) {
  MeshRecord* grid = NewGrid(9, 9);
  MeshRecord *large = nullptr, *small = nullptr, *smaller = nullptr;
  ASSERT_TRUE(ReduceMeshLOD(grid, 100000, &large));
  ASSERT_TRUE(ReduceMeshLOD(grid, 0, &small));
  ASSERT_TRUE(ReduceMeshLOD(grid, 1, &smaller));
  // At the maximum every vertex stays: 81 plus 4 sides of 9.
  EXPECT_EQ(large->VertexCount, 81u + 36u);
  EXPECT_EQ(large->IndexCount, 64u * 6 + 6u * 32);
  EXPECT_EQ(small->VertexCount, smaller->VertexCount);
  EXPECT_LT(small->VertexCount, 40u);
  for (MeshRecord* m : {grid, large, small, smaller}) DeleteMeshRecord(m);
}

TEST_F(MeshReductionTest, TheSourceKeepsItsStripAndIndices) {
  // An indexed strip over a 2 by 10 grid: the reduction reads its triangles from a copy.
  MeshRecord* strip = NewGrid(10, 2);
  for (uint16_t i = 0; i < 20; ++i) strip->Indices[i] = uint16_t((i % 2) * 10 + i / 2);
  strip->IndexCount = 20;
  strip->PrimitiveType = gfx::kPtTriangleStrip;
  strip->DrawPrimitiveCount = 18;
  const std::vector<uint16_t> indices(strip->Indices, strip->Indices + 20);
  MeshRecord* slot = nullptr;
  ASSERT_TRUE(ReduceMeshLOD(strip, 100000, &slot));
  EXPECT_EQ(strip->PrimitiveType, gfx::kPtTriangleStrip);
  EXPECT_EQ(strip->IndexCount, 20u);
  EXPECT_EQ(strip->DrawPrimitiveCount, 18u);
  EXPECT_EQ(std::vector<uint16_t>(strip->Indices, strip->Indices + 20), indices);
  EXPECT_EQ(slot->PrimitiveType, gfx::kPtTriangleList);
  DeleteMeshRecord(slot);
  DeleteMeshRecord(strip);
}

TEST_F(MeshReductionTest, LongSidesKeepTheirFirst199RimVertices) {
  MeshRecord* strip = NewGrid(250, 2);
  MeshRecord* slot = nullptr;
  ASSERT_TRUE(ReduceMeshLOD(strip, 100000, &slot));
  // Max z and min z: 199 each; max x and min x: the 2 end vertices each.
  const uint32_t a = 199 + 2 + 199 + 2;
  EXPECT_EQ(slot->VertexCount, 500u + a);
  EXPECT_EQ(slot->IndexCount, 249u * 6 + 6 * (a - 4));
  for (const Position& p : SkirtVertices(slot, 500))
    EXPECT_TRUE(p.x < 199.0f || p.x == 249.0f) << p.x;  // x of the first 199 along z sides
  DeleteMeshRecord(slot);

  // A thin strip (all within 0.25 of both x extremes) puts every vertex in both x lists.
  MeshRecord* thin = NewGrid(2, 5);
  for (uint32_t v = 0; v < thin->VertexCount; ++v) {
    float x = PositionOf(thin, v).x * 0.1f;
    memcpy(thin->Vertices + size_t(v) * thin->VertexSize, &x, 4);
  }
  EXPECT_TRUE(AddMeshSkirts(thin));
  EXPECT_EQ(thin->VertexCount, 10u + 10 + 10 + 2 + 2);  // both x lists hold every vertex
  DeleteMeshRecord(thin);
  DeleteMeshRecord(strip);
}

TEST_F(MeshReductionTest, MeshesWithoutNormalsGetThemBeforeSimplifying) {
  MeshRecord* grid = NewGrid(9, 9);
  ConvertMeshFVF(grid, 0x002);
  ASSERT_EQ(grid->FVF, 0x002u);
  MeshRecord* slot = nullptr;
  ASSERT_TRUE(ReduceMeshLOD(grid, 30, &slot));
  EXPECT_EQ(slot->FVF, 0x012u);
  float normal[3];
  memcpy(normal, slot->Vertices + 12, sizeof normal);
  EXPECT_FLOAT_EQ(normal[1], 1.0f);  // the faces turn clockwise seen from above
  DeleteMeshRecord(slot);
  DeleteMeshRecord(grid);
}

TEST_F(MeshReductionTest, RefusalsLeaveTheSlotAlone) {
  MeshRecord* kept = reinterpret_cast<MeshRecord*>(0x10);
  MeshRecord* slot = kept;
  MeshRecord* huge = NewMeshRecord();
  ASSERT_TRUE(AllocateMeshForFVF(huge, 0x112, 65536, 0));
  huge->PrimitiveType = gfx::kPtTriangleList;
  EXPECT_FALSE(ReduceMeshLOD(huge, 10, &slot));
  EXPECT_EQ(slot, kept);
  EXPECT_EQ(TakeError(), 7029);
  EXPECT_FALSE(ReduceMeshLOD(huge, 10, nullptr));
  DeleteMeshRecord(huge);

  // Skirts past 16-bit indices are left off.
  MeshRecord* full = NewGrid(256, 2);
  MeshRecord* wide = NewMeshRecord();
  ASSERT_TRUE(CopyMeshData(wide, full, full->IndexCount, 65400));
  const uint32_t before = wide->VertexCount;
  EXPECT_FALSE(AddMeshSkirts(wide));
  EXPECT_EQ(wide->VertexCount, before);
  DeleteMeshRecord(wide);
  DeleteMeshRecord(full);
}

}  // namespace
