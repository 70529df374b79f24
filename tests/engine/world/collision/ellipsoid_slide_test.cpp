// The swept-ellipsoid slide against a few triangles: stopping short of a wall, sliding along it,
// riding up a slope and over a step edge, the floor-first index rule, and the pieces.
#include <gtest/gtest.h>

#include <vector>

#include "engine/world/collision/ellipsoid_slide.h"
#include "engine/world/static_world/static_world.h"

namespace {

using platform::gfx::Vector3;

// A world whose soup holds the given triangles in ellipsoid space (radii 1, 1, 1 below).
class EllipsoidSlide : public ::testing::Test {
 protected:
  void SetUp() override {
    world = NewStaticWorld();
    ClearStaticSlideResult();
  }
  void TearDown() override { DeleteStaticWorld(world); }

  void Triangle(Vector3 a, Vector3 b, Vector3 c, uint32_t tag = 0) {
    AppendSoupTriangle(world, {{a, b, c}, tag});
  }
  // A square in the plane x = at, spanning y and z from -size to size.
  void WallX(float at, float size = 50.0f, uint32_t tag = 0) {
    Triangle({at, -size, -size}, {at, size, -size}, {at, size, size}, tag);
    Triangle({at, -size, -size}, {at, size, size}, {at, -size, size}, tag);
  }
  int32_t Slide(Vector3 from, Vector3 to) {
    SetupEllipsoidCollision(world);
    return EllipsoidSlideCollision(world, from.x, from.y, from.z, to.x, to.y, to.z, 1, 1, 1, 1);
  }

  StaticWorld* world = nullptr;
};

TEST_F(EllipsoidSlide, AMissLeavesTheResultAlone) {
  WallX(50.0f);
  g_StaticSlideResult.slideVector = {7, 7, 7};
  EXPECT_EQ(Slide({0, 0, 0}, {10, 0, 0}), 0);
  EXPECT_FLOAT_EQ(g_StaticSlideResult.slideVector.x, 7.0f);
}

TEST_F(EllipsoidSlide, StopsJustShortOfAWallAndSlidesTheRestAlongIt) {
  WallX(5.0f, 50.0f, 9);
  EXPECT_EQ(Slide({0, 0, 0}, {10, 0, 0}), 1);
  const EllipsoidSlideResult& first = GetEllipsoidSlideResult();
  EXPECT_NEAR(first.contactPosition.x, 3.99f, 1e-3f);  // 0.01 short of the touch at 4
  EXPECT_NEAR(g_StaticSlideResult.finalPosition.x, 3.99f, 1e-3f);
  EXPECT_NEAR(g_StaticSlideResult.slideVector.x, 3.99f, 1e-3f);
  EXPECT_EQ(g_StaticSlideResult.polygonTag, 9u);
  EXPECT_EQ(g_StaticSlideResult.floatCount, 18);
  EXPECT_EQ(g_StaticSlideResult.floorHit, 0);

  // Diagonally into the wall: the x part is stopped, the z part slides on.
  EXPECT_EQ(Slide({0, 0, 0}, {10, 0, 10}), 1);
  EXPECT_LT(g_StaticSlideResult.finalPosition.x, 4.0f);
  EXPECT_GT(g_StaticSlideResult.finalPosition.x, 3.9f);
  EXPECT_NEAR(g_StaticSlideResult.finalPosition.z, 10.0f, 0.05f);
}

TEST_F(EllipsoidSlide, RidesUpASlopeAndOverAStepEdge) {
  // A ramp rising one in one along +x, seen from above; the mover skims it horizontally.
  Triangle({0, -1.5f, -50}, {0, -1.5f, 50}, {50, 48.5f, 50});
  Triangle({0, -1.5f, -50}, {50, 48.5f, 50}, {50, 48.5f, -50});
  EXPECT_EQ(Slide({-5, 0, 0}, {5, 0, 0}), 1);
  EXPECT_GT(g_StaticSlideResult.finalPosition.y, 0.5f);  // pushed up the slope
  EXPECT_GT(g_StaticSlideResult.finalPosition.x, 1.0f);

  // A step: a floor piece 0.5 below the centre, moved over parallel to it (embedded, so only its
  // edges and corners can stop the mover), which lifts the mover over the edge.
  world->soupCount = 0;
  Triangle({2, -0.5f, -10}, {2, -0.5f, 10}, {8, -0.5f, 10});
  Triangle({2, -0.5f, -10}, {8, -0.5f, 10}, {8, -0.5f, -10});
  EXPECT_EQ(Slide({0, 0, 0}, {6, 0, 0}), 1);
  EXPECT_NEAR(GetEllipsoidSlideResult().contactPosition.x, 2.0f - 0.866f, 0.02f);
  EXPECT_GT(g_StaticSlideResult.finalPosition.y, 0.0f);
  EXPECT_GT(g_StaticSlideResult.finalPosition.x, 1.2f);
}

TEST_F(EllipsoidSlide, ANearerHitAfterAFloorReportsIndexMinusTwoAndKeepsTheTag) {
  // Floor first (normal +y), then a wall that the diagonal move meets sooner.
  Triangle({-10, -2, -10}, {-10, -2, 10}, {10, -2, -10}, 5);
  Triangle({10, -2, 10}, {10, -2, -10}, {-10, -2, 10}, 5);
  WallX(1.5f, 50.0f, 6);
  g_StaticSlideResult.polygonTag = 77;
  EXPECT_EQ(Slide({0, 0, 0}, {4, -4, 0}), 1);
  EXPECT_EQ(GetEllipsoidSlideResult().hitIndex, -2);
  EXPECT_EQ(GetEllipsoidSlideResult().floorHit, 1);
  EXPECT_EQ(g_StaticSlideResult.polygonTag, 77u);
  EXPECT_EQ(g_StaticSlideResult.floorHit, 1);
}

TEST_F(EllipsoidSlide, ResultsStayInEllipsoidSpaceOrComeBack) {
  WallX(5.0f);
  SetupEllipsoidCollision(world);
  // Radii 2 on x: the caller's 10 is 5 in ellipsoid space, where the wall stands at 5.
  EXPECT_EQ(EllipsoidSlideCollision(world, 0, 0, 0, 20, 0, 0, 2, 1, 1, 1), 1);
  EXPECT_NEAR(GetEllipsoidSlideResult().contactPosition.x, 3.99f, 1e-3f);  // ellipsoid space
  EXPECT_NEAR(g_StaticSlideResult.finalPosition.x, 7.98f, 2e-3f);          // caller's space
}

TEST(EllipsoidPieces, QuadraticRootsAndPointInTriangle) {
  float root = 0;
  EXPECT_TRUE(LowestQuadraticRoot(1, -3, 2, 5, &root));  // roots 1 and 2
  EXPECT_FLOAT_EQ(root, 1.0f);
  EXPECT_TRUE(LowestQuadraticRoot(1, -3, 2, 1.5f, &root));
  EXPECT_FALSE(LowestQuadraticRoot(1, -3, 2, 1.0f, &root));  // strictly below the limit
  EXPECT_FALSE(LowestQuadraticRoot(1, 0, 1, 5, &root));      // no real root
  const Vector3 a = {0, 0, 0}, b = {1, 0, 0}, c = {0, 1, 0};
  EXPECT_TRUE(PointInTriangle({0.25f, 0.25f, 0}, a, b, c));
  EXPECT_FALSE(PointInTriangle({1, 1, 0}, a, b, c));
  EXPECT_TRUE(PointInTriangle({0, 0, 0}, a, b, c));       // a corner counts as inside
  EXPECT_FALSE(PointInTriangle({0.5f, 0.501f, 0}, a, b, c));  // just past the far edge
}

}  // namespace
