// The map file: header checks, coordinates, lightmap brightening, draw groups, patches, and
// damaged maps refused with the loaded map kept as it was.
#include <cmath>
#include <random>

#include "tests/engine/bspmap/bsp_fixtures.h"

namespace bsp_test {
namespace {

class BSPMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseBSPMap();
    ClearShaderList();
  }
  void TearDown() override {
    ReleaseBSPMap();
    ClearShaderList();
    ClearBSPTextureStore();
  }
  static int Load(const std::vector<uint8_t>& bytes) { return LoadBSPFromMemory(bytes.data(), bytes.size()); }
};

TEST_F(BSPMapTest, LoadsTheRecordsOfASmallMap) {
  MapBuilder b = MapBuilder::FloorAndWall();
  b.faces[1].lightmap = 5;  // beyond the lightmap lump: no lightmap
  ASSERT_EQ(Load(b.Build()), 1);
  const BSPMap& map = g_BSPWorld.map;
  EXPECT_EQ(map.faces.count, 2);
  EXPECT_EQ(map.vertices.count, 8);
  ASSERT_EQ(map.vertexArray.size(), 8u);
  // (x, y, z) in the map becomes (0.029 x, 0.029 z, 0.029 y) in the engine.
  EXPECT_NEAR(map.vertexArray[5].position[0], 300 * 0.029f, 1e-4);
  EXPECT_NEAR(map.vertexArray[5].position[1], 1000 * 0.029f, 1e-4);
  EXPECT_NEAR(map.vertexArray[5].position[2], -1000 * 0.029f, 1e-4);
  EXPECT_EQ(map.vertexArray[0].normal[1], 1.0f);  // y and z swapped
  EXPECT_EQ(map.vertexArray[0].diffuse, 0xFFFFFFFFu);
  EXPECT_EQ(map.faceRecords[1].lightmapTexture, -1);
  EXPECT_EQ(map.faceRecords[0].kind, kFacePolygon);
  EXPECT_EQ(map.faceRecords[0].vertexCount, 4);
  EXPECT_EQ(map.faceRecords[0].textureKey, -1);  // no archive holds the texture
  EXPECT_EQ(map.hasVisibility, 0);
}

TEST_F(BSPMapTest, ConvertsPointsBetweenMapAndEngine) {
  const float point[3] = {100, 200, 300};
  float engine[3], back[3];
  MapToEngine(point, engine);
  EXPECT_NEAR(engine[0], 2.9f, 1e-5);
  EXPECT_NEAR(engine[1], 8.7f, 1e-5);
  EXPECT_NEAR(engine[2], 5.8f, 1e-5);
  EngineToMap(engine, back);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], point[i], 0.01f);
}

TEST_F(BSPMapTest, RefusesOtherVersionsAndKeepsTheLoadedMap) {
  ASSERT_EQ(Load(MapBuilder::FloorAndWall().Build()), 1);
  for (int version : {45, 48}) {
    MapBuilder other = MapBuilder::FloorAndWall();
    other.version = version;
    EXPECT_EQ(Load(other.Build()), 0) << version;
  }
  std::vector<uint8_t> wrongMagic = MapBuilder::FloorAndWall().Build();
  wrongMagic[0] = 'X';
  EXPECT_EQ(Load(wrongMagic), 0);
  EXPECT_EQ(g_BSPWorld.map.faces.count, 2);
  EXPECT_EQ(g_BSPWorld.map.vertexArray.size(), 8u);
}

// Cut at every length, and damaged at random: refused or loaded, never read out of bounds; a
// refused map leaves the loaded one untouched.
TEST_F(BSPMapTest, TruncatedAndCorruptedMapsAreRefusedCleanly) {
  const std::vector<uint8_t> good = MapBuilder::FloorAndWall().Build();
  ASSERT_EQ(Load(good), 1);
  for (size_t cut = 0; cut < good.size(); ++cut) {
    std::vector<uint8_t> part(good.begin(), good.begin() + long(cut));
    EXPECT_EQ(LoadBSPFromMemory(part.data(), part.size()), 0) << cut;
  }
  EXPECT_EQ(g_BSPWorld.map.faces.count, 2);
  std::mt19937 random(5);
  for (int round = 0; round < 500; ++round) {
    std::vector<uint8_t> damaged = good;
    for (int k = 0; k < 3; ++k) damaged[random() % damaged.size()] = uint8_t(random());
    if (Load(damaged) == 1) {
      // What loads must be drawable and collidable: every face range lies in the arrays.
      for (const BSPFaceRecord& face : g_BSPWorld.map.faceRecords) {
        if (face.kind == kFacePolygon) {
          ASSERT_LE(size_t(face.firstVertex + face.vertexCount), g_BSPWorld.map.vertexArray.size());
        }
      }
      float out[3];
      BSPEllipsoidCollision(0, 2, 0, 20, -5, 3, 1, 1, 1, out, 5, 0.003f);
    }
  }
  // Faces that point past the vertices, and a node that points back at itself.
  MapBuilder badFace = MapBuilder::FloorAndWall();
  badFace.faces[1].vertexCount = 100;
  EXPECT_EQ(Load(badFace.Build()), 0);
  MapBuilder loop = MapBuilder::FloorAndWall();
  loop.nodes[0].front = 0;
  EXPECT_EQ(Load(loop.Build()), 0);
  MapBuilder badLeaf = MapBuilder::FloorAndWall();
  badLeaf.leafFaces[1] = 9;
  EXPECT_EQ(Load(badLeaf.Build()), 0);
}

TEST_F(BSPMapTest, BrightensLightmapsKeepingTheirHue) {
  uint8_t pixels[] = {200, 100, 50, 40, 40, 40, 0, 0, 0};
  BrightenLightmap(pixels, sizeof pixels, 2.5f);
  EXPECT_EQ(pixels[0], 255);
  EXPECT_EQ(pixels[1], 127);
  EXPECT_EQ(pixels[2], 63);
  EXPECT_EQ(pixels[3], 100);
  EXPECT_EQ(pixels[4], 100);
  EXPECT_EQ(pixels[5], 100);
  EXPECT_EQ(pixels[6], 0);
}

TEST_F(BSPMapTest, GroupsFacesByAscendingKey) {
  std::vector<BSPDrawGroup> groups;
  BuildBSPDrawGroups({5, -3, 5, -1}, groups);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].key, -3);
  EXPECT_EQ(groups[1].key, -1);
  EXPECT_EQ(groups[2].key, 5);
  EXPECT_EQ(groups[2].faces, (std::vector<int>{0, 2}));
  BuildBSPDrawGroups({}, groups);
  EXPECT_TRUE(groups.empty());
}

TEST_F(BSPMapTest, FacesMatchShadersByName) {
  const std::string script = "TEXTURES/TEST/WALL\n{\n\tsurfaceparm nonsolid\n\t{\n\t\tmap $lightmap\n\t}\n}\n";
  ParseShaderScript(script.data(), script.size(), "x.pk3", "scripts/t.shader");
  ASSERT_EQ(Load(MapBuilder::FloorAndWall().Build()), 1);
  EXPECT_EQ(g_BSPWorld.map.faceRecords[1].shader, 0);
  EXPECT_EQ(g_BSPWorld.map.faceRecords[1].textureKey, -2);
  EXPECT_EQ(g_BSPWorld.shaders[0].texturesLoaded, 1);
  ASSERT_EQ(g_BSPWorld.map.groups.size(), 2u);
  EXPECT_EQ(g_BSPWorld.map.groups[0].key, -2);
}

// The textures a load asks for are read ahead of the face loop; a member found that way but
// which does not unpack is passed over as a one-by-one search would: the next archive's copy is
// the one used, and a name in no archive is recorded missing.
TEST_F(BSPMapTest, TexturesReadAheadAreFoundWhereAOneByOneSearchFindsThem) {
  TempFolder folder;
  const std::string broken = folder / "a.pk3", good = folder / "b.pk3";
  WriteFile(broken, BuildZip({{"textures/test/wall.tga", Bytes("wall"), 99, Bytes("no such method")}}));
  WriteFile(good, BuildZip({{"textures/test/wall.tga", Bytes("wall"), 0}}));
  ClearFileNameList(g_BSPWorld.archives);
  ClearFileNameList(g_BSPWorld.usedFiles);
  ASSERT_EQ(RegisterBSPArchive(broken.c_str()), 1);
  ASSERT_EQ(RegisterBSPArchive(good.c_str()), 1);
  ASSERT_EQ(Load(MapBuilder::FloorAndWall().Build()), 1);
  bool wallFromGood = false;
  for (const BSPFileNameEntry& used : g_BSPWorld.usedFiles.entries)
    if (used.first == "textures/test/wall.tga") wallFromGood = used.second == good;
  EXPECT_TRUE(wallFromGood);
  EXPECT_EQ(g_BSPWorld.textures.missing, std::vector<std::string>{"textures/test/floor"});
  ClearFileNameList(g_BSPWorld.archives);
  ClearFileNameList(g_BSPWorld.usedFiles);
}

// ---- Patches ----------------------------------------------------------------------------------
struct PatchCase {
  const char* name;
  int w, h;
  float bulge;   // map units the middle control row and column stand out of the plane
  bool degenerateRows;
  int width, height;  // the expected grid, 0 for -1
};

class BSPPatchTest : public BSPMapTest, public ::testing::WithParamInterface<PatchCase> {};

TEST_P(BSPPatchTest, TessellatesToTheExpectedGrid) {
  const PatchCase& c = GetParam();
  MapBuilder b = MapBuilder::FloorAndWall();
  BSPFileFace face{};
  face.kind = kFacePatch;
  face.firstVertex = int32_t(b.vertices.size());
  face.vertexCount = c.w * c.h;
  face.patchSize[0] = c.w;
  face.patchSize[1] = c.h;
  face.lightmap = -1;
  for (int row = 0; row < c.h; ++row)
    for (int column = 0; column < c.w; ++column) {
      BSPFileVertex v{};
      v.position[0] = c.degenerateRows ? 0.0f : float(column * 100);
      v.position[1] = float(row * 100);
      v.position[2] = (row % 2 == 1 || column % 2 == 1) ? c.bulge : 0.0f;
      v.normal[2] = 1;
      v.texture[0] = float(column);
      b.vertices.push_back(v);
    }
  b.faces.push_back(face);
  ASSERT_EQ(Load(b.Build()), 1);
  const BSPFaceRecord& record = g_BSPWorld.map.faceRecords[2];
  if (c.width == 0) {
    EXPECT_EQ(record.patch, -1);
    return;
  }
  ASSERT_GE(record.patch, 0);
  const BSPPatch& patch = g_BSPWorld.map.patches[size_t(record.patch)];
  EXPECT_EQ(patch.vertices.size(), size_t(c.width * c.height));
  EXPECT_EQ(patch.indices.size(), size_t(6 * (c.width - 1) * (c.height - 1)));
  // Corners stay where their control points are; the grid's last u is the last column's.
  EXPECT_FLOAT_EQ(patch.vertices.back().u, float(c.w - 1));
  for (uint16_t index : patch.indices) ASSERT_LT(index, patch.vertices.size());
}

INSTANTIATE_TEST_SUITE_P(
    Grids, BSPPatchTest,
    ::testing::Values(PatchCase{"flat3x3", 3, 3, 0, false, 3, 3},
                      PatchCase{"flat5x3", 5, 3, 0, false, 5, 3},
                      PatchCase{"curved3x3", 3, 3, 500, false, 5, 5},
                      PatchCase{"degenerate", 3, 3, 0, true, 0, 0},
                      PatchCase{"even", 4, 3, 0, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BSPMapTest, SubdivisionLevelFollowsTheCurve) {
  const float p0[3] = {0, 0, 0}, p2[3] = {200, 0, 0};
  const float flat[3] = {100, 0, 0};
  EXPECT_EQ(FindPatchSubdivisionLevel(p0, flat, p2), 0);
  // The curve midpoint stands 250 from the middle point: one more level (250 / 4 < 200).
  const float pulled[3] = {100, 500, 0};
  EXPECT_EQ(FindPatchSubdivisionLevel(p0, pulled, p2), 1);
}

}  // namespace
}  // namespace bsp_test
