// The positional block of grids and particle systems: world matrices from scale, rotation and
// position, the axis vectors, angle wrapping, pointing at a target, and the checked operations.
#include "engine/terrain/position_block.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/core/runtime_error.h"
#include "platform/gfxutil/maths.h"
#include "terrain_fixture.h"

namespace {

using namespace engine::terrain;
namespace gfx = platform::gfx;

gfx::Vector3 Through(const gfx::Matrix& m, gfx::Vector3 v) {
  gfx::Vector3 out;
  platform::gfxutil::Vec3TransformCoord(&out, &v, &m);
  return out;
}

void ExpectVector(const gfx::Vector3& v, float x, float y, float z) {
  EXPECT_NEAR(v.x, x, 1e-5f);
  EXPECT_NEAR(v.y, y, 1e-5f);
  EXPECT_NEAR(v.z, z, 1e-5f);
}

PositionBlock NewBlock() {
  PositionBlock b;
  ResetPositionBlock(&b);
  ScaleBlock(&b, 100, 100, 100);
  return b;
}

TEST(PositionBlock, ScaleRotationAndPositionMakeTheWorldMatrix) {
  PositionBlock b = NewBlock();
  ExpectVector(Through(b.WorldMatrix, {1, 2, 3}), 1, 2, 3);  // 100 percent is identity

  ScaleBlock(&b, 50, 100, 200);
  ExpectVector(Through(b.WorldMatrix, {2, 2, 2}), 1, 2, 4);

  // A grid built in the x-y plane with heights in -z stands in the x-z plane, heights up.
  ScaleBlock(&b, 100, 100, 100);
  RotateBlock(&b, 90, 0, 0);
  ExpectVector(Through(b.WorldMatrix, {1, 2, 3}), 1, -3, 2);
  ExpectVector(Through(b.WorldMatrix, {0, 0, -5}), 0, 5, 0);
  ExpectVector(b.Look, 0, -1, 0);
  ExpectVector(b.Up, 0, 0, 1);
  ExpectVector(b.Right, 1, 0, 0);

  // Scale, then rotation, then the translation row.
  ScaleBlock(&b, 200, 200, 200);
  PositionBlockAt(&b, 10, 20, 30);
  ExpectVector(Through(b.WorldMatrix, {1, 0, 0}), 12, 20, 30);
  ExpectVector(Through(b.RotationScaleMatrix, {1, 0, 0}), 2, 0, 0);
  EXPECT_FLOAT_EQ(b.WorldMatrix._42, 20.0f);
}

TEST(PositionBlock, AxesAreRebuiltOnlyWhenTheAnglesChange) {
  PositionBlock b = NewBlock();
  RotateBlock(&b, 0, 90, 0);
  ExpectVector(b.Look, 1, 0, 0);
  ExpectVector(b.Right, 0, 0, -1);
  // Axes tampered with survive a move: the angles did not change.
  b.Look = {7, 7, 7};
  PositionBlockAt(&b, 5, 5, 5);
  ExpectVector(b.Look, 7, 7, 7);
  RotateBlock(&b, 0, 0, 0);
  ExpectVector(b.Look, 0, 0, 1);
}

TEST(PositionBlock, WrapAngleTakesAtMostAHundredRounds) {
  struct Case {
    float in, out;
  } cases[] = {{-30, 330}, {725, 5}, {0, 0}, {359.5f, 359.5f}, {360, 0}, {35645, 5},  // 99 steps
               {36005, 0},    // 100 steps: given up
               {-35640, 0}};  // 99 steps up to exactly 0
  for (const Case& c : cases) EXPECT_FLOAT_EQ(WrapAngle(c.in), c.out) << c.in;
}

TEST(PositionBlock, PointingAtATargetGivesPitchAndYaw) {
  struct Case {
    gfx::Vector3 target, angles;
  } cases[] = {{{10, 0, 10}, {0, 45, 0}},
               {{0, 10, 10}, {315, 0, 0}},
               {{0, -10, 10}, {45, 0, 0}},
               {{-10, 0, 0}, {0, 270, 0}}};
  for (const Case& c : cases) {
    PositionBlock b = NewBlock();
    PointBlockAt(&b, c.target.x, c.target.y, c.target.z);
    EXPECT_NEAR(b.Angles.x, c.angles.x, 1e-3f);
    EXPECT_NEAR(b.Angles.y, c.angles.y, 1e-3f);
    EXPECT_FLOAT_EQ(b.Angles.z, 0.0f);
  }
  // Pointed at, the look vector runs towards the target.
  PositionBlock b = NewBlock();
  PositionBlockAt(&b, 1, 1, 1);
  PointBlockAt(&b, 1, 11, 11);
  const float s = 0.70710678f;
  ExpectVector(b.Look, 0, s, s);
}

TEST(PositionBlock, FreeFlightTurnsUseYawPitchRoll) {
  PositionBlock b = NewBlock();
  b.FreeFlight = 1;
  b.FreeFlightAngles = {90, 0, 0};
  RebuildWorldMatrix(&b);
  ExpectVector(b.Look, 1, 0, 0);
  ExpectVector(Through(b.WorldMatrix, {0, 0, 1}), 1, 0, 0);
  RotateBlock(&b, 0, 0, 0);  // back to Euler angles
  EXPECT_EQ(b.FreeFlight, 0);
  ExpectVector(Through(b.WorldMatrix, {0, 0, 1}), 0, 0, 1);
  ExpectVector(b.Look, 0, 0, 1);  // the axes follow the Euler angles again
}

TEST(PositionBlock, NullBlocksAreLeftAlone) {
  ScaleBlock(nullptr, 1, 1, 1);
  PositionBlockAt(nullptr, 1, 1, 1);
  RotateBlock(nullptr, 1, 1, 1);
  RebuildWorldMatrix(nullptr);
  PointBlockAt(nullptr, 1, 1, 1);
}

// The checked operations on both modules' records.
using PositionBlockOperations = terrain_test::EngineTest;

TEST_F(PositionBlockOperations, CheckedOperationsRaise7006And7008) {
  ApiMakeTerrainMatrix(1, 10, 10, 2, 2);
  ApiMakeParticles(1, 0, 10, 1.0f);
  ASSERT_EQ(g_KitErrorCode, 0);
  for (PositionBlockOwner* owner : {&g_MatrixBlocks, &g_ParticleBlocks}) {
    g_KitErrorCode = 0;
    owner->Move(0, 1.0f);
    EXPECT_EQ(g_KitErrorCode, 7006);
    g_KitErrorCode = 0;
    owner->TurnLeft(22000001, 1.0f);
    EXPECT_EQ(g_KitErrorCode, 7006);
    g_KitErrorCode = 0;
    owner->MoveUp(std::numeric_limits<int>::min(), 1.0f);
    EXPECT_EQ(g_KitErrorCode, 7006);
    g_KitErrorCode = 0;
    EXPECT_FLOAT_EQ(owner->AngleX(2), 0.0f);
    EXPECT_EQ(g_KitErrorCode, 7008);
    g_KitErrorCode = 0;
    owner->PointAt(2, 1, 1, 1);
    EXPECT_EQ(g_KitErrorCode, 7008);
  }
  g_KitErrorCode = 0;

  // Grid 1 stands turned 90 degrees about x: its look vector points down.
  g_MatrixBlocks.Move(1, 2.0f);
  ExpectVector(g_MatrixBlocks.PositionVector(1), 0, -2, 0);
  EXPECT_FLOAT_EQ(ApiGetMatrixPositionY(1), -2.0f);
  g_ParticleBlocks.MoveRight(1, 3.0f);
  g_ParticleBlocks.MoveUp(1, 1.0f);
  ExpectVector(g_ParticleBlocks.PositionVector(1), 3, 1, 0);
  g_ParticleBlocks.RotateY(1, 30.0f);
  ExpectVector(g_ParticleBlocks.AnglesVector(1), 0, 30, 0);
  g_ParticleBlocks.TurnRight(1, 15.0f);
  g_ParticleBlocks.TurnLeft(1, 5.0f);
  EXPECT_EQ(System(1)->Block.FreeFlight, 1);
  ExpectVector(System(1)->Block.FreeFlightAngles, 10, 0, 0);
  EXPECT_EQ(g_KitErrorCode, 0);
}

}  // namespace
