// The positional block that every terrain grid and particle system record begins with: where
// the thing stands, how it is turned and scaled, its world matrix and its three axis vectors.
// Both modules share these operations; each keeps its own current record, set by its lookup.
#pragma once

#include <cstdint>

#include "platform/gfx/gfx_types.h"

namespace engine::terrain {

namespace gfx = platform::gfx;

struct PositionBlock {
  gfx::Matrix WorldMatrix;
  gfx::Vector3 Look;   // base (0, 0, 1)
  gfx::Vector3 Up;     // base (0, 1, 0)
  gfx::Vector3 Right;  // base (1, 0, 0)
  gfx::Vector3 Position;
  gfx::Vector3 Angles;              // Euler angles x, y, z in degrees
  gfx::Vector3 FreeFlightAngles;    // yaw, pitch, roll in degrees
  gfx::Vector3 Scale;               // factors (a command's percent / 100)
  gfx::Vector3 CachedAngles;        // the Euler angles the axis vectors were last built from
  uint8_t FreeFlight;               // 0 Euler rotation, 1 yaw-pitch-roll
  gfx::Matrix RotationScaleMatrix;  // scale x rotation
};

// A cleared block with the three base axis vectors.
void ResetPositionBlock(PositionBlock* block);

// The operations the commands use. Each does nothing on a null block (a failed lookup).
void ScaleBlock(PositionBlock* block, float percentX, float percentY, float percentZ);
void PositionBlockAt(PositionBlock* block, float x, float y, float z);
void RotateBlock(PositionBlock* block, float ax, float ay, float az);
void RebuildWorldMatrix(PositionBlock* block);
// Degrees into 0..360 by whole turns, at most 100 rounds (then 0).
float WrapAngle(float angle);
// Turns the block to face a target (pitch and yaw; roll 0) and rebuilds.
void PointBlockAt(PositionBlock* block, float tx, float ty, float tz);

// The block's further operations, each behind a number check (7006 out of 1..22,000,000,
// 7008 no such record). The owning module hands in its lookup, which also makes the found
// record the module's current one.
class PositionBlockOwner {
 public:
  using Lookup = PositionBlock* (*)(int number);
  explicit constexpr PositionBlockOwner(Lookup lookup) : lookup_(lookup) {}

  void RotateX(int number, float degrees);
  void RotateY(int number, float degrees);
  void RotateZ(int number, float degrees);
  void SetLook(int number, float x, float y, float z);  // no rebuild
  float AngleX(int number);
  float AngleY(int number);
  float AngleZ(int number);
  gfx::Vector3 PositionVector(int number);
  gfx::Vector3 AnglesVector(int number);
  void Move(int number, float distance);      // along the look vector
  void MoveLeft(int number, float distance);  // against the right vector
  void MoveRight(int number, float distance);
  void MoveUp(int number, float distance);
  void MoveDown(int number, float distance);
  void TurnLeft(int number, float degrees);   // yaw -a (free flight)
  void TurnRight(int number, float degrees);  // yaw +a
  void PitchUp(int number, float degrees);    // pitch +a
  void PitchDown(int number, float degrees);  // pitch -a
  void RollLeft(int number, float degrees);   // roll -a
  void RollRight(int number, float degrees);  // roll +a
  void PointAt(int number, float x, float y, float z);

 private:
  PositionBlock* Checked(int number) const;
  void MoveBy(int number, int axis, float distance);
  void TurnBy(int number, int angle, float degrees);

  Lookup lookup_;
};

constexpr int kErrorBlockNumberIllegal = 7006;
constexpr int kErrorBlockNotFound = 7008;

// Grids, particle systems and images run 1 to 22,000,000: the unsigned test of the number minus
// one, the subtraction done unsigned so that no number overflows it.
inline bool NumberInRange(int number) { return static_cast<uint32_t>(number) - 1u <= 21999999u; }

}  // namespace engine::terrain
