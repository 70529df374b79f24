// The slide against the map, on the floor-and-wall map: the floor (engine y = 0) and a wall
// facing -x at engine x = 8.7.
#include <array>

#include "tests/engine/bspmap/bsp_fixtures.h"

namespace bsp_test {
namespace {

constexpr float kWallX = 300 * 0.029f;

class BSPCollisionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseBSPMap();
    ClearShaderList();
  }
  void TearDown() override {
    ReleaseBSPMap();
    ClearShaderList();
  }
  static void LoadMap(const MapBuilder& b) {
    const std::vector<uint8_t> bytes = b.Build();
    ASSERT_EQ(LoadBSPFromMemory(bytes.data(), bytes.size()), 1);
  }
  struct Result {
    int hit;
    float at[3];
  };
  static Result Slide(const float from[3], const float to[3], float rx, float ry, float rz) {
    Result r{};
    r.hit = BSPEllipsoidCollision(from[0], from[1], from[2], to[0], to[1], to[2], rx, ry, rz, r.at,
                                  5, 0.003f);
    return r;
  }
};

TEST_F(BSPCollisionTest, FreeMovesStopJustShortOfTheirEnd) {
  LoadMap(MapBuilder::FloorAndWall());
  const float from[3] = {0, 2, 0}, to[3] = {1, 2, 0};
  const Result r = Slide(from, to, 1, 1, 1);
  EXPECT_EQ(r.hit, 0);
  EXPECT_NEAR(r.at[0], 0.999f, 1e-5);
  const Result still = Slide(from, from, 1, 1, 1);
  EXPECT_EQ(still.hit, 0);
  EXPECT_EQ(still.at[0], 0);
  EXPECT_EQ(still.at[1], 2);
}

TEST_F(BSPCollisionTest, ASphereSlidesAlongTheWall) {
  LoadMap(MapBuilder::FloorAndWall());
  const float from[3] = {0, 2, 0}, to[3] = {12, 2, 5};
  const Result r = Slide(from, to, 1, 1, 1);
  EXPECT_EQ(r.hit, 1);
  EXPECT_LT(r.at[0], kWallX - 0.99f);  // stops before touching
  EXPECT_GT(r.at[0], kWallX - 1.05f);
  EXPECT_GT(r.at[2], 4.5f);            // keeps the movement along the wall
  EXPECT_NEAR(r.at[1], 2, 0.01f);
}

TEST_F(BSPCollisionTest, ASphereDoesNotPassThroughTheFloor) {
  LoadMap(MapBuilder::FloorAndWall());
  const float from[3] = {0, 2, 0}, to[3] = {3, -3, 1};
  const Result r = Slide(from, to, 1, 1, 1);
  EXPECT_EQ(r.hit, 1);
  EXPECT_GT(r.at[1], 0.99f);
  EXPECT_LT(r.at[1], 1.05f);
  EXPECT_GT(r.at[0], 2.5f);  // slides on along the floor
  // Equal radii of 2 are a sphere of radius 2 in engine units.
  const float higher[3] = {0, 3, 0};
  const Result big = Slide(higher, to, 2, 2, 2);
  EXPECT_GT(big.at[1], 1.99f);
  // An ellipsoid twice as tall as wide stands on its half-height.
  const float high[3] = {0, 4, 0}, low[3] = {0, -3, 0};
  const Result tall = Slide(high, low, 1, 2, 1);
  EXPECT_EQ(tall.hit, 1);
  EXPECT_NEAR(tall.at[1], 2, 0.05f);
}

// The quads are stored as the map compiler stores them (corners 0, 1, 3, 2): only the file's
// triangles cover them whole; a fan of the stored corners leaves a wedge open on each.
TEST_F(BSPCollisionTest, EveryPartOfAQuadStopsTheSphere) {
  LoadMap(MapBuilder::FloorAndWall());
  struct Move {
    float from[3], to[3];
    int axis;
    float stop;
  };
  const float k = 0.029f;
  const Move moves[] = {
      {{-500 * k, 2, 500 * k}, {-500 * k, -3, 500 * k}, 1, 1},          // floor, wedge y > |x|
      {{500 * k, 2, -500 * k}, {500 * k, -3, -500 * k}, 1, 1},          // floor, other half
      {{0, 900 * k, 0}, {12, 900 * k, 0}, 0, kWallX - 1},               // wall, upper wedge
      {{0, 100 * k, 800 * k}, {12, 100 * k, 800 * k}, 0, kWallX - 1},   // wall, lower corner
  };
  for (const Move& m : moves) {
    const Result r = Slide(m.from, m.to, 1, 1, 1);
    EXPECT_EQ(r.hit, 1) << m.from[0] << "," << m.from[1] << "," << m.from[2];
    EXPECT_NEAR(r.at[m.axis], m.stop, 0.05f) << m.from[0] << "," << m.from[1] << "," << m.from[2];
  }
}

TEST_F(BSPCollisionTest, NonsolidFacesArePassedUnlessTheyAlsoClipPlayers) {
  const std::string nonsolid = "textures/test/wall\n{\n\tsurfaceparm nonsolid\n}\n";
  ParseShaderScript(nonsolid.data(), nonsolid.size(), "x.pk3", "a.shader");
  LoadMap(MapBuilder::FloorAndWall());
  const float from[3] = {0, 2, 0}, to[3] = {12, 2, 0};
  EXPECT_EQ(Slide(from, to, 1, 1, 1).hit, 0);
  ClearShaderList();
  const std::string clip = "textures/test/wall\n{\n\tsurfaceparm nonsolid\n\tsurfaceparm playerclip\n}\n";
  ParseShaderScript(clip.data(), clip.size(), "x.pk3", "a.shader");
  LoadMap(MapBuilder::FloorAndWall());
  EXPECT_EQ(Slide(from, to, 1, 1, 1).hit, 1);
}

// A nonsolid shader on a side of a solid brush leaves the side a wall: the brush stops players
// (a caulk brush with a decal side, as on ctf_gate1). Without such a brush the face is passed.
TEST_F(BSPCollisionTest, ANonsolidSideOfASolidBrushIsAWall) {
  const std::string nonsolid = "textures/test/wall\n{\n\tsurfaceparm nonsolid\n}\n";
  struct Case {
    int32_t contents;
    float brushX;  // the brush's west side (the wall lies at 300)
    int hit;
  };
  const Case cases[] = {{1, 300, 1}, {0x10000, 300, 1}, {0, 300, 0}, {1, 350, 0}};
  const float from[3] = {0, 2, 0}, to[3] = {12, 2, 0};
  for (const Case& c : cases) {
    ClearShaderList();
    ParseShaderScript(nonsolid.data(), nonsolid.size(), "x.pk3", "a.shader");
    MapBuilder b = MapBuilder::FloorAndWall();
    const float lo[3] = {c.brushX, -1000, 0}, hi[3] = {400, 1000, 1000};
    b.AddBoxBrush("textures/common/caulk", c.contents, lo, hi);
    LoadMap(b);
    const Result r = Slide(from, to, 1, 1, 1);
    EXPECT_EQ(r.hit, c.hit) << c.contents << " at " << c.brushX;
    if (c.hit) {
      EXPECT_NEAR(r.at[0], kWallX - 1, 0.05f);
    }
  }
}

// A sphere that starts nearer a wall than its radius (player starts on ps9ctf stand 12 units
// from a wall, the camera sphere is 17) is held while it moves into the wall, and stays free
// to move away from it or along it.
TEST_F(BSPCollisionTest, ASphereOverlappingAWallDoesNotSinkThroughIt) {
  LoadMap(MapBuilder::FloorAndWall());
  const float from[3] = {kWallX - 0.5f, 2, 0};
  struct Move {
    float to[3];
    int hit;
    int axis;
    float atLeast, atMost;
  };
  const Move moves[] = {
      {{kWallX + 2, 2, 0}, 1, 0, kWallX - 0.51f, kWallX - 0.49f},   // into the wall: held
      {{kWallX + 2, 2, 2}, 1, 2, 1.5f, 2.01f},                       // slanting in: slides along
      {{kWallX - 3, 2, 0}, 0, 0, kWallX - 3.01f, kWallX - 2.99f},   // away: free
      {{kWallX - 0.5f, 2, 5}, 0, 2, 4.99f, 5.01f},                   // along: free
  };
  for (const Move& m : moves) {
    const Result r = Slide(from, m.to, 1, 1, 1);
    EXPECT_EQ(r.hit, m.hit) << m.to[0] << "," << m.to[2];
    EXPECT_GE(r.at[m.axis], m.atLeast) << m.to[0] << "," << m.to[2];
    EXPECT_LE(r.at[m.axis], m.atMost) << m.to[0] << "," << m.to[2];
    EXPECT_LE(r.at[0], kWallX - 0.49f) << m.to[0] << "," << m.to[2];
  }
}

// The wall is one quad of two triangles whose shared edge runs from (y 29, z -29) to (y 0, z 29),
// crossing y = 14.5 at z = 0. A sphere sunk into the wall by less than its radius and walked
// along it across that edge goes as far as the same walk from just touching the wall, and stays
// as deep as it started: the edge between two triangles of one plane is not a wall of its own.
// Walked slanting into the wall it slides along it the same way and sinks no deeper; pushed
// straight in on the shared edge it is held.
TEST_F(BSPCollisionTest, ASphereInsideAWallSlidesAlongItAsFarAsOneTouchingIt) {
  LoadMap(MapBuilder::FloorAndWall());
  auto walk = [](float x, float dx) {
    float at[3] = {x, 14.5f, -6};
    for (int step = 0; step < 48; ++step) {
      const float to[3] = {at[0] + dx, at[1], at[2] + 0.25f};
      BSPEllipsoidCollision(at[0], at[1], at[2], to[0], to[1], to[2], 1, 1, 1, at, 5, 0.003f);
    }
    return std::array<float, 3>{at[0], at[1], at[2]};
  };
  for (const float dx : {0.0f, 0.1f}) {
    const std::array<float, 3> touching = walk(kWallX - 1.002f, dx);
    EXPECT_GT(touching[2], 5.9f) << dx;
    for (const float depth : {0.1f, 0.3f, 0.7f}) {
      const float x = kWallX - 1 + depth;
      const std::array<float, 3> inside = walk(x, dx);
      EXPECT_NEAR(inside[2], touching[2], 0.01f) << "depth " << depth << " dx " << dx;
      EXPECT_NEAR(inside[1], 14.5f, 0.01f) << "depth " << depth << " dx " << dx;
      EXPECT_LE(inside[0], x + 0.001f) << "depth " << depth << " dx " << dx;  // no deeper
      EXPECT_GE(inside[0], x - 0.01f) << "depth " << depth << " dx " << dx;   // not pushed off
    }
  }
  // Straight into the wall on the shared edge: held where it stands.
  for (const float depth : {0.1f, 0.7f}) {
    float at[3] = {kWallX - 1 + depth, 14.5f, 0};
    const float x = at[0];
    for (int step = 0; step < 20; ++step)
      BSPEllipsoidCollision(at[0], at[1], at[2], at[0] + 0.25f, at[1], at[2], 1, 1, 1, at, 5, 0.003f);
    EXPECT_LE(at[0], x + 0.001f) << "depth " << depth;
  }
}

TEST_F(BSPCollisionTest, AnEllipsoidHitsAMarkedSegment) {
  const float centre[3] = {0, -10, 0}, radii[3] = {1, 1, 1};
  const float start[3] = {-5, 0, 0}, end[3] = {5, 0, 0}, miss[3] = {5, 5, 0};
  float out[3];
  EXPECT_TRUE(BSPSegmentHitsEllipsoid(start, end, centre, radii, out));
  EXPECT_EQ(out[0], -5);
  EXPECT_FALSE(BSPSegmentHitsEllipsoid(start, miss, centre, radii, out));
  EXPECT_EQ(out[1], 5);
}

}  // namespace
}  // namespace bsp_test
