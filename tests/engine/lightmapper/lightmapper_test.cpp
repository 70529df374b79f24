// The lightmapper on a started engine (window, device, objects, static world): the queue, texel
// lighting with its fall-off, cosine term, quantisation and shadows, the page packer (no
// overlap, shared cells, border bleeding, full pages), and the pages written and put on the
// meshes' texture stages.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/checklist.h"
#include "engine/lightmapper/lightmapper.h"
#include "engine/lightmapper/lightmapper_api.h"
#include "engine/objects/links/lightmapper_link.h"
#include "engine/objects/object_api.h"
#include "engine/scene/light_api.h"
#include "engine/world/world_module.h"
#include "platform/gfxutil/texture_io.h"
#include "platform/win/files.h"
#include "tests/engine/objects/engine_fixture.h"
#include "tests/engine/world/static_world/two_rooms.h"

namespace {

using namespace objects_test;
using namespace engine::lightmapper;
namespace gu = platform::gfxutil;

struct Channels {
  int r, g, b;
};
Channels Split(uint32_t c) { return {int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF)}; }

class LightmapperTest : public EngineTest {
 protected:
  static void SetUpTestSuite() {
    FreeChecklist();
    InstallStaticWorldServices();
    InstallLightmapperServices();
    EngineTest::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    EngineTest::TearDownTestSuite();
    ApiSetLightmapperServices(LightmapperServices());
    FreeChecklist();
  }
  void SetUp() override {
    EngineTest::SetUp();
    GetLightmapper().queue.clear();
    ApiClearLightmapLightsCommand();
    folder = std::string("lightmap_test_files");
    platform::win::CreateFolder(folder);
    folder += std::string("/") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    platform::win::CreateFolder(folder);
    for (const char* name : {"/0.dds", "/1.dds", "/2.dds"}) platform::win::DeleteFile(folder + name);
  }
  void TearDown() override {
    GetLightmapper().queue.clear();
    ApiClearLightmapLightsCommand();
    ApiDeleteStaticWorld();
    ApiMakeStaticWorld(3000, 3000, 3000);
    EngineTest::TearDown();
  }

  // The page a mesh's lightmap stage shows, read back as 512 x 512 colours.
  static std::vector<uint32_t> ReadPage(const MeshRecord* mesh) {
    std::vector<uint32_t> pixels;
    if (!mesh || mesh->TextureStageCount < 2 || !mesh->TextureStages[0].OwnedTexture) return pixels;
    auto* page = static_cast<gfx::Texture*>(mesh->TextureStages[0].OwnedTexture);
    gfx::Texture* plain = nullptr;
    gfx::Surface* from = nullptr;
    gfx::Surface* to = nullptr;
    gfx::LockedRect locked = {};
    if (gfx::Succeeded(g_ObjectDevice->CreateTexture(512, 512, 1, 0, gfx::kFmtA8R8G8B8,
                                                     gfx::kPoolManaged, &plain)) &&
        gfx::Succeeded(page->GetSurfaceLevel(0, &from)) &&
        gfx::Succeeded(plain->GetSurfaceLevel(0, &to)) &&
        gfx::Succeeded(gu::LoadSurfaceFromSurface(to, nullptr, from, nullptr, gu::kDefault, 0)) &&
        gfx::Succeeded(plain->LockRect(0, &locked, nullptr, gfx::kLockReadOnly))) {
      pixels.resize(512 * 512);
      for (int y = 0; y < 512; ++y)
        memcpy(&pixels[size_t(y) * 512], static_cast<const uint8_t*>(locked.bits) + y * locked.pitch,
               512 * 4);
      plain->UnlockRect(0);
    }
    if (from) from->Release();
    if (to) to->Release();
    if (plain) plain->Release();
    return pixels;
  }

  // The page colour of a point of the quad of half size h, on triangle `t` of its mesh: the
  // cell's origin comes from the triangle's lightmap coordinates (one texel in from the corner).
  static Channels Sample(const std::vector<uint32_t>& page, const MeshRecord* mesh, int t, float h,
                         float localX, float localY) {
    const auto* v = reinterpret_cast<const LightmapVertex*>(mesh->Vertices) + 3 * t;
    const float s = std::min({v[0].s, v[1].s, v[2].s}), tt = std::min({v[0].t, v[1].t, v[2].t});
    const int w = GetLightmapper().cellWidth;
    const int x = int(s * 512.0f - 1.0f + 0.5f), y = int(tt * 512.0f - 1.0f + 0.5f);
    const int i = x + 1 + int((localX + h) / (2 * h) * float(w - 2));
    const int j = y + 1 + int((localY + h) / (2 * h) * float(w - 2));
    return Split(page[size_t(j) * 512 + size_t(i)]);
  }

  std::string folder;
};

// ---- Queue and lights -----------------------------------------------------------------------------

TEST_F(LightmapperTest, AMeshIsQueuedOnceAndBadArgumentsAreIgnored) {
  ASSERT_NE(MakeFacingQuad(1, 10), nullptr);
  ApiAddObjectToLightmapperCommand(1);
  ApiAddLimbToLightmapperCommand(1, 0);  // the same mesh through its limb
  ApiAddObjectToLightmapperCommand(1);
  ApiAddObjectToLightmapperCommand(99);        // a free number
  ApiAddObjectToLightmapperCommand(-5);        // outside the table
  ApiAddLimbToLightmapperCommand(1, 1);        // no such limb
  ApiAddLimbToLightmapperCommand(1, -1);
  ASSERT_EQ(GetLightmapper().queue.size(), 1u);
  EXPECT_EQ(GetLightmapper().queue[0].object, ObjectAt(1));
  EXPECT_EQ(GetLightmapper().queue[0].limb, ObjectAt(1)->Frames[0]);
  EXPECT_EQ(GetLightmapper().queue[0].spare[0], -1);

  // An instance is lit through its source, which takes the instance's place.
  ApiMakeObjectInstance(2, 1);
  ApiPositionObject(2, 7, 8, 9);
  ApiAddObjectToLightmapperCommand(2);
  EXPECT_EQ(GetLightmapper().queue.size(), 1u);
  EXPECT_FLOAT_EQ(ObjectAt(1)->Position.Position.x, 7.0f);
  EXPECT_FLOAT_EQ(ObjectAt(1)->Position.Position.z, 9.0f);

  ApiAddLightmapLightCommand(1, 2, 3, 40, 100, 50, 10, 50, 1);
  ApiAddLightmapLightCommand(1, 2, 3, 40, 100, 50, 10, 50, 2);  // only 1 casts shadows
  ASSERT_EQ(GetLightmapper().lights.size(), 2u);
  const LightmapLight& light = GetLightmapper().lights[0];
  EXPECT_FLOAT_EQ(light.factor, 0.5f);
  EXPECT_FLOAT_EQ(light.red, 50.0f);
  EXPECT_FLOAT_EQ(light.green, 25.0f);
  EXPECT_FLOAT_EQ(light.blue, 5.0f);
  EXPECT_EQ(light.castsShadows, 1);
  EXPECT_EQ(GetLightmapper().lights[1].castsShadows, 0);
  ApiClearLightmapLightsCommand();
  EXPECT_TRUE(GetLightmapper().lights.empty());

  // Clearing the lightmapper empties its queue and keeps its lights.
  ApiAddLightmapLightCommand(1, 2, 3, 40, 100, 50, 10, 50, 1);
  ApiClearLightmapper();
  EXPECT_TRUE(GetLightmapper().queue.empty());
  EXPECT_EQ(GetLightmapper().lights.size(), 1u);
  ApiAddObjectToLightmapperCommand(1);
  EXPECT_EQ(GetLightmapper().queue.size(), 1u);
}

TEST_F(LightmapperTest, SizeAndQualityAreClampedAndTheBuildEmptiesTheQueue) {
  struct Case {
    int size, quality, wantSize, wantQuality;
  };
  for (const Case& c : {Case{2, -5, 4, 0}, Case{300, 1000, 128, 255}, Case{16, 64, 16, 64}}) {
    ASSERT_NE(MakeFacingQuad(1, 10), nullptr);
    ApiAddObjectToLightmapperCommand(1);
    ApiBuildLightmapsCommand(c.size, c.quality, nullptr);
    EXPECT_EQ(GetLightmapper().cellWidth, c.wantSize) << c.size;
    EXPECT_EQ(GetLightmapper().cellHeight, c.wantSize) << c.size;
    EXPECT_EQ(GetLightmapper().quality, c.wantQuality) << c.quality;
    EXPECT_TRUE(GetLightmapper().queue.empty());
    EXPECT_EQ(g_CoreData.LoadProgressCode, 19002);
    DeleteAllObjects();
  }
}

// Whatever goes between queueing and baking leaves the queue: the bake never touches a freed
// world, object or mesh, and lights what still stands.
TEST_F(LightmapperTest, WhatIsDeletedAfterQueueingLeavesTheQueue) {
  ApiMakeStaticWorld(3000, 3000, 3000);
  ApiCreateBoxObject(1, 20, 20, 20);
  ApiAddObjectToStaticWorldCommand(1, 0, 11, 0, 0);
  ApiBuildStaticWorldCommand();
  ApiAddStaticWorldToLightmapperCommand();
  ASSERT_EQ(GetLightmapper().queue.size(), 1u);
  ApiMakeStaticWorld(3000, 3000, 3000);  // the queued world's meshes are freed
  EXPECT_TRUE(GetLightmapper().queue.empty());

  ASSERT_NE(MakeFacingQuad(2, 10), nullptr);
  MeshRecord* kept = MakeFacingQuad(3, 10);
  ApiAddObjectToLightmapperCommand(2);
  ApiAddObjectToLightmapperCommand(3);
  ApiDeleteObject3D(2);
  ASSERT_EQ(GetLightmapper().queue.size(), 1u);
  EXPECT_EQ(GetLightmapper().queue[0].mesh, kept);

  // A limb given another mesh after queueing: its old mesh is not lit.
  ApiAddObjectToLightmapperCommand(1);
  ASSERT_EQ(GetLightmapper().queue.size(), 2u);
  MeshRecord* swapped = ObjectAt(1)->Frames[0]->Mesh;
  ObjectAt(1)->Frames[0]->Mesh = nullptr;
  ApiBuildLightmapsCommand(8, 0, nullptr);
  ObjectAt(1)->Frames[0]->Mesh = swapped;
  EXPECT_NE(swapped->FVF, kLightmapFVF);
  EXPECT_EQ(kept->FVF, kLightmapFVF);
  EXPECT_TRUE(GetLightmapper().queue.empty());
}

// The segment tests by planes and angles, on the facing quad (two triangles in z = 0).
TEST_F(LightmapperTest, SegmentsAreStoppedByTrianglesOutsideTheGivenPlane) {
  MeshRecord* quad = MakeFacingQuad(1, 10);
  ASSERT_NE(quad, nullptr);
  const LightmapPlane plane = MakeLightmapPlane({0, 0, 0}, {0, 1, 0}, {1, 0, 0});
  EXPECT_NEAR(std::fabs(plane.normal.z), 1.0f, 1e-6f);
  EXPECT_EQ(plane.axis, 3);
  const LightmapPlane other = MakeLightmapPlane({0, 0, 5}, {1, 0, 5}, {0, 1, 5});
  const LightmapPlane wall = MakeLightmapPlane({0, 0, 0}, {0, 1, 0}, {0, 0, 1});
  EXPECT_EQ(wall.axis, 1);
  struct Case {
    const char* what;
    Vector3 from, to;
    const LightmapPlane* plane;
    bool clear;
  };
  const Case cases[] = {
      {"through the quad", {2, 3, -5}, {2, 3, 5}, &other, false},
      {"through it, in its own plane", {2, 3, -5}, {2, 3, 5}, &plane, true},
      {"beside it", {20, 3, -5}, {20, 3, 5}, &other, true},
      {"ending short of it", {2, 3, -5}, {2, 3, -1}, &other, true},
      {"along it (parallel)", {-20, 3, 0.001f}, {20, 3, 0.001f}, &wall, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SegmentClearOfMesh(quad, c.from, c.to, *c.plane), c.clear) << c.what;

  Vector3 at{};
  EXPECT_TRUE(IntersectSegmentWithPlane(other, {1, 2, 0}, {1, 2, 10}, &at));
  EXPECT_FLOAT_EQ(at.z, 5.0f);
  EXPECT_FALSE(IntersectSegmentWithPlane(other, {1, 2, 0}, {1, 2, 4}, &at));
  EXPECT_TRUE(PointInTriangleByAngles({0.2f, 0.2f, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
  EXPECT_FALSE(PointInTriangleByAngles({0.8f, 0.8f, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
  EXPECT_TRUE(PlanesCoincide(plane, plane));
  EXPECT_FALSE(PlanesCoincide(plane, other));
  const LightmapTriangleBounds b = MakeTriangleBounds({0, 0, 0}, {2, 0, 0}, {0, 4, 4});
  EXPECT_FLOAT_EQ(b.max.y, 4.0f);
  EXPECT_FLOAT_EQ(b.centre.x, 1.0f);
  EXPECT_FLOAT_EQ(b.radius, 3.0f);
}

TEST_F(LightmapperTest, TheSmallAccessorsReadAndWriteTheirFields) {
  LightmapPacker page;
  page.fileName = "maps\\3.dds";
  EXPECT_STREQ(GetLightmapPageFileName(&page), "maps\\3.dds");
  EXPECT_STREQ(GetLightmapPageFileName(nullptr), "");
  EXPECT_EQ(GetLightmapPageTexture(&page), nullptr);
  SetLightmapAxisWord(7);
  EXPECT_EQ(GetLightmapper().axisWord, 7);
  SetLightmapAxisWord(0);
  int32_t pair[2] = {};
  FillLightmapPair(pair, -1, 4);
  EXPECT_EQ(pair[0], -1);
  EXPECT_EQ(pair[1], 4);
}

// ---- Texel lighting -------------------------------------------------------------------------------

// One triangle of the z = 0 plane facing +z: (0,0), (10,0), (0,10), lit into a 12 x 12 cell, so
// that column i lies at x = (i - 1) and row j at y = (j - 1).
class TexelLighting : public LightmapperTest {
 protected:
  void SetUp() override {
    LightmapperTest::SetUp();
    Lightmapper& lm = GetLightmapper();
    saved = {lm.cellWidth, lm.cellHeight, lm.quality};
    lm.cellWidth = lm.cellHeight = 12;
    lm.quality = 0;
    vertices[0] = LightmapVertex{0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    vertices[1] = LightmapVertex{10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    vertices[2] = LightmapVertex{0, 10, 0, 0, 0, 0, 0, 0, 0, 0};
    lm.vertex0 = &vertices[0];
    lm.vertex1 = &vertices[1];
    lm.vertex2 = &vertices[2];
  }
  void TearDown() override {
    Lightmapper& lm = GetLightmapper();
    lm.cellWidth = saved[0], lm.cellHeight = saved[1], lm.quality = saved[2];
    lm.meshLights.clear();
    lm.lightFrustumRuns.clear();
    lm.shadowMeshRuns.clear();
    LightmapperTest::TearDown();
  }
  // Lights the triangle with the lights added so far (no frusta, no shadow meshes).
  uint8_t Light() {
    Lightmapper& lm = GetLightmapper();
    lm.meshLights.clear();
    for (const LightmapLight& light : lm.lights) lm.meshLights.push_back(&light);
    lm.lightFrustumRuns.assign(lm.lights.size(), {});
    lm.shadowMeshRuns.assign(lm.lights.size(), {});
    SetupLightmapTriangle();
    ComputeLightmapUVBounds();
    ComputeLightmapPlaneCorners();
    return LightTriangleTexels();
  }
  static Channels Texel(int i, int j) { return Split(GetLightmapper().texels[j * 12 + i]); }

  LightmapVertex vertices[3];
  std::array<int32_t, 3> saved{};
};

TEST_F(TexelLighting, TheTriangleIsProjectedOntoItsDominantPlane) {
  ApiAddLightmapLightCommand(5, 5, 50, 100, 100, 60, 20, 100, 0);
  Light();
  const Lightmapper& lm = GetLightmapper();
  EXPECT_EQ(lm.axis, 3);
  EXPECT_FLOAT_EQ(lm.normal.z, 1.0f);
  EXPECT_FLOAT_EQ(vertices[1].s, 1.0f);
  EXPECT_FLOAT_EQ(vertices[1].t, 0.0f);
  EXPECT_FLOAT_EQ(vertices[2].t, 1.0f);
  EXPECT_FLOAT_EQ(lm.edgeU.x, 10.0f);
  EXPECT_FLOAT_EQ(lm.edgeV.y, 10.0f);
  EXPECT_FLOAT_EQ(lm.texelPositions[6 * kMaxCellSize + 3].x, 5.0f);
  EXPECT_FLOAT_EQ(lm.texelPositions[6 * kMaxCellSize + 3].y, 2.0f);
  EXPECT_FLOAT_EQ(lm.texelPositions[0].x, -1.0f);  // column 0 lies just outside

  // A tilted triangle whose normal leans most towards x projects onto (y, z).
  vertices[1] = LightmapVertex{1, 10, 0, 0, 0, 0, 0, 0, 0, 0};
  vertices[2] = LightmapVertex{1, 0, 10, 0, 0, 0, 0, 0, 0, 0};
  Light();
  EXPECT_EQ(GetLightmapper().axis, 1);
}

TEST_F(TexelLighting, FallOffAndCosineTermFollowTheLightsRange) {
  // Halfway to the range straight along the normal: colour x factor x 0.5 x 2.
  ApiAddLightmapLightCommand(5, 5, 5, 10, 100, 60, 20, 100, 0);
  EXPECT_EQ(Light(), 0);
  const Channels under = Texel(6, 6);
  EXPECT_NEAR(under.r, 100, 1);
  EXPECT_NEAR(under.g, 60, 1);
  EXPECT_NEAR(under.b, 20, 1);
  EXPECT_EQ(GetLightmapper().texels[6 * 12 + 6] >> 24, 0xFFu);
  // Farther from the light, and at a slant: darker.
  EXPECT_LT(Texel(11, 1).r, under.r - 5);

  // At exactly the light's range nothing arrives.
  ApiClearLightmapLightsCommand();
  ApiAddLightmapLightCommand(5, 5, 50, 50, 255, 255, 255, 100, 0);
  Light();
  for (int k = 0; k < 144; ++k) ASSERT_EQ(GetLightmapper().texels[k], 0xFF000000u) << k;
}

TEST_F(TexelLighting, ALightInThePlaneOrBehindItLightsNothing) {
  for (float z : {0.0f, 0.005f, -20.0f}) {
    ApiClearLightmapLightsCommand();
    ApiAddLightmapLightCommand(5, 5, z, 500, 255, 255, 255, 100, 0);
    Light();
    for (int k = 0; k < 144; ++k) ASSERT_EQ(GetLightmapper().texels[k], 0xFF000000u) << z;
  }
  // No light at all: black with alpha 255, there is no ambient term.
  ApiClearLightmapLightsCommand();
  Light();
  EXPECT_EQ(GetLightmapper().texels[77], 0xFF000000u);
}

TEST_F(TexelLighting, QualityQuantisesEachContributionAndTheSumIsCapped) {
  GetLightmapper().quality = 64;
  ApiAddLightmapLightCommand(5, 5, 30, 200, 100, 80, 60, 100, 0);
  Light();
  EXPECT_EQ(Texel(6, 6).r, 128);  // 100 x 1.7 = 170
  for (int k = 0; k < 144; ++k) {
    const Channels c = Split(GetLightmapper().texels[k]);
    ASSERT_EQ(c.r % 64, 0) << k;
    ASSERT_EQ(c.g % 64, 0) << k;
    ASSERT_EQ(c.b % 64, 0) << k;
  }
  // Two strong lights add up past 255 and stop there.
  GetLightmapper().quality = 0;
  ApiAddLightmapLightCommand(5, 5, 30, 200, 255, 255, 255, 100, 0);
  Light();
  EXPECT_EQ(Texel(6, 6).r, 255);
}

TEST_F(TexelLighting, AShadowMeshBetweenLightAndTexelBlocksOnlyShadowCastingLights) {
  // A quad at z = 20 over the triangle's corner at the origin.
  MeshRecord* blocker = MakeFacingQuad(7, 3);
  ASSERT_NE(blocker, nullptr);
  ApiAddLightmapLightCommand(0, 0, 40, 500, 200, 200, 200, 100, 1);
  Lightmapper& lm = GetLightmapper();
  auto lightWith = [&](MeshRecord* shadowMesh) {
    lm.meshLights = {&lm.lights[0]};
    lm.lightFrustumRuns.assign(1, {});
    lm.shadowMeshRuns.assign(1, {shadowMesh});
    SetupLightmapTriangle();
    ComputeLightmapUVBounds();
    ComputeLightmapPlaneCorners();
    return LightTriangleTexels();
  };
  // The blocker's vertices lie at z = 0 in its own space: raise them to z = 20.
  for (uint32_t v = 0; v < blocker->VertexCount; ++v)
    reinterpret_cast<float*>(blocker->Vertices + v * blocker->VertexSize)[2] = 20.0f;
  EXPECT_EQ(lightWith(blocker), 1);
  EXPECT_EQ(Texel(1, 1).r, 0);     // (0, 0), right under the blocker
  EXPECT_GT(Texel(10, 1).r, 100);  // (9, 0), beyond its shadow
  lm.lights[0].castsShadows = 0;
  EXPECT_EQ(lightWith(blocker), 0);
  EXPECT_GT(Texel(1, 1).r, 100);
}

// ---- Pages --------------------------------------------------------------------------------------

TEST_F(LightmapperTest, CellsFillThePageColumnByColumnWithoutOverlap) {
  for (int size : {128, 64, 4}) {
    LightmapPacker page;
    int32_t counter = 0;
    BeginLightmapPage(&page, size, size, &counter);
    ASSERT_NE(page.lockedBits, nullptr);
    MeshRecord mesh;
    ConstructMeshRecord(&mesh);
    std::vector<LightmapVertex> vertices(3);
    mesh.Vertices = reinterpret_cast<uint8_t*>(vertices.data());
    mesh.VertexCount = 3;
    page.mesh = &mesh;
    const int capacity = (512 / size) * (512 / size);
    std::vector<uint32_t> texels(size_t(size) * size);
    for (int k = 0; k < capacity; ++k) {
      std::fill(texels.begin(), texels.end(), 0xFF000000u | uint32_t(k));
      ASSERT_TRUE(PackLightmapCell(&page, texels.data(), 0)) << size << " cell " << k;
    }
    EXPECT_FALSE(PackLightmapCell(&page, texels.data(), 0)) << size;  // full
    EXPECT_EQ(page.cellsUsed, capacity);
    if (size == 128) {
      EXPECT_EQ(page.cells[1].y, 128);  // down the first column first
      EXPECT_EQ(page.cells[4].x, 128);
      EXPECT_EQ(page.cells[4].y, 0);
    }
    // No two cells overlap and every cell lies inside the page.
    std::vector<uint8_t> covered(512 * 512, 0);
    for (int k = 0; k < capacity; ++k) {
      const LightmapCell& c = page.cells[size_t(k)];
      ASSERT_EQ(c.yEnd, c.y + size);
      ASSERT_LE(c.x + c.width, 512);
      ASSERT_LE(c.yEnd, 512);
      for (int y = c.y; y < c.yEnd; ++y)
        for (int x = c.x; x < c.x + c.width; ++x) ASSERT_EQ(covered[y * 512 + x]++, 0);
    }
    // The last cell's colours reached the locked page.
    const LightmapCell& last = page.cells[size_t(capacity - 1)];
    const auto* row = reinterpret_cast<const uint32_t*>(page.lockedBits + last.y * page.pitch);
    EXPECT_EQ(row[last.x], 0xFF000000u | uint32_t(capacity - 1));
    mesh.Vertices = nullptr;
    mesh.VertexCount = 0;
    DestroyMeshRecord(&mesh);
    EndLightmapPage(&page);  // no folder: nothing saved
  }
}

TEST_F(LightmapperTest, CellCoordinatesSharingAndBorderBleeding) {
  LightmapPacker page;
  int32_t counter = 0;
  BeginLightmapPage(&page, 8, 8, &counter);
  MeshRecord mesh;
  ConstructMeshRecord(&mesh);
  std::vector<LightmapVertex> vertices(9);
  for (int k = 0; k < 9; ++k) vertices[k].s = vertices[k].t = float(k % 3 == 1);  // 0, 1, 0
  mesh.Vertices = reinterpret_cast<uint8_t*>(vertices.data());
  mesh.VertexCount = 9;

  std::vector<uint32_t> white(64, 0xFFFFFFFFu), spotted = white;
  spotted[0] = 0xFF000000u;  // one black texel at (0, 0)
  std::vector<std::vector<uint32_t>> texels = {white, white, white};
  std::vector<uint8_t> shadowed = {0, 0, 1};
  ASSERT_TRUE(PlaceMeshCells(&page, &mesh, texels, shadowed, 3));
  // Two unshadowed identical triangles share a cell; the shadowed one gets its own.
  EXPECT_EQ(page.cellsUsed, 2);
  EXPECT_FLOAT_EQ(vertices[0].s, vertices[3].s);
  EXPECT_FLOAT_EQ(vertices[6].s, 1.0f / 512.0f);       // cell (0, 8): x / 512 + 1 / 512
  EXPECT_FLOAT_EQ(vertices[7].s, 7.0f / 512.0f);       // x / 512 + (w - 1) / 512
  EXPECT_FLOAT_EQ(vertices[6].t, 9.0f / 512.0f);       // y / 512 + 1 / 512
  EXPECT_FLOAT_EQ(vertices[7].t, 15.0f / 512.0f);

  // A texel beside a dim one becomes its neighbourhood's average; one farther off keeps its colour.
  ASSERT_TRUE(PackLightmapCell(&page, spotted.data(), 0));
  const uint32_t* cell = page.cellStore.data() + 2 * 64;
  EXPECT_EQ(Split(cell[1 * 8 + 1]).r, 255 * 8 / 9);
  EXPECT_EQ(Split(cell[0]).r, 255 * 3 / 4);  // a corner: itself and three neighbours
  EXPECT_EQ(cell[3 * 8 + 3], 0xFFFFFFFFu);
  mesh.Vertices = nullptr;
  mesh.VertexCount = 0;
  DestroyMeshRecord(&mesh);
  EndLightmapPage(&page);

  // Cells larger than 32 x 32 are not bled.
  BeginLightmapPage(&page, 64, 64, &counter);
  std::vector<uint32_t> big(64 * 64, 0xFFFFFFFFu);
  big[0] = 0xFF000000u;
  ASSERT_TRUE(PackLightmapCell(&page, big.data(), 0));
  EXPECT_EQ(page.cellStore[65], 0xFFFFFFFFu);
  EndLightmapPage(&page);
}

// ---- Builds ---------------------------------------------------------------------------------------

// A quad of half size 50 standing at y = 50 facing -z, a light in front of it, and a small
// shadow-casting static box between them over the quad's upper right.
class LitQuad : public LightmapperTest {
 protected:
  MeshRecord* Build(int castsShadows, const std::string& out) {
    ApiMakeStaticWorld(3000, 3000, 3000);
    ApiCreateBoxObject(1, 10, 10, 10);
    ApiPositionObject(1, 25, 75, -20);
    ApiAddObjectToStaticWorldCommand(1, 0, 11, 3, 0);
    ApiBuildStaticWorldCommand();
    MeshRecord* mesh = MakeFacingQuad(2, 50);
    ApiPositionObject(2, 0, 50, 0);
    ApiAddObjectToLightmapperCommand(2);
    ApiAddLightmapLightCommand(0, 50, -80, 200, 150, 150, 150, 100, castsShadows);
    ApiBuildLightmapsCommand(64, 0, out.c_str());
    return mesh;
  }
};

TEST_F(LitQuad, TheLightmapIsBrightNearTheLightAndDarkInTheOccludersShadow) {
  MeshRecord* mesh = Build(1, folder);
  ASSERT_EQ(mesh->FVF, kLightmapFVF);
  const std::vector<uint32_t> page = ReadPage(mesh);
  ASSERT_FALSE(page.empty());
  // Triangle 0 is the upper right half (y >= -x) of the quad, in the quad's own coordinates.
  const Channels nearLight = Sample(page, mesh, 0, 50, 5, 5);
  const Channels farOff = Sample(page, mesh, 0, 50, 45, -40);
  const Channels shadowed = Sample(page, mesh, 0, 50, 34, 34);
  const Channels litBeside = Sample(page, mesh, 0, 50, -30, 40);
  EXPECT_GT(nearLight.r, farOff.r + 20);
  EXPECT_GT(litBeside.r, 100);
  EXPECT_LT(shadowed.r, 20);
  EXPECT_LT(shadowed.g, 20);
  // The mesh went back into its own space.
  EXPECT_NEAR(reinterpret_cast<const LightmapVertex*>(mesh->Vertices)[0].y, 50.0f, 1e-3);
}

TEST_F(LitQuad, WithoutShadowsTheOccluderCastsNone) {
  MeshRecord* mesh = Build(0, folder);
  const std::vector<uint32_t> page = ReadPage(mesh);
  ASSERT_FALSE(page.empty());
  EXPECT_GT(Sample(page, mesh, 0, 50, 34, 34).r, 100);
}

TEST_F(LitQuad, ThePageIsSavedAsDxt1AndPutOnTheFirstStage) {
  MeshRecord* mesh = Build(1, folder);
  const std::string file = folder + "\\0.dds";
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(platform::win::ReadWholeFile(file, bytes));
  ASSERT_GE(bytes.size(), 128u + 512u * 512u / 2u);
  EXPECT_EQ(memcmp(bytes.data(), "DDS ", 4), 0);
  uint32_t height, width, fourCC;
  memcpy(&height, &bytes[12], 4);
  memcpy(&width, &bytes[16], 4);
  memcpy(&fourCC, &bytes[84], 4);
  EXPECT_EQ(width, 512u);
  EXPECT_EQ(height, 512u);
  EXPECT_EQ(fourCC, uint32_t(gfx::kFmtDXT1));
  EXPECT_FALSE(platform::win::FileExists(folder + "\\1.dds"));

  ASSERT_GE(mesh->TextureStageCount, 2u);
  const TextureRecord& light = mesh->TextureStages[0];
  const TextureRecord& base = mesh->TextureStages[1];
  EXPECT_EQ(std::string(light.Name), file);
  EXPECT_EQ(light.ImageNumber, -1);
  EXPECT_NE(light.OwnedTexture, nullptr);
  EXPECT_EQ(light.ColourOperation, gfx::kTopAdd);
  EXPECT_EQ(light.ColourArgument1, gfx::kTaTexture);
  EXPECT_EQ(light.ColourArgument2, gfx::kTaDiffuse);
  EXPECT_EQ(light.AddressU, 3);
  EXPECT_EQ(light.MinFilter, 2);
  EXPECT_EQ(light.TexCoordMode, 11);
  EXPECT_EQ(base.Stage, 1);
  EXPECT_EQ(base.ColourOperation, gfx::kTopModulate);
  EXPECT_EQ(base.ColourArgument2, gfx::kTaCurrent);
  EXPECT_EQ(base.TexCoordMode, 10);
  EXPECT_NE(mesh->DrawBuffer, nullptr);
  // Every lightmap coordinate addresses the page.
  const auto* v = reinterpret_cast<const LightmapVertex*>(mesh->Vertices);
  for (uint32_t k = 0; k < mesh->VertexCount; ++k) {
    EXPECT_GT(v[k].s, 0.0f);
    EXPECT_LT(v[k].s, 1.0f);
  }
  // The lit quad draws: its lightmap shows through the frame.
  ApiPositionCamera(0, 0, 50, -120);
  ApiSync();
}

TEST_F(LightmapperTest, WithoutAFolderNoFileIsWrittenButTheMeshesUseThePage) {
  MeshRecord* mesh = MakeFacingQuad(1, 10);
  ASSERT_NE(mesh, nullptr);
  ApiAddObjectToLightmapperCommand(1);
  ApiAddLightmapLightCommand(0, 0, -20, 100, 255, 255, 255, 100, 0);
  ApiBuildLightmapsCommand(16, 0, "");
  ASSERT_GE(mesh->TextureStageCount, 2u);
  EXPECT_NE(mesh->TextureStages[0].OwnedTexture, nullptr);
  EXPECT_EQ(mesh->TextureStages[0].Name[0], '\0');
  EXPECT_EQ(GetLightmapper().pageCounter, 0);
}

TEST_F(LightmapperTest, WithoutAStaticWorldEveryTexelStaysBlack) {
  ApiDeleteStaticWorld();
  MeshRecord* mesh = MakeFacingQuad(1, 10);
  ApiAddObjectToLightmapperCommand(1);
  ApiAddLightmapLightCommand(0, 0, -20, 100, 255, 255, 255, 100, 0);
  ApiBuildLightmapsCommand(16, 0, folder.c_str());
  const std::vector<uint32_t> page = ReadPage(mesh);
  ASSERT_FALSE(page.empty());
  EXPECT_LT(Sample(page, mesh, 0, 10, 2, 2).r, 8);
}

TEST_F(LightmapperTest, AFullPageIsSavedAndTheMeshIsLitAgainOnTheNext) {
  // Cells of 128 texels: 16 to a page. The two triangles of a quad span the same square and so
  // share one cell; seventeen quads at different places need seventeen.
  std::vector<MeshRecord*> meshes;
  for (int n = 1; n <= 17; ++n) {
    meshes.push_back(MakeFacingQuad(n, 10));
    ApiPositionObject(n, float(n) * 30.0f, 0, 0);
    ApiAddObjectToLightmapperCommand(n);
  }
  ApiAddLightmapLightCommand(0, 0, -40, 1000, 60, 40, 20, 100, 0);  // below the cap: no two cells alike
  ApiBuildLightmapsCommand(128, 0, folder.c_str());
  EXPECT_TRUE(platform::win::FileExists(folder + "\\0.dds"));
  EXPECT_TRUE(platform::win::FileExists(folder + "\\1.dds"));
  EXPECT_FALSE(platform::win::FileExists(folder + "\\2.dds"));
  EXPECT_EQ(std::string(meshes[0]->TextureStages[0].Name), folder + "\\0.dds");
  EXPECT_EQ(std::string(meshes[15]->TextureStages[0].Name), folder + "\\0.dds");
  EXPECT_EQ(std::string(meshes[16]->TextureStages[0].Name), folder + "\\1.dds");
  EXPECT_NE(meshes[0]->TextureStages[0].OwnedTexture, meshes[16]->TextureStages[0].OwnedTexture);
  // The last quad's cell starts the new page; the one before it closed the old page.
  auto cellOrigin = [](const MeshRecord* mesh) {
    const auto* v = reinterpret_cast<const LightmapVertex*>(mesh->Vertices);
    return std::pair(int(v[0].s * 512.0f - 0.5f), int(std::min({v[0].t, v[1].t, v[2].t}) * 512.0f - 0.5f));
  };
  EXPECT_EQ(cellOrigin(meshes[16]), std::pair(0, 0));
  EXPECT_EQ(cellOrigin(meshes[15]), std::pair(384, 384));
}

}  // namespace

namespace {

TEST_F(LitQuad, TheStaticWorldsMeshesAreQueuedOnceAndLitInWorldSpace) {
  ApiMakeStaticWorld(3000, 3000, 3000);
  ApiCreateBoxObject(1, 20, 20, 20);
  ApiPositionObject(1, 30, 40, 30);
  ApiAddObjectToStaticWorldCommand(1, 0, 11, 0, 0);
  ApiBuildStaticWorldCommand();
  ApiAddStaticWorldToLightmapperCommand();
  EXPECT_EQ(g_CoreData.LoadProgressCode, 10009);
  ASSERT_EQ(GetLightmapper().queue.size(), 1u);  // one mesh, however many nodes hold it
  const LightmapQueueEntry entry = GetLightmapper().queue[0];
  EXPECT_EQ(entry.object, nullptr);
  EXPECT_EQ(entry.limb, nullptr);
  ApiAddStaticWorldToLightmapperCommand();
  EXPECT_EQ(GetLightmapper().queue.size(), 1u);

  ApiAddLightmapLightCommand(30, 80, 30, 200, 200, 200, 200, 100, 1);
  ApiBuildLightmapsCommand(8, 0, folder.c_str());
  ASSERT_EQ(entry.mesh->FVF, kLightmapFVF);
  ASSERT_GE(entry.mesh->TextureStageCount, 2u);
  EXPECT_TRUE(platform::win::FileExists(folder + "\\0.dds"));
  // Already in world space: the positions are not moved.
  const auto* v = reinterpret_cast<const LightmapVertex*>(entry.mesh->Vertices);
  EXPECT_GE(std::min({v[0].y, v[1].y, v[2].y}), 29.9f);
  // The faces towards the light are lit.
  const std::vector<uint32_t> page = ReadPage(entry.mesh);
  ASSERT_FALSE(page.empty());
  int brightest = 0;
  for (uint32_t c : page) brightest = std::max(brightest, Split(c).g);
  EXPECT_GT(brightest, 100);
}

}  // namespace

namespace {

// ---- A game's scene -------------------------------------------------------------------------------

// A floor of side 100 at y = 0 facing up and a static box of side 10 standing on it at x = 20
// that casts lightmap shadows, both lightmapped, under a point light 60 above the floor's centre.
// The expected texels come from the lighting formula worked here; the page is the saved file as
// ImageMagick reads it.
class FloorAndBox : public LightmapperTest {
 protected:
  struct Light {
    Vector3 at;
    float range, r, g, b;
  };

  // Sum over the lights of colour x (n . l x a + a), a = 1 - distance / range; capped at 255.
  static Channels Expected(const std::vector<Light>& lights, const Vector3& p, const Vector3& n) {
    float r = 0, g = 0, b = 0;
    for (const Light& l : lights) {
      const float dx = l.at.x - p.x, dy = l.at.y - p.y, dz = l.at.z - p.z;
      const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
      if (d >= l.range || (dx * n.x + dy * n.y + dz * n.z) <= 0.01f) continue;
      const float a = 1.0f - d / l.range, cosine = (dx * n.x + dy * n.y + dz * n.z) / d;
      r += l.r * (cosine * a + a), g += l.g * (cosine * a + a), b += l.b * (cosine * a + a);
    }
    return {int(std::min(r, 255.0f)), int(std::min(g, 255.0f)), int(std::min(b, 255.0f))};
  }

  // 512 x 512 colours of a saved page; empty when ImageMagick cannot read it.
  static std::vector<Channels> ReadSavedPage(const std::string& file) {
    std::vector<Channels> pixels;
    std::string raw;
    if (FILE* p = popen(("/usr/bin/convert '" + file + "' -depth 8 rgb:- 2>/dev/null").c_str(), "r")) {
      char buffer[4096];
      for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) raw.append(buffer, n);
      pclose(p);
    }
    if (raw.size() != 512u * 512u * 3u) return pixels;
    for (size_t k = 0; k < 512u * 512u; ++k)
      pixels.push_back({uint8_t(raw[3 * k]), uint8_t(raw[3 * k + 1]), uint8_t(raw[3 * k + 2])});
    return pixels;
  }

  // The world point of texel (i, j) of triangle t's cell and the page pixel it lands on: the cell
  // spans the triangle's projection onto the plane of its dominant normal axis, one texel in.
  struct Texel {
    Vector3 world;
    int x, y;
  };
  static Texel TexelOf(const Vector3 (&w)[3], const LightmapVertex* v, int size, int i, int j) {
    const Vector3 e1 = {w[1].x - w[0].x, w[1].y - w[0].y, w[1].z - w[0].z};
    const Vector3 e2 = {w[2].x - w[0].x, w[2].y - w[0].y, w[2].z - w[0].z};
    Vector3 n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    const int axis = ax > ay && ax > az ? 0 : ay > ax && ay > az ? 1 : 2;
    const int su = axis == 0 ? 1 : 0, tv = axis == 2 ? 1 : 2;  // (y, z), (x, z) or (x, y)
    auto coord = [](const Vector3& p, int k) { return k == 0 ? p.x : k == 1 ? p.y : p.z; };
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
    for (const Vector3& p : w) {
      lo[0] = std::min(lo[0], coord(p, su)), hi[0] = std::max(hi[0], coord(p, su));
      lo[1] = std::min(lo[1], coord(p, tv)), hi[1] = std::max(hi[1], coord(p, tv));
    }
    const float s = lo[0] + (hi[0] - lo[0]) * float(i - 1) / float(size - 2);
    const float t = lo[1] + (hi[1] - lo[1]) * float(j - 1) / float(size - 2);
    float q[3] = {0, 0, 0};
    q[su] = s, q[tv] = t;
    const float d = n.x * w[0].x + n.y * w[0].y + n.z * w[0].z;  // the plane n . p = d
    const float nk = coord(n, axis);
    q[axis] = (d - coord(n, su) * s - coord(n, tv) * t) / nk;
    const float minS = std::min({v[0].s, v[1].s, v[2].s}), minT = std::min({v[0].t, v[1].t, v[2].t});
    return {{q[0], q[1], q[2]}, int(std::lround(minS * 512.0f - 1.0f)) + i,
            int(std::lround(minT * 512.0f - 1.0f)) + j};
  }

  static Vector3 NormalOf(const Vector3 (&w)[3]) {
    const Vector3 e1 = {w[1].x - w[0].x, w[1].y - w[0].y, w[1].z - w[0].z};
    const Vector3 e2 = {w[2].x - w[0].x, w[2].y - w[0].y, w[2].z - w[0].z};
    Vector3 n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    const float l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    return {n.x / l, n.y / l, n.z / l};
  }

  // The floor: the facing quad laid flat, its local (x, y, 0) at world (x, 0, y).
  MeshRecord* MakeScene(int castsShadows) {
    ApiMakeStaticWorld(3000, 3000, 3000);
    ApiCreateBoxObject(1, 10, 10, 10);
    ApiPositionObject(1, 20, 5, 0);
    ApiAddObjectToStaticWorldCommand(1, 0, 11, 3, 0);
    ApiBuildStaticWorldCommand();
    MeshRecord* floor = MakeFacingQuad(2, 50);
    ApiRotateObject(2, 90, 0, 0);
    ApiAddObjectToLightmapperCommand(2);
    ApiAddStaticWorldToLightmapperCommand();
    ApiAddLightmapLightCommand(0, 60, 0, 150, 200, 150, 100, 100, castsShadows);
    return floor;
  }
};

TEST_F(FloorAndBox, TheSavedPageHoldsTheLightOfTheFormulaAndTheBoxsShadow) {
  MeshRecord* floor = MakeScene(1);
  ASSERT_EQ(GetLightmapper().queue.size(), 2u);
  MeshRecord* box = GetLightmapper().queue[1].mesh;
  constexpr int kSize = 64;
  ApiBuildLightmapsCommand(kSize, 0, folder.c_str());
  const std::vector<Channels> page = ReadSavedPage(folder + "/0.dds");
  if (page.empty()) GTEST_SKIP() << "no ImageMagick";
  const std::vector<Light> lights = {{{0, 60, 0}, 150, 200, 150, 100}};
  auto at = [&](const Texel& texel) { return page[size_t(texel.y) * 512 + size_t(texel.x)]; };
  auto near = [](Channels got, Channels want, const std::string& what) {
    EXPECT_NEAR(got.r, want.r, 10) << what;
    EXPECT_NEAR(got.g, want.g, 10) << what;
    EXPECT_NEAR(got.b, want.b, 10) << what;
  };

  // The floor, back in its own space: (x, y, 0) stands at (x, 0, y).
  ASSERT_EQ(floor->VertexCount, 6u);
  const auto* fv = reinterpret_cast<const LightmapVertex*>(floor->Vertices);
  for (int t = 0; t < 2; ++t) {
    const Vector3 w[3] = {{fv[3 * t].x, 0, fv[3 * t].y}, {fv[3 * t + 1].x, 0, fv[3 * t + 1].y},
                          {fv[3 * t + 2].x, 0, fv[3 * t + 2].y}};
    const Vector3 up = NormalOf(w);
    ASSERT_NEAR(std::fabs(up.y), 1.0f, 1e-5f);
    // Lit texels across the floor, away from the shadow.
    for (auto [i, j] : {std::pair(32, 32), std::pair(10, 50), std::pair(5, 5), std::pair(58, 58),
                        std::pair(20, 31), std::pair(40, 10)}) {
      const Texel texel = TexelOf(w, fv + 3 * t, kSize, i, j);
      near(at(texel), Expected(lights, texel.world, {0, 1, 0}),
           "floor triangle " + std::to_string(t) + " texel " + std::to_string(i) + "," +
               std::to_string(j));
    }
    // Beside the box, away from the light (x 19.4 to 24.2, z 0 to 4.8): in its shadow.
    for (int i = 44; i < 48; ++i)
      for (int j = 32; j < 36; ++j) {
        const Texel texel = TexelOf(w, fv + 3 * t, kSize, i, j);
        ASSERT_GT(texel.world.x, 19.0f);
        ASSERT_LT(texel.world.x, 24.5f);
        EXPECT_LT(at(texel).r, 8) << i << "," << j;
      }
  }

  // The box: every face towards the light gets the formula's light at its middle (nothing of
  // the box stands between the light and those faces), every other face none.
  ASSERT_EQ(box->FVF, kLightmapFVF);
  const auto* bv = reinterpret_cast<const LightmapVertex*>(box->Vertices);
  int litFaces = 0;
  for (uint32_t t = 0; t < box->VertexCount / 3; ++t) {
    const Vector3 w[3] = {{bv[3 * t].x, bv[3 * t].y, bv[3 * t].z},
                          {bv[3 * t + 1].x, bv[3 * t + 1].y, bv[3 * t + 1].z},
                          {bv[3 * t + 2].x, bv[3 * t + 2].y, bv[3 * t + 2].z}};
    const Vector3 n = NormalOf(w);
    const Texel texel = TexelOf(w, bv + 3 * t, kSize, kSize / 2, kSize / 2);
    const Channels want = Expected(lights, texel.world, n);
    litFaces += want.r > 0;
    near(at(texel), want, "box triangle " + std::to_string(t));
  }
  EXPECT_EQ(litFaces, 4);  // the top and the side towards x = 0, two triangles each
}

}  // namespace

namespace {

// Odd lights and odd builds end normally: nothing read out of bounds, nothing freed touched.
TEST_F(FloorAndBox, OddLightsAndRepeatedBuildsEndNormally) {
  const float nan = std::nanf(""), inf = INFINITY;
  struct Case {
    const char* what;
    float x, y, z, range, brightness;
    int size;
  };
  const Case cases[] = {
      {"zero range", 0, 60, 0, 0, 100, 8},         {"NaN range", 0, 60, 0, nan, 100, 8},
      {"negative range", 0, 60, 0, -10, 100, 8},   {"infinite range", 0, 60, 0, inf, 100, 8},
      {"NaN position", nan, nan, nan, 100, 100, 4}, {"infinite position", inf, 60, 0, 100, 100, 4},
      {"NaN brightness", 0, 60, 0, 100, nan, 128},  {"huge cells", 0, 60, 0, 100, 100, 100000},
      {"light on the floor", 0, 0, 0, 100, 100, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MeshRecord* floor = MakeScene(1);
    ApiClearLightmapLightsCommand();
    ApiAddLightmapLightCommand(c.x, c.y, c.z, c.range, 255, 255, 255, c.brightness, 1);
    ApiBuildLightmapsCommand(c.size, 10, folder.c_str());
    EXPECT_EQ(floor->FVF, kLightmapFVF);
    EXPECT_TRUE(GetLightmapper().queue.empty());
    // Built again: the lightmap stage of the first build becomes the base of the second.
    ApiAddObjectToLightmapperCommand(2);
    ApiBuildLightmapsCommand(c.size, 0, folder.c_str());
    EXPECT_GE(floor->TextureStageCount, 2u);
    ApiPositionCamera(0, 0, 120, -60);
    ApiPointCamera(0, 0, 0, 0);
    ApiSync();
    DeleteAllObjects();
  }
  // An object whose only limb has no mesh, and an empty mesh.
  ASSERT_TRUE(AllocateObject(3, "empty"));
  ApiAddObjectToLightmapperCommand(3);
  ApiAddLimbToLightmapperCommand(3, 0);
  ApiBuildLightmapsCommand(8, 0, "");
  EXPECT_TRUE(GetLightmapper().queue.empty());
}

// What the camera sees of the lit floor: bright where the light falls, dark in the box's shadow.
TEST_F(FloorAndBox, TheLightmappedFloorDrawsItsLightAndShadow) {
  MakeScene(1);
  // A black floor in the dark: what is drawn is the lightmap alone.
  ApiSetObjectColor(2, 0xFF000000u);
  ApiSetAmbientLight(0);
  ApiHideLight(0);
  ApiBuildLightmapsCommand(64, 0, folder.c_str());
  ApiHideObject(1);
  ApiPositionCamera(0, 0, 150, -1);
  ApiPointCamera(0, 0, 0, 0);
  ApiSync();
  ApiSync();
  auto pixel = [](float x, float z) {
    const auto [sx, sy] = ProjectToScreen(x, 0, z);
    return Pixel(int(sx), int(sy));
  };
  ApiSetAmbientLight(25);
  ApiShowLight(0);
  // Between the texels the sampler blends linearly, and the page went through DXT1.
  const std::vector<Light> lights = {{{0, 60, 0}, 150, 200, 150, 100}};
  for (auto [x, z] : {std::pair(-45.0f, 2.0f), std::pair(-27.0f, 2.0f), std::pair(0.0f, 0.0f),
                      std::pair(45.0f, 2.0f), std::pair(-20.0f, -40.0f), std::pair(10.0f, 30.0f)}) {
    const Channels want = Expected(lights, {x, 0, z}, {0, 1, 0});
    EXPECT_TRUE(ColourNear(pixel(x, z), {want.r, want.g, want.b}, 12)) << x << ", " << z;
  }
  EXPECT_TRUE(ColourNear(pixel(27, 2), {0, 0, 0}, 8)) << "in the box's shadow";
}

}  // namespace

namespace {

// A light that sees the mesh through portals carries their frusta: it lights a triangle only
// when some frustum holds part of it, and a shadow-casting light only the texels whose
// visibility point (i / W, j / H across the cell) lies inside some frustum's four sides.
TEST_F(TexelLighting, FrustaOfTheLightsPortalsBoundWhatItLights) {
  ApiAddLightmapLightCommand(5, 5, 5, 100, 200, 200, 200, 100, 1);
  Lightmapper& lm = GetLightmapper();
  // Six planes (a, b, c, d), inside where a x + b y + c z + d >= 0: near, far, left, right, top,
  // bottom. Everything passes but the left side, x >= 4.1.
  auto frustum = [](float leftD) {
    float* f = new float[24];
    for (int k = 0; k < 24; ++k) f[k] = 0.0f;
    for (int plane = 0; plane < 6; ++plane) f[plane * 4 + 3] = 1000.0f;
    f[2 * 4 + 0] = 1.0f, f[2 * 4 + 3] = leftD;
    return f;
  };
  auto lightThrough = [&](std::vector<float*> run) {
    lm.meshLights = {&lm.lights[0]};
    lm.lightFrustumRuns.assign(1, run);
    lm.shadowMeshRuns.assign(1, {});
    SetupLightmapTriangle();
    ComputeLightmapUVBounds();
    ComputeLightmapPlaneCorners();
    const uint8_t shadowed = LightTriangleTexels();
    for (float* f : run) delete[] f;
    return shadowed;
  };
  // Column 5 lies at x = 4 but its visibility point at x = 50 / 12 = 4.17: inside.
  EXPECT_EQ(lightThrough({frustum(-4.1f)}), 1);
  EXPECT_GT(Texel(5, 5).r, 100);
  EXPECT_EQ(Texel(4, 5).r, 0);  // x 3.33: outside
  EXPECT_GT(Texel(9, 2).r, 100);
  // A second frustum that holds everything lets every texel through.
  EXPECT_EQ(lightThrough({frustum(-4.1f), frustum(1000.0f)}), 0);
  EXPECT_GT(Texel(1, 5).r, 100);
  // A frustum that holds none of the triangle (x >= 20): the light is not used at all.
  EXPECT_EQ(lightThrough({frustum(-20.0f)}), 0);
  for (int k = 0; k < 144; ++k) ASSERT_EQ(GetLightmapper().texels[k], 0xFF000000u) << k;
  // Without shadows the frustum run only chooses the triangle.
  lm.lights[0].castsShadows = 0;
  EXPECT_EQ(lightThrough({frustum(-4.1f)}), 0);
  EXPECT_GT(Texel(1, 5).r, 100);
}

}  // namespace

namespace {

// Commands between queueing and baking that free or replace what the queue points at: a removed
// limb, a rebuilt static world, a mesh cut by a brush. The bake lights what still stands.
TEST_F(FloorAndBox, LimbsRemovedAndWorldsRebuiltAfterQueueingAreNotTouched) {
  MeshRecord* floor = MakeScene(1);
  ApiCreateBoxObject(3, 4, 4, 4);
  ApiMakeMeshFromObject(1, 3);
  ApiAddLimb(2, 1, 1);
  ApiAddLimb(2, 2, 1);
  ApiCreateBoxObject(4, 30, 30, 30);
  ApiAddObjectToLightmapperCommand(2);
  ApiAddObjectToLightmapperCommand(4);
  const size_t queued = GetLightmapper().queue.size();
  EXPECT_GE(queued, 4u);
  ApiRemoveLimb(2, 2);
  ApiBuildStaticWorldCommand();
  ApiPerformObjectCSGCarve(4, 3);
  ApiDeleteMesh(1);
  ApiBuildLightmapsCommand(16, 0, folder.c_str());
  EXPECT_TRUE(GetLightmapper().queue.empty());
  EXPECT_EQ(floor->FVF, kLightmapFVF);
  ApiPositionCamera(0, 0, 120, -60);
  ApiPointCamera(0, 0, 0, 0);
  ApiSync();
}

}  // namespace

namespace {

// Lights are chosen by where a limb's mesh stands in the world, not by its bounds in its own
// space: a quad far from the origin with a light just in front of it is lit.
TEST_F(LightmapperTest, ALimbFarFromTheOriginIsLitByTheLightBesideIt) {
  MeshRecord* mesh = MakeFacingQuad(1, 10);
  ApiPositionObject(1, 1000, 0, 0);
  ApiAddObjectToLightmapperCommand(1);
  ApiAddLightmapLightCommand(1000, 0, -10, 40, 255, 255, 255, 100, 0);
  ApiBuildLightmapsCommand(16, 0, "");
  const std::vector<uint32_t> page = ReadPage(mesh);
  ASSERT_FALSE(page.empty());
  // Straight in front of the light: a = 1 - 10 / 40, lit 255 x 0.75 x 2, capped.
  EXPECT_GT(Sample(page, mesh, 0, 10, 0.5f, 0.5f).r, 240);
  EXPECT_NEAR(reinterpret_cast<const LightmapVertex*>(mesh->Vertices)[0].x, -10.0f, 1e-3);
}

}  // namespace

namespace {

// Two rooms parted at z = 0 by a wall over x 0 to 100, open over x -100 to 0; a light in the
// back room (z < 0) sees the front room only through that opening. A quad in the front room
// behind the wall gets none of its light; one in view of the opening gets the formula's light;
// one across the edge of the view, with shadows on, is lit only on the side in view.
TEST_F(LightmapperTest, ALightInAnotherRoomLightsOnlyWhatItSeesThroughThePortal) {
  world_test::BuildTwoRoomsWorld();
  struct Case {
    const char* what;
    float x;
    int castsShadows;
  };
  // Through the opening's edge x = 0 the light's view reaches x = -60 at z = 60.
  const Case cases[] = {{"behind the wall", 50, 0}, {"in view", -80, 0}, {"across the edge", -60, 1}};
  std::vector<MeshRecord*> meshes;
  for (int k = 0; k < 3; ++k) {
    meshes.push_back(MakeFacingQuad(3 + k, 10));
    ApiPositionObject(3 + k, cases[k].x, 30, 60);
  }
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(cases[k].what);
    ApiClearLightmapLightsCommand();
    ApiAddLightmapLightCommand(50, 50, -50, 400, 255, 255, 255, 100, cases[k].castsShadows);
    ApiAddObjectToLightmapperCommand(3 + k);
    ApiBuildLightmapsCommand(16, 0, "");
    const std::vector<uint32_t> page = ReadPage(meshes[size_t(k)]);
    ASSERT_FALSE(page.empty());
    auto want = [&](float localX, float localY) {
      const float dx = 50 - (cases[k].x + localX), dy = 50 - (30 + localY), dz = -50 - 60.0f;
      const float d = std::sqrt(dx * dx + dy * dy + dz * dz), a = 1 - d / 400;
      return int(std::min(255.0f, 255 * ((-dz / d) * a + a)));
    };
    // Triangle 1 is the lower left half of the quad (y <= -x).
    const int left = Sample(page, meshes[size_t(k)], 1, 10, -6, -6).r;
    const int right = Sample(page, meshes[size_t(k)], 0, 10, 6, 6).r;
    if (k == 0) {
      EXPECT_EQ(left, 0);
      EXPECT_EQ(right, 0);
    } else if (k == 1) {
      EXPECT_NEAR(left, want(-6, -6), 10);
      EXPECT_NEAR(right, want(6, 6), 10);
    } else {
      EXPECT_NEAR(left, want(-6, -6), 10);  // x -66: in view
      EXPECT_LT(right, 10);                 // x -54: out of view
    }
  }
}

}  // namespace
