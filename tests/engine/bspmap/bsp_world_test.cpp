// The module inside the running engine: LoadBSP from pk3 archives (a real map, and small ones
// built here), drawing in the camera pass, and the collision slots during Sync.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "engine/bspmap/bsp_world_api.h"
#include "engine/core/core.h"
#include "engine/core/module_entries.h"
#include "engine/core/startup/kit.h"
#include "engine/display/display_module.h"
#include "engine/scene/camera_api.h"
#include "engine/scene/light_api.h"
#include "platform/gfxutil/texture_io.h"
#include "platform/win/window.h"
#include "tests/engine/bspmap/bsp_fixtures.h"

namespace bsp_test {
namespace {

namespace gu = platform::gfxutil;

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

  // The share of the back buffer's pixels that show the backdrop (magenta): holes in the walls.
  static double HoleShare() {
    return map_checks::PixelShare(g_CoreData.BackBufferSurface, [](int b, int g, int r) {
      return r == 255 && g == 0 && b == 255;
    });
  }

  // Camera 0 at the loaded map's first player start, 26 units up, facing the start's angle.
  static void StandAtFirstStart() {
    const BSPLumpBlock& entities = g_BSPWorld.map.entities;
    const std::vector<PlayerStart> starts =
        PlayerStarts(std::string(entities.bytes.begin(), entities.bytes.end()));
    ASSERT_FALSE(starts.empty());
    const PlayerStart& s = starts[0];
    ApiPositionCamera(0, s.origin[0] * 0.029f, (s.origin[2] + 26) * 0.029f, s.origin[1] * 0.029f);
    ApiRotateCamera(0, 0, 90 - s.angle, 0);  // map angle 0 looks along +x, the camera's 0 along +z
  }

  // The textures the shaders' stages hold.
  static int StageTextures() {
    int count = 0;
    for (const BSPShader& shader : g_BSPWorld.shaders)
      for (const BSPShaderStage& stage : shader.stages)
        for (size_t m = 0; m < stage.mapNames.size(); ++m) count += stage.textureNumbers[m] >= 0;
    return count;
  }

  TempFolder folder;
};

const std::string kMapsArchive = std::string(kGameFolder) + "/pak1-maps.pk3";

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
  EXPECT_EQ(g_BSPWorld.worldKind, 3);  // the room stays loaded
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

// The archives are named by their absolute path, as they are installed.
TEST_F(BSPWorldTest, ARealMapLoadsWithTheCountsOfItsLumps) {
  if (!fs::exists(kMapsArchive)) GTEST_SKIP() << "the game archives are not installed";
  std::vector<uint8_t> member;
  ASSERT_EQ(OpenPk3Archive(kMapsArchive.c_str(), kSmallMap, member), 1);
  BSPMapHeader header;
  std::memcpy(&header, member.data(), sizeof header);
  ApiLoadBSP(kMapsArchive.c_str(), kSmallMap);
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
  ApiLoadBSP(kMapsArchive.c_str(), kSmallMap);
  EXPECT_EQ(g_BSPWorld.shaders.size(), shaders);
  EXPECT_EQ(FindShader(g_BSPWorld.shaders[0].name.c_str()), 0);

  // Drawn from its first player start, the walls close: the backdrop shows nowhere.
  ApiCameraBackdropOn(0);
  ApiColorBackdrop(0xFFFF00FF);
  StandAtFirstStart();
  ApiSync();
  EXPECT_EQ(g_KitErrorCode, 0);
  EXPECT_GT(g_CoreData.PolygonsDrawn, 50);
  EXPECT_LT(HoleShare(), 0.002);
  // After drawing, the shader stages' scrolled coordinates are the file's again.
  const auto* file = map.vertices.As<BSPFileVertex>();
  for (int i = 0; i < map.vertices.count; ++i) {
    ASSERT_EQ(map.vertexArray[size_t(i)].u, file[i].texture[0]);
    ASSERT_EQ(map.vertexArray[size_t(i)].v, file[i].texture[1]);
  }
}

// Polygon faces drawn as a fan of their stored corners left wedges open across the walls, through
// which the backdrop showed. (Sky faces are not drawn: these views show no sky.)
TEST_F(BSPWorldTest, RealMapsShowWholeWallsFromTheirFirstStart) {
  if (!fs::exists(kMapsArchive)) GTEST_SKIP() << "the game archives are not installed";
  ApiCameraBackdropOn(0);
  ApiColorBackdrop(0xFFFF00FF);
  for (const char* name : {"maps/oa_dm1.bsp", "maps/oa_dm2.bsp", "maps/oa_dm5.bsp"}) {
    ApiLoadBSP(kMapsArchive.c_str(), name);
    ASSERT_EQ(g_KitErrorCode, 0) << name;
    StandAtFirstStart();
    ApiSync();
    EXPECT_EQ(g_KitErrorCode, 0) << name;
    EXPECT_LT(HoleShare(), 0.01) << name;  // wedges of fans showed 12-14 %
  }
}

// Visible faces that share a texture, a lightmap and a shader stage go to the device together:
// a frame of a real map takes far fewer draw calls than it has visible faces, and draws the same
// triangles (the holes test above checks the picture).
TEST_F(BSPWorldTest, AFrameDrawsFacesOfOneStateTogether) {
  if (!fs::exists(kMapsArchive)) GTEST_SKIP() << "the game archives are not installed";
  ApiLoadBSP(kMapsArchive.c_str(), "maps/oa_dm1.bsp");
  ASSERT_EQ(g_KitErrorCode, 0);
  StandAtFirstStart();
  ApiSync();  // the first frame makes the programs
  gfx::Device* device = g_BSPWorld.device;
  ASSERT_NE(device, nullptr);
  const gfx::Device::Statistics before = device->GetStatistics();
  ApiSync();
  const gfx::Device::Statistics after = device->GetStatistics();
  EXPECT_EQ(g_KitErrorCode, 0);
  const BSPMap& map = g_BSPWorld.map;
  // Every visible face with triangles; those with a plain texture are drawn once, in one pass.
  int visible = 0, plainTriangles = 0;
  for (size_t f = 0; f < map.faceRecords.size(); ++f) {
    const BSPFaceRecord& face = map.faceRecords[f];
    if (!map.faceVisible[f]) continue;
    int triangles = 0;
    if (face.kind == kFacePatch && face.patch >= 0)
      triangles = int(map.patches[size_t(face.patch)].indices.size() / 3);
    else
      triangles = GetBSPFaceTriangles(face).triangleCount;
    if (triangles == 0) continue;
    ++visible;
    if (face.textureKey >= 0) plainTriangles += triangles;
  }
  ASSERT_GT(visible, 100);
  // One call a face (and stage) took at least as many calls as visible faces; here 68 of 159.
  EXPECT_LT(after.drawCalls - before.drawCalls, uint64_t(visible) / 2) << visible << " faces";
  EXPECT_GE(g_CoreData.PolygonsDrawn, plainTriangles);
}

// A load that fails (a missing member, a missing archive) keeps the loaded map as it was: its
// shaders keep their stage textures, and it still draws and collides.
TEST_F(BSPWorldTest, AFailedLoadKeepsTheLoadedMapWhole) {
  if (!fs::exists(kMapsArchive)) GTEST_SKIP() << "the game archives are not installed";
  ApiLoadBSP(kMapsArchive.c_str(), "maps/oa_dm4.bsp");
  ASSERT_EQ(g_KitErrorCode, 0);
  const int textures = StageTextures();
  const size_t faces = g_BSPWorld.map.faceRecords.size();
  EXPECT_GT(textures, 10);
  ApiLoadBSP(kMapsArchive.c_str(), "maps/not_a_map.bsp");
  EXPECT_EQ(g_KitErrorCode, 7151);
  g_KitErrorCode = 0;
  ApiLoadBSP((folder / "missing.pk3").c_str(), "maps/oa_dm4.bsp");
  EXPECT_EQ(g_KitErrorCode, 7151);
  g_KitErrorCode = 0;
  EXPECT_EQ(StageTextures(), textures);
  EXPECT_EQ(g_BSPWorld.map.faceRecords.size(), faces);
  EXPECT_EQ(g_BSPWorld.worldKind, 3);
  EXPECT_TRUE(g_BSPWorld.flags & kBSPMapLoadedFlag);
  StandAtFirstStart();
  ApiSync();
  EXPECT_EQ(g_KitErrorCode, 0);
  EXPECT_GT(g_CoreData.PolygonsDrawn, 50);
}

// The texture files are decoded by worker threads while the loader makes the textures of those
// before: each texture of a real map holds its own file's pixels, as a texture made from that
// file alone does.
TEST_F(BSPWorldTest, EachTextureOfARealMapHoldsItsOwnFilesPixels) {
  if (!fs::exists(kMapsArchive)) GTEST_SKIP() << "the game archives are not installed";
  ApiLoadBSP(kMapsArchive.c_str(), "maps/oa_dm1.bsp");
  ASSERT_EQ(g_KitErrorCode, 0);
  const auto& textures = g_BSPWorld.textures.textures;
  ASSERT_GT(textures.size(), 20u);  // more files than the workers take at once
  for (const BSPTextureEntry& entry : textures) {
    SCOPED_TRACE(entry.name);
    std::string archive;
    for (const BSPFileNameEntry& used : g_BSPWorld.usedFiles.entries)
      if (used.first == entry.name) archive = used.second;
    std::vector<uint8_t> bytes;
    ASSERT_EQ(OpenPk3Archive(archive.c_str(), entry.name.c_str(), bytes), 1);
    gu::DecodedImageFile decoded;
    ASSERT_TRUE(gfx::Succeeded(gu::DecodeImageFileInMemory(std::move(bytes), &decoded)));
    gfx::Texture* alone = nullptr;
    ASSERT_TRUE(gfx::Succeeded(gu::CreateTextureFromDecodedFileEx(
        g_BSPWorld.device, decoded, gu::kDefault, gu::kDefault, gu::kDefault, 0, gfx::kFmtUnknown,
        gfx::kPoolManaged, gu::kDefault, gu::kDefault, 0, nullptr, &alone)));
    gfx::SurfaceDesc made{}, expected{};
    entry.texture->GetLevelDesc(0, &made);
    alone->GetLevelDesc(0, &expected);
    ASSERT_EQ(made.width, expected.width);
    ASSERT_EQ(made.height, expected.height);
    ASSERT_EQ(made.format, expected.format);
    gfx::LockedRect a{}, b{};
    ASSERT_TRUE(gfx::Succeeded(entry.texture->LockRect(0, &a, nullptr, gfx::kLockReadOnly)));
    ASSERT_TRUE(gfx::Succeeded(alone->LockRect(0, &b, nullptr, gfx::kLockReadOnly)));
    const size_t rowBytes = size_t(b.pitch);
    bool same = a.pitch == b.pitch;
    for (uint32_t y = 0; same && y < expected.height; ++y)
      same = std::memcmp(static_cast<const uint8_t*>(a.bits) + y * rowBytes,
                         static_cast<const uint8_t*>(b.bits) + y * rowBytes, rowBytes) == 0;
    entry.texture->UnlockRect(0);
    alone->UnlockRect(0);
    alone->Release();
    EXPECT_TRUE(same);
  }
}

// Environment-mapped stages take their eye from the module's eye camera; camera 1 need not
// exist (asking for it stored an error every frame).
TEST_F(BSPWorldTest, EnvironmentStagesUseTheEyeCamera) {
  if (!fs::exists(kMapsArchive)) GTEST_SKIP() << "the game archives are not installed";
  ApiLoadBSP(kMapsArchive.c_str(), "maps/oa_dm1.bsp");
  ASSERT_EQ(g_KitErrorCode, 0);
  int environmentFaces = 0;
  for (const BSPFaceRecord& face : g_BSPWorld.map.faceRecords)
    if (face.shader >= 0)
      for (const BSPShaderStage& stage : g_BSPWorld.shaders[size_t(face.shader)].stages)
        environmentFaces += stage.texCoordGen == 2;
  ASSERT_GT(environmentFaces, 0);
  ApiPositionCamera(0, 0, 5000, 0);  // outside the map: every face is drawn
  ApiSync();
  EXPECT_EQ(g_KitErrorCode, 0);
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

// ---- Shader stages drawn together ------------------------------------------------------------

// A 32-bit TGA whose colour and alpha change across it.
std::vector<uint8_t> PatternTga(int seed) {
  constexpr int kSize = 16;
  std::vector<uint8_t> file = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, kSize, 0, kSize, 0, 32, 0x28};
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      file.insert(file.end(), {uint8_t(40 + 13 * x + seed), uint8_t(200 - 9 * y), uint8_t(90 + 7 * ((x + y + seed) % 16)),
                               uint8_t(16 * ((x * y + seed) % 16))});
  return file;
}

// A room whose floor (with a lightmap) and wall (coloured, without one) both take `stages`, written with
// its shader script and textures to an archive of a folder of its own.
std::string WriteStagedRoom(const TempFolder& folder, const std::string& name, const std::string& stages) {
  const std::string shader = "textures/" + name + "/surface";
  MapBuilder map = MapBuilder::FloorAndWall(shader.c_str(), shader.c_str());
  map.faces[0].lightmap = 0;
  for (size_t v = 0; v < 4; ++v) {
    map.vertices[v].lightmap[0] = 0.1f + 0.8f * map.vertices[v].texture[0];
    map.vertices[v].lightmap[1] = 0.1f + 0.8f * map.vertices[v].texture[1];
  }
  // The wall's colour shows where its missing lightmap is sampled.
  for (size_t v = 4; v < 8; ++v) std::memcpy(map.vertices[v].colour, "\xC8\x78\x3C\xFF", 4);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) map.lightmaps.insert(map.lightmaps.end(), {uint8_t(2 * x), uint8_t(2 * y), 160});
  const std::string script = shader + "\n{\ncull disable\n" + stages + "}\n";
  const std::string path = folder / (name + "/room.pk3");
  WriteFile(path, BuildZip({{"maps/room.bsp", map.Build(), 0},
                            {"scripts/room.shader", Bytes(script), 8},
                            {"textures/test/a.tga", PatternTga(0), 8},
                            {"textures/test/b.tga", PatternTga(5), 8}}));
  return path;
}

struct Frame {
  std::vector<uint32_t> pixels;
  uint64_t primitives = 0;
  int polygons = 0;
  int depthLaid = 0;  // triangles of the depth laid before the passes
};

// A frame of the loaded map from above the floor, looking down at it and the wall.
// The back buffer's pixels and the polygons of one frame from where camera 0 stands.
Frame DrawFrameHere() {
  ApiSync();
  Frame frame;
  frame.polygons = g_CoreData.PolygonsDrawn;
  gfx::Surface* surface = g_CoreData.BackBufferSurface;
  gfx::SurfaceDesc desc{};
  surface->GetDesc(&desc);
  gfx::LockedRect locked{};
  if (gfx::Failed(surface->LockRect(&locked, nullptr, gfx::kLockReadOnly))) return frame;
  for (uint32_t y = 0; y < desc.height; ++y)
    for (uint32_t x = 0; x < desc.width; ++x) {
      uint32_t p;
      std::memcpy(&p, static_cast<const uint8_t*>(locked.bits) + y * uint32_t(locked.pitch) + x * 4, 4);
      frame.pixels.push_back(p & 0xFFFFFF);
    }
  surface->UnlockRect();
  return frame;
}

Frame DrawRoomFrame() {
  ApiPositionCamera(0, 0, 100 * 0.029f, 0);
  ApiRotateCamera(0, 25, 90, 0);
  gfx::Device* device = g_BSPWorld.device;
  const uint64_t before = device->GetStatistics().primitives;
  Frame frame = DrawFrameHere();
  // The passes' triangles: the depth laid before them draws no colour.
  frame.depthLaid = g_BSPWorld.depthLaidTriangles;
  frame.primitives = device->GetStatistics().primitives - before - uint64_t(frame.depthLaid);
  return frame;
}

// The largest difference of one colour channel between two frames.
int LargestChannelDifference(const Frame& a, const Frame& b) {
  int largest = a.pixels.size() == b.pixels.size() ? 0 : 255;
  for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
    for (int shift : {0, 8, 16})
      largest = std::max(largest, std::abs(int((a.pixels[i] >> shift) & 0xFF) - int((b.pixels[i] >> shift) & 0xFF)));
  return largest;
}

// A stencil test that keeps everything changes no pixel, but passes are then counted, so every
// stage is drawn on its own: the frame a shader's stages give one pass at a time.
Frame DrawRoomFrameStageByStage() {
  gfx::Device* device = g_BSPWorld.device;
  device->SetRenderState(gfx::kRsStencilEnable, 1);
  device->SetRenderState(gfx::kRsStencilFunc, gfx::kCmpAlways);
  for (gfx::RenderState op : {gfx::kRsStencilFail, gfx::kRsStencilZFail, gfx::kRsStencilPass})
    device->SetRenderState(op, gfx::kStencilOpKeep);
  Frame frame = DrawRoomFrame();
  device->SetRenderState(gfx::kRsStencilEnable, 0);
  return frame;
}

// Stages whose passes show nowhere are left out, and stages whose blend a texture stage can do
// are drawn in one pass with the stage before: the picture is the one the passes give one by one
// (but for rounding: drawn one by one, each pass is stored in 8 bits before the next blends).
TEST_F(BSPWorldTest, StagesDrawnTogetherGiveThePictureOfTheirPasses) {
  struct Case {
    const char* name;
    const char* stages;
    bool fewerPasses;
  };
  const Case cases[] = {
      {"lightmapfilter", "{\nmap $lightmap\n}\n{\nmap textures/test/a.tga\nblendfunc filter\n}\n", true},
      {"filterlightmap", "{\nmap textures/test/a.tga\n}\n{\nmap $lightmap\nblendfunc GL_DST_COLOR GL_ZERO\n}\n", true},
      {"hidden", "{\nmap textures/test/a.tga\n}\n{\nmap textures/test/b.tga\ntcgen environment\n}\n", true},
      {"addfilter",
       "{\nmap textures/test/a.tga\ntcgen environment\n}\n{\nmap textures/test/b.tga\nblendfunc add\n"
       "tcmod scale 3 2\n}\n{\nmap $lightmap\nblendfunc filter\n}\n",
       true},
      {"blend", "{\nmap textures/test/a.tga\n}\n{\nmap textures/test/b.tga\nblendfunc blend\ntcmod scale 2 3\n}\n", true},
      {"premultiplied", "{\nmap textures/test/a.tga\n}\n{\nmap textures/test/b.tga\nblendfunc GL_ONE GL_ONE_MINUS_SRC_ALPHA\n}\n",
       true},
      {"double", "{\nmap textures/test/a.tga\n}\n{\nmap textures/test/b.tga\nblendfunc GL_DST_COLOR GL_SRC_COLOR\n}\n", true},
      // Drawn one by one: a stage without a texture, an alpha test, a first stage that blends.
      {"whiteimage", "{\nmap textures/test/a.tga\n}\n{\nmap $whiteimage\nblendfunc filter\n}\n", false},
      {"alphatest", "{\nmap textures/test/a.tga\n}\n{\nmap textures/test/b.tga\nblendfunc filter\nalphafunc GE128\n}\n",
       false},
      {"blendedfirst", "{\nmap textures/test/a.tga\nblendfunc add\n}\n{\nmap $lightmap\nblendfunc filter\n}\n", false},
  };
  ApiCameraBackdropOn(0);
  ApiColorBackdrop(0xFF203040);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApiLoadBSP(WriteStagedRoom(folder, c.name, c.stages).c_str(), "maps/room.bsp");
    ASSERT_EQ(g_KitErrorCode, 0);
    const Frame together = DrawRoomFrame();
    const Frame alone = DrawRoomFrameStageByStage();
    EXPECT_EQ(g_KitErrorCode, 0);
    EXPECT_LE(LargestChannelDifference(together, alone), 2);
    EXPECT_EQ(together.polygons, alone.polygons);  // a stage left out or drawn with another still counts
    if (c.fewerPasses) EXPECT_LT(together.primitives, alone.primitives);
    else EXPECT_EQ(together.primitives, alone.primitives);
    // A stencil test leaves the depth unlaid; it is laid under an opaque first pass of three
    // textures, and where the passes are the same both ways, laying it changes no pixel at all.
    EXPECT_EQ(alone.depthLaid, 0);
    EXPECT_EQ(together.depthLaid > 0, std::string(c.name) == "addfilter");
    if (!c.fewerPasses) EXPECT_EQ(LargestChannelDifference(together, alone), 0);
    // Something of the room was drawn: not only the backdrop.
    EXPECT_GT(std::count_if(together.pixels.begin(), together.pixels.end(), [](uint32_t p) { return p != 0x203040; }),
              long(together.pixels.size() / 4));
  }
  ApiCameraBackdropOff(0);
}

// Fog thick enough to show fogs each pass on its own: the stages are then drawn one pass each,
// as the picture of fogged passes is not that of one fogged pass.
TEST_F(BSPWorldTest, FogThatShowsKeepsEveryStageAPassOfItsOwn) {
  ApiLoadBSP(WriteStagedRoom(folder, "fogged", "{\nmap $lightmap\n}\n{\nmap textures/test/a.tga\nblendfunc filter\n}\n")
                 .c_str(),
             "maps/room.bsp");
  ASSERT_EQ(g_KitErrorCode, 0);
  gfx::Device* device = g_BSPWorld.device;
  uint32_t end = 0;
  device->GetRenderState(gfx::kRsFogEnd, &end);
  const float thick = 40.0f;  // engine units: the room reaches about 58
  uint32_t thickBits;
  std::memcpy(&thickBits, &thick, sizeof thickBits);
  device->SetRenderState(gfx::kRsFogEnd, thickBits);
  const Frame fogged = DrawRoomFrame();
  const Frame alone = DrawRoomFrameStageByStage();
  device->SetRenderState(gfx::kRsFogEnd, end);
  EXPECT_EQ(g_KitErrorCode, 0);
  EXPECT_EQ(fogged.primitives, alone.primitives);
  EXPECT_LE(LargestChannelDifference(fogged, alone), 2);
  // Unfogged again, the two stages are one pass.
  const Frame clear = DrawRoomFrame();
  EXPECT_LT(clear.primitives, fogged.primitives);
}

// The same on the real maps, whose first start looks at shaders of two to four stages.
TEST_F(BSPWorldTest, RealMapsDrawTheirShaderStagesTogetherWithTheSamePicture) {
  if (!fs::exists(kMapsArchive)) GTEST_SKIP() << "the game archives are not installed";
  for (const char* name : {"maps/oa_dm1.bsp", "maps/oa_dm2.bsp"}) {
    SCOPED_TRACE(name);
    ApiLoadBSP(kMapsArchive.c_str(), name);
    ASSERT_EQ(g_KitErrorCode, 0);
    StandAtFirstStart();
    ApiSync();
    gfx::Device* device = g_BSPWorld.device;
    auto frame = [device](bool stageByStage) {
      if (stageByStage) {
        device->SetRenderState(gfx::kRsStencilEnable, 1);
        device->SetRenderState(gfx::kRsStencilFunc, gfx::kCmpAlways);
      }
      const uint64_t before = device->GetStatistics().primitives;
      ApiSync();
      Frame f;
      f.primitives = device->GetStatistics().primitives - before - uint64_t(g_BSPWorld.depthLaidTriangles);
      f.polygons = g_CoreData.PolygonsDrawn;
      device->SetRenderState(gfx::kRsStencilEnable, 0);
      map_checks::PixelShare(g_CoreData.BackBufferSurface, [&f](int b, int g, int r) {
        f.pixels.push_back(uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b));
        return false;
      });
      return f;
    };
    const Frame together = frame(false), alone = frame(true);
    EXPECT_LE(LargestChannelDifference(together, alone), 2);
    EXPECT_EQ(together.polygons, alone.polygons);
    EXPECT_LT(together.primitives * 10, alone.primitives * 9);  // a tenth fewer or better
  }
}

// Destroyed (at shutdown), the module keeps no pointer to the device, which the display module
// releases after it: a map loaded then makes no textures, and the next construction takes the
// device again.
TEST_F(BSPWorldTest, ADestroyedModuleHoldsNoDevice) {
  const std::string room = WriteStagedRoom(folder, "nodevice", "{\nmap $lightmap\n}\n");
  ApiBSPWorldDestructor();
  EXPECT_EQ(g_BSPWorld.device, nullptr);
  ApiLoadBSP(room.c_str(), "maps/room.bsp");
  EXPECT_EQ(g_KitErrorCode, 0);
  for (const BSPLightmapEntry& lightmap : g_BSPWorld.textures.lightmaps) EXPECT_EQ(lightmap.texture, nullptr);
  ApiBSPWorldConstructor(nullptr, nullptr, nullptr, nullptr);
  ApiBSPWorldPassCoreData(&g_CoreData);
  EXPECT_EQ(g_BSPWorld.device, ApiGetDirect3DDevice());
  ApiLoadBSP(room.c_str(), "maps/room.bsp");
  ASSERT_EQ(g_BSPWorld.textures.lightmaps.size(), 1u);
  EXPECT_NE(g_BSPWorld.textures.lightmaps[0].texture, nullptr);
  ApiSync();
  EXPECT_EQ(g_KitErrorCode, 0);
  EXPECT_GT(g_CoreData.PolygonsDrawn, 0);
}

// The share of pixels of two frames of the same size that differ by more than 8 in a channel.
double ShareOfDifferentPixels(const Frame& a, const Frame& b) {
  if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 1;
  size_t different = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i)
    for (int shift : {0, 8, 16})
      if (std::abs(int((a.pixels[i] >> shift) & 0xFF) - int((b.pixels[i] >> shift) & 0xFF)) > 8) {
        ++different;
        break;
      }
  return double(different) / double(a.pixels.size());
}

// A new display mode re-creates the device, and the loaded map comes through it: the same map
// draws the same picture at the same size, its textures are on the new device, and the camera's
// collision slot still stops it at the walls. Nothing is loaded again.
TEST_F(BSPWorldTest, ADisplayModeChangeKeepsTheLoadedMap) {
  if (!fs::exists(kMapsArchive)) GTEST_SKIP() << "the game archives are not installed";
  ApiLoadBSP(kMapsArchive.c_str(), "maps/oa_dm1.bsp");
  ASSERT_EQ(g_KitErrorCode, 0);
  StandAtFirstStart();
  const float eye[3] = {ApiGetCameraPositionX(0), ApiGetCameraPositionY(0), ApiGetCameraPositionZ(0)};
  // Moved 4,000 map units along +x, +y, -x and -y from the start, the camera's sphere stops at
  // the walls; the ends before and after the change must agree.
  auto walkEnds = [&] {
    std::vector<std::array<float, 3>> ends;
    for (const float direction : {0.0f, 1.0f, 2.0f, 3.0f}) {
      ApiPositionCamera(0, eye[0], eye[1], eye[2]);
      ApiSetBSPCameraCollisionSphere(2, 0, 0.5f, 0);
      ApiSync();
      const float reach = 4000 * 0.029f;
      const float angle = direction * float(M_PI) / 2;
      ApiPositionCamera(0, eye[0] + reach * std::cos(angle), eye[1], eye[2] + reach * std::sin(angle));
      ApiSync();
      ends.push_back({ApiGetCameraPositionX(0), ApiGetCameraPositionY(0), ApiGetCameraPositionZ(0)});
      ApiSetBSPCollisionOff(2);
    }
    ApiPositionCamera(0, eye[0], eye[1], eye[2]);
    return ends;
  };
  const std::vector<std::array<float, 3>> endsBefore = walkEnds();
  for (const std::array<float, 3>& end : endsBefore)
    EXPECT_LT(std::hypot(end[0] - eye[0], end[2] - eye[2]), 3000 * 0.029f);  // walls stop it
  const Frame before = DrawFrameHere();
  ASSERT_GT(before.polygons, 0);
  const size_t vertices = g_BSPWorld.map.vertexArray.size(), shaders = g_BSPWorld.shaders.size();
  const size_t textures = g_BSPWorld.textures.textures.size(), lightmaps = g_BSPWorld.textures.lightmaps.size();
  ASSERT_GT(textures, 0u);
  ASSERT_GT(lightmaps, 0u);

  ApiSetDisplaySize(800, 600, 32);
  ASSERT_EQ(g_KitErrorCode, 0);
  StandAtFirstStart();  // the camera module makes its cameras anew
  EXPECT_EQ(g_BSPWorld.device, ApiGetDirect3DDevice());
  EXPECT_TRUE(g_BSPWorld.flags & kBSPMapLoadedFlag);
  EXPECT_EQ(g_BSPWorld.map.vertexArray.size(), vertices);
  EXPECT_EQ(g_BSPWorld.shaders.size(), shaders);
  ASSERT_EQ(g_BSPWorld.textures.textures.size(), textures);  // the numbers the stages hold
  ASSERT_EQ(g_BSPWorld.textures.lightmaps.size(), lightmaps);
  for (const BSPTextureEntry& texture : g_BSPWorld.textures.textures)
    EXPECT_NE(texture.texture, nullptr) << texture.name;
  for (const BSPLightmapEntry& lightmap : g_BSPWorld.textures.lightmaps)
    EXPECT_NE(lightmap.texture, nullptr) << lightmap.name;
  const Frame larger = DrawFrameHere();
  EXPECT_GT(larger.polygons, before.polygons / 2);
  EXPECT_EQ(larger.pixels.size(), 800u * 600u);
  EXPECT_EQ(g_KitErrorCode, 0);

  ApiSetDisplaySize(640, 480, 32);
  ASSERT_EQ(g_KitErrorCode, 0);
  StandAtFirstStart();
  const Frame after = DrawFrameHere();
  EXPECT_EQ(after.polygons, before.polygons);
  // Animated stages may move between the frames; everything else is the same picture.
  EXPECT_LT(ShareOfDifferentPixels(before, after), 0.02);
  const std::vector<std::array<float, 3>> endsAfter = walkEnds();
  for (size_t k = 0; k < endsBefore.size(); ++k)
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(endsAfter[k][size_t(a)], endsBefore[k][size_t(a)], 1e-4f) << k;
  EXPECT_EQ(g_KitErrorCode, 0);
}

}  // namespace
}  // namespace bsp_test
