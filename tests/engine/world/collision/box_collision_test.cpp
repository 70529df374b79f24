// Box tests: axis-aligned and oriented overlaps, the push-out case the gaps choose, the static
// boxes' moving-box test and the stepped line of sight.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/objects/placement/object_position.h"
#include "engine/world/collision/box_collision.h"
#include "tests/engine/world/world_test_support.h"

namespace {

using namespace world_test;

class BoxCollision : public WorldTest {};

TEST_F(BoxCollision, AxisAlignedAndOrientedOverlapsAtTheFaces) {
  ObjectRecord* a = Box(1, {0, 0, 0});
  ObjectRecord* b = Box(2, {0, 0, 0});
  struct Case {
    const char* what;
    float x;            // b's position on x
    float turn;         // a's angle about y
    uint8_t aligned;    // both boxes axis-aligned
    int32_t expected;
  };
  const Case cases[] = {
      {"aligned, sharing a face", 2.0f, 0, 1, 0},
      {"aligned, overlapping", 1.9f, 0, 1, 1},
      {"oriented, sharing a face", 2.0f, 0, 0, 1},
      {"oriented, just apart", 2.01f, 0, 0, 0},
      {"oriented, a turned 45 degrees reaches its corner over", 2.3f, 45, 0, 1},
      {"oriented, a turned 45 degrees, beyond the corner", 2.5f, 45, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PositionObject(2, c.x, 0, 0);
    RotateObject(1, 0, c.turn, 0);
    a->Collision.SphereCollision = b->Collision.SphereCollision = c.aligned;
    a->Position.OldPosition = a->Position.Position;
    EXPECT_EQ(CheckObjectBoxCollision(a, b), c.expected);
  }
}

TEST_F(BoxCollision, AxisAlignedPushOutTakesTheCaseOfTheSmallestOldGap) {
  ObjectRecord* a = Box(1, {0, 0, 0});
  ObjectRecord* b = Box(2, {0, 0, 0});
  struct Case {
    const char* what;
    Vector3 oldA, newA;
    uint8_t pushOut;
    Vector3 expected;
  };
  const Case cases[] = {
      {"moving +x into b: out along -x", {-2.5f, 0, 0}, {-1.8f, 0, 0}, 1, {0.2f, 0, 0}},
      {"moving -z into b: out along +z", {0, 0, 2.5f}, {0, 0, 1.5f}, 1, {0, 0, -0.5f}},
      {"equal x and y gaps: x wins", {-2.5f, -2.5f, 0}, {-1.5f, -1.5f, 0}, 1, {0.5f, 0, 0}},
      {"b wants no push-out: contact, zero vector", {-2.5f, 0, 0}, {-1.8f, 0, 0}, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    a->Position.OldPosition = c.oldA;
    a->Position.Position = c.newA;
    b->Collision.AutoCollisionArmed = c.pushOut;
    EXPECT_EQ(CheckObjectBoxCollision(a, b), 1);
    EXPECT_NEAR(GetCollisionPushX(), c.expected.x, 1e-5f);
    EXPECT_NEAR(GetCollisionPushY(), c.expected.y, 1e-5f);
    EXPECT_NEAR(GetCollisionPushZ(), c.expected.z, 1e-5f);
  }
}

TEST_F(BoxCollision, OrientedPushOutKeepsTheMovementAlongTheCrossedFace) {
  // A wall 2 wide in x, 100 long in z; the mover comes in diagonally through its -x face.
  ObjectRecord* wall = Box(2, {0, 0, 0});
  wall->Collision.BoxMin = {-1, -1, -50};
  wall->Collision.BoxMax = {1, 1, 50};
  wall->Collision.SphereCollision = 0;
  wall->Collision.CollisionType = 2;
  ObjectRecord* mover = Box(1, {-2.5f, 0, 0});
  mover->Collision.SphereCollision = 0;
  mover->Collision.CollisionType = 2;
  mover->Position.OldPosition = {-2.5f, 0, 0};
  PositionObject(1, -1.5f, 0, 1.0f);
  mover->Position.OldPosition = {-2.5f, 0, 0};
  EXPECT_EQ(CheckObjectBoxCollision(mover, wall), 1);
  // Across the face: the x part of the movement only; the z part is kept as the slide.
  EXPECT_NEAR(GetCollisionPushX(), 1.0f, 1e-4f);
  EXPECT_NEAR(GetCollisionPushZ(), 0.0f, 1e-4f);
}

TEST_F(BoxCollision, LimbBoxesAreOrientedBoxes) {
  ObjectCollisionData bounds{};
  bounds.BoxMin = {-1, -1, -1};
  bounds.BoxMax = {1, 1, 1};
  Matrix identity;
  platform::gfxutil::MatrixIdentity(&identity);
  EXPECT_EQ(LimbBoxCollision({0, 0, 0}, identity, bounds, {2, 0, 0}, identity, bounds), 1);
  EXPECT_EQ(LimbBoxCollision({0, 0, 0}, identity, bounds, {2.1f, 0, 0}, identity, bounds), 0);
}

TEST_F(BoxCollision, StaticBoxesGiveOneComponentEach) {
  AddStaticCollisionBox(0, -10, -10, 10, 10, 10);  // x from 0
  AddStaticCollisionBox(-10, -10, 5, 10, 10, 15);  // z from 5
  EXPECT_EQ(StaticCollisionBoxCount(), 2);
  // Old box left of both and in front of the second; the new box touches both.
  EXPECT_EQ(CheckStaticBoxCollision(-3, -1, 2, -1, 1, 4, -1, -1, 4, 1, 1, 6), 1);
  EXPECT_FLOAT_EQ(GetStaticBoxPushX(), 1.0f);  // new max x 1 - box min x 0
  EXPECT_FLOAT_EQ(GetStaticBoxPushY(), 0.0f);
  EXPECT_FLOAT_EQ(GetStaticBoxPushZ(), 1.0f);  // new max z 6 - box min z 5
  // Touching counts for static boxes.
  EXPECT_EQ(CheckStaticBoxCollision(-3, -1, -1, -2, 1, 1, -2, -1, -1, 0, 1, 1), 1);
  EXPECT_EQ(CheckStaticBoxCollision(-3, -1, -1, -2, 1, 1, -2.5f, -1, -1, -0.5f, 1, 1), 0);
  EXPECT_FLOAT_EQ(GetStaticBoxPushX(), 0.0f);
  DeleteStaticCollisionBoxes();
  EXPECT_EQ(StaticCollisionBoxCount(), 0);
  EXPECT_EQ(CheckStaticBoxCollision(0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1), 0);
}

TEST_F(BoxCollision, LineOfSightWalksUnitStepsAlongTheDominantAxis) {
  struct Box3 {
    float minX, minY, minZ, maxX, maxY, maxZ;
  };
  struct Case {
    const char* what;
    std::vector<Box3> boxes;
    Vector3 from, to;
    float divisor;
    int32_t answer;
    Vector3 point;
  };
  const Box3 wall = {10.5f, -5, -5, 12, 5, 5};
  const Box3 atStart = {-1, -5, -5, 1.5f, 5, 5};
  const Case cases[] = {
      {"blocked after free steps: the last free point", {wall}, {0, 0, 0}, {20, 0, 0}, 1, 1, {10, 0, 0}},
      {"free", {wall}, {0, 0, 10}, {20, 0, 10}, 1, 0, {0, 0, 10}},
      {"divisor 2 walks half the way and stops short", {wall}, {0, 0, 0}, {20, 0, 0}, 2, 0, {0, 0, 0}},
      {"divisor 0 counts as 1", {wall}, {0, 0, 0}, {20, 0, 0}, 0, 1, {10, 0, 0}},
      {"the first step is inside: 0 and the start", {atStart}, {0, 0, 0}, {20, 0, 0}, 1, 0, {0, 0, 0}},
      {"first step inside, another box later: 1, still the start", {atStart, wall}, {0, 0, 0},
       {20, 0, 0}, 1, 1, {0, 0, 0}},
      {"no horizontal extent: no steps", {wall}, {11, -20, 0}, {11, 20, 0}, 1, 0, {11, -20, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeleteStaticCollisionBoxes();
    for (const Box3& b : c.boxes) AddStaticCollisionBox(b.minX, b.minY, b.minZ, b.maxX, b.maxY, b.maxZ);
    EXPECT_EQ(CheckStaticLineOfSight(c.from.x, c.from.y, c.from.z, c.to.x, c.to.y, c.to.z, 0.0f,
                                     c.divisor),
              c.answer);
    EXPECT_NEAR(GetStaticLineOfSightX(), c.point.x, 1e-4f);
    EXPECT_NEAR(GetStaticLineOfSightY(), c.point.y, 1e-4f);
    EXPECT_NEAR(GetStaticLineOfSightZ(), c.point.z, 1e-4f);
  }
}

// The walk of a segment that is not a number, or reaches far, ends once no later step can enter
// the box, with the answer the whole walk gives (before, a walk took up to a billion steps a box).
TEST_F(BoxCollision, LineOfSightOfBrokenOrFarSegmentsEndsWithItsAnswer) {
  const float nan = std::nanf(""), inf = INFINITY;
  struct Case {
    const char* what;
    Vector3 from, to;
    float margin;
    int32_t answer;
    Vector3 point;
  };
  const Case cases[] = {
      {"not a number, infinite and huge coordinates", {nan, inf, 1e30f}, {0, 0, 0}, 0, 0, {nan, inf, 1e30f}},
      {"a margin that is not a number", {0, 0, 0}, {20, 0, 0}, nan, 0, {0, 0, 0}},
      {"a huge segment blocked after free steps", {0, 0, 0}, {1e30f, 0, 0}, 0, 1, {10, 0, 0}},
      {"a huge segment going away from the box", {0, 0, 0}, {-1e30f, 0, 0}, 0, 0, {0, 0, 0}},
      {"a huge segment passing beside the box", {0, 0, 10}, {1e30f, 0, 10}, 0, 0, {0, 0, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeleteStaticCollisionBoxes();
    for (int i = 0; i < 8; ++i) AddStaticCollisionBox(10.5f, -5, -5, 12, 5, 5);
    EXPECT_EQ(CheckStaticLineOfSight(c.from.x, c.from.y, c.from.z, c.to.x, c.to.y, c.to.z, c.margin, 1),
              c.answer);
    const Vector3 got = {GetStaticLineOfSightX(), GetStaticLineOfSightY(), GetStaticLineOfSightZ()};
    for (int axis = 0; axis < 3; ++axis) {
      const float want = (&c.point.x)[axis], seen = (&got.x)[axis];
      if (std::isnan(want)) EXPECT_TRUE(std::isnan(seen)) << axis;
      else EXPECT_FLOAT_EQ(seen, want) << axis;
    }
  }
  // A box far along the walk is reached as the whole walk reaches it: after a million free steps
  // the last free point is a unit before the box. One beyond where unit steps stop moving a
  // float (2^24) is never reached, and neither is one beyond the walk's end.
  DeleteStaticCollisionBoxes();
  AddStaticCollisionBox(1000000.5f, -5, -5, 1000010, 5, 5);
  EXPECT_EQ(CheckStaticLineOfSight(0, 1, 0, 1e30f, 1, 0, 0, 1), 1);
  EXPECT_FLOAT_EQ(GetStaticLineOfSightX(), 1000000.0f);
  EXPECT_FLOAT_EQ(GetStaticLineOfSightY(), 1.0f);
  EXPECT_EQ(CheckStaticLineOfSight(0, 0, 0, 999999, 0, 0, 0, 1), 0);
  EXPECT_FLOAT_EQ(GetStaticLineOfSightX(), 0.0f);
  DeleteStaticCollisionBoxes();
  AddStaticCollisionBox(1e8f, -5, -5, 1e8f + 10, 5, 5);
  EXPECT_EQ(CheckStaticLineOfSight(0, 0, 0, 1e30f, 0, 0, 0, 1), 0);
  AddStaticCollisionBox(-1e8f - 10, -5, -5, -1e8f, 5, 5);
  EXPECT_EQ(CheckStaticLineOfSight(0, 0, 0, -1e30f, 0, 0, 0, 1), 0);
}

}  // namespace
