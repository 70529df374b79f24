// Object collision: pairs of spheres, boxes and polygons, the test against every object and its
// combined push-out, new contacts only, limbs, the global switch and the one-object commands.
#include <gtest/gtest.h>

#include "engine/objects/placement/object_position.h"
#include "engine/world/collision/box_collision.h"
#include "engine/world/collision/ellipsoid_slide.h"
#include "engine/world/collision/object_collision.h"
#include "tests/engine/world/world_test_support.h"

namespace {

using namespace world_test;

// Fixture for object pairs whose contacts can be worked out by hand: with the default radius of 1,
// two spheres touch when their centres are less than 2 apart.
class ObjectCollision : public WorldTest {
 protected:
  // Starts from a box object of the same half size, then sets the radius and switches it to sphere
  // collision. The record is returned so that a test can change its collision fields.
  static ObjectRecord* Sphere(int32_t number, Vector3 at, float radius = 1.0f) {
    ObjectRecord* object = Box(number, at, radius);
    SetObjectRadius(object, radius);
    SetObjectCollisionToSpheres(object);
    return object;
  }
};

TEST_F(ObjectCollision, PairsBySphereBoxAndPolygon) {
  struct Case {
    const char* what;
    int32_t typeA, typeB;
    Vector3 b;
    int32_t expected;
  };
  // Distances sit close to the limit of 2 on purpose. In the last case the boxes span -1 to 1 and
  // 0.95 to 2.95, so they overlap by 0.05 on each axis, yet the polygon test still answers 0.
  const Case cases[] = {
      {"spheres 1.5 apart", 1, 1, {1.5f, 0, 0}, 1},
      {"spheres exactly 2 apart do not touch", 1, 1, {2.0f, 0, 0}, 0},
      {"sphere and box: boxes", 1, 2, {1.9f, 0, 0}, 1},
      {"box and box apart", 2, 2, {2.5f, 0, 0}, 0},
      {"polygon second: its face is met by the rays", 1, 3, {1.5f, 0, 0}, 1},
      {"polygon first", 3, 1, {1.5f, 0, 0}, 1},
      {"polygon: box contact but no triangle within reach", 1, 3, {1.95f, 1.95f, 1.95f}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectRecord* a = Sphere(1, {0, 0, 0});
    ObjectRecord* b = Sphere(2, c.b);
    a->Collision.CollisionType = c.typeA;
    b->Collision.CollisionType = c.typeB;
    // The type is written straight into the record, so the sphere flag that Sphere() left has to
    // be brought into line with it by hand.
    a->Collision.SphereCollision = c.typeA == 1;
    b->Collision.SphereCollision = c.typeB == 1;
    EXPECT_EQ(GetObjectCollision(1, 2), c.expected);
    // With 0 as the second number the answer is the partner's number instead of 1.
    EXPECT_EQ(GetObjectCollision(1, 0), c.expected ? 2 : 0);
    // Both objects go before the next case, which creates numbers 1 and 2 again.
    ApiDeleteObject3D(1);
    ApiDeleteObject3D(2);
  }
}

TEST_F(ObjectCollision, SphereDepthPushesFromAToB) {
  Sphere(1, {0, 0, 0});
  Sphere(2, {1.5f, 0, 0});
  EXPECT_EQ(GetObjectCollision(1, 2), 1);
  // The depth is the sum of the radii less the distance, 1 + 1 - 1.5 = 0.5, with the sign pointing
  // from object 1 towards object 2.
  EXPECT_NEAR(GetCollisionPushX(), 0.5f, 1e-5f);
  EXPECT_NEAR(GetCollisionPushY(), 0.0f, 1e-5f);
  EXPECT_EQ(g_CollisionPushValid, 1);
  // The radius follows the mean scale.
  ScaleObject(2, 50, 50, 50);
  // At half scale the second radius is 0.5, so the radii sum to 1.5, exactly the distance, and
  // exact touching is no contact.
  EXPECT_EQ(GetObjectCollision(1, 2), 0);
}

TEST_F(ObjectCollision, AgainstEveryObjectAnswersTheLastPartnerAndTheLargestPushPerAxis) {
  Sphere(5, {0, 0, 0});
  Sphere(12, {1.5f, 0, 0});  // push +0.5 on x
  Sphere(30, {0, -1.0f, 0});  // push -1.0 on y
  Sphere(31, {10, 0, 0});     // apart
  // Objects 12 and 30 both touch, and the later one is returned. The push mixes both: x comes from
  // 12 and y from 30.
  EXPECT_EQ(GetObjectCollision(5, 0), 30);
  EXPECT_NEAR(GetCollisionPushX(), 0.5f, 1e-5f);
  EXPECT_NEAR(GetCollisionPushY(), -1.0f, 1e-5f);
  EXPECT_EQ(GetObjectCollision(5, 12), 1);
  // Collision off or excluded takes an object out of every walk.
  ObjectAt(30)->Collision.CollisionOn = 0;
  EXPECT_EQ(GetObjectCollision(5, 0), 12);
  ObjectAt(12)->Excluded = 1;
  EXPECT_EQ(GetObjectCollision(5, 0), 0);
  // Numbers are checked.
  EXPECT_EQ(GetObjectCollision(99, 0), 0);
  EXPECT_EQ(TakeError(), kErrorObjectNotFound);
}

TEST_F(ObjectCollision, ObjectHitReportsEachContactOnce) {
  Sphere(1, {0, 0, 0});
  Sphere(2, {1.5f, 0, 0});
  EXPECT_EQ(GetObjectHit(1, 2), 1);
  EXPECT_EQ(ObjectAt(1)->Collision.LastHit, 2);
  EXPECT_EQ(GetObjectHit(1, 2), 0);  // still touching
  PositionObject(2, 5, 0, 0);
  // LastHit returns to 0 with this query made while the objects are apart, so the next contact
  // counts as new.
  EXPECT_EQ(GetObjectHit(1, 2), 0);  // apart: re-armed
  EXPECT_EQ(ObjectAt(1)->Collision.LastHit, 0);
  PositionObject(2, 1.5f, 0, 0);
  EXPECT_EQ(GetObjectHit(1, 2), 1);
}

TEST_F(ObjectCollision, LimbsAndTheGlobalSwitch) {
  Box(1, {0, 0, 0});
  Box(2, {1.5f, 0, 0});
  // Limb answers are limb numbers, so 0 is a hit here and -1 means none. Naming both limbs gives a
  // plain 1 or 0 instead.
  EXPECT_EQ(CheckLimbCollision(1, -1, 2, -1), 0);  // limb 0 of 2
  EXPECT_EQ(CheckLimbCollision(1, 0, 2, 0), 1);
  // The first contact with limb 0 is not new: lastHit starts at 0.
  EXPECT_EQ(GetLimbHit(1, -1, 2, -1), -1);
  PositionObject(2, 5, 0, 0);
  EXPECT_EQ(GetLimbHit(1, -1, 2, -1), -1);
  PositionObject(2, 1.5f, 0, 0);
  EXPECT_EQ(GetLimbHit(1, -1, 2, -1), 0);

  SetGlobalCollisionOff();
  EXPECT_EQ(GetObjectCollision(1, 2), 0);
  EXPECT_EQ(CheckLimbCollision(1, -1, 2, -1), 0);  // limbs ignore the switch
  SetGlobalCollisionOn();
  EXPECT_EQ(GetObjectCollision(1, 2), 1);
}

TEST_F(ObjectCollision, OneObjectCommands) {
  ObjectRecord* object = Box(1, {0, 0, 0}, 2.0f);
  SetObjectRadius(object, 3.0f);
  EXPECT_FLOAT_EQ(object->Collision.BoxMin.x, -3.0f);
  EXPECT_FLOAT_EQ(object->Collision.BoxMax.y, 3.0f);
  SetObjectRadius(object, 0.0f);  // the box stays; the radius goes to the minimum too
  EXPECT_FLOAT_EQ(object->Collision.BoxMax.y, 3.0f);
  EXPECT_FLOAT_EQ(object->Collision.CullRadius, 0.0f);

  // The corners come as minimum then maximum. The last argument decides whether the box turns with
  // the object, which clears both the sphere flag and the automatic collision flag.
  MakeObjectCollisionBox(object, -1, -2, -3, 1, 2, 3, 1);
  EXPECT_EQ(object->Collision.FixedBox, 1);
  EXPECT_EQ(object->Collision.SphereCollision, 0);  // turns with the object
  EXPECT_EQ(object->Collision.AutoCollisionArmed, 0);
  MakeObjectCollisionBox(object, -1, -2, -3, 1, 2, 3, 0);
  EXPECT_EQ(object->Collision.SphereCollision, 1);
  EXPECT_EQ(object->Collision.AutoCollisionArmed, 1);
  DeleteObjectCollisionBox(object);
  EXPECT_EQ(object->Collision.FixedBox, 0);

  SetObjectCollisionToPolygons(object);
  EXPECT_EQ(object->Collision.CollisionType, 3);
  EXPECT_EQ(object->Collision.SphereCollision, 0);
  // Set to a nonzero mode first, so that the reset by switching collision off can be seen.
  object->Collision.AutoCollisionMode = 2;
  SetObjectCollisionOff(object);
  EXPECT_EQ(object->Collision.CollisionOn, 0);
  EXPECT_EQ(object->Collision.AutoCollisionMode, 0);

  // The centre in world axes follows the rotation and scale.
  object->Collision.Centre = {1, 0, 0};
  // Centre was written directly, so the stored world centre is marked stale to have it worked out
  // again.
  object->Collision.WorldCentreValid = 0;
  RotateObject(1, 0, 90, 0);
  // Axis 2 is z: a quarter turn about y carries the local centre (1, 0, 0) to (0, 0, -1).
  EXPECT_NEAR(GetCollisionCentre(object, 2), -1.0f, 1e-5f);
  EXPECT_NEAR(ApiGetObjectCollisionCentreZ(1), -1.0f, 1e-5f);
}

TEST_F(ObjectCollision, CommandsCheckTheirNumbers) {
  // Number 7 is legal but has no object, while 0 is illegal in itself, hence the two different
  // errors.
  ApiSetObjectCollisionOffCommand(7);
  EXPECT_EQ(TakeError(), kErrorObjectNotFound);
  EXPECT_FLOAT_EQ(ApiGetObjectCollisionRadiusCommand(0), 0.0f);
  EXPECT_EQ(TakeError(), kErrorObjectNumberIllegal);
  Box(1, {0, 0, 0});
  ApiSetObjectCollisionToBoxesCommand(1);
  EXPECT_EQ(ObjectAt(1)->Collision.CollisionType, 2);
  EXPECT_EQ(TakeError(), 0);
}

TEST_F(ObjectCollision, StaticCollisionCommandsReadTheSlideResultOrTheBoxes) {
  ApiAddStaticCollisionBoxCommand(0, -10, -10, 10, 10, 10);
  // While valid is set, the static collision getters answer from the slide vector. The box query
  // below clears it, and they then give the box push.
  g_StaticSlideResult.valid = 1;
  g_StaticSlideResult.slideVector = {7, 8, 9};
  EXPECT_FLOAT_EQ(GetStaticCollisionX(), 7.0f);
  // The numbers form two boxes, x from -3 to -1 and then from -1 to 1. The second reaches 1 into
  // the static box that starts at x = 0, which gives the push of 1.
  EXPECT_EQ(GetStaticCollisionHit(-3, -1, -1, -1, 1, 1, -1, -1, -1, 1, 1, 1), 1);
  EXPECT_EQ(g_StaticSlideResult.valid, 0);
  EXPECT_FLOAT_EQ(GetStaticCollisionX(), 1.0f);  // the box push now
  EXPECT_FLOAT_EQ(ApiGetStaticCollisionXCommand(), 1.0f);
}

}  // namespace
