// The static world on a started engine (window, device, cameras, objects): building from two box
// objects, areas and portals, the portal walk, ray casts and slides, and the round trip through
// the native object file and the .kxw file, with corrupt files refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/checklist.h"
#include "engine/objects/files/model_files.h"
#include "engine/objects/object_api.h"
#include "engine/objects/effects/special_effect.h"
#include "engine/scene/camera_api.h"
#include "engine/scene/light_api.h"
#include "engine/world/collision/ellipsoid_slide.h"
#include "engine/world/collision/object_ray.h"
#include "engine/world/static_world/static_world.h"
#include "engine/world/world_maths.h"
#include "engine/world/world_module.h"
#include "platform/win/files.h"
#include "tests/engine/objects/engine_fixture.h"
#include "tests/engine/world/static_world/two_rooms.h"

namespace {

using namespace objects_test;

class StaticWorldEngine : public EngineTest {
 protected:
  static void SetUpTestSuite() {
    FreeChecklist();  // the suite's start clears the core record, which holds the checklist
    InstallStaticWorldServices();
    EngineTest::SetUpTestSuite();
    // The real native object writer and reader: tags, frames and texture stages cross a file.
    ApiSetModelFileHandlers(LoadModelFile, SaveModelFile);
  }
  static void TearDownTestSuite() {
    EngineTest::TearDownTestSuite();
    FreeChecklist();
  }

  void SetUp() override {
    EngineTest::SetUp();
    // One folder per test: CTest runs the tests side by side.
    // Relative to the test's working folder: a leading separator would name the root folder.
    folder = "world_test_files";
    platform::win::CreateFolder(folder);
    folder += std::string("/") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    platform::win::CreateFolder(folder);
    for (const char* name : {"/w.kxm", "/w.kxw", "/bad.kxw", "/bad.kxm", "/e.kxm", "/e.kxw"})
      platform::win::DeleteFile(folder + name);
  }
  void TearDown() override {
    ApiDeleteStaticWorld();
    ApiMakeStaticWorld(3000, 3000, 3000);
    EngineTest::TearDown();
  }

  // A floor 200 x 2 x 200 under a wall that closes half of the z = 0 plane (x from 0 to 100).
  void BuildTwoRooms() { world_test::BuildTwoRoomsWorld(); }
  static StaticWorld* World() { return g_StaticWorld; }
  static void Look(float x, float y, float z, float turn) {
    ApiPositionCamera(0, x, y, z);
    ApiRotateCamera(0, 0, turn, 0);
    ApiSync();
  }
  std::string Name(const char* file) const { return folder + file; }

  std::string folder;
};

TEST_F(StaticWorldEngine, AFreshWorldAndItsSwitches) {
  StaticWorld* world = World();
  ASSERT_NE(world, nullptr);
  EXPECT_FLOAT_EQ(world->boundsMax.x, -1000000.0f);
  EXPECT_FLOAT_EQ(world->boundsMin.y, 1000000.0f);
  EXPECT_EQ(world->nodeCount, 0);
  EXPECT_TRUE(world->areas.empty());
  EXPECT_FALSE(SetStaticWorldExtents(world, 10, 10, 10));  // the first extents stay
  EXPECT_FLOAT_EQ(world->rootNode->halfExtent.x, 3000.0f);
  ApiStaticWorldDebugOn();
  EXPECT_EQ(world->debugView, 1);
  EXPECT_EQ(world->wireframe, 1);
  ApiStaticWorldDebugOff();
  EXPECT_EQ(world->wireframe, 0);
  ApiDeleteStaticWorld();
  ApiBuildStaticWorldCommand();  // silent without a world
  EXPECT_EQ(ApiRayCastStaticWorldCommand(0, 0, 0, 1, 1, 1), 0);
}

TEST_F(StaticWorldEngine, TwoBoxObjectsBecomeNodesAreasAndAPortal) {
  BuildTwoRooms();
  StaticWorld* world = World();
  EXPECT_EQ(ObjectAt(1)->InStaticWorld, 1);
  ASSERT_EQ(world->queuedMeshes.size(), 2u);
  EXPECT_EQ(world->gridX, 60);
  EXPECT_EQ(world->gridOffsetX, 30);
  EXPECT_EQ(AxisCellOf(-50.0f, 30), 29);
  EXPECT_EQ(AxisCellOf(50.0f, 30), 30);
  // The bounds are widened to (-100, 0, -100) .. (100, 100, 100): 2 x 1 x 2 nodes.
  ASSERT_EQ(world->nodeCount, 4);
  EXPECT_FLOAT_EQ(world->nodes[0].centre.x, 50.0f);
  EXPECT_FLOAT_EQ(world->nodes[0].centre.z, 50.0f);
  // The solid wall closes the faces on both of its sides.
  EXPECT_EQ(world->nodes[0].sides[kSideZLow].open, 0);
  EXPECT_EQ(world->nodes[0].sides[kSideZLow].coveringClass, 2);
  EXPECT_EQ(world->nodes[1].sides[kSideZHigh].open, 0);
  EXPECT_EQ(world->nodes[2].sides[kSideZLow].open, 1);
  // Triangles go to the node that holds the mesh's centre only.
  size_t polygons = 0;
  for (int32_t n = 0; n < world->nodeCount; ++n) polygons += world->nodes[n].polygons.size();
  EXPECT_EQ(polygons, 24u);
  EXPECT_EQ(world->nodes[1].polygons.size(), 12u);  // the wall, centred at z = 0
  EXPECT_EQ(world->nodes[1].polygons[0].tag, 22u);

  ASSERT_EQ(world->areas.size(), 2u);
  EXPECT_EQ(g_StaticWorldAreaCount, 2);
  const WorldArea* front = world->areas[0];
  EXPECT_FLOAT_EQ(front->min.z, 0.0f);
  EXPECT_FLOAT_EQ(front->max.z, 100.0f);
  ASSERT_EQ(front->portalCount, 1);
  const AreaPortal* portal = front->portals[0];
  EXPECT_EQ(portal->targetArea, 1);
  EXPECT_EQ(portal->sideCode, 1);
  EXPECT_EQ(portal->kind, 0);
  EXPECT_FLOAT_EQ(portal->min.x, -100.0f);
  EXPECT_FLOAT_EQ(portal->max.x, 0.0f);
  EXPECT_FLOAT_EQ(portal->min.z, portal->max.z);  // flat
  EXPECT_EQ(world->areas[1]->portalCount, 1);
  EXPECT_EQ(world->areas[1]->portals[0]->sideCode, 0);
}

TEST_F(StaticWorldEngine, ThePortalWalkMarksWhatTheCameraSees) {
  BuildTwoRooms();
  StaticWorld* world = World();
  ApiCreateSphereObjectDefault(3, 5);
  ApiPositionObject(3, -50, 40, -50);  // in the back room
  ApiTrackObjectInStaticWorld(3);

  Look(-50, 50, 90, 180);  // through the gap into the back room
  EXPECT_EQ(g_StaticWorldCameraArea, 1);
  EXPECT_EQ(world->areas[0]->visible, 1);
  EXPECT_EQ(world->areas[1]->visible, 1);
  EXPECT_EQ(ObjectAt(3)->InWorldView, 1);
  EXPECT_GT(world->meshesDrawn, 0);

  Look(-50, 50, 90, 0);  // away from the portal
  EXPECT_EQ(world->areas[0]->visible, 1);
  EXPECT_EQ(world->areas[1]->visible, 0);
  EXPECT_EQ(ObjectAt(3)->InWorldView, 0);
  EXPECT_EQ(ObjectAt(3)->WorldAreaIndex, 1);

  Look(5000, 50, 90, 0);  // outside every area: the last area stays
  EXPECT_EQ(g_StaticWorldCameraArea, 1);

  ApiUntrackObjectInStaticWorld(3);
  EXPECT_EQ(ObjectAt(3)->InWorldView, 1);
  EXPECT_TRUE(world->trackedObjects.empty());
}

TEST_F(StaticWorldEngine, RayCastsGiveWholeDistancesAndTheHitDetails) {
  BuildTwoRooms();
  struct Case {
    const char* what;
    Vector3 from, to;
    int expected;
  };
  const Case cases[] = {
      {"into the wall's front face", {50, 50, 90}, {50, 50, -90}, 89},
      {"stopping short of it", {50, 50, 90}, {50, 50, 5}, 0},
      {"closer than a unit: at least 1", {50, 50, 1.5f}, {50, 50, -10}, 1},
      {"through the gap", {-50, 50, 90}, {-50, 50, -90}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ApiRayCastStaticWorldCommand(c.from.x, c.from.y, c.from.z, c.to.x, c.to.y, c.to.z),
              c.expected);
  }
  ApiRayCastStaticWorldCommand(50, 50, 90, 50, 50, -90);
  const CollisionHitDetails& hit = GetCollisionHitDetails();
  EXPECT_NEAR(hit.HitPoint.z, 1.0f, 1e-4f);
  EXPECT_NEAR(hit.HitNormal.z, 1.0f, 1e-4f);
  EXPECT_EQ(hit.HitMesh, World()->queuedMeshes[1]);
  EXPECT_EQ(ApiGetStaticCollisionPolygonID(), 22);
  EXPECT_EQ(std::string(ChecklistAt(5).String), "50.000000,50.000000,1.000000");
  EXPECT_EQ(World()->rayDebug, 1);
}

TEST_F(StaticWorldEngine, SlidesGatherTheTrianglesAroundTheDestination) {
  BuildTwoRooms();
  EXPECT_EQ(ApiCollideWithStaticWorld(50, 50, 40, 50, 50, -10, 1), 1);
  EXPECT_EQ(g_StaticSlideResult.valid, 1);
  EXPECT_NEAR(ApiGetStaticCollisionZCommand(), 11.1f - 40.0f, 0.02f);  // stopped at the wall
  EXPECT_EQ(ApiGetStaticCollisionPolygonID(), 22);
  EXPECT_EQ(ApiGetStaticCollisionFloatCount(), 12 * 9);
  EXPECT_EQ(ApiGetStaticWorldStatistic(9), 1);  // one query, reset by the read
  EXPECT_EQ(ApiGetStaticWorldStatistic(9), 0);

  // A destination outside every node gathers nothing.
  EXPECT_EQ(ApiCollideWithStaticWorld(50, 50, 40, 900, 50, 40, 1), 0);
  EXPECT_EQ(g_StaticSlideResult.valid, 1);
  EXPECT_EQ(g_StaticSlideResult.polygonTag, 0u);
  EXPECT_FLOAT_EQ(g_StaticSlideResult.slideVector.z, 0.0f);
}

// Only the cells inside the meshes' bounds are visited; a grid whose tables would not fit is
// refused with an error, and the objects given to it keep drawing themselves.
TEST_F(StaticWorldEngine, HugeExtentsVisitOnlyTheCellsInUseAndOversizedGridsAreNotBuilt) {
  ApiMakeStaticWorld(100000, 3000, 3000);  // 2000 x 60 x 60 cells
  ApiCreateBoxObject(1, 20, 20, 20);
  ApiPositionObject(1, 0, 50, 0);
  ApiAddObjectToStaticWorldCommand(1, 0, 11, 0, 0);
  ApiBuildStaticWorldCommand();
  EXPECT_EQ(World()->nodeCount, 4);
  EXPECT_EQ(ApiRayCastStaticWorldCommand(0, 50, 90, 0, 50, -90), 80);

  ApiMakeStaticWorld(100000, 100000, 100000);  // 8 x 10^9 cells
  ASSERT_EQ(ApiGetObjectRecord(1)->InStaticWorld, 0);  // the new world let the object go
  g_EngineError = 0;
  ApiAddObjectToStaticWorldCommand(1, 0, 11, 0, 0);
  // Refused with the memory error; the object is not taken, so it keeps drawing itself.
  EXPECT_EQ(g_EngineError, 7002);
  EXPECT_EQ(ApiGetObjectRecord(1)->InStaticWorld, 0);
  EXPECT_TRUE(World()->queuedMeshes.empty());
  g_EngineError = 0;
  ApiBuildStaticWorldCommand();
  EXPECT_EQ(g_EngineError, 7002);  // the build of such a grid reports it too
  g_EngineError = 0;
  EXPECT_EQ(World()->nodeCount, 0);
  EXPECT_EQ(World()->cellTable, nullptr);
  EXPECT_EQ(ApiRayCastStaticWorldCommand(0, 50, 90, 0, 50, -90), 0);
  EXPECT_EQ(CellIndexOf(World(), 1999, 1999, 1999), -1);  // past 32 bits
}

// Extents below 50 on an axis give the grid no cell there: no node could hold a mesh, so adds are
// refused before the object is taken (it keeps drawing itself). One cell per axis is enough.
TEST_F(StaticWorldEngine, AGridWithoutACellTakesNoObject) {
  struct Case {
    float x, y, z;
    bool takes;
  };
  for (const Case& c : {Case{1, 1, 1, false}, Case{49.9f, 3000, 3000, false},
                        Case{3000, 40, 3000, false}, Case{3000, 3000, 0, false},
                        Case{-3000, 3000, 3000, false}, Case{60, 60, 60, true}}) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.z);
    ApiMakeStaticWorld(c.x, c.y, c.z);
    ApiCreateBoxObject(1, 20, 20, 20);
    ApiPositionObject(1, 0, 30, 0);
    ApiAddLimbToStaticWorldCommand(1, 0, 0, 11, 0, 0);
    ApiAddObjectToStaticWorldCommand(1, 0, 11, 0, 0);
    EXPECT_EQ(g_EngineError, 0);
    EXPECT_EQ(ObjectAt(1)->InStaticWorld, c.takes ? 1 : 0);
    EXPECT_EQ(World()->queuedMeshes.size(), c.takes ? 2u : 0u);
    ApiBuildStaticWorldCommand();
    EXPECT_EQ(World()->nodeCount, c.takes ? 1 : 0);
    EXPECT_EQ(ApiRayCastStaticWorldCommand(0, 30, -50, 0, 30, 50), c.takes ? 40 : 0);
    EXPECT_EQ(g_EngineError, 0);
    DeleteAllObjects();
  }
}

TEST_F(StaticWorldEngine, TheObjectStatisticsReadTheWorldsCounters) {
  BuildTwoRooms();
  ApiCollideWithStaticWorld(50, 50, 40, 50, 50, -10, 1);
  EXPECT_EQ(ApiGetObjectStatistic(8), 12);  // the wall's triangles
  EXPECT_EQ(ApiGetObjectStatistic(8), 0);  // cleared by the read
  EXPECT_EQ(ApiGetObjectStatistic(9), 1);
  EXPECT_EQ(ApiGetObjectStatistic(9), 0);
  Look(-50, 50, 90, 180);
  EXPECT_EQ(ApiGetObjectStatistic(3), g_StaticWorldCameraArea);
  EXPECT_EQ(ApiGetObjectStatistic(4), 2);
  EXPECT_GT(ApiGetObjectStatistic(6), 0);
  EXPECT_EQ(ApiGetObjectStatistic(6), World()->polygonsDrawn);
  EXPECT_EQ(ApiGetObjectStatistic(7), World()->meshesDrawn);
  ApiDeleteStaticWorld();
  for (int n : {6, 7, 8, 9}) EXPECT_EQ(ApiGetObjectStatistic(n), 0) << n;
}

TEST_F(StaticWorldEngine, SavingAndLoadingKeepsTheWorld) {
  BuildTwoRooms();
  const std::string kxm = Name("/w.kxm"), kxw = Name("/w.kxw");
  ASSERT_GE(World()->queuedMeshes[0]->TextureStageCount, 1u);
  strcpy(World()->queuedMeshes[0]->TextureStages[0].Name, "floor.bmp");
  ApiSaveStaticWorld(kxm.c_str());
  StaticWorld* saved = World();
  // The wall in the shared face and the floor differ in tag, so they batch apart, each once in
  // the area holding its centre, and the other area borrows both.
  ASSERT_EQ(saved->staticMeshes.size(), 2u);
  EXPECT_EQ(saved->areas[0]->sharedMeshes.size(), 2u);
  ASSERT_EQ(saved->areas[1]->borrowedMeshes.size(), 2u);
  EXPECT_EQ(saved->areas[1]->borrowedMeshes[0], saved->areas[0]->sharedMeshes[0]);
  ASSERT_EQ(platform::win::GetFileSize(kxw), 1524);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(platform::win::ReadWholeFile(kxw, bytes));
  EXPECT_EQ(bytes[0] | bytes[1] << 8, 3000);  // 3000.7 truncated

  // Saving again keeps the first static-world file.
  const uint32_t savedFloorIndices = saved->staticMeshes[0]->IndexCount;
  ApiSaveStaticWorld(kxm.c_str());
  EXPECT_EQ(platform::win::GetFileSize(kxw), 1524);

  ApiLoadStaticWorld(kxm.c_str(), 0);
  StaticWorld* loaded = World();
  ASSERT_NE(loaded, nullptr);
  EXPECT_FLOAT_EQ(loaded->rootNode->halfExtent.x, 3000.0f);
  EXPECT_EQ(g_StaticWorldAreaCount, 2);
  // Both meshes came back through the native file, one frame each, with their tags and stages.
  ASSERT_EQ(loaded->staticMeshes.size(), 2u);
  EXPECT_EQ(MeshStaticTag(loaded->staticMeshes[0]), 11u);
  EXPECT_EQ(MeshStaticTag(loaded->staticMeshes[1]), 22u);
  ASSERT_GE(loaded->staticMeshes[0]->TextureStageCount, 1u);
  EXPECT_STREQ(loaded->staticMeshes[0]->TextureStages[0].Name, "floor.bmp");
  EXPECT_EQ(loaded->staticMeshes[0]->IndexCount, savedFloorIndices);
  ASSERT_EQ(loaded->areas.size(), 2u);
  EXPECT_EQ(loaded->areas[0]->sharedMeshes[1]->mesh, loaded->staticMeshes[1]);
  EXPECT_EQ(loaded->areas[1]->borrowedMeshes[1]->mesh, loaded->staticMeshes[1]);
  EXPECT_EQ(loaded->areas[0]->portals[0]->targetArea, 1);
  EXPECT_FLOAT_EQ(loaded->areas[0]->portals[0]->corners[0].x, -100.0f);
  EXPECT_EQ(loaded->areas[0]->portals[0]->debugBox, nullptr);
  ASSERT_EQ(loaded->nodeCount, 4);
  EXPECT_EQ(loaded->nodes[1].polygons.size(), 12u);
  // A node at the edge: its missing neighbours come back as the first node.
  EXPECT_EQ(loaded->nodes[0].neighbours[kSideZHigh], &loaded->nodes[0]);
  // It draws, casts and slides from its area lists and node triangles.
  EXPECT_EQ(ApiRayCastStaticWorldCommand(50, 50, 90, 50, 50, -90), 89);
  EXPECT_EQ(ApiCollideWithStaticWorld(50, 50, 40, 50, 50, -10, 1), 1);
  Look(-50, 50, 90, 180);
  EXPECT_EQ(loaded->areas[1]->visible, 1);
}

// Every ray of a grid (down onto both rooms' floors, and across them into the wall) gets the same
// distance and tag from the built world, the saved one and the reloaded one.
TEST_F(StaticWorldEngine, ASavedAndReloadedWorldAnswersRaysAsTheBuiltOne) {
  BuildTwoRooms();
  const auto answers = [] {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < 20; ++i)
      for (int j = 0; j < 20; ++j) {
        const float x = -95.0f + 10.0f * float(i), z = -95.0f + 10.0f * float(j);
        const int down = ApiRayCastStaticWorldCommand(x, 90, z, x, -10, z);
        out.push_back({down, down ? ApiGetStaticCollisionPolygonID() : -1});
        const int across = ApiRayCastStaticWorldCommand(x, 3 + 4.5f * float(j), 95, x,
                                                        3 + 4.5f * float(j), -95);
        out.push_back({across, across ? ApiGetStaticCollisionPolygonID() : -1});
      }
    return out;
  };
  const std::vector<std::pair<int, int>> built = answers();
  EXPECT_EQ(built[0], std::pair(88, 11));  // the back room's floor
  const std::string kxm = Name("/w.kxm");
  ApiSaveStaticWorld(kxm.c_str());
  EXPECT_EQ(answers(), built);
  ApiLoadStaticWorld(kxm.c_str(), 0);
  EXPECT_EQ(answers(), built);
}

TEST_F(StaticWorldEngine, CorruptStaticWorldFilesAreRefusedAndChangeNothing) {
  BuildTwoRooms();
  const std::string kxm = Name("/w.kxm");
  ApiSaveStaticWorld(kxm.c_str());
  ApiLoadStaticWorld(kxm.c_str(), 0);
  StaticWorld* world = World();
  std::vector<uint8_t> good;
  ASSERT_TRUE(platform::win::ReadWholeFile(Name("/w.kxw"), good));
  ASSERT_EQ(good.size(), 1524u);

  const auto patched = [&](size_t at, uint32_t value) {
    std::vector<uint8_t> bytes = good;
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
    return bytes;
  };
  // Offsets: area 0 starts at 16; its own count at 52, shared count 56, shared indices 60 and
  // 64, borrowed count 68, portal count 72; nodes start after the two areas and the node count
  // (16 + 168 + 168 + 4 = 356).
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"cut inside the extents", std::vector<uint8_t>(good.begin(), good.begin() + 10)},
      {"cut inside a portal", std::vector<uint8_t>(good.begin(), good.begin() + 150)},
      {"cut inside the last polygon", std::vector<uint8_t>(good.begin(), good.end() - 3)},
      {"an area count beyond the data", patched(12, 0x7FFFFFFF)},
      {"a negative area count", patched(12, 0xFFFFFFFF)},
      {"a mesh index beyond the loaded meshes", patched(60, 5)},
      {"a list count beyond the data", patched(56, 100000)},
      {"a portal to an area that does not exist", patched(16 + 36 + 20 + 4, 9)},
      {"a neighbour beyond the nodes", patched(356 + 24, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::win::DeleteFile(Name("/bad.kxw"));
    ASSERT_TRUE(platform::win::WriteWholeFile(Name("/bad.kxw"), c.bytes.data(), c.bytes.size()));
    EXPECT_FALSE(LoadKXWFile(world, Name("/bad.kxm").c_str()));
    EXPECT_EQ(world->areas.size(), 2u);
    EXPECT_EQ(world->nodeCount, 4);
    EXPECT_EQ(world->areas[0]->sharedMeshes[0]->mesh, world->staticMeshes[0]);
  }
  // The untouched file still loads (into the same world, so its areas are appended), and so
  // does one with bytes after its last node: the reader takes only the records it names.
  platform::win::DeleteFile(Name("/bad.kxw"));
  ASSERT_TRUE(platform::win::WriteWholeFile(Name("/bad.kxw"), good.data(), good.size()));
  EXPECT_TRUE(LoadKXWFile(world, Name("/bad.kxm").c_str()));
  EXPECT_EQ(world->areas.size(), 4u);
  std::vector<uint8_t> trailing = good;
  trailing.insert(trailing.end(), {0xFF, 0xFF, 0xFF, 0xFF, 7});
  platform::win::DeleteFile(Name("/bad.kxw"));
  ASSERT_TRUE(platform::win::WriteWholeFile(Name("/bad.kxw"), trailing.data(), trailing.size()));
  EXPECT_TRUE(LoadKXWFile(world, Name("/bad.kxm").c_str()));
  EXPECT_EQ(world->areas.size(), 6u);
  EXPECT_EQ(world->nodeCount, 4);
  EXPECT_EQ(world->nodes[1].polygons.size(), 12u);

  // A missing native file leaves the new world empty (the reader reports the missing file); a
  // missing .kxw leaves meshes, no areas.
  ApiLoadStaticWorld(Name("/missing.kxm").c_str(), 0);
  ASSERT_NE(World(), nullptr);
  EXPECT_TRUE(World()->staticMeshes.empty());
  EXPECT_EQ(g_EngineError, 105);
  g_EngineError = 0;
  platform::win::DeleteFile(Name("/w.kxw"));
  ApiLoadStaticWorld(kxm.c_str(), 0);
  EXPECT_EQ(World()->staticMeshes.size(), 2u);
  EXPECT_TRUE(World()->areas.empty());
  EXPECT_EQ(g_StaticWorldAreaCount, 0);
}

// The engine's sphere is a strip: its static copy must collide with and stop rays on the same
// triangles as the object does.
TEST_F(StaticWorldEngine, AStripSphereCollidesAsItsObjectDoes) {
  ApiMakeStaticWorld(3000, 3000, 3000);
  ApiCreateSphereObjectDefault(1, 80);
  ApiPositionObject(1, 0, 50, 0);
  ASSERT_EQ(ObjectAt(1)->Frames[0]->Mesh->PrimitiveType, gfx::kPtTriangleStrip);
  ApiCreateSphereObjectDefault(2, 80);  // the same sphere, left as an object
  ApiPositionObject(2, 0, 50, 0);
  ApiAddObjectToStaticWorldCommand(1, 0, 7, 0, 0);
  ApiBuildStaticWorldCommand();
  size_t polygons = 0;
  for (int32_t n = 0; n < World()->nodeCount; ++n) polygons += World()->nodes[n].polygons.size();
  EXPECT_EQ(polygons, 310u);

  int objectHits = 0, mismatches = 0;
  for (int i = 0; i < 19; ++i)
    for (int j = 0; j < 19; ++j) {
      // Off the sphere's rows and seams, where two triangles meet.
      const float x = -44.3f + 5.0f * float(i), y = 5.7f + 5.0f * float(j);
      const bool object = ApiIntersectObject(2, x, y, 200, x, y, -200) > 0.0f;
      const bool world = ApiRayCastStaticWorldCommand(x, y, 200, x, y, -200) > 0;
      objectHits += object;
      mismatches += object != world;
    }
  EXPECT_GT(objectHits, 150);
  EXPECT_EQ(mismatches, 0);
}

// A world is built once: a later add would reach no node, so it is refused and the object stays
// drawn; replacing the world gives back what it hid.
TEST_F(StaticWorldEngine, AddsAfterTheBuildAreRefusedAndReplacingTheWorldShowsWhatItHid) {
  BuildTwoRooms();
  ApiCreateBoxObject(4, 10, 10, 10);
  ApiAddObjectToStaticWorldCommand(4, 0, 44, 0, 0);
  ApiAddLimbToStaticWorldCommand(4, 0, 0, 44, 0, 0);
  EXPECT_EQ(ObjectAt(4)->InStaticWorld, 0);
  EXPECT_EQ(World()->queuedMeshes.size(), 2u);

  ApiCreateSphereObjectDefault(3, 5);
  ApiPositionObject(3, -50, 40, -50);  // in the back room
  ApiTrackObjectInStaticWorld(3);
  Look(-50, 50, 90, 0);  // away from the portal: the sphere is hidden
  ASSERT_EQ(ObjectAt(3)->InWorldView, 0);
  ASSERT_EQ(ObjectAt(1)->InStaticWorld, 1);
  ApiMakeStaticWorld(3000, 3000, 3000);
  EXPECT_EQ(ObjectAt(3)->InWorldView, 1);
  EXPECT_EQ(ObjectAt(1)->InStaticWorld, 0);
  EXPECT_EQ(ObjectAt(2)->InStaticWorld, 0);
  // The same holds for a loaded world.
  const std::string kxm = Name("/w.kxm");
  BuildTwoRooms();
  ApiSaveStaticWorld(kxm.c_str());
  ApiLoadStaticWorld(kxm.c_str(), 0);
  ApiAddObjectToStaticWorldCommand(4, 0, 44, 0, 0);
  EXPECT_EQ(ObjectAt(4)->InStaticWorld, 0);
}

// The static copy holds its effect itself: deleting the source object leaves it drawable.
TEST_F(StaticWorldEngine, StaticCopiesKeepTheirEffectWhenTheSourceGoes) {
  const std::string file = Name("/flat.fx");
  const char* text =
      "float4x4 Wvp : WorldViewProjection;\n"
      "float4 VS(float4 p : POSITION) : POSITION { return mul(p, Wvp); }\n"
      "float4 PS() : COLOR { return float4(0, 1, 0, 1); }\n"
      "technique T { pass P { VertexShader = compile vs_2_0 VS(); "
      "PixelShader = compile ps_2_0 PS(); } }\n";
  platform::win::DeleteFile(file);
  ASSERT_TRUE(platform::win::WriteWholeFile(file, text, strlen(text)));
  ApiMakeStaticWorld(3000, 3000, 3000);
  ApiCreateBoxObject(1, 20, 20, 20);
  ApiPositionObject(1, 0, 50, 0);
  ApiSetObjectEffectFile(1, file.c_str(), 0);
  MeshRecord* source = ObjectAt(1)->Frames[0]->Mesh;
  ASSERT_NE(source->Effect, nullptr);
  ApiAddObjectToStaticWorldCommand(1, 0, 11, 0, 0);
  ApiBuildStaticWorldCommand();
  ASSERT_EQ(World()->queuedMeshes.size(), 1u);
  MeshRecord* copy = World()->queuedMeshes[0];
  ASSERT_NE(copy->Effect, nullptr);
  cSpecialEffect* held = copy->Effect;
  const int32_t holdersWithSource = held->Holders;
  const bool sharedWithSource = held == source->Effect;
  ApiDeleteObject3D(1);
  // The copy still holds the effect; only the source's hold went with it.
  EXPECT_EQ(copy->Effect, held);
  EXPECT_EQ(held->Holders, holdersWithSource - (sharedWithSource ? 1 : 0));
  Look(0, 50, -90, 0);  // draws the copy with its effect
  EXPECT_GT(World()->meshesDrawn, 0);
  platform::win::DeleteFile(file);
}

TEST_F(StaticWorldEngine, CommandsAreSilentWithoutAWorldButTheStaticBoxCommand) {
  ApiDeleteStaticWorld();
  ApiAddObjectToStaticWorldCommand(1, 0, 0, 0, 0);
  ApiSetStaticWorldLightCommand(1, 0, 0, 0, 10);
  EXPECT_EQ(ApiCollideWithStaticWorld(0, 0, 0, 1, 1, 1, 1), 0);
  ApiAddStaticCollisionBoxCommand(0, 0, 0, 1, 1, 1);
  EXPECT_EQ(ApiGetStaticCollisionHitCommand(-1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1), 1);
  ApiLoadStaticWorld(Name("/missing.kxm").c_str(), 0);  // deletes the boxes as well
  EXPECT_EQ(ApiGetStaticCollisionHitCommand(-1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1), 0);
  EXPECT_EQ(g_EngineError, 105);  // only the reader's: the file cannot be opened
}

// A scaled and turned object, drawn as an object with its normals normalised by the pipeline
// (how it is meant to look), then as a built world's static copy and as that world saved and
// loaded, both without normalising: the copy's normals must be turned but not scaled.
TEST_F(StaticWorldEngine, AScaledObjectsStaticCopyIsLitAsTheObjectIs) {
  struct Case {
    const char* name;
    bool sphere;
    float scale;  // percent
  };
  const auto frame = [] {
    std::vector<Rgb> pixels;
    gfx::Surface* surface = g_CoreData.BackBufferSurface;
    gfx::LockedRect locked = {};
    if (!surface || gfx::Failed(surface->LockRect(&locked, nullptr, gfx::kLockReadOnly)))
      return pixels;
    for (int y = 0; y < 480; ++y) {
      const auto* row = static_cast<const uint8_t*>(locked.bits) + size_t(y) * size_t(locked.pitch);
      for (int x = 0; x < 640; ++x) pixels.push_back({row[4 * x + 2], row[4 * x + 1], row[4 * x]});
    }
    surface->UnlockRect();
    return pixels;
  };
  // Pixels that differ from the reference by more than two levels, and those the object covers.
  const auto compare = [](const std::vector<Rgb>& reference, const std::vector<Rgb>& other,
                          int* covered) {
    int differing = 0;
    *covered = 0;
    for (size_t i = 0; i < reference.size() && i < other.size(); ++i) {
      differing += !ColourNear(other[i], reference[i], 2);
      *covered += !ColourNear(reference[i], reference[0], 0);
    }
    return differing;
  };
  for (const Case& c : {Case{"a sphere of 2 at 20 times", true, 2000},
                        Case{"a box of 120 at half size", false, 50}}) {
    SCOPED_TRACE(c.name);
    ApiMakeStaticWorld(3000, 3000, 3000);
    if (c.sphere) ApiCreateSphereObjectDefault(1, 2);
    else ApiCreateBoxObject(1, 120, 90, 100);
    ApiPositionObject(1, 0, 50, 0);
    ApiRotateObject(1, 25, 40, 10);
    ApiScaleObject(1, c.scale, c.scale, c.scale);
    ApiNormalizeNormalsOn();
    Look(0, 50, -90, 0);
    const std::vector<Rgb> object = frame();
    ApiNormalizeNormalsOff();
    ApiAddObjectToStaticWorldCommand(1, 0, 11, 0, 0);
    ApiBuildStaticWorldCommand();
    ASSERT_EQ(ObjectAt(1)->InStaticWorld, 1);
    Look(0, 50, -90, 0);
    int covered = 0;
    EXPECT_EQ(compare(object, frame(), &covered), 0);
    EXPECT_GT(covered, 20000);
    const std::string kxm = Name("/w.kxm");
    platform::win::DeleteFile(kxm);
    platform::win::DeleteFile(Name("/w.kxw"));
    ApiSaveStaticWorld(kxm.c_str());
    ApiDeleteObject3D(1);  // a new world gives the object back to normal drawing
    ApiLoadStaticWorld(kxm.c_str(), 0);
    ASSERT_FALSE(World()->areas.empty());
    Look(0, 50, -90, 0);
    EXPECT_EQ(compare(object, frame(), &covered), 0);
    DeleteAllObjects();
  }
}

// Three rooms in a row along x (x from -300 to 300, z from -100 to 100), parted by solid walls at
// x = -100 and x = 100 that close the half z < 0, so each has a door over z in [0, 100].
void BuildThreeRooms() {
  ApiMakeStaticWorld(3000, 3000, 3000);
  ApiCreateBoxObject(1, 600, 2, 200);
  ApiPositionObject(1, 0, 1, 0);
  ApiAddObjectToStaticWorldCommand(1, 0, 1, 0, 0);
  for (int wall : {2, 3}) {
    ApiCreateBoxObject(wall, 2, 100, 100);
    ApiPositionObject(wall, wall == 2 ? 100.0f : -100.0f, 50, -50);
    ApiAddObjectToStaticWorldCommand(wall, 0, wall, 0, 2);
  }
  ApiBuildStaticWorldCommand();
}

// A camera walking down the row looking along -x sees the next room when its view meets the door
// and the room after that when the lines through the first door meet the second: judged with the
// view's half-width from the field of view and the screen's aspect, and only where every line of
// sight is clear of the door edges by a margin. The same holds for the world as built (drawn per
// node), once saved and once loaded (drawn by area lists).
TEST_F(StaticWorldEngine, AWalkThroughThreeRoomsDrawsTheRoomsSeenThroughTheDoors) {
  BuildThreeRooms();
  const StaticWorld* world = World();
  ASSERT_EQ(world->areas.size(), 3u);
  const float doorsX[2] = {100, -100};
  for (int a = 0; a < 3; ++a) {
    SCOPED_TRACE(a);
    EXPECT_FLOAT_EQ(world->areas[a]->min.x, 100.0f - 200.0f * a);
    EXPECT_FLOAT_EQ(world->areas[a]->max.x, 300.0f - 200.0f * a);
    ASSERT_EQ(world->areas[a]->portalCount, a == 1 ? 2 : 1);
    for (const AreaPortal* portal : world->areas[a]->portals) {
      EXPECT_EQ(std::abs(portal->targetArea - a), 1);
      EXPECT_FLOAT_EQ(portal->min.x, doorsX[std::min(a, portal->targetArea)]);
      EXPECT_FLOAT_EQ(portal->max.x, portal->min.x);
      EXPECT_FLOAT_EQ(portal->min.z, 0.0f);
      EXPECT_FLOAT_EQ(portal->max.z, 100.0f);
      EXPECT_FLOAT_EQ(portal->max.y - portal->min.y, 100.0f);
    }
  }
  ApiCreateSphereObjectDefault(4, 5);
  ApiPositionObject(4, -250, 40, 50);  // in the far room

  ApiSetCameraRange(0, 1, 5000);
  ApiSetCameraFOV(0, 60);
  const float halfWidth = std::tan(30.0f * 3.14159265f / 180.0f) * 640.0f / 480.0f;
  const float margin = 0.05f;
  const std::string kxm = Name("/w.kxm");
  for (const char* state : {"built", "saved", "loaded"}) {
    SCOPED_TRACE(state);
    if (state[0] == 's') ApiSaveStaticWorld(kxm.c_str());
    if (state[0] == 'l') ApiLoadStaticWorld(kxm.c_str(), 0);
    world = World();
    ASSERT_EQ(world->areas.size(), 3u);
    EXPECT_EQ(world->staticMeshes.empty(), state[0] == 'b');
    ApiTrackObjectInStaticWorld(4);
    int judged = 0, farSeen = 0, farHidden = 0;
    for (float cz : {-90.0f, -50.0f, 10.0f, 50.0f, 90.0f})
      for (float cx = 290; cx > -300; cx -= 20) {
        SCOPED_TRACE(testing::Message() << "camera at x " << cx << ", z " << cz);
        ApiPositionCamera(0, cx, 50, cz);
        ApiPointCamera(0, cx - 100, 50, cz);
        ApiSync();
        const int room = cx > 100 ? 0 : cx > -100 ? 1 : 2;
        EXPECT_EQ(g_StaticWorldCameraArea, room + 1);
        // Slopes dz / (cx - x) of the lines of sight still open, from the view's own.
        float lo = -halfWidth, hi = halfWidth;
        bool clear = true;
        std::vector<bool> seen(3, false);
        seen[room] = true;
        for (int next = room + 1; next < 3; ++next) {
          const float along = cx - doorsX[next - 1];
          const float doorLo = (0 - cz) / along, doorHi = (100 - cz) / along;
          for (float edge : {doorLo, doorHi})
            if (std::fabs(edge - lo) < margin || std::fabs(edge - hi) < margin) clear = false;
          lo = std::max(lo, doorLo);
          hi = std::min(hi, doorHi);
          if (lo >= hi) break;
          seen[next] = true;
        }
        if (!clear) continue;
        ++judged;
        for (int a = 0; a < 3; ++a) EXPECT_EQ(world->areas[a]->visible, seen[a] ? 1 : 0) << a;
        EXPECT_EQ(ObjectAt(4)->InWorldView, seen[2] ? 1 : 0);
        if (room == 0) (seen[2] ? farSeen : farHidden) += 1;
        EXPECT_GT(world->meshesDrawn, 0);
      }
    EXPECT_GT(judged, 100);
    EXPECT_GT(farSeen, 5);  // both outcomes through two doors occur
    EXPECT_GT(farHidden, 5);
    ApiUntrackObjectInStaticWorld(4);
  }
}

// Past depth 19 the walk keeps frustum 19 and one path slot, so the cycle test no longer sees the
// areas it entered there: a ring of areas reached that deep, all behind the same opening, must
// still end, each of them drawn.
TEST_F(StaticWorldEngine, ARingOfAreasBeyondTheDeepestPortalEnds) {
  BuildTwoRooms();
  StaticWorld* world = World();
  ASSERT_EQ(world->areas.size(), 2u);
  // The camera's area leads through a chain of 20 areas into a ring of three; every portal is the
  // same opening ahead of the camera, so each frustum lets the next portal through.
  const int chain = 20, ring = 3;
  WorldArea* start = world->areas[0];
  const Vector3 min = {-40, 20, 80}, max = {40, 80, 80};
  const auto link = [&](WorldArea* from, int32_t target) {
    AddAreaPortal(from, target, 0, min, max, 0);
  };
  for (AreaPortal* portal : start->portals) {
    delete portal->debugBox;
    delete portal;
  }
  start->portals.clear();
  start->portalCount = 0;
  const int32_t first = int32_t(world->areas.size());
  for (int i = 0; i < chain + ring; ++i) {
    WorldArea* area = NewWorldArea();
    area->min = {5000.0f + 10 * i, 0, 0};
    area->max = {5005.0f + 10 * i, 5, 5};
    world->areas.push_back(area);
  }
  link(start, first);
  for (int i = 0; i < chain + ring; ++i) {
    const bool last = i == chain + ring - 1;
    link(world->areas[first + i], last ? first + chain : first + i + 1);
  }
  ApiSetCameraRange(0, 1, 5000);
  Look(0, 50, 10, 0);
  EXPECT_EQ(g_StaticWorldCameraArea, 1);
  for (int i = 0; i < chain + ring; ++i) EXPECT_EQ(world->areas[first + i]->visible, 1) << i;
}

// Walls fitted to cell faces (solid cover) part a floor into areas; each run of open cells along
// a contact between two areas is one portal, and a contact that is all wall gives none.
TEST_F(StaticWorldEngine, ContactsBecomeOnePortalPerRunOfOpenCells) {
  struct Piece { float x, y, z, sx, sy, sz; int coverage; };
  struct Box { Vector3 min, max; };
  struct Expected { int from, to, sideCode; Box box; };
  struct Case {
    const char* what;
    std::vector<Piece> pieces;
    std::vector<Box> areas;
    std::vector<Expected> portals;
  } cases[] = {
      {"a wall over the middle of three cells",
       {{0, 1, 50, 400, 2, 300, 0}, {0, 50, 50, 2, 100, 100, 2}},
       {{{0, 0, -100}, {200, 100, 200}}, {{-200, 0, -100}, {0, 100, 200}}},
       {{0, 1, 4, {{0, 0, -100}, {0, 100, 0}}}, {0, 1, 4, {{0, 0, 100}, {0, 100, 200}}},
        {1, 0, 5, {{0, 0, -100}, {0, 100, 0}}}, {1, 0, 5, {{0, 0, 100}, {0, 100, 200}}}}},
      {"two walls closing a corner room",
       {{0, 1, 0, 200, 2, 200, 0}, {0, 50, -50, 2, 100, 100, 2}, {-50, 50, 0, 100, 100, 2, 2}},
       {{{0, 0, -100}, {100, 100, 100}}, {{-100, 0, 0}, {0, 100, 100}}, {{-100, 0, -100}, {0, 100, 0}}},
       {{0, 1, 4, {{0, 0, 0}, {0, 100, 100}}}, {1, 0, 5, {{0, 0, 0}, {0, 100, 100}}}}},
      // Growing three cells deep along -x, the box stops before a layer that a wall parts
      // inside (between its middle cell and the one below), though every face it crosses is open.
      {"a wall inside the next layer along x",
       {{0, 1, 50, 400, 2, 300, 0}, {-150, 50, 0, 100, 100, 2, 2}},
       {{{-100, 0, -100}, {200, 100, 200}}, {{-200, 0, 0}, {-100, 100, 200}},
        {{-200, 0, -100}, {-100, 100, 0}}},
       {{0, 1, 4, {{-100, 0, 0}, {-100, 100, 200}}}, {0, 2, 4, {{-100, 0, -100}, {-100, 100, 0}}},
        {1, 0, 5, {{-100, 0, 0}, {-100, 100, 200}}}, {2, 0, 5, {{-100, 0, -100}, {-100, 100, 0}}}}},
      // The same going down a storey (a pole makes the grid two cells high): the upper storey
      // does not take the lower one, which a wall parts inside.
      {"a wall inside the next layer down",
       {{0, 1, 50, 200, 2, 300, 0}, {-95, 100, -95, 2, 200, 2, 0}, {50, 50, 0, 100, 100, 2, 2}},
       {{{-100, 100, -100}, {100, 200, 200}}, {{-100, 0, 0}, {100, 100, 200}},
        {{-100, 0, -100}, {100, 100, 0}}},
       {{0, 1, 3, {{-100, 100, 0}, {100, 100, 200}}}, {0, 2, 3, {{-100, 100, -100}, {100, 100, 0}}},
        {1, 0, 2, {{-100, 100, 0}, {100, 100, 200}}}, {1, 2, 1, {{-100, 0, 0}, {0, 100, 0}}},
        {2, 0, 2, {{-100, 100, -100}, {100, 100, 0}}}, {2, 1, 0, {{-100, 0, 0}, {0, 100, 0}}}}},
  };
  const auto expectBox = [](const Vector3& min, const Vector3& max, const Box& box) {
    EXPECT_FLOAT_EQ(min.x, box.min.x);
    EXPECT_FLOAT_EQ(min.y, box.min.y);
    EXPECT_FLOAT_EQ(min.z, box.min.z);
    EXPECT_FLOAT_EQ(max.x, box.max.x);
    EXPECT_FLOAT_EQ(max.y, box.max.y);
    EXPECT_FLOAT_EQ(max.z, box.max.z);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ApiMakeStaticWorld(3000, 3000, 3000);
    int number = 1;
    for (const Piece& p : c.pieces) {
      ApiCreateBoxObject(number, p.sx, p.sy, p.sz);
      ApiPositionObject(number, p.x, p.y, p.z);
      ApiAddObjectToStaticWorldCommand(number, 0, number, 0, p.coverage);
      ++number;
    }
    ApiBuildStaticWorldCommand();
    const StaticWorld* world = World();
    ASSERT_EQ(world->areas.size(), c.areas.size());
    size_t next = 0;
    for (size_t a = 0; a < world->areas.size(); ++a) {
      SCOPED_TRACE(testing::Message() << "area " << a);
      const WorldArea* area = world->areas[a];
      expectBox(area->min, area->max, c.areas[a]);
      EXPECT_EQ(area->portalCount, int32_t(area->portals.size()));
      for (const AreaPortal* portal : area->portals) {
        ASSERT_LT(next, c.portals.size());
        const Expected& e = c.portals[next++];
        EXPECT_EQ(int(a), e.from);
        EXPECT_EQ(portal->targetArea, e.to);
        EXPECT_EQ(portal->sideCode, e.sideCode);
        EXPECT_EQ(portal->kind, 0);
        expectBox(portal->min, portal->max, e.box);
      }
    }
    EXPECT_EQ(next, c.portals.size());
    DeleteAllObjects();
    ApiDeleteStaticWorld();
  }
}

}  // namespace

namespace {

// Whatever ends a world after a static ray hit it (the delete, create and load commands, a
// display change), a decal placed on the next world finds no hit mesh and places nothing,
// instead of testing its corners against a freed mesh.
TEST_F(StaticWorldEngine, ADecalAfterTheWorldWentReachesNoneOfItsMeshes) {
  const std::string kxm = Name("/w.kxm");
  for (int way = 0; way < 4; ++way) {
    SCOPED_TRACE(way);
    BuildTwoRooms();
    if (way == 2) ApiSaveStaticWorld(kxm.c_str());
    ASSERT_GT(ApiRayCastStaticWorldCommand(50, 90, -50, 50, -10, -50), 0);
    ApiMakeStaticWorldAtlas(0, 2, 2);
    ApiDrawStaticWorldAtlas(4, 0);  // on the floor of the world the ray hit
    ASSERT_EQ(World()->decalNextVertex, 4u);
    if (way == 0) ApiDeleteStaticWorld();
    if (way == 1) ApiMakeStaticWorld(3000, 3000, 3000);
    if (way == 2) ApiLoadStaticWorld(Name("/missing.kxm").c_str(), 0);
    if (way == 3) {
      ASSERT_TRUE(ApiSetDisplayMode(640, 480, 32, 1, 0, 1));
    }
    g_EngineError = 0;
    if (!World()) ApiMakeStaticWorld(3000, 3000, 3000);
    ApiMakeStaticWorldAtlas(0, 2, 2);
    ApiDrawStaticWorldAtlas(4, 0);
    ASSERT_NE(World()->decalMesh, nullptr);
    EXPECT_EQ(World()->decalNextVertex, 0u);
    ApiSync();
  }
}

// The saved static-world file read field by field as its layout gives it, and every field held
// against the world that wrote it; the wall's triangles against its box.
TEST_F(StaticWorldEngine, TheStaticWorldFileHoldsTheWorldFieldByField) {
  BuildTwoRooms();
  const std::string kxm = Name("/w.kxm");
  ApiSaveStaticWorld(kxm.c_str());
  const StaticWorld* world = World();
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(platform::win::ReadWholeFile(Name("/w.kxw"), bytes));
  size_t at = 0;
  const auto u32 = [&] {
    uint32_t v = 0;
    if (at + 4 <= bytes.size()) memcpy(&v, bytes.data() + at, 4);  // the test machine is LE
    at += 4;
    return v;
  };
  const auto i32 = [&] { return int32_t(u32()); };
  const auto f32 = [&] {
    const uint32_t bits = u32();
    float f;
    memcpy(&f, &bits, 4);
    return f;
  };
  const auto vec = [&] {
    const float x = f32(), y = f32(), z = f32();
    return Vector3{x, y, z};
  };
  const auto same = [](const Vector3& a, const Vector3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
  };
  const auto meshIndex = [&](const MeshCell* cell) {
    const auto& list = world->staticMeshes;
    const auto found = std::find(list.begin(), list.end(), cell ? cell->mesh : nullptr);
    return found == list.end() ? 0 : int32_t(found - list.begin());
  };
  EXPECT_EQ(i32(), 3000);
  EXPECT_EQ(i32(), 3000);
  EXPECT_EQ(i32(), 3000);
  ASSERT_EQ(i32(), int32_t(world->areas.size()));
  for (const WorldArea* area : world->areas) {
    EXPECT_TRUE(same(vec(), area->min));
    EXPECT_TRUE(same(vec(), area->max));
    EXPECT_TRUE(same(vec(), area->centre));
    for (const auto* list : {&area->ownMeshes, &area->sharedMeshes, &area->borrowedMeshes}) {
      ASSERT_EQ(i32(), int32_t(list->size()));
      for (const MeshCell* cell : *list) EXPECT_EQ(i32(), meshIndex(cell));
    }
    ASSERT_EQ(i32(), area->portalCount);
    for (const AreaPortal* p : area->portals) {
      const size_t start = at;
      EXPECT_EQ(i32(), p->targetArea);
      EXPECT_EQ(i32(), p->sideCode);
      EXPECT_EQ(i32(), p->kind);
      EXPECT_TRUE(same(vec(), p->min));
      EXPECT_TRUE(same(vec(), p->max));
      EXPECT_TRUE(same(vec(), p->centre));
      EXPECT_TRUE(same(vec(), p->halfSize));
      for (const Vector3& corner : p->corners) EXPECT_TRUE(same(vec(), corner));
      EXPECT_EQ(at - start, 108u);
    }
  }
  ASSERT_EQ(i32(), world->nodeCount);
  int wallTriangles = 0;
  for (int32_t n = 0; n < world->nodeCount; ++n) {
    const WorldNode& node = world->nodes[n];
    EXPECT_TRUE(same(vec(), node.centre));
    EXPECT_TRUE(same(vec(), node.halfExtent));
    for (const WorldNode* neighbour : node.neighbours)
      EXPECT_EQ(i32(), neighbour ? int32_t(neighbour - world->nodes) : 0);
    const int32_t count = i32();
    ASSERT_EQ(count, int32_t(node.polygons.size()));
    for (int32_t k = 0; k < count; ++k) {
      Vector3 v[3];
      for (Vector3& corner : v) corner = vec();
      const uint32_t tag = u32();
      EXPECT_EQ(tag, node.polygons[size_t(k)].tag);
      for (int c = 0; c < 3; ++c) EXPECT_TRUE(same(v[c], node.polygons[size_t(k)].vertex[c]));
      if (tag != 22) continue;
      ++wallTriangles;
      for (const Vector3& corner : v) {  // the wall: x 0..100, y 0..100, z -1..1
        EXPECT_NEAR(std::clamp(corner.x * 10, 0.0f, 100.0f), corner.x * 10, 1e-3f);
        EXPECT_NEAR(std::clamp(corner.y * 30, 0.0f, 100.0f), corner.y * 30, 1e-3f);
        EXPECT_NEAR(std::fabs(corner.z * 10), 1.0f, 1e-3f);
      }
    }
  }
  EXPECT_EQ(wallTriangles, 12);
  EXPECT_EQ(at, bytes.size());

  // A world with no areas: the extents, an area count of 0, then its node count (0 here).
  ApiMakeStaticWorld(1234.9f, 500, 800);
  ApiSaveStaticWorld(Name("/e.kxm").c_str());
  ASSERT_TRUE(platform::win::ReadWholeFile(Name("/e.kxw"), bytes));
  at = 0;
  ASSERT_EQ(bytes.size(), 20u);
  EXPECT_EQ(i32(), 1234);
  EXPECT_EQ(i32(), 500);
  EXPECT_EQ(i32(), 800);
  EXPECT_EQ(i32(), 0);
  EXPECT_EQ(i32(), 0);
}

}  // namespace

namespace {

// A decal on each side of a wall and on a floor, from the ray that hit it: its four corners lie
// 0.2 off the surface around the hit point, spanning the size along the surface's two axes;
// seen from the front by a camera, the ring draws its one quad.
using namespace world_maths;

TEST_F(StaticWorldEngine, DecalsLieFlatOnWallsAndFloorsWhereTheRayHit) {
  struct Case {
    const char* what;
    Vector3 size, at, from, to, normal;
  };
  const Case cases[] = {
      {"x wall from +x", {2, 100, 100}, {0, 50, 0}, {60, 40, 10}, {-60, 40, 10}, {1, 0, 0}},
      {"x wall from -x", {2, 100, 100}, {0, 50, 0}, {-60, 40, 10}, {60, 40, 10}, {-1, 0, 0}},
      {"z wall from +z", {100, 100, 2}, {0, 50, 0}, {10, 40, 60}, {10, 40, -60}, {0, 0, 1}},
      {"z wall from -z", {100, 100, 2}, {0, 50, 0}, {10, 40, -60}, {10, 40, 60}, {0, 0, -1}},
      {"floor from above", {100, 2, 100}, {0, 50, 0}, {10, 90, -20}, {10, 10, -20}, {0, 1, 0}},
  };
  const float size = 8.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ApiMakeStaticWorld(3000, 3000, 3000);
    if (ApiObjectExistsCommand(1)) ApiDeleteObject3D(1);
    ApiCreateBoxObject(1, c.size.x, c.size.y, c.size.z);
    ApiPositionObject(1, c.at.x, c.at.y, c.at.z);
    ApiAddObjectToStaticWorldCommand(1, 0, 5, 0, 2);
    ApiBuildStaticWorldCommand();
    const Vector3 dir = Unit(c.to - c.from);
    // The surface: the box's face towards the ray's start.
    const Vector3 facePoint = {c.at.x + c.size.x / 2 * c.normal.x, c.at.y + c.size.y / 2 * c.normal.y,
                               c.at.z + c.size.z / 2 * c.normal.z};
    const float distance = Dot(facePoint - c.from, c.normal) / Dot(dir, c.normal);
    ASSERT_EQ(ApiRayCastStaticWorldCommand(c.from.x, c.from.y, c.from.z, c.to.x, c.to.y, c.to.z),
              int(distance));
    const Vector3 hit = c.from + dir * distance;
    ApiPositionCamera(0, c.from.x, c.from.y, c.from.z);
    ApiPointCamera(0, hit.x, hit.y, hit.z);
    ApiSync();
    const int bare = g_CoreData.PolygonsDrawn;
    ApiMakeStaticWorldAtlas(0, 1, 1);
    ApiDrawStaticWorldAtlas(size, 0);
    const MeshRecord* ring = World()->decalMesh;
    ASSERT_NE(ring, nullptr);
    ASSERT_EQ(World()->decalNextVertex, 4u);
    EXPECT_EQ(ring->DrawPrimitiveCount, 2u);
    const float* v = reinterpret_cast<const float*>(ring->Vertices);  // x y z u v
    Vector3 lo = {1e9f, 1e9f, 1e9f}, hi = {-1e9f, -1e9f, -1e9f};
    for (int k = 0; k < 4; ++k) {
      const Vector3 p = {v[5 * k], v[5 * k + 1], v[5 * k + 2]};
      EXPECT_NEAR(Dot(p - hit, c.normal), 0.2f, 1e-3f) << "corner " << k;
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    const Vector3 span = hi - lo, middle = (hi + lo) * 0.5f - c.normal * 0.2f;
    for (int axis = 0; axis < 3; ++axis) {
      const float n = axis == 0 ? c.normal.x : axis == 1 ? c.normal.y : c.normal.z;
      const float s = axis == 0 ? span.x : axis == 1 ? span.y : span.z;
      const float m = axis == 0 ? middle.x : axis == 1 ? middle.y : middle.z;
      const float h = axis == 0 ? hit.x : axis == 1 ? hit.y : hit.z;
      EXPECT_NEAR(s, n == 0 ? size : 0.0f, 1e-3f) << "axis " << axis;
      EXPECT_NEAR(m, h, 1e-3f) << "axis " << axis;
    }
    // Seen from the ray's start by a camera, the frame draws the ring's two new triangles.
    ApiSync();
    EXPECT_EQ(g_EngineError, 0);
    EXPECT_EQ(g_CoreData.PolygonsDrawn, bare + 2);
  }
}

}  // namespace
