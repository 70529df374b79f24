// Walks with gravity, as a game makes them (8 units along and 6 down each frame, through the
// collision slots), over small maps built here: a floor of several faces with seams, a grating of
// bars and slots, a ramp and stairs. Each is walked by shapes that touch the floor exactly (as a
// program puts a player on its spawn point) and by shapes that hover above it, and judged by
// the test's reader of the map file's brushes.
#include <set>
#include <tuple>

#include "tests/engine/bspmap/gravity_walk.h"

namespace bsp_test {
namespace {

class GravityWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseBSPMap();
    ClearShaderList();
    UseWalkCameras();
  }
  void TearDown() override {
    ReleaseBSPMap();
    ClearShaderList();
    g_BSPWorld.worldKind = 0;
    g_BSPWorld.services = BSPWorldServices{};
  }
  void Load(MapBuilder& b) {
    b.PutEverythingInOneLeaf();
    file_ = b.Build();
    ASSERT_EQ(LoadBSPFromMemory(file_.data(), file_.size()), 1);
    reader_ = std::make_unique<MapFileReader>(file_);
  }
  // The shape's centre with its bottom `lift` above the floor at height `floor`.
  static P3 On(const WalkShape& shape, double x, double y, double floor, double lift) {
    return {x, y, floor + shape.radii[2] + lift};
  }
  WalkResult Walk(const WalkShape& shape, const P3& start, double angle, int frames = 100) {
    return GravityWalk(*reader_, shape, start, angle, frames);
  }
  static std::string Describe(const WalkShape& shape, double lift, int direction, const WalkResult& r) {
    return std::string(shape.name) + " lifted " + std::to_string(lift) + " direction " +
           std::to_string(direction) + ": walked " + std::to_string(r.along) + ", ends at " +
           std::to_string(r.end[0]) + " " + std::to_string(r.end[1]) + " " + std::to_string(r.end[2]) +
           ", deepest " + std::to_string(r.deepest) + ", first inside " + std::to_string(r.firstInside) +
           ", first held " + std::to_string(r.firstHeld);
  }

  std::vector<uint8_t> file_;
  std::unique_ptr<MapFileReader> reader_;
};

constexpr double kLifts[] = {0, 0.5};

// A floor of 5 by 5 faces of two triangles each, on one solid brush: every walk crosses seams
// between triangles and between faces, and goes its full 8 units a frame on the floor's surface.
TEST_F(GravityWalkTest, AFloorOfSeveralFacesIsWalkedAcrossItsSeams) {
  MapBuilder b;
  const int floor = b.AddTexture("textures/test/floor");
  const float up[3] = {0, 0, 1};
  constexpr float kSize = 2048, kFace = kSize / 5;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) {
      const float x0 = -kSize / 2 + i * kFace, y0 = -kSize / 2 + j * kFace;
      const float corners[4][3] = {{x0, y0, 0}, {x0, y0 + kFace, 0}, {x0 + kFace, y0 + kFace, 0}, {x0 + kFace, y0, 0}};
      b.AddQuad(floor, corners, up);
    }
  const float lo[3] = {-kSize / 2, -kSize / 2, -16}, hi[3] = {kSize / 2, kSize / 2, 0};
  b.AddBoxBrush("textures/test/solid", 1, lo, hi);
  Load(b);
  for (const WalkShape& shape : {kWalkSphere, kWalkEllipsoid})
    for (const double lift : kLifts)
      for (int direction = 0; direction < 8; ++direction) {
        const WalkResult r = Walk(shape, On(shape, 3, 5, 0, lift), direction * M_PI / 4);
        const std::string what = Describe(shape, lift, direction, r);
        EXPECT_EQ(r.inside, 0) << what;
        EXPECT_EQ(r.held, 0) << what;
        EXPECT_GT(r.along, 790) << what;  // 8 units a frame, but for the contact gaps
        EXPECT_NEAR(r.end[2], shape.radii[2], 0.5) << what;  // on the floor, not in it
      }
}

// Bars 16 wide with slots of 16 between them, across x, over a floor far below: a sphere twice
// as wide as a slot rolls over them, and the ellipsoid (30 wide) too, whichever way it walks.
TEST_F(GravityWalkTest, AGratingOfBarsAndSlotsIsWalkedOver) {
  MapBuilder b;
  const int bar = b.AddTexture("textures/test/bar");
  for (int i = -18; i < 18; ++i) {
    const float lo[3] = {32.0f * i, -1024, -16}, hi[3] = {32.0f * i + 16, 1024, 0};
    b.AddSolidBox(bar, lo, hi);
  }
  const float lo[3] = {-1100, -1100, -272}, hi[3] = {1100, 1100, -256};
  b.AddSolidBox(bar, lo, hi);
  Load(b);
  for (const WalkShape& shape : {kWalkSphere, kWalkEllipsoid})
    for (const double lift : kLifts)
      for (const double x : {8.0, 24.0, 13.0})  // on a bar, over a slot, near an edge
        for (int direction = 0; direction < 8; ++direction) {
          const WalkResult r = Walk(shape, On(shape, x, 0, 0, lift), direction * M_PI / 4, 60);
          const std::string what = Describe(shape, lift, direction, r) + " from x " + std::to_string(x);
          EXPECT_EQ(r.inside, 0) << what;
          EXPECT_EQ(r.held, 0) << what;
          EXPECT_GT(r.along, 240) << what;  // rolled on over the bars (of 480)
          EXPECT_GT(r.end[2], -16) << what;  // not through them
        }
}

// A ramp rising at 30 degrees from a floor to a plateau: walked up, down and across.
TEST_F(GravityWalkTest, ARampIsWalkedUpDownAndAcross) {
  MapBuilder b;
  const int surface = b.AddTexture("textures/test/ramp");
  const float floorLo[3] = {-1024, -1024, -16}, floorHi[3] = {0, 1024, 0};
  b.AddSolidBox(surface, floorLo, floorHi);
  const float top = 400 * std::tan(float(M_PI) / 6);
  const float plateauLo[3] = {400, -1024, -16}, plateauHi[3] = {1424, 1024, top};
  b.AddSolidBox(surface, plateauLo, plateauHi);
  // The ramp: a wedge brush from x = 0 to 400 under the sloping plane z = x tan 30.
  const float slope[3] = {-0.5f, 0, std::sqrt(3.0f) / 2};
  const float corners[4][3] = {{0, -1024, 0}, {0, 1024, 0}, {400, 1024, top}, {400, -1024, top}};
  b.AddQuad(surface, corners, slope);
  const int t = b.AddTexture("textures/test/solid");
  b.textures[size_t(t)].contents = 1;
  const BSPFilePlane sides[] = {{{slope[0], slope[1], slope[2]}, 0}, {{0, 0, -1}, 16}, {{1, 0, 0}, 400},
                                {{-1, 0, 0}, 28}, {{0, 1, 0}, 1024}, {{0, -1, 0}, 1024}};
  b.brushes.insert(b.brushes.end(), {int32_t(b.brushSides.size() / 2), 6, t});
  for (const BSPFilePlane& side : sides) {
    b.brushSides.insert(b.brushSides.end(), {int32_t(b.planes.size()), t});
    b.planes.push_back(side);
  }
  Load(b);
  for (const WalkShape& shape : {kWalkSphere, kWalkEllipsoid})
    for (const double lift : kLifts) {
      // Up from the floor: a third of a frame's 8 units at least, on the slope.
      const WalkResult up = Walk(shape, On(shape, -100, 0, 0, lift), 0);
      EXPECT_EQ(up.inside, 0) << Describe(shape, lift, 0, up);
      EXPECT_EQ(up.held, 0) << Describe(shape, lift, 0, up);
      EXPECT_GT(up.end[0], 150) << Describe(shape, lift, 0, up);
      // Down from the plateau, and across the slope.
      const WalkResult down = Walk(shape, On(shape, 600, 0, top, lift), M_PI);
      EXPECT_EQ(down.inside, 0) << Describe(shape, lift, 4, down);
      EXPECT_EQ(down.held, 0) << Describe(shape, lift, 4, down);
      EXPECT_LT(down.end[0], -100) << Describe(shape, lift, 4, down);
      for (const int direction : {1, 2, 3, 5, 6, 7}) {
        const double x = 200;
        const WalkResult across = Walk(shape, {x, 0, x * std::tan(M_PI / 6) + shape.radii[2] / std::cos(M_PI / 6) + lift + 1},
                                       direction * M_PI / 4);
        EXPECT_EQ(across.inside, 0) << Describe(shape, lift, direction, across);
        EXPECT_EQ(across.held, 0) << Describe(shape, lift, direction, across);
      }
    }
}

// Stairs of 16 steps, each 4 high and 16 deep, from a floor to a landing 64 up: the shapes
// climb them and come down again.
TEST_F(GravityWalkTest, StairsAreClimbedAndDescended) {
  MapBuilder b;
  const int surface = b.AddTexture("textures/test/step");
  const float floorLo[3] = {-1024, -1024, -16}, floorHi[3] = {0, 1024, 0};
  b.AddSolidBox(surface, floorLo, floorHi);
  for (int k = 0; k < 16; ++k) {
    const float lo[3] = {16.0f * k, -1024, -16}, hi[3] = {16.0f * (k + 1), 1024, 4.0f * (k + 1)};
    b.AddSolidBox(surface, lo, hi);
  }
  const float landingLo[3] = {256, -1024, -16}, landingHi[3] = {1280, 1024, 64};
  b.AddSolidBox(surface, landingLo, landingHi);
  Load(b);
  for (const WalkShape& shape : {kWalkSphere, kWalkEllipsoid})
    for (const double lift : kLifts) {
      for (const int direction : {0, 1, 7}) {
        const WalkResult up = Walk(shape, On(shape, -60, 0, 0, lift), direction * M_PI / 4, 150);
        EXPECT_EQ(up.inside, 0) << Describe(shape, lift, direction, up);
        EXPECT_EQ(up.held, 0) << Describe(shape, lift, direction, up);
        EXPECT_GT(up.end[0], 256) << Describe(shape, lift, direction, up);  // on the landing
        EXPECT_NEAR(up.end[2], 64 + shape.radii[2], 0.5) << Describe(shape, lift, direction, up);
      }
      const WalkResult down = Walk(shape, On(shape, 300, 0, 64, lift), M_PI);
      EXPECT_EQ(down.inside, 0) << Describe(shape, lift, 4, down);
      EXPECT_EQ(down.held, 0) << Describe(shape, lift, 4, down);
      EXPECT_NEAR(down.end[2], shape.radii[2], 0.5) << Describe(shape, lift, 4, down);
    }
}

}  // namespace

// ---- The game's maps ---------------------------------------------------------------------------

namespace {

struct GameMap {
  std::string archive, member;
};

// Every map of the installed archives once: of a map held by two archives, the copy of the first
// archive in the module's own folder order, which is the one a game loading by that order gets.
std::vector<GameMap> DistinctGameMaps() {
  std::vector<GameMap> maps;
  BSPFileNameList archives;
  if (!FindFilesInFolderTree("*.pk3", kGameFolder, archives)) return maps;
  std::set<std::string> seen;
  for (const BSPFileNameEntry& archive : archives.entries) {
    BSPFileNameList members;
    ListArchiveMembers(archive.third.c_str(), ".bsp", members);
    for (const BSPFileNameEntry& member : members.entries)
      if (seen.insert(member.third).second) maps.push_back({archive.third, member.third});
  }
  return maps;
}

// The maps are walked in 16 groups, each split again by its starts into 4 parts: one test
// process each, so the sanitized run keeps every test within a few tens of seconds.
constexpr int kMapGroups = 16, kStartParts = 4;

class GameMapGravityWalkTest : public ::testing::TestWithParam<std::tuple<int, int>> {
 protected:
  static void SetUpTestSuite() {
    maps_ = DistinctGameMaps();
    LoadGameShaderScripts();
  }
  static void TearDownTestSuite() {
    ReleaseGameMapState();
    g_BSPWorld.worldKind = 0;
    g_BSPWorld.services = BSPWorldServices{};
  }
  static std::vector<GameMap> maps_;
};
std::vector<GameMap> GameMapGravityWalkTest::maps_;

// From every player start (its shape put with its bottom on the floor under the start, as a
// game puts a player there), a sphere slot and an ellipsoid slot walk in 8 directions for 100
// frames: never inside a solid brush, never held on a floor where the brushes leave room.
TEST_P(GameMapGravityWalkTest, WalksFromEveryStartStayOutOfTheBrushesAndAreNotHeld) {
  if (maps_.empty()) GTEST_SKIP() << "the game archives are not installed";
  const auto [group, part] = GetParam();
  UseWalkCameras();
  int mapsWalked = 0;
  for (size_t m = size_t(group); m < maps_.size(); m += kMapGroups) {
    const GameMap& map = maps_[m];
    std::vector<uint8_t> bytes;
    ASSERT_EQ(OpenPk3Archive(map.archive.c_str(), map.member.c_str(), bytes), 1) << map.member;
    ASSERT_EQ(LoadBSPFromMemory(bytes.data(), bytes.size()), 1) << map.member;
    const MapFileReader reader(bytes);
    const BSPLumpBlock& entities = g_BSPWorld.map.entities;
    const std::vector<PlayerStart> starts =
        PlayerStarts(std::string(entities.bytes.begin(), entities.bytes.end()));
    EXPECT_FALSE(starts.empty()) << map.member;
    int walks = 0, inside = 0, held = 0, reported = 0;
    for (size_t s = size_t(part); s < starts.size(); s += kStartParts) {
      const P3 origin = {starts[s].origin[0], starts[s].origin[1], starts[s].origin[2]};
      double floor = origin[2] - 24;  // a player's feet, when no floor is found under the start
      reader.FloorBelow(origin, 256, &floor);
      for (const WalkShape& shape : {kWalkSphere, kWalkEllipsoid})
        for (int direction = 0; direction < 8; ++direction) {
          const WalkResult r = GravityWalk(reader, shape, {origin[0], origin[1], floor + shape.radii[2]},
                                           direction * M_PI / 4);
          ++walks;
          inside += r.inside > 0;
          held += r.held > 0;
          if ((r.inside > 0 || r.held > 0) && ++reported <= 5)
            ADD_FAILURE() << map.member << " start " << s << " (" << origin[0] << " " << origin[1] << " "
                          << origin[2] << ") " << shape.name << " direction " << direction << ": "
                          << r.inside << " frames inside (first " << r.firstInside << ", deepest "
                          << r.deepest << "), " << r.held << " frames held (first " << r.firstHeld
                          << "), walked " << r.along << ", ends at " << r.end[0] << " " << r.end[1]
                          << " " << r.end[2];
        }
    }
    std::printf("map=%s starts=%zu walks=%d inside=%d held=%d\n", map.member.c_str(), starts.size(), walks,
                inside, held);
    EXPECT_EQ(inside, 0) << map.member << " of " << walks << " walks";
    EXPECT_EQ(held, 0) << map.member << " of " << walks << " walks";
    ++mapsWalked;
  }
  EXPECT_GT(mapsWalked, 0);
}

INSTANTIATE_TEST_SUITE_P(Groups, GameMapGravityWalkTest,
                         ::testing::Combine(::testing::Range(0, kMapGroups), ::testing::Range(0, kStartParts)));

}  // namespace
}  // namespace bsp_test
