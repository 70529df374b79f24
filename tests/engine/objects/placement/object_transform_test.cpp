// Object world matrices (scale, rotation orders, pivot, translation, glue), the angle helpers and
// the position commands.
#include "engine/objects/placement/object_transform.h"

#include <gtest/gtest.h>

#include "engine/objects/object_api.h"
#include "engine/objects/placement/object_position.h"
#include "tests/engine/objects/object_test_support.h"

namespace {

using namespace engine::objects;
using namespace objects_test;
namespace gu = platform::gfxutil;

// Checks how scale, angles, pivot, position and glue combine into an object's world matrix, mostly
// by sending the origin or (0, 0, 1) through that matrix and comparing where it lands. Commands
// such as PositionObject leave the matrix up to date, while tests that write record fields
// directly call UpdateObjectWorldMatrix before reading it. The world position queries bring a
// glued object up to date themselves. The angle tests and the flag test work on plain values or a
// lone record, without the module fixture.
Vector3 Transform(const Vector3& p, const Matrix& m) {
  Vector3 out;
  gu::Vec3TransformCoord(&out, &p, &m);
  return out;
}

// The tolerance is needed because the float sine and cosine of a right angle are not exactly 1 and
// 0.
void ExpectNear(const Vector3& v, float x, float y, float z, const char* what) {
  EXPECT_NEAR(v.x, x, 1e-4f) << what;
  EXPECT_NEAR(v.y, y, 1e-4f) << what;
  EXPECT_NEAR(v.z, z, 1e-4f) << what;
}

TEST(ObjectAngles, WrapIntoAFullTurn) {
  // Whole turns are added or taken off until the angle is at least 0 and below 360: 725 loses two
  // turns and gives 5, and 360 itself becomes 0.
  EXPECT_FLOAT_EQ(WrapObjectAngle(-30), 330);
  EXPECT_FLOAT_EQ(WrapObjectAngle(725), 5);
  EXPECT_FLOAT_EQ(WrapObjectAngle(360), 0);
  EXPECT_EQ(WrapObjectAngle(1e9f), 0);  // more than 100 steps
}

TEST(ObjectAngles, FromAVectorFacingATarget) {
  struct Case {
    Vector3 to, angles;
  };
  // Yaw grows from +z towards +x and a positive pitch looks down, so a target 10 up and 10 ahead
  // needs -45, reported as 315, while one 10 down gives 45. Roll comes out as 0.
  for (const Case& c :
       {Case{{0, 0, 10}, {0, 0, 0}}, Case{{10, 0, 0}, {0, 90, 0}}, Case{{0, 10, 10}, {315, 0, 0}},
        Case{{0, -10, 10}, {45, 0, 0}}, Case{{-10, 0, 0}, {0, 270, 0}}}) {
    Vector3 a;
    GetAnglesFromVector(0, 0, 0, c.to.x, c.to.y, c.to.z, &a.x, &a.y, &a.z);
    ExpectNear(a, c.angles.x, c.angles.y, c.angles.z, "angles");
  }
}

TEST(ObjectAngles, FromAMatrixWithTheSignOfTheArcSineAtThePole) {
  ObjectRecord* o = NewObjectRecord();
  o->Position.Angles = {30, 40, 50};
  BuildObjectRotationMatrix(o);
  Vector3 a;
  GetAnglesFromMatrix(&o->Position.RotationMatrix, &a);
  ExpectNear(a, 30, 40, 50, "round trip");

  // Element _13 holds minus the sine of the Y angle. Rounding can push it slightly past 1, where
  // asin has no result, so such values have to end at the pole: 1.0001 gives -90 and -1.0001 gives
  // 90.
  Matrix past{};
  past._13 = 1.0001f;
  GetAnglesFromMatrix(&past, &a);
  EXPECT_NEAR(a.y, -90.0f, 1e-4f);  // asin(-1) side
  past._13 = -1.0001f;
  GetAnglesFromMatrix(&past, &a);
  EXPECT_NEAR(a.y, 90.0f, 1e-4f);
  // The record was made directly, not by a numbered command, so the test deletes it itself.
  DeleteObjectRecordPointer(o);
}

using ObjectWorld = ObjectModuleTest;

// The world matrix takes (0, 0, 1) through scale, rotation in the object's order, then position.
TEST_F(ObjectWorld, RotationOrdersAndPivot) {
  ASSERT_TRUE(MakeBoxObject(1));
  ObjectRecord* o = ObjectAt(1);
  ScaleObject(1, 200, 200, 200);
  PositionObject(1, 5, 0, 0);
  RotateObject(1, 90, 90, 0);
  const Vector3 forward = {0, 0, 1};
  // Scale makes the point (0, 0, 2), the X turn sends it to (0, -2, 0), and the Y turn leaves a
  // point on its own axis alone; the position then adds 5.
  ExpectNear(Transform(forward, o->Position.WorldMatrix), 5, -2, 0, "X then Y");
  o->Position.RotationOrder = 1;
  UpdateObjectWorldMatrix(o);
  // With Y first the point goes to (2, 0, 0), which the X turn leaves alone, and the position
  // makes it 7.
  ExpectNear(Transform(forward, o->Position.WorldMatrix), 7, 0, 0, "Y then X");

  // The pivot turns first: about Y by 90, then the object's own X by 90.
  o->Position.RotationOrder = 0;
  ScaleObject(1, 100, 100, 100);
  PositionObject(1, 0, 0, 0);
  RotateObject(1, 90, 0, 0);
  ExpectNear(Transform(forward, o->Position.WorldMatrix), 0, -1, 0, "no pivot");
  gu::MatrixRotationY(&o->Position.PivotMatrix, gu::kPi / 2);
  o->Position.PivotOn = 1;
  UpdateObjectWorldMatrix(o);
  // The pivot sends the point to (1, 0, 0), on the X axis, so the object's X turn no longer moves
  // it. Applied the other way round, the result would be (0, -1, 0).
  ExpectNear(Transform(forward, o->Position.WorldMatrix), 1, 0, 0, "pivot");

  // An order other than 0 or 1 keeps the last rotation.
  const Matrix last = o->Position.RotationMatrix;
  o->Position.RotationOrder = 2;
  o->Position.PivotOn = 0;
  // New angles make sure that a rebuilt rotation would differ; the tolerance of 0 asks for the
  // very same values.
  o->Position.Angles = {0, 45, 0};
  BuildObjectRotationMatrix(o);
  EXPECT_TRUE(MatrixNear(o->Position.RotationMatrix, last, 0));
}

// Object 2 hangs on limb 1 of object 1, a child frame 10 units up.
void MakeLimbedObject(float limbTurnDegrees) {
  ASSERT_TRUE(AllocateObject(1, "root"));
  ObjectRecord* o = ObjectAt(1);
  MakeBoxMesh(o->RootFrame->Mesh, 1, 1, 1);
  // The child is linked before FinaliseNewObject, so that it is numbered as limb 1 after the root,
  // limb 0.
  FrameRecord* limb = o->RootFrame->Child = NewFrameRecord();
  limb->Offset = {0, 10, 0};
  limb->Rotation = {0, limbTurnDegrees, 0};
  ASSERT_TRUE(FinaliseNewObject(1, 1));
}

// Writes the glue fields only. The matrix stays as it was until the next command, update or world
// position query for the object.
void GlueObject(int32_t number, int32_t to, int32_t limb) {
  ObjectRecord* o = ObjectAt(number);
  o->Position.Glued = 1;
  o->Position.GlueObject = to;
  o->Position.GlueLimb = limb;
}

TEST_F(ObjectWorld, AGluedObjectFollowsItsParentsLimb) {
  MakeLimbedObject(0);
  ASSERT_TRUE(MakeBoxObject(2));
  GlueObject(2, 1, 1);
  PositionObject(1, 100, 0, 0);
  YRotateObject(1, 90);
  PositionObject(2, 1, 0, 0);
  // The parent's 90 degree turn takes the offset (1, 0, 0) to (0, 0, -1); the limb adds 10 in
  // height and the parent 100 along X.
  EXPECT_NEAR(ApiGetObjectWorldPositionX(2), 100.0f, 1e-4f);
  EXPECT_NEAR(ApiGetObjectWorldPositionY(2), 10.0f, 1e-4f);
  EXPECT_NEAR(ApiGetObjectWorldPositionZ(2), -1.0f, 1e-4f);
  EXPECT_EQ(ObjectAt(2)->Position.Position.x, 1.0f);  // still the offset on the limb

  PositionObject(1, 200, 0, 0);
  // Only the parent was moved, yet the query gives the new place of the object glued to it.
  EXPECT_NEAR(ApiGetObjectWorldPositionX(2), 200.0f, 1e-4f);
  // The glued orientation has no translation.
  EXPECT_EQ(ObjectAt(2)->Position.OrientationMatrix._41, 0.0f);
  // An unglued object reports its position.
  EXPECT_EQ(ApiGetObjectWorldPositionX(1), 200.0f);
}

// The matrices are made again only when something they are made from changed, each input alone.
TEST_F(ObjectWorld, AnUnchangedObjectKeepsItsMatrixAndAChangedOneIsPlacedAgain) {
  ASSERT_TRUE(MakeBoxObject(1));
  ObjectRecord* o = ObjectAt(1);
  PositionObject(1, 5, 0, 0);
  RotateObject(1, 0, 90, 0);
  const Vector3 origin = {0, 0, 0}, forward = {0, 0, 1};
  const Matrix placed = o->Position.WorldMatrix;
  UpdateObjectWorldMatrix(o);
  // With no input changed, a second update must leave exactly the same values.
  EXPECT_TRUE(MatrixNear(o->Position.WorldMatrix, placed, 0));
  ExpectNear(Transform(forward, placed), 6, 0, 0, "placed");
  // The fields are written straight into the record, so the update itself has to notice each
  // change.
  o->Position.Position.y = 2;
  UpdateObjectWorldMatrix(o);
  ExpectNear(Transform(origin, o->Position.WorldMatrix), 5, 2, 0, "moved");
  o->Position.Angles.y = 0;
  UpdateObjectWorldMatrix(o);
  ExpectNear(Transform(forward, o->Position.WorldMatrix), 5, 2, 1, "turned");
  o->Position.Scale = {2, 2, 2};
  UpdateObjectWorldMatrix(o);
  ExpectNear(Transform(forward, o->Position.WorldMatrix), 5, 2, 2, "scaled");
  o->Position.RotationOrder = 1;
  o->Position.Angles = {90, 90, 0};
  UpdateObjectWorldMatrix(o);
  // The scaled point (0, 0, 2) turns to (2, 0, 0) about Y, and the position (5, 2, 0) is added.
  ExpectNear(Transform(forward, o->Position.WorldMatrix), 7, 2, 0, "Y then X");
  // Here the order is the only input that changes. With X first the point becomes (0, -2, 0),
  // which cancels the height of 2.
  o->Position.RotationOrder = 0;
  UpdateObjectWorldMatrix(o);
  ExpectNear(Transform(forward, o->Position.WorldMatrix), 5, 0, 0, "X then Y");
}

TEST_F(ObjectWorld, AnObjectNoLongerGluedIsPlacedByItsOwnValuesAgain) {
  MakeLimbedObject(0);
  ASSERT_TRUE(MakeBoxObject(2));
  const Vector3 origin = {0, 0, 0};
  PositionObject(1, 100, 0, 0);
  PositionObject(2, 1, 0, 0);
  GlueObject(2, 1, 1);
  UpdateObjectWorldMatrix(ObjectAt(2));
  ExpectNear(Transform(origin, ObjectAt(2)->Position.WorldMatrix), 101, 10, 0, "glued");
  // The object's own position, angles and scale are the same as before, so the end of the glue
  // alone must cause the matrix to be made again.
  ObjectAt(2)->Position.Glued = 0;
  ObjectAt(2)->Position.GlueObject = 0;
  UpdateObjectWorldMatrix(ObjectAt(2));
  ExpectNear(Transform(origin, ObjectAt(2)->Position.WorldMatrix), 1, 0, 0, "unglued");
}

TEST_F(ObjectWorld, ANegativeLimbKeepsTheLimbsPositionWithoutItsRotation) {
  MakeLimbedObject(90);
  ASSERT_TRUE(MakeBoxObject(2));
  PositionObject(2, 1, 0, 0);
  GlueObject(2, 1, 1);
  // Limb 1 is turned by 90, so the offset (1, 0, 0) points along -z while its rotation counts.
  EXPECT_NEAR(ApiGetObjectWorldPositionX(2), 0.0f, 1e-4f);
  EXPECT_NEAR(ApiGetObjectWorldPositionZ(2), -1.0f, 1e-4f);
  // Limb -1 still means limb 1 for the position, 10 units up, but the offset now stays along X.
  GlueObject(2, 1, -1);
  EXPECT_NEAR(ApiGetObjectWorldPositionX(2), 1.0f, 1e-4f);
  EXPECT_NEAR(ApiGetObjectWorldPositionY(2), 10.0f, 1e-4f);
  EXPECT_NEAR(ApiGetObjectWorldPositionZ(2), 0.0f, 1e-4f);
}

TEST_F(ObjectWorld, GlueThatLoopsOrNamesNoLimbEndsUnglued) {
  ASSERT_TRUE(MakeBoxObject(1));
  ASSERT_TRUE(MakeBoxObject(2));
  PositionObject(1, 3, 0, 0);
  GlueObject(1, 2, 0);
  GlueObject(2, 1, 0);
  PositionObject(2, 4, 0, 0);  // returns: the loop is cut
  EXPECT_TRUE(std::isfinite(ApiGetObjectWorldPositionX(2)));
  GlueObject(2, 1, 5);  // object 1 has one limb
  // Glue to object 0 takes object 1 out of the loop, leaving the limb that does not exist as the
  // only fault in object 2's glue. Object 2 then keeps its own X of 4.
  GlueObject(1, 0, 0);
  PositionObject(2, 4, 0, 0);
  EXPECT_EQ(ApiGetObjectWorldPositionX(2), 4.0f);
  GlueObject(2, 99, 0);  // no such object
  EXPECT_EQ(ApiGetObjectWorldPositionX(2), 4.0f);
}

// Glue is followed without recursion: a chain as long as the object list, and a loop among
// 40,000 objects in use, which is cut where it first comes back (the object met again is placed
// unglued, the chain below it from there).
TEST_F(ObjectWorld, LongGlueChainsAndLoopsAreWalkedOnceFromTheTop) {
  ASSERT_TRUE(MakeBoxObject(1));
  ASSERT_TRUE(MakeBoxObject(2));
  // The instances fill numbers 3 to 40002, so a loop of just two objects sits in a long list. A
  // walk that stopped only after as many steps as there are objects would add the offsets
  // thousands of times.
  for (int32_t n = 3; n < 40003; ++n) MakeInstance(n, 1);
  PositionObject(1, 3, 0, 0);
  PositionObject(2, 4, 0, 0);
  GlueObject(1, 2, 0);
  GlueObject(2, 1, 0);
  PositionObject(2, 4, 0, 0);
  EXPECT_EQ(ApiGetObjectWorldPositionX(2), 11.0f);  // 2 unglued (4), 1 on it (7), 2 on 1 (11)
  PositionObject(1, 3, 0, 0);
  EXPECT_EQ(ApiGetObjectWorldPositionX(1), 10.0f);  // the same from 1's side
  for (int32_t n = 1; n < 40003; ++n) DeleteObjectCore(n);

  constexpr int32_t kChain = 20000;
  for (int32_t n = 1; n <= kChain; ++n) {
    ASSERT_TRUE(MakeBoxObject(n));
    // Every object sits 1 unit along X from the one below it, so the X of the last one counts the
    // links that were followed.
    PositionObject(n, 1, 0, 0);
    if (n > 1) GlueObject(n, n - 1, 0);
  }
  PositionObject(kChain, 1, 0, 0);
  // Whole numbers of this size are exact in a float, so the sum can be compared without a
  // tolerance.
  EXPECT_EQ(ApiGetObjectWorldPositionX(kChain), float(kChain));
  GlueObject(1, kChain, 0);  // closes the chain into a loop
  PositionObject(kChain, 1, 0, 0);
  // The walk down from the last object meets it again below object 1. That second meeting is
  // placed unglued at 1, and the 20,000 links above it give 20,001.
  EXPECT_EQ(ApiGetObjectWorldPositionX(kChain), float(kChain + 1));
}

TEST_F(ObjectWorld, ScaleAndRadii) {
  ASSERT_TRUE(MakeBoxObject(1));
  ObjectRecord* o = ObjectAt(1);
  o->Collision.Radius = 3;
  o->Collision.BoxRadius = 4;
  ScaleObject(1, 100, 200, 50);
  ExpectNear(o->Position.Scale, 1, 2, 0.5f, "scale");
  // The radii grow with the largest of the three scales, here 2: 3 becomes 6 and 4 becomes 8.
  EXPECT_FLOAT_EQ(o->Collision.ScaledRadius, 6);
  EXPECT_FLOAT_EQ(o->Collision.CullRadius, 8);
  o->CastsShadow = 1;
  ScaleObject(1, 100, 100, 100);
  // At scale 1 the box radius is 4, and casting a shadow adds 3000 to the cull radius.
  EXPECT_FLOAT_EQ(o->Collision.CullRadius, 3004);
  o->Collision.CullRadius = 0;  // never culled: scaling keeps it so
  ScaleObject(1, 300, 300, 300);
  EXPECT_EQ(o->Collision.CullRadius, 0);
}

TEST_F(ObjectWorld, FreeFlightTurnsThenMovesAlongTheNewAxes) {
  ASSERT_TRUE(MakeBoxObject(1));
  ObjectRecord* o = ObjectAt(1);
  TurnObjectLeft(1, 90);
  EXPECT_EQ(o->Position.FreeFlight, 1);
  MoveObject(1, 10);
  // A left turn of 90 degrees makes -x the forward axis.
  ExpectNear(o->Position.Position, -10, 0, 0, "turned left, then forward");
  PitchObjectUp(1, 90);
  MoveObject(1, 2);
  ExpectNear(o->Position.Position, -10, 2, 0, "pitched up");
  // After the turn and the pitch, the object's right is +z and its up is +x, so these two moves
  // lead from (-10, 2, 0) to (-9, 2, 1).
  MoveObjectRight(1, 1);
  MoveObjectUp(1, 1);
  // The last forward move began at y 0. If the moves right or up kept their start too, this would
  // be 2.
  EXPECT_EQ(o->Position.OldPosition.y, 0.0f);  // only forward moves keep the old position

  // Back to Euler: the angles of the free-flight rotation are kept, then replaced.
  RotateObject(1, 0, 45, 0);
  EXPECT_EQ(o->Position.FreeFlight, 0);
  EXPECT_EQ(ApiGetObjectAngleY(1), 45.0f);
  PointObject(1, 0, 0, 0);
  EXPECT_EQ(o->Position.Angles.z, 0.0f);
  // From (-9, 2, 1) towards the origin.
  const float length = std::sqrt(86.0f);
  ExpectNear(o->Position.LookVector, 9 / length, -2 / length, -1 / length, "pointed at the origin");
}

TEST_F(ObjectWorld, SwitchingToFreeFlightCarriesTheEulerRotation) {
  ASSERT_TRUE(MakeBoxObject(1));
  ObjectRecord* o = ObjectAt(1);
  RotateObject(1, 10, 20, 30);
  const Matrix euler = o->Position.RotationMatrix;
  // The switch must not make the object jump, so the free-flight matrix starts from the Euler
  // rotation.
  SetObjectRotationMode(o, 1);
  EXPECT_TRUE(MatrixNear(o->Position.FreeFlightMatrix, euler));
  ExpectNear(o->Position.Angles, 10, 20, 30, "angles from the matrix");
}

TEST_F(ObjectWorld, ABadNumberChangesNothing) {
  ASSERT_TRUE(MakeBoxObject(1));
  PositionObject(1, 1, 2, 3);
  // Number 0 is out of range and raises 7006; 2 and 3 are valid but hold nothing and raise 7008.
  PositionObject(0, 9, 9, 9);
  EXPECT_EQ(TakeError(), 7006);
  ScaleObject(2, 9, 9, 9);
  EXPECT_EQ(TakeError(), 7008);
  EXPECT_EQ(ApiGetObjectWorldPositionX(3), 0.0f);
  EXPECT_EQ(TakeError(), 7008);
  ExpectNear(ObjectAt(1)->Position.Position, 1, 2, 3, "untouched");
  EXPECT_EQ(ObjectAt(1)->Position.Scale.x, 1.0f);
}

TEST(ObjectFlags, LateRenderFollowsItsSources) {
  ObjectRecord* o = NewObjectRecord();
  o->Blending = 1;
  // LateRender is derived, so it has to be worked out again after a source such as Blending
  // changes.
  UpdateObjectLateRenderFlag(o);
  EXPECT_EQ(o->LateRender, 1);
  o->Blending = 0;
  UpdateObjectLateRenderFlag(o);
  EXPECT_EQ(o->LateRender, 0);
  SetObjectTransparencyFlags(o, 5);
  // With each flag either 0 or 1, a sum of 3 means all three are set, and 0 below means none is.
  EXPECT_EQ(o->Transparent + o->WaterPlane + o->LateRender, 3);
  SetObjectTransparencyFlags(o, 4);
  EXPECT_EQ(o->Transparent + o->WaterPlane + o->LateRender, 0);
  DeleteObjectRecordPointer(o);
}

}  // namespace
