// Every map of the installed game archives, read by the module without a window: its polygon
// and mesh faces are the file's own triangles. On the walked maps (below) a sphere moved from every
// player start stops at the walls. The maps are split into groups, one test each, so they run
// in parallel.
#include <set>

#include "tests/engine/bspmap/bsp_fixtures.h"

namespace bsp_test {
namespace {

using map_checks::Point;

constexpr int kMapGroups = 8;
constexpr float kMapUnit = 0.029f;
// The maps walked (walking every map would take minutes): the deathmatch maps, and two where
// walks once passed walls: a nonsolid side of a solid brush on ctf_gate1 (both copies), and
// starts nearer a wall than the sphere's radius on ps9ctf. islandctf, which failed for the
// second reason, is left to the viewer: its walks alone take half a minute here.
const std::set<std::string> kWalkedMaps = {
    "maps/oa_dm1.bsp", "maps/oa_dm2.bsp", "maps/oa_dm3.bsp",    "maps/oa_dm4.bsp",
    "maps/oa_dm5.bsp", "maps/oa_dm6.bsp", "maps/oa_dm7.bsp",    "maps/ctf_gate1.bsp",
    "maps/ps9ctf.bsp"};

struct GameMap {
  std::string archive, member;
};

std::vector<GameMap> ListGameMaps() {
  std::vector<std::string> archives;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(kGameFolder, error))
    if (entry.path().extension() == ".pk3") archives.push_back(entry.path().string());
  std::sort(archives.begin(), archives.end());
  std::vector<GameMap> maps;
  for (const std::string& archive : archives) {
    BSPFileNameList members;
    ListArchiveMembers(archive.c_str(), ".bsp", members);
    for (const BSPFileNameEntry& member : members.entries) maps.push_back({archive, member.third});
  }
  return maps;
}

// The lumps of the map file, read here without the module's records.
struct FileMap {
  explicit FileMap(const std::vector<uint8_t>& bytes) : bytes(bytes) {
    std::memcpy(&header, bytes.data(), sizeof header);
    Take(kLumpFaces, &lumps.faces, &lumps.faceCount);
    Take(kLumpMeshVertices, &lumps.meshVertices, &lumps.meshVertexCount);
    Take(kLumpVertices, &lumps.vertices, &lumps.vertexCount);
    Take(kLumpModels, &lumps.models, &lumps.modelCount, 40);
  }
  template <class T>
  void Take(int lump, const T** at, int* count, size_t size = sizeof(T)) {
    *at = reinterpret_cast<const T*>(bytes.data() + header.lumps[lump].offset);
    *count = int(size_t(header.lumps[lump].length) / size);
  }
  std::string Entities() const {
    const BSPLumpEntry& e = header.lumps[kLumpEntities];
    return std::string(bytes.begin() + e.offset, bytes.begin() + e.offset + e.length);
  }
  const std::vector<uint8_t>& bytes;
  BSPMapHeader header{};
  map_checks::MapLumps lumps;
};

class GameMapsTest : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    maps_ = ListGameMaps();
    LoadGameShaderScripts();
  }
  static void TearDownTestSuite() { ReleaseGameMapState(); }

  // Face by face, the triangles the module draws and collides are the file's: the same vertex
  // triples, and the same area in map units.
  static void ExpectFileTriangles(const GameMap& map, const FileMap& file) {
    const BSPMap& loaded = g_BSPWorld.map;
    ASSERT_EQ(int(loaded.faceRecords.size()), file.lumps.faceCount) << map.member;
    int wrong = 0;
    for (int f = 0; f < file.lumps.faceCount; ++f) {
      const int kind = file.lumps.faces[f].kind;
      if (kind != kFacePolygon && kind != kFaceMesh) continue;
      std::multiset<std::array<int, 3>> expected, drawn;
      double expectedArea = 0, drawnArea = 0;
      for (std::array<int, 3> t : map_checks::FileTriangles(file.lumps, f)) {
        Point corner[3];
        for (int i = 0; i < 3; ++i) {
          const float* p = file.lumps.vertices[t[size_t(i)]].position;
          corner[i] = {p[0], p[1], p[2]};
        }
        expectedArea += map_checks::TriangleArea(corner[0], corner[1], corner[2]);
        std::sort(t.begin(), t.end());
        expected.insert(t);
      }
      const BSPFaceTriangles t = GetBSPFaceTriangles(loaded.faceRecords[size_t(f)]);
      for (int k = 0; k < t.triangleCount * 3; k += 3) {
        std::array<int, 3> triangle;
        Point corner[3];
        for (int i = 0; i < 3; ++i) {
          const BSPVertex& v = t.vertices[t.indices[k + i]];
          triangle[size_t(i)] = int(&v - loaded.vertexArray.data());
          corner[i] = {v.position[0] / kMapUnit, v.position[2] / kMapUnit, v.position[1] / kMapUnit};
        }
        drawnArea += map_checks::TriangleArea(corner[0], corner[1], corner[2]);
        std::sort(triangle.begin(), triangle.end());
        drawn.insert(triangle);
      }
      const bool same = drawn == expected &&
                        std::fabs(drawnArea - expectedArea) <= 1e-3 * expectedArea + 1e-3;
      if (!same && ++wrong <= 3)
        ADD_FAILURE() << map.member << " face " << f << ": " << drawn.size() << " triangles of area "
                      << drawnArea << ", the file has " << expected.size() << " of area " << expectedArea;
    }
    EXPECT_EQ(wrong, 0) << map.member;
  }

  // From every player start, 26 units up, a sphere of the camera slot's size moves in eight
  // directions in steps of 4 units until it stops or has gone 2,048 units. No step may pass
  // through a solid polygon or mesh triangle of the world.
  static void ExpectWalksStopAtWalls(const GameMap& map, const FileMap& file) {
    const map_checks::SolidTriangles solid(file.lumps, [](int face) {
      const int shader = g_BSPWorld.map.faceRecords[size_t(face)].shader;
      return shader >= 0 && g_BSPWorld.shaders[size_t(shader)].nonsolid &&
             !g_BSPWorld.shaders[size_t(shader)].playerclip;
    });
    const std::vector<PlayerStart> starts = PlayerStarts(file.Entities());
    EXPECT_FALSE(starts.empty()) << map.member;
    constexpr float kRadius = 0.5f, kStep = 4, kReach = 2048;
    int walks = 0, through = 0;
    for (const PlayerStart& start : starts) {
      for (int direction = 0; direction < 8; ++direction) {
        const double angle = direction * M_PI / 4;
        const float dx = float(std::cos(angle)) * kStep * kMapUnit;
        const float dz = float(std::sin(angle)) * kStep * kMapUnit;
        float at[3] = {start.origin[0] * kMapUnit, (start.origin[2] + 26) * kMapUnit,
                       start.origin[1] * kMapUnit};
        ++walks;
        for (float gone = 0; gone < kReach; gone += kStep) {
          float next[3];
          BSPEllipsoidCollision(at[0], at[1], at[2], at[0] + dx, at[1], at[2] + dz, kRadius,
                                kRadius, kRadius, next, 5, 0.003f);
          const Point from = {at[0] / kMapUnit, at[2] / kMapUnit, at[1] / kMapUnit};
          const Point to = {next[0] / kMapUnit, next[2] / kMapUnit, next[1] / kMapUnit};
          const int face = solid.Crossed(from, to);
          if (face >= 0) {
            if (++through <= 3)
              ADD_FAILURE() << map.member << ": the walk from " << start.origin[0] << " "
                            << start.origin[1] << " in direction " << direction << " passed face "
                            << face << " (kind " << file.lumps.faces[face].kind << ") at "
                            << from[0] << " " << from[1] << " " << from[2];
            break;
          }
          const float moved = std::hypot(next[0] - at[0], next[1] - at[1], next[2] - at[2]);
          std::memcpy(at, next, sizeof at);
          if (moved < kStep * kMapUnit * 0.25f) break;  // stopped
        }
      }
    }
    EXPECT_EQ(through, 0) << map.member << " of " << walks << " walks";
  }

  static std::vector<GameMap> maps_;
};
std::vector<GameMap> GameMapsTest::maps_;

TEST_P(GameMapsTest, LoadWithTheFileTrianglesAndSolidWalls) {
  if (maps_.empty()) GTEST_SKIP() << "the game archives are not installed";
  int tested = 0;
  for (size_t m = size_t(GetParam()); m < maps_.size(); m += kMapGroups) {
    const GameMap& map = maps_[m];
    std::vector<uint8_t> bytes;
    ASSERT_EQ(OpenPk3Archive(map.archive.c_str(), map.member.c_str(), bytes), 1) << map.member;
    ASSERT_EQ(LoadBSPFromMemory(bytes.data(), bytes.size()), 1) << map.member;
    const FileMap file(bytes);
    ExpectFileTriangles(map, file);
    if (kWalkedMaps.count(map.member)) ExpectWalksStopAtWalls(map, file);
    ++tested;
  }
  EXPECT_GT(tested, 0);
}

INSTANTIATE_TEST_SUITE_P(Groups, GameMapsTest, ::testing::Range(0, kMapGroups));

}  // namespace
}  // namespace bsp_test
