#include <gtest/gtest.h>

#include "game/engine_commands.h"
#include "game/rigid_body.h"

namespace {

// The bodies create and place real engine objects, so the engine runs for the whole binary.
class RigidBodyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(StartKit()); }
  static void TearDownTestSuite() { ShutdownCore(); }
  void TearDown() override {
    for (int n = 1; n <= 3; ++n) ApiDeleteObject3D(n);
  }
};

void ExpectIdentity(const Matrix3& m) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(m.Element(i), (i % 4 == 0) ? 1.0f : 0.0f, 1e-6f) << i;
}

TEST_F(RigidBodyTest, AtRestTheBodyKeepsItsOrientationAndItsSphereStaysAtTheOffset) {
  RigidBody body;
  body.Init(1, 10, -20, 30);
  for (int step = 0; step < 5; ++step) body.Step();
  body.PlaceObject();
  ExpectIdentity(body.Orientation());
  EXPECT_FLOAT_EQ(ApiGetObjectWorldPositionX(1), 10);
  EXPECT_FLOAT_EQ(ApiGetObjectWorldPositionY(1), -20);
  EXPECT_FLOAT_EQ(ApiGetObjectWorldPositionZ(1), 30);
}

TEST_F(RigidBodyTest, TinyCentreCoordinatesSnapToZero) {
  RigidBody body;
  body.Init(2, 1, 1, 1);
  body.SetCentre({0.00005f, -0.00009f, 1.0f});
  body.Step();
  EXPECT_EQ(body.Centre().x, 0.0f);
  EXPECT_EQ(body.Centre().y, 0.0f);
  EXPECT_EQ(body.Centre().z, 1.0f);
}

TEST_F(RigidBodyTest, APushTurnsTheBodyOneStepLaterAndItStaysOrthonormal) {
  RigidBody body;
  body.Init(3, 35, -35, 35);
  body.ApplyPush({0, 0, 5}, 35, -35, 35);
  EXPECT_FLOAT_EQ(body.Torque().x, -175);
  EXPECT_FLOAT_EQ(body.Torque().y, -175);
  EXPECT_FLOAT_EQ(body.Torque().z, 0);

  body.Step();
  ExpectIdentity(body.Orientation());  // the velocity of the previous frame was zero
  // Cubic inertia: the angular velocity is the momentum over ((70^2 + 70^2) / 3) x mass.
  const float inertia = ((70.0f * 70.0f + 70.0f * 70.0f) / 3.0f) * 10.0f;
  EXPECT_FLOAT_EQ(body.AngularMomentum().x, -175);
  EXPECT_NEAR(body.AngularVelocity().x, -175 / inertia, 1e-7f);
  EXPECT_NEAR(body.AngularVelocity().y, -175 / inertia, 1e-7f);
  EXPECT_FLOAT_EQ(body.Torque().x, 0);

  for (int step = 0; step < 1000; ++step) body.Step();
  const Matrix3& r = body.Orientation();
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      float dot = 0;
      for (int row = 0; row < 3; ++row) dot += r.Element(row * 3 + a) * r.Element(row * 3 + b);
      EXPECT_NEAR(dot, a == b ? 1.0f : 0.0f, 1e-4f);
    }
  // The sphere moves on a sphere about the centre: its distance stays the offset's length.
  body.PlaceObject();
  const float x = ApiGetObjectWorldPositionX(3), y = ApiGetObjectWorldPositionY(3),
              z = ApiGetObjectWorldPositionZ(3);
  EXPECT_NEAR(x * x + y * y + z * z, 3 * 35.0f * 35.0f, 1.0f);
  EXPECT_NE(x, 35.0f);
}

TEST_F(RigidBodyTest, BodyZeroHasNoSphereButIsSimulated) {
  g_KitErrorCode = 0;
  RigidBody body;
  body.Init(0, 5, 5, 5);
  EXPECT_EQ(g_KitErrorCode, 7006);
  body.ApplyPush({0, 0, 5}, 5, 5, 5);
  body.Step();
  body.PlaceObject();
  EXPECT_FLOAT_EQ(body.AngularMomentum().x, 25);
}

}  // namespace
