// Static-world pieces that need no display: batching limits and compatibility, decals on the
// last static ray hit, static lights and shadow casters, the file name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/world/collision/object_ray.h"
#include "engine/world/static_world/static_world.h"
#include "tests/engine/world/world_test_support.h"

namespace {

using namespace world_test;

// A plain indexed mesh of `triangles` separate triangles (FVF 0x112), all in the plane y = 0.
MeshRecord* TriangleMesh(uint32_t triangles, const char* texture = nullptr) {
  MeshRecord* mesh = NewMeshRecord();
  EXPECT_TRUE(AllocateMeshForFVF(mesh, 0x112, triangles * 3, triangles * 3));
  for (uint32_t i = 0; i < triangles * 3; ++i) {
    WriteVertexData(0x112, mesh->Vertices, i, float(i % 3), 0, float(i / 3), 0, 1, 0, 0, 0, 0);
    mesh->Indices[i] = uint16_t(i);
  }
  mesh->PrimitiveType = 4;
  mesh->DrawVertexCount = triangles * 3;
  mesh->DrawPrimitiveCount = triangles;
  if (texture) {
    ApiResizeMeshTextureStages(mesh, 0);
    strcpy(mesh->TextureStages[0].Name, texture);
  }
  ComputeMeshBounds(mesh);
  return mesh;
}

// A square of side 20 in the plane y = 0 facing up.
MeshRecord* Floor() {
  MeshRecord* mesh = NewMeshRecord();
  EXPECT_TRUE(AllocateMeshForFVF(mesh, 0x112, 4, 6));
  const float corners[4][2] = {{-10, -10}, {-10, 10}, {10, 10}, {10, -10}};
  for (uint32_t i = 0; i < 4; ++i)
    WriteVertexData(0x112, mesh->Vertices, i, corners[i][0], 0, corners[i][1], 0, 1, 0, 0, 0, 0);
  const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  memcpy(mesh->Indices, indices, sizeof(indices));
  mesh->PrimitiveType = 4;
  ComputeMeshBounds(mesh);
  return mesh;
}

class StaticWorldParts : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    world = NewStaticWorld();
    SetStaticWorldExtents(world, 3000, 3000, 3000);
  }
  void TearDown() override {
    DeleteStaticWorld(world);
    for (MeshRecord* mesh : meshes) DeleteMeshRecord(mesh);
    WorldTest::TearDown();
  }
  MeshRecord* Keep(MeshRecord* mesh) {
    meshes.push_back(mesh);
    return mesh;
  }
  // Records a static hit at (x, 0, z) on the mesh from straight above.
  void HitFromAbove(MeshRecord* mesh, float x, float z) {
    float best = 99999.0f;
    ASSERT_TRUE(IntersectRayWithMesh(world, mesh, {x, 10, z}, {x, -10, z}, &best, nullptr, nullptr,
                                     nullptr, nullptr, true));
  }

  StaticWorld* world = nullptr;
  std::vector<MeshRecord*> meshes;
};

TEST_F(StaticWorldParts, BatchesKeepToTheLimitsAndToCompatibleMeshes) {
  WorldArea* area = NewWorldArea();
  world->areas.push_back(area);
  struct Case {
    const char* what;
    uint32_t first, second;
    const char* textureA;
    const char* textureB;
    size_t batches;
  };
  const Case cases[] = {
      {"499 and 500 triangles merge", 499, 500, nullptr, nullptr, 1},
      {"500 and 500 do not (a batch holds 999)", 500, 500, nullptr, nullptr, 2},
      {"texture names compare without case", 10, 10, "Wall.DDS", "wall.dds", 1},
      {"different textures stay apart", 10, 10, "wall.dds", "floor.dds", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    area->ownMeshes.clear();
    MeshRecord* a = Keep(TriangleMesh(c.first, c.textureA));
    MeshRecord* b = Keep(TriangleMesh(c.second, c.textureB));
    ASSERT_NE(MergeMeshIntoAreaList(world, area, a, nullptr), nullptr);
    ASSERT_NE(MergeMeshIntoAreaList(world, area, b, nullptr), nullptr);
    ASSERT_EQ(area->ownMeshes.size(), c.batches);
    if (c.batches == 1) {
      const MeshRecord* batch = area->ownMeshes[0]->mesh;
      EXPECT_EQ(batch->IndexCount, 3 * (c.first + c.second));
      EXPECT_EQ(batch->DrawPrimitiveCount, c.first + c.second);
      EXPECT_EQ(batch->Indices[3 * c.first], 3 * c.first);  // moved up past the first mesh
    }
  }
  // Different vertex layouts never share a batch.
  MeshRecord* plain = Keep(TriangleMesh(3));
  MeshRecord* coloured = Keep(TriangleMesh(3));
  coloured->FVF = 0x152;
  EXPECT_FALSE(CanBatchMeshes(plain, coloured));
  // The combined vertex count must stay below 43688 (two lowest bits cleared).
  MeshRecord* big = Keep(TriangleMesh(3));
  MeshRecord* other = Keep(TriangleMesh(3));
  big->VertexCount = 43684;
  area->ownMeshes.clear();
  area->ownMeshes.push_back(NewMeshCell(world, big));
  EXPECT_NE(MergeMeshIntoAreaList(world, area, other, nullptr), nullptr);
  big->VertexCount = 9;
  EXPECT_EQ(area->ownMeshes.size(), 2u);
}

TEST_F(StaticWorldParts, DecalsLieOnTheLastStaticHit) {
  MeshRecord* floor = Keep(Floor());
  PlaceStaticWorldDecal(world, 2, 0);  // no ring yet: nothing
  SetStaticWorldDecalImage(world, 0, 2, 2);
  ASSERT_NE(world->decalMesh, nullptr);
  EXPECT_EQ(world->decalMesh->DrawPrimitiveCount, 0u);
  EXPECT_EQ(world->decalLastFrame, 3);

  HitFromAbove(floor, 0, 0);
  const CollisionHitDetails& hit = GetCollisionHitDetails();
  EXPECT_EQ(hit.HitMesh, floor);
  EXPECT_NEAR(hit.HitNormal.y, 1.0f, 1e-5f);
  PlaceStaticWorldDecal(world, 2, 3);
  EXPECT_EQ(world->decalNextVertex, 4u);
  EXPECT_EQ(world->decalMesh->DrawPrimitiveCount, 2u);
  const float* v = reinterpret_cast<const float*>(world->decalMesh->Vertices);  // x y z u v
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(v[5 * k + 1], 0.2f, 1e-4f);  // lifted off the surface
    EXPECT_NEAR(std::fabs(v[5 * k]), 1.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(v[5 * k + 2]), 1.0f, 1e-4f);
  }
  EXPECT_FLOAT_EQ(v[3], 1.0f);  // frame 3: u 0.5 to 1, v 0.5 to 1; corner 0 takes (uHigh, vLow)
  EXPECT_FLOAT_EQ(v[4], 0.5f);
  PlaceStaticWorldDecal(world, 2, 99);  // clamped to the last frame
  EXPECT_FLOAT_EQ(v[20 + 3], 1.0f);
  PlaceStaticWorldDecal(world, 2, -5);  // clamped to frame 0
  EXPECT_FLOAT_EQ(v[40 + 3], 0.5f);

  // A corner hanging over the edge: not placed.
  HitFromAbove(floor, 9.5f, 0);
  PlaceStaticWorldDecal(world, 2, 0);
  EXPECT_EQ(world->decalNextVertex, 12u);

  // The last quad of the ring is used and drawn, then the ring starts again.
  HitFromAbove(floor, 0, 0);
  world->decalNextVertex = kDecalVertices - 4;
  PlaceStaticWorldDecal(world, 2, 0);
  EXPECT_EQ(world->decalNextVertex, 0u);
  EXPECT_EQ(world->decalMesh->DrawPrimitiveCount, kDecalVertices / 2);
}

// A grid of more frames than an int32 numbers ends at the last number instead of overflowing.
TEST_F(StaticWorldParts, AHugeDecalGridEndsAtTheLastFrameNumber) {
  MeshRecord* floor = Keep(Floor());
  SetStaticWorldDecalImage(world, 0, 2000000000, 2);
  ASSERT_NE(world->decalMesh, nullptr);
  EXPECT_EQ(world->decalLastFrame, INT32_MAX);
  HitFromAbove(floor, 0, 0);
  PlaceStaticWorldDecal(world, 2, INT32_MAX);  // the last frame: column 147483647 of row 1
  EXPECT_EQ(world->decalNextVertex, 4u);
  const float* v = reinterpret_cast<const float*>(world->decalMesh->Vertices);
  EXPECT_FLOAT_EQ(v[4], 0.5f);  // row 1 of 2
}

TEST_F(StaticWorldParts, StaticLightsAndShadowCasters) {
  MeshRecord* caster = Keep(Floor());
  AddStaticShadowCaster(world, caster, nullptr);
  EXPECT_EQ(core.ShadowCasterCount, 1);
  EXPECT_EQ(core.RenderPassCount, 1);
  EXPECT_EQ(core.StencilPhase, 1);
  SetStaticWorldLight(world, 0, 1, 2, 3, 100, 1);
  SetStaticWorldLight(world, 257, 1, 2, 3, 100, 1);
  EXPECT_TRUE(world->lights.empty());
  SetStaticWorldLight(world, 256, 1, 2, 3, 100, 1);
  ASSERT_EQ(world->lights.size(), 257u);
  EXPECT_FLOAT_EQ(world->lights[256]->range, 100.0f);
  EXPECT_EQ(world->lights[256]->shadowMeshes.size(), 1u);

  // A light straight above the floor: its one shadow mesh lies on the floor or below it, never
  // towards the light, and part of it is pushed far down, away from the light.
  SetStaticWorldLight(world, 1, 0, 50, 0, 100, 1);
  ASSERT_EQ(world->lights[1]->shadowMeshes.size(), 1u);
  const MeshRecord* shadow = world->lights[1]->shadowMeshes[0];
  ASSERT_NE(shadow, nullptr);
  ASSERT_NE(shadow->Vertices, nullptr);
  ASSERT_GE(shadow->VertexCount, 4u);
  const auto* vertices = reinterpret_cast<const float*>(shadow->Vertices);
  const uint32_t stride = shadow->VertexSize / 4;
  float lowest = 0;
  for (uint32_t v = 0; v < shadow->VertexCount; ++v) {
    const float y = vertices[size_t(v) * stride + 1];
    EXPECT_LE(y, 1e-4f) << "shadow vertex " << v << " moved towards the light";
    lowest = std::min(lowest, y);
  }
  EXPECT_LT(lowest, -50.0f);  // extruded farther from the light than any of the floor's corners
  DrawStaticWorldShadows(world);
}

TEST_F(StaticWorldParts, TheStaticWorldFileNameSitsBesideTheObjectFile) {
  char name[260];
  EXPECT_TRUE(MakeStaticWorldFileName("levels\\Level1.kxm", name, sizeof(name)));
  EXPECT_STREQ(name, "levels\\Level1.kxw");
  EXPECT_FALSE(MakeStaticWorldFileName("abc", name, sizeof(name)));
  const std::string tooLong(300, 'a');
  EXPECT_FALSE(MakeStaticWorldFileName(tooLong.c_str(), name, sizeof(name)));
}

}  // namespace
