#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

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

// The step in double precision: R += [w]x R, then Gram-Schmidt on the columns; L += torque; with
// the cubic inertia w = L / (((70^2 + 70^2) / 3) x 10) whatever R is.
struct ReferenceBody {
  double r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double momentum[3] = {0, 0, 0}, w[3] = {0, 0, 0}, torque[3] = {0, 0, 0};

  static void Normalise(double* v) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length != 0)
      for (int i = 0; i < 3; ++i) v[i] /= length;
  }
  static void Cross(const double* a, const double* b, double* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
  }
  void Step() {
    const double skew[9] = {0, -w[2], w[1], w[2], 0, -w[0], -w[1], w[0], 0};
    double turned[9] = {};
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col)
        for (int k = 0; k < 3; ++k) turned[row * 3 + col] += skew[row * 3 + k] * r[k * 3 + col];
    for (int i = 0; i < 9; ++i) r[i] += turned[i];
    for (int i = 0; i < 3; ++i) momentum[i] += torque[i], torque[i] = 0;
    double c0[3] = {r[0], r[3], r[6]}, c1[3] = {r[1], r[4], r[7]}, c2[3];
    Normalise(c0);
    Cross(c0, c1, c2);
    Normalise(c2);
    Cross(c2, c0, c1);
    Normalise(c1);
    for (int row = 0; row < 3; ++row) r[row * 3] = c0[row], r[row * 3 + 1] = c1[row], r[row * 3 + 2] = c2[row];
    const double inertia = ((70.0 * 70.0 + 70.0 * 70.0) / 3.0) * 10.0;
    for (int i = 0; i < 3; ++i) w[i] = momentum[i] / inertia;
  }
};

// Pushed now and then as the game pushes a picked sphere (at its truncated world position, with
// the point (0, 0, 5)), the body follows the integration over hundreds of frames.
TEST_F(RigidBodyTest, ManyPushedStepsFollowTheIntegrationInDoublePrecision) {
  RigidBody body;
  body.Init(1, 35, -20, 35);
  ReferenceBody reference;
  double widestTurn = 0;  // 3 - trace: 0 unturned, 4 half a turn
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE(testing::Message() << "step " << step);
    if (step % 37 == 0) {
      body.PlaceObject();
      const int x = int(ApiGetObjectWorldPositionX(1)), y = int(ApiGetObjectWorldPositionY(1)),
                z = int(ApiGetObjectWorldPositionZ(1));
      body.ApplyPush({0, 0, 5}, x, y, z);
      reference.torque[0] += 5.0 * y;  // (x, y, z) x (0, 0, 5)
      reference.torque[1] -= 5.0 * x;
      (void)z;
    }
    body.Step();
    reference.Step();
    for (int i = 0; i < 9; ++i) ASSERT_NEAR(body.Orientation().Element(i), reference.r[i], 2e-3) << i;
    widestTurn = std::max(widestTurn, 3.0 - (reference.r[0] + reference.r[4] + reference.r[8]));
    const float w[3] = {body.AngularVelocity().x, body.AngularVelocity().y, body.AngularVelocity().z};
    for (int i = 0; i < 3; ++i) ASSERT_NEAR(w[i], reference.w[i], 1e-6 + 1e-3 * std::fabs(reference.w[i])) << i;
  }
  // The sphere stands at R x offset.
  body.PlaceObject();
  const double offset[3] = {35, -20, 35};
  const float placed[3] = {ApiGetObjectWorldPositionX(1), ApiGetObjectWorldPositionY(1),
                           ApiGetObjectWorldPositionZ(1)};
  for (int row = 0; row < 3; ++row)
    EXPECT_NEAR(placed[row], reference.r[row * 3] * offset[0] + reference.r[row * 3 + 1] * offset[1] +
                                 reference.r[row * 3 + 2] * offset[2],
                0.1)
        << row;
  EXPECT_GT(widestTurn, 1.0);  // the body did turn a long way on the way
}

}  // namespace
