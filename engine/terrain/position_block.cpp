// The positional block: scale, position and rotation turned into a world matrix and axis vectors.
#include "engine/terrain/position_block.h"

#include <cmath>

#include "engine/core/runtime_error.h"
#include "platform/gfxutil/maths.h"

namespace engine::terrain {

namespace gu = platform::gfxutil;

namespace {
// Turns a block's scale, position and rotation into a world matrix and the look, up and right
// vectors that relative moves follow. ScaleBlock, PositionBlockAt and RotateBlock each store their
// values and then call RebuildWorldMatrix. The rotation has two sources, chosen by the FreeFlight
// flag: TurnBy sets it and uses FreeFlightAngles, RotateBlock clears it and uses Angles. Both are
// held in degrees and converted while the matrices are built. The PositionBlockOwner methods reach
// a block by number through Checked and change nothing when that fails.
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.295776f;
constexpr float kTwoPi = 6.2831853f;

constexpr gfx::Vector3 kBaseLook = {0.0f, 0.0f, 1.0f};
constexpr gfx::Vector3 kBaseUp = {0.0f, 1.0f, 0.0f};
constexpr gfx::Vector3 kBaseRight = {1.0f, 0.0f, 0.0f};

// Compares exactly, and NaN equals nothing, itself included. RebuildWorldMatrix uses that to mark
// the cached angles as out of date.
bool SameAngles(const gfx::Vector3& a, const gfx::Vector3& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

gfx::Vector3 Turned(const gfx::Vector3& v, const gfx::Matrix& m) {
  gfx::Vector3 out;
  gu::Vec3TransformCoord(&out, &v, &m);
  return out;
}

// The axis vectors of an Euler rotation: x about the right vector, then y about the world's up,
// then z about the resulting look vector.
void RebuildEulerAxes(PositionBlock* b) {
  b->Look = kBaseLook;
  b->Up = kBaseUp;
  b->Right = kBaseRight;
  gfx::Matrix turn;
  // Right is the axis of this turn, so only Look and Up change.
  gu::MatrixRotationAxis(&turn, &b->Right, b->Angles.x * kDegreesToRadians);
  b->Look = Turned(b->Look, turn);
  b->Up = Turned(b->Up, turn);
  gu::MatrixRotationAxis(&turn, &kBaseUp, b->Angles.y * kDegreesToRadians);
  b->Look = Turned(b->Look, turn);
  b->Right = Turned(b->Right, turn);
  // Turns about the Look vector as the first two turns left it, so Look itself stays put.
  gu::MatrixRotationAxis(&turn, &b->Look, b->Angles.z * kDegreesToRadians);
  b->Right = Turned(b->Right, turn);
  b->Up = Turned(b->Up, turn);
}

float WrapRadians(float angle) {
  if (angle < 0.0f) angle += kTwoPi;
  if (angle >= kTwoPi) angle -= kTwoPi;
  return angle;
}
}  // namespace

// Sets the axes of an unturned block but doesn't call RebuildWorldMatrix; the first scale,
// position or rotate call does that.
void ResetPositionBlock(PositionBlock* block) {
  *block = PositionBlock{};
  block->Look = kBaseLook;
  block->Up = kBaseUp;
  block->Right = kBaseRight;
}

void RebuildWorldMatrix(PositionBlock* b) {
  if (!b) return;
  gfx::Matrix scale, rotation, translation;
  gu::MatrixScaling(&scale, b->Scale.x, b->Scale.y, b->Scale.z);
  gu::MatrixTranslation(&translation, b->Position.x, b->Position.y, b->Position.z);
  if (b->FreeFlight) {
    // FreeFlightAngles holds yaw in x, pitch in y and roll in z, unlike Angles, whose x, y and z
    // are turns about those axes.
    gu::MatrixRotationYawPitchRoll(&rotation, b->FreeFlightAngles.x * kDegreesToRadians,
                                   b->FreeFlightAngles.y * kDegreesToRadians,
                                   b->FreeFlightAngles.z * kDegreesToRadians);
  } else {
    gfx::Matrix rx, ry, rz;
    gu::MatrixRotationX(&rx, b->Angles.x * kDegreesToRadians);
    gu::MatrixRotationY(&ry, b->Angles.y * kDegreesToRadians);
    gu::MatrixRotationZ(&rz, b->Angles.z * kDegreesToRadians);
    // Applied in the order x, y, z; swapping the factors would give a different attitude.
    gu::MatrixMultiply(&rotation, &rx, &ry);
    gu::MatrixMultiply(&rotation, &rotation, &rz);
  }
  // Scale comes first, then rotation, then translation, so the position is neither scaled nor
  // turned. The product without the translation is kept in its own field.
  gu::MatrixMultiply(&b->RotationScaleMatrix, &scale, &rotation);
  gu::MatrixMultiply(&b->WorldMatrix, &b->RotationScaleMatrix, &translation);

  if (b->FreeFlight) {
    // Turned from the fixed base vectors each time, so rounding errors don't build up over many
    // turns.
    b->Look = Turned(kBaseLook, rotation);
    b->Up = Turned(kBaseUp, rotation);
    b->Right = Turned(kBaseRight, rotation);
    // The axes no longer follow the Euler angles: the next Euler rotation rebuilds them.
    b->CachedAngles = {std::nanf(""), std::nanf(""), std::nanf("")};
  } else if (!SameAngles(b->Angles, b->CachedAngles)) {
    // Rebuilt only when the angles changed: moving alone leaves the axes as they are.
    b->CachedAngles = b->Angles;
    RebuildEulerAxes(b);
  }
}

void ScaleBlock(PositionBlock* b, float percentX, float percentY, float percentZ) {
  if (!b) return;
  // Percentages become factors: 250 is stored as 2.5.
  b->Scale = {percentX / 100.0f, percentY / 100.0f, percentZ / 100.0f};
  RebuildWorldMatrix(b);
}

void PositionBlockAt(PositionBlock* b, float x, float y, float z) {
  if (!b) return;
  b->Position = {x, y, z};
  RebuildWorldMatrix(b);
}

void RotateBlock(PositionBlock* b, float ax, float ay, float az) {
  if (!b) return;
  b->Angles = {ax, ay, az};
  // Returns the block to its Euler angles. FreeFlightAngles isn't cleared, so a later TurnBy goes
  // on from the old sum.
  b->FreeFlight = 0;
  RebuildWorldMatrix(b);
}

float WrapAngle(float angle) {
  // Steps by whole turns: 725 becomes 365, then 5. The round limit ends the loop for huge values
  // and NaN, which come out as 0.
  for (int round = 0; round < 100; ++round) {
    if (angle >= 0.0f && angle < 360.0f) return angle;
    angle += angle < 0.0f ? 360.0f : -360.0f;
  }
  return 0.0f;
}

void PointBlockAt(PositionBlock* b, float tx, float ty, float tz) {
  if (!b) return;
  gfx::Vector3 d = {tx - b->Position.x, ty - b->Position.y, tz - b->Position.z};
  // The heading in the x-z plane: a target straight along +x gives 90 degrees, one along +z gives
  // 0.
  const float yaw = WrapRadians(std::atan2(d.x, d.z));
  gfx::Matrix unturn;
  gu::MatrixRotationY(&unturn, -yaw);
  // Undoes the yaw so that the target lies straight ahead in the y-z plane, where one atan2 gives
  // the pitch.
  d = Turned(d, unturn);
  // Negated because a positive x turn tips the look vector down. A target 10 up and 10 ahead gives
  // -45 degrees, stored as 315.
  const float pitch = WrapRadians(-std::atan2(d.y, d.z));
  b->Angles = {WrapAngle(pitch * kRadiansToDegrees), WrapAngle(yaw * kRadiansToDegrees), 0.0f};
  RebuildWorldMatrix(b);
}

// ---- Checked entries ----------------------------------------------------------------------------
PositionBlock* PositionBlockOwner::Checked(int number) const {
  // Tested before the lookup, so an illegal number gets its own error. Null always comes with an
  // error already raised, so callers just skip the work or return zeros.
  if (!NumberInRange(number)) {
    RunTimeError(kErrorBlockNumberIllegal);
    return nullptr;
  }
  PositionBlock* block = lookup_(number);
  if (!block) RunTimeError(kErrorBlockNotFound);
  return block;
}

void PositionBlockOwner::RotateX(int number, float degrees) {
  // Replaces one Euler angle and keeps the other two; going through RotateBlock, it also ends free
  // flight.
  if (PositionBlock* b = Checked(number)) RotateBlock(b, degrees, b->Angles.y, b->Angles.z);
}
void PositionBlockOwner::RotateY(int number, float degrees) {
  if (PositionBlock* b = Checked(number)) RotateBlock(b, b->Angles.x, degrees, b->Angles.z);
}
void PositionBlockOwner::RotateZ(int number, float degrees) {
  if (PositionBlock* b = Checked(number)) RotateBlock(b, b->Angles.x, b->Angles.y, degrees);
}
void PositionBlockOwner::SetLook(int number, float x, float y, float z) {
  // Changes only the vector, not the matrix. Later moves along Look follow it until the axes are
  // next rebuilt.
  if (PositionBlock* b = Checked(number)) b->Look = {x, y, z};
}
// Reads the Euler angle only; turns made through TurnBy don't show up in it.
float PositionBlockOwner::AngleX(int number) {
  PositionBlock* b = Checked(number);
  return b ? b->Angles.x : 0.0f;
}
float PositionBlockOwner::AngleY(int number) {
  PositionBlock* b = Checked(number);
  return b ? b->Angles.y : 0.0f;
}
float PositionBlockOwner::AngleZ(int number) {
  PositionBlock* b = Checked(number);
  return b ? b->Angles.z : 0.0f;
}
gfx::Vector3 PositionBlockOwner::PositionVector(int number) {
  PositionBlock* b = Checked(number);
  return b ? b->Position : gfx::Vector3{};
}
gfx::Vector3 PositionBlockOwner::AnglesVector(int number) {
  PositionBlock* b = Checked(number);
  return b ? b->Angles : gfx::Vector3{};
}

// axis: 0 look, 1 right, 2 up.
void PositionBlockOwner::MoveBy(int number, int axis, float distance) {
  PositionBlock* b = Checked(number);
  if (!b) return;
  // Distances are in world units, as the block's scale isn't applied: with Look at (0, 0, 1), a
  // distance of 5 adds 5 to z.
  const gfx::Vector3 along = axis == 0 ? b->Look : axis == 1 ? b->Right : b->Up;
  b->Position.x += along.x * distance;
  b->Position.y += along.y * distance;
  b->Position.z += along.z * distance;
  RebuildWorldMatrix(b);
}
void PositionBlockOwner::Move(int number, float d) { MoveBy(number, 0, d); }
// Opposite directions share one axis with the sign flipped, so moving left by -3 equals moving
// right by 3.
void PositionBlockOwner::MoveLeft(int number, float d) { MoveBy(number, 1, -d); }
void PositionBlockOwner::MoveRight(int number, float d) { MoveBy(number, 1, d); }
void PositionBlockOwner::MoveUp(int number, float d) { MoveBy(number, 2, d); }
void PositionBlockOwner::MoveDown(int number, float d) { MoveBy(number, 2, -d); }

// angle: 0 yaw, 1 pitch, 2 roll.
void PositionBlockOwner::TurnBy(int number, int angle, float degrees) {
  PositionBlock* b = Checked(number);
  if (!b) return;
  // The index isn't checked and must be 0, 1 or 2. The sums aren't wrapped, so two turns of 200
  // are held as 400.
  float* angles[3] = {&b->FreeFlightAngles.x, &b->FreeFlightAngles.y, &b->FreeFlightAngles.z};
  *angles[angle] += degrees;
  // From here the matrix comes from FreeFlightAngles, and Angles is left out until RotateBlock
  // clears the flag.
  b->FreeFlight = 1;
  RebuildWorldMatrix(b);
}
void PositionBlockOwner::TurnLeft(int number, float a) { TurnBy(number, 0, -a); }
void PositionBlockOwner::TurnRight(int number, float a) { TurnBy(number, 0, a); }
void PositionBlockOwner::PitchUp(int number, float a) { TurnBy(number, 1, a); }
void PositionBlockOwner::PitchDown(int number, float a) { TurnBy(number, 1, -a); }
void PositionBlockOwner::RollLeft(int number, float a) { TurnBy(number, 2, -a); }
void PositionBlockOwner::RollRight(int number, float a) { TurnBy(number, 2, a); }

void PositionBlockOwner::PointAt(int number, float x, float y, float z) {
  if (PositionBlock* b = Checked(number)) PointBlockAt(b, x, y, z);
}

}  // namespace engine::terrain
