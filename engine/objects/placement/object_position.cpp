/*
 * Changes an object's stored position, scale or rotation, then refreshes what is derived from it.
 * The Api functions forward to the namespace commands, which lead into a few helpers: Step for
 * moves, SetAngles for absolute angles and FreeFlightTurn for relative turns, ending in Moved or
 * Turned. Rotation is held either as angles or as a free flight matrix, and a rotation command
 * switches the record to its own mode before changing it. Steps follow the axis vectors left by
 * the last Turned, so a turn must refresh them before the next move.
 */
#include "engine/objects/placement/object_position.h"

#include <cstring>

#include "engine/objects/object_api.h"
#include "engine/objects/records/object_module.h"
#include "engine/objects/placement/object_transform.h"
#include "platform/gfxutil/maths.h"

namespace engine::objects {

namespace gu = platform::gfxutil;

namespace {

// Copies the bytes instead of converting the number, so 1.0f becomes 0x3F800000 and not 1. Going
// through memcpy also avoids reading a float through an integer pointer, which the language does
// not allow.
uint32_t FloatBits(float value) {
  uint32_t bits;
  memcpy(&bits, &value, sizeof(bits));
  return bits;
}

float BitsFloat(uint32_t bits) {
  float value;
  memcpy(&value, &bits, sizeof(value));
  return value;
}

// The record of a checked number (instances accepted), else null.
ObjectRecord* Checked(int32_t number) {
  return CheckObjectOrInstance(number) ? ObjectAt(number) : nullptr;
}

// Ends a change that leaves the rotation alone; the axis vectors stay valid and are not rebuilt.
// The position must already be stored, because the matrix is made from it here.
void Moved(ObjectRecord* object) {
  object->Collision.MovedSinceCheck = 1;
  UpdateObjectWorldMatrix(object);
}

// Axis vectors come before the world matrix: in angle mode they rebuild RotationMatrix without the
// pivot, and the matrix update then multiplies the pivot in. In the other order RotationMatrix
// would be left without it.
void Turned(ObjectRecord* object) {
  UpdateObjectAxisVectors(object);
  object->Collision.MovedSinceCheck = 1;
  object->Collision.WorldCentreValid = 0;
  UpdateObjectWorldMatrix(object);
}

// A null pointer leaves that axis at its stored angle. Angles are degrees and are stored
// unwrapped, so 450 reads back as 450. Mode 0 has to be set first, or the free flight matrix would
// go on deciding the rotation.
void SetAngles(int32_t number, const float* x, const float* y, const float* z) {
  ObjectRecord* object = Checked(number);
  if (!object) return;
  SetObjectRotationMode(object, 0);
  if (x) object->Position.Angles.x = *x;
  if (y) object->Position.Angles.y = *y;
  if (z) object->Position.Angles.z = *z;
  Turned(object);
}

// The axis is a member pointer, so one body serves all directions, and a negative distance steps
// backwards. With a look vector of (0, 0, 1), a distance of 5 takes z from 10 to 15. The vectors
// carry no scale, so a scaled object still covers the distance asked for.
void Step(int32_t number, const Vector3 ObjectPositionData::*axis, float distance, bool keepOld) {
  ObjectRecord* object = Checked(number);
  if (!object) return;
  ObjectPositionData& p = object->Position;
  if (keepOld) p.OldPosition = p.Position;
  const Vector3& direction = p.*axis;
  p.Position.x += direction.x * distance;
  p.Position.y += direction.y * distance;
  p.Position.z += direction.z * distance;
  Moved(object);
}

// Free flight turns about the object's own axes: the new rotation goes in front.
void FreeFlightTurn(int32_t number, Matrix* (*rotation)(Matrix*, float), float radians) {
  ObjectRecord* object = Checked(number);
  if (!object) return;
  // On entry from angle mode this seeds FreeFlightMatrix from the current angles, so the first
  // turn continues from the way the object already faces.
  SetObjectRotationMode(object, 1);
  Matrix turn;
  rotation(&turn, radians);
  gu::MatrixMultiply(&object->Position.FreeFlightMatrix, &turn, &object->Position.FreeFlightMatrix);
  Turned(object);
}

// For a glued object the world matrix carries the glue; otherwise the position is the answer.
float WorldPosition(int32_t number, int axis) {
  ObjectRecord* object = Checked(number);
  if (!object) return 0.0f;
  const ObjectPositionData& p = object->Position;
  // Glue to an object that no longer exists falls through to the stored position.
  if (p.Glued && ObjectExists(p.GlueObject)) {
    UpdateObjectWorldMatrix(ObjectAt(p.GlueObject));
    UpdateObjectWorldMatrix(object);
    // The fourth row holds the translation. A glued object's Position is an offset from its limb:
    // (0, 2, 0) on an unturned, unscaled limb at (10, 0, 0) reads back as (10, 2, 0).
    return axis == 0 ? p.WorldMatrix._41 : axis == 1 ? p.WorldMatrix._42 : p.WorldMatrix._43;
  }
  return axis == 0 ? p.Position.x : axis == 1 ? p.Position.y : p.Position.z;
}

float Angle(int32_t number, int axis) {
  ObjectRecord* object = Checked(number);
  if (!object) return 0.0f;
  const Vector3& a = object->Position.Angles;
  return axis == 0 ? a.x : axis == 1 ? a.y : a.z;
}

}  // namespace

void PositionObject(int32_t number, float x, float y, float z) {
  ObjectRecord* object = Checked(number);
  if (!object) return;
  object->Position.OldPosition = object->Position.Position;
  object->Position.Position = {x, y, z};
  Moved(object);
}

// Percentages become factors, and the radii follow the largest one so that they cover the longest
// axis. For 100, 200, 50 the factors are 1, 2 and 0.5, so a Radius of 10 gives a ScaledRadius of
// 20.
void ScaleObject(int32_t number, float x, float y, float z) {
  ObjectRecord* object = Checked(number);
  if (!object) return;
  object->Position.Scale = {x / 100.0f, y / 100.0f, z / 100.0f};
  const Vector3& s = object->Position.Scale;
  float largest = s.x > s.y ? s.x : s.y;
  if (s.z > largest) largest = s.z;
  ObjectCollisionData& c = object->Collision;
  c.ScaledRadius = c.Radius * largest;
  // A cull radius of zero or below is not a size to rescale and stays as it is.
  if (c.CullRadius > 0.0f) c.CullRadius = c.BoxRadius * largest;
  // Shadow casters keep the unscaled margin the bounds give them.
  if (object->CastsShadow && c.CullRadius > 0.0f) c.CullRadius = c.BoxRadius + 3000.0f;
  c.WorldCentreValid = 0;
  NotifyObjectScaled(object);
  Moved(object);
}

void RotateObject(int32_t number, float x, float y, float z) { SetAngles(number, &x, &y, &z); }
void XRotateObject(int32_t number, float angle) { SetAngles(number, &angle, nullptr, nullptr); }
void YRotateObject(int32_t number, float angle) { SetAngles(number, nullptr, &angle, nullptr); }
void ZRotateObject(int32_t number, float angle) { SetAngles(number, nullptr, nullptr, &angle); }

// Aims from the stored Position with yaw and pitch, and sets roll to zero. From the origin towards
// (10, 0, 0) the angles are (0, 90, 0); a target equal to the position gives all zeros. Going
// through RotateObject also ends free flight.
void PointObject(int32_t number, float x, float y, float z) {
  ObjectRecord* object = Checked(number);
  if (!object) return;
  const Vector3& from = object->Position.Position;
  float ax, ay, az;
  GetAnglesFromVector(from.x, from.y, from.z, x, y, z, &ax, &ay, &az);
  RotateObject(number, ax, ay, az);
}

// Of the step commands, this one alone records OldPosition; the sideways and vertical ones leave
// it untouched.
void MoveObject(int32_t number, float distance) {
  Step(number, &ObjectPositionData::LookVector, distance, true);
}
void MoveObjectLeft(int32_t number, float distance) {
  Step(number, &ObjectPositionData::RightVector, -distance, false);
}
void MoveObjectRight(int32_t number, float distance) {
  Step(number, &ObjectPositionData::RightVector, distance, false);
}
// Up is the object's own up vector, so a rolled object does not rise straight along world Y.
void MoveObjectUp(int32_t number, float distance) {
  Step(number, &ObjectPositionData::UpVector, distance, false);
}
void MoveObjectDown(int32_t number, float distance) {
  Step(number, &ObjectPositionData::UpVector, -distance, false);
}

// A positive Y rotation swings the look vector towards the right vector, hence the minus sign for
// left.
void TurnObjectLeft(int32_t number, float degrees) {
  FreeFlightTurn(number, gu::MatrixRotationY, -degrees * kDegreesToRadians);
}
void TurnObjectRight(int32_t number, float degrees) {
  FreeFlightTurn(number, gu::MatrixRotationY, degrees * kDegreesToRadians);
}
void PitchObjectUp(int32_t number, float degrees) {
  FreeFlightTurn(number, gu::MatrixRotationX, -degrees * kDegreesToRadians);
}
void PitchObjectDown(int32_t number, float degrees) {
  FreeFlightTurn(number, gu::MatrixRotationX, degrees * kDegreesToRadians);
}
// Signs are the reverse of the turn pair: a positive Z rotation lifts the right side, which leans
// the object left.
void RollObjectLeft(int32_t number, float degrees) {
  FreeFlightTurn(number, gu::MatrixRotationZ, degrees * kDegreesToRadians);
}
void RollObjectRight(int32_t number, float degrees) {
  FreeFlightTurn(number, gu::MatrixRotationZ, -degrees * kDegreesToRadians);
}

// A refused number gives the pattern of 0.0f, the same as a real coordinate of zero.
uint32_t GetObjectWorldPositionX(int32_t number) { return FloatBits(WorldPosition(number, 0)); }
uint32_t GetObjectWorldPositionY(int32_t number) { return FloatBits(WorldPosition(number, 1)); }
uint32_t GetObjectWorldPositionZ(int32_t number) { return FloatBits(WorldPosition(number, 2)); }
uint32_t GetObjectAngleX(int32_t number) { return FloatBits(Angle(number, 0)); }
uint32_t GetObjectAngleY(int32_t number) { return FloatBits(Angle(number, 1)); }
uint32_t GetObjectAngleZ(int32_t number) { return FloatBits(Angle(number, 2)); }

}  // namespace engine::objects

using namespace engine::objects;

void ApiPositionObject(int number, float x, float y, float z) { PositionObject(number, x, y, z); }
void ApiScaleObject(int number, float x, float y, float z) { ScaleObject(number, x, y, z); }
void ApiRotateObject(int number, float x, float y, float z) { RotateObject(number, x, y, z); }
void ApiXRotateObject(int number, float angle) { XRotateObject(number, angle); }
void ApiYRotateObject(int number, float angle) { YRotateObject(number, angle); }
void ApiZRotateObject(int number, float angle) { ZRotateObject(number, angle); }
void ApiPointObject(int number, float x, float y, float z) { PointObject(number, x, y, z); }
void ApiMoveObject(int number, float distance) { MoveObject(number, distance); }
void ApiMoveObjectLeft(int number, float distance) { MoveObjectLeft(number, distance); }
void ApiMoveObjectRight(int number, float distance) { MoveObjectRight(number, distance); }
void ApiMoveObjectUp(int number, float distance) { MoveObjectUp(number, distance); }
void ApiMoveObjectDown(int number, float distance) { MoveObjectDown(number, distance); }
void ApiTurnObjectLeft(int number, float degrees) { TurnObjectLeft(number, degrees); }
void ApiTurnObjectRight(int number, float degrees) { TurnObjectRight(number, degrees); }
void ApiPitchObjectUp(int number, float degrees) { PitchObjectUp(number, degrees); }
void ApiPitchObjectDown(int number, float degrees) { PitchObjectDown(number, degrees); }
void ApiRollObjectLeft(int number, float degrees) { RollObjectLeft(number, degrees); }
void ApiRollObjectRight(int number, float degrees) { RollObjectRight(number, degrees); }
// Undoes FloatBits exactly; a plain conversion of the integer would give a huge, meaningless
// number.
float ApiGetObjectWorldPositionX(int number) { return BitsFloat(GetObjectWorldPositionX(number)); }
float ApiGetObjectWorldPositionY(int number) { return BitsFloat(GetObjectWorldPositionY(number)); }
float ApiGetObjectWorldPositionZ(int number) { return BitsFloat(GetObjectWorldPositionZ(number)); }
float ApiGetObjectAngleX(int number) { return BitsFloat(GetObjectAngleX(number)); }
float ApiGetObjectAngleY(int number) { return BitsFloat(GetObjectAngleY(number)); }
float ApiGetObjectAngleZ(int number) { return BitsFloat(GetObjectAngleZ(number)); }
