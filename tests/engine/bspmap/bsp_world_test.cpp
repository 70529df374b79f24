// The module inside the running engine: LoadBSP from pk3 archives (a real map, and small ones
// built here), drawing in the camera pass, and the collision slots during Sync.
#include <cstdlib>
#include <sstream>

#include "engine/bspmap/bsp_world_api.h"
#include "engine/core/core.h"
#include "engine/core/module_entries.h"
#include "engine/core/startup/kit.h"
#include "engine/scene/camera_api.h"
#include "engine/scene/light_api.h"
#include "platform/win/window.h"
#include "tests/engine/bspmap/bsp_fixtures.h"

namespace bsp_test {
namespace {

constexpr const char* kSmallMap = "q3dm6ish.bsp";

class BSPWorldTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(StartKit()); }
  static void TearDownTestSuite() {
    platform::win::Window* window = g_CoreData.WindowHandle;
    ShutdownCore();
    if (window) platform::win::DestroyWindow(window);
    ReleasePk3ArchiveTable();
  }
  void SetUp() override {
    g_KitErrorCode = 0;
    ApiPositionCamera(0, 0, 2, 0);
    ApiRotateCamera(0, 0, 0, 0);
  }

  // The room map of the fixtures, alone in a pk3 of its own folder.
  std::string WriteRoomArchive(const std::string& name = "room.pk3") {
    const std::string path = folder / name;
    WriteFile(path, BuildZip({{"maps/room.bsp", MapBuilder::FloorAndWall().Build(), 0}}));
    return path;
  }

  static int CountLitPixels(int step) {
    gfx::Surface* surface = g_CoreData.BackBufferSurface;
    if (!surface) return 0;
    gfx::SurfaceDesc desc{};
    surface->GetDesc(&desc);
    gfx::LockedRect locked{};
    if (gfx::Failed(surface->LockRect(&locked, nullptr, gfx::kLockReadOnly))) return 0;
    int lit = 0;
    for (uint32_t y = 0; y < desc.height; y += uint32_t(step))
      for (uint32_t x = 0; x < desc.width; x += uint32_t(step)) {
        const uint8_t* p = static_cast<const uint8_t*>(locked.bits) + y * uint32_t(locked.pitch) + x * 4;
        if (p[0] + p[1] + p[2] > 30) ++lit;
      }
    surface->UnlockRect();
    return lit;
  }

  TempFolder folder;
};

TEST_F(BSPWorldTest, PassCoreDataMakesCameraZeroTheEye) {
  EXPECT_EQ(g_BSPWorld.cameraNumber, 0);
  EXPECT_NE(g_BSPWorld.device, nullptr);
  EXPECT_EQ(g_ModuleFunctionTable.g_RenderBSPWorld, &ApiRenderBSPWorld);
  EXPECT_EQ(g_ModuleFunctionTable.g_UpdateBSPCollisionSlots, &ApiSaveBSPCollisionPositions);
  EXPECT_EQ(g_ModuleFunctionTable.g_ProcessBSPCollisionSlots, &ApiProcessBSPCollisionSlots);
}

TEST_F(BSPWorldTest, LoadBSPAcceptsPk3ArchivesOnly) {
  const std::string room = WriteRoomArchive("Maps.PK3");
  ApiLoadBSP(room.c_str(), "room.bsp");  // the member maps/room.bsp matches by its end
  EXPECT_EQ(g_KitErrorCode, 0);
  EXPECT_EQ(g_BSPWorld.worldKind, 3);
  EXPECT_TRUE(g_BSPWorld.flags & kBSPMapLoadedFlag);
  EXPECT_EQ(g_BSPWorld.map.faces.count, 2);

  const std::string zip = folder / "maps.zip";
  WriteFile(zip, BuildZip({{"maps/room.bsp", MapBuilder::FloorAndWall().Build(), 0}}));
  ApiLoadBSP(zip.c_str(), "room.bsp");
  EXPECT_EQ(g_KitErrorCode, 7151);
  g_KitErrorCode = 0;
  ApiLoadBSP(room.c_str(), "other.bsp");
  EXPECT_EQ(g_KitErrorCode, 7151);
  g_KitErrorCode = 0;
  ApiLoadBSP((folder / "missing.pk3").c_str(), "room.bsp");
  EXPECT_EQ(g_KitErrorCode, 7151);
  EXPECT_EQ(g_BSPWorld.worldKind, 0);
}

TEST_F(BSPWorldTest, AMemberThatIsNotAMapLoadsButIsNotDrawn) {
  const std::string path = folder / "junk.pk3";
  WriteFile(path, BuildZip({{"maps/junk.bsp", Bytes("not a map at all, just text"), 8}}));
  ApiLoadBSP(path.c_str(), "junk.bsp");
  EXPECT_EQ(g_KitErrorCode, 0);
  EXPECT_EQ(g_BSPWorld.worldKind, 3);
  EXPECT_FALSE(g_BSPWorld.flags & kBSPMapLoadedFlag);
  ApiSync();
  EXPECT_EQ(g_CoreData.PolygonsDrawn, 0);
}

TEST_F(BSPWorldTest, ARealMapLoadsWithTheCountsOfItsLumps) {
  LinkGameArchives(folder);
  const std::string archive = folder / "pak1-maps.pk3";
  const char* kMapsArchive = archive.c_str();
  std::vector<uint8_t> member;
  ASSERT_EQ(OpenPk3Archive(kMapsArchive, kSmallMap, member), 1);
  BSPMapHeader header;
  std::memcpy(&header, member.data(), sizeof header);
  ApiLoadBSP(kMapsArchive, kSmallMap);
  ASSERT_EQ(g_KitErrorCode, 0);
  ASSERT_TRUE(g_BSPWorld.flags & kBSPMapLoadedFlag);
  const BSPMap& map = g_BSPWorld.map;
  EXPECT_EQ(map.faces.count, header.lumps[kLumpFaces].length / 104);
  EXPECT_EQ(int(map.vertexArray.size()), header.lumps[kLumpVertices].length / 44);
  EXPECT_EQ(int(g_BSPWorld.textures.lightmaps.size()), header.lumps[kLumpLightmaps].length / 49152);
  EXPECT_GT(g_BSPWorld.textures.lightmaps.size(), 0u);
  EXPECT_EQ(g_BSPWorld.textures.lightmaps[0].name, "$Q1/2lightmap0");
  EXPECT_GT(g_BSPWorld.textures.textures.size(), 5u);  // found in the archives beside the map
  EXPECT_GT(g_BSPWorld.archives.Count(), 1);
  // Every shader name once, after a second load as after the first.
  const size_t shaders = g_BSPWorld.shaders.size();
  ApiLoadBSP(kMapsArchive, kSmallMap);
  EXPECT_EQ(g_BSPWorld.shaders.size(), shaders);
  EXPECT_EQ(FindShader(g_BSPWorld.shaders[0].name.c_str()), 0);

  // Draw it from a spawn point, looking along the floor.
  const std::string entities(map.entities.bytes.begin(), map.entities.bytes.end());
  const size_t spawn = entities.find("info_player_deathmatch");
  ASSERT_NE(spawn, std::string::npos);
  const size_t block = entities.rfind('{', spawn);
  const size_t origin = entities.find("\"origin\"", block);
  ASSERT_NE(origin, std::string::npos);
  std::istringstream numbers(entities.substr(entities.find('"', origin + 8) + 1));
  float x, y, z;
  numbers >> x >> y >> z;
  ApiSetAmbientLight(100);
  ApiPositionCamera(0, x * 0.029f, (z + 40) * 0.029f, y * 0.029f);
  int best = 0, polygons = 0;
  for (float angle : {0.0f, 90.0f, 180.0f, 270.0f}) {
    ApiRotateCamera(0, 0, angle, 0);
    ApiSync();
    polygons = std::max(polygons, g_CoreData.PolygonsDrawn);
    best = std::max(best, CountLitPixels(8));
  }
  EXPECT_GT(polygons, 50);
  EXPECT_GT(best, 600);  // of 4800 samples
  // After drawing, the shader stages' scrolled coordinates are the file's again.
  const auto* file = map.vertices.As<BSPFileVertex>();
  for (int i = 0; i < map.vertices.count; ++i) {
    ASSERT_EQ(map.vertexArray[size_t(i)].u, file[i].texture[0]);
    ASSERT_EQ(map.vertexArray[size_t(i)].v, file[i].texture[1]);
  }
}

TEST_F(BSPWorldTest, WithoutAMapNothingIsDrawn) {
  g_BSPWorld.flags &= ~kBSPMapLoadedFlag;
  ApiSync();
  EXPECT_EQ(g_CoreData.PolygonsDrawn, 0);
}

TEST_F(BSPWorldTest, SlotNumbersRunFrom1To24) {
  ApiLoadBSP(WriteRoomArchive().c_str(), "room.bsp");
  ASSERT_EQ(g_KitErrorCode, 0);
  for (int slot : {0, 25, -1}) {
    g_KitErrorCode = 0;
    ApiSetBSPCameraCollisionSphere(slot, 0, 1, 0);
    EXPECT_EQ(g_KitErrorCode, 7154) << slot;
    g_KitErrorCode = 0;
    EXPECT_EQ(ApiGetBSPCollisionHit(slot), 0);
    EXPECT_EQ(g_KitErrorCode, 7154);
  }
  g_KitErrorCode = 0;
  ApiSetBSPCollisionOff(24);
  EXPECT_EQ(g_KitErrorCode, 0);
}

TEST_F(BSPWorldTest, ACameraSlotSlidesAlongTheWallDuringSync) {
  ApiLoadBSP(WriteRoomArchive().c_str(), "room.bsp");
  ASSERT_EQ(g_KitErrorCode, 0);
  ApiSetBSPCameraCollisionSphere(3, 0, 1.0f, 0);
  ApiSync();  // the first frame sweeps nothing
  EXPECT_EQ(ApiGetBSPCollisionHit(3), 0);
  ApiPositionCamera(0, 12, 2, 5);
  ApiSync();
  EXPECT_EQ(ApiGetBSPCollisionHit(3), 1);
  EXPECT_EQ(ApiGetBSPCollisionHit(3), 0);  // once
  EXPECT_LT(ApiGetCameraPositionX(0), 300 * 0.029f - 0.99f);
  EXPECT_GT(ApiGetCameraPositionZ(0), 4.5f);
  EXPECT_LT(ApiGetBSPCollisionX(3), -3.0f);  // the end minus the requested position

  // Response 1 puts the camera back where the last frame ended.
  ApiSetBSPCameraCollisionSphere(3, 0, 1.0f, 1);
  const float x = ApiGetCameraPositionX(0);
  ApiPositionCamera(0, 20, 2, 5);
  ApiSync();
  EXPECT_EQ(ApiGetBSPCollisionHit(3), 1);
  EXPECT_FLOAT_EQ(ApiGetCameraPositionX(0), x);

  // The floor holds a falling camera up; a height offset keeps the camera's own height.
  ApiSetBSPCameraCollisionSphere(3, 0, 1.0f, 0);
  ApiSetBSPCollisionHeightOffset(3, 1.5f);
  ApiPositionCamera(0, 0, 4, 0);
  ApiSetBSPCameraCollisionSphere(3, 0, 1.0f, 0);
  ApiSync();
  ApiPositionCamera(0, 0, -5, 0);
  ApiSync();
  EXPECT_NEAR(ApiGetCameraPositionY(0), 2.5f, 0.05f);
  ApiSetBSPCollisionOff(3);
  ApiPositionCamera(0, 0, -5, 0);
  ApiSync();
  EXPECT_EQ(ApiGetCameraPositionY(0), -5);
}

}  // namespace
}  // namespace bsp_test
