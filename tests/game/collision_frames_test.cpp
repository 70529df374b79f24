// The engine's automatic collision over real frames, driven as the demonstration drives the
// engine: objects and the camera moved through the public commands, one sync per frame. Each
// frame's outcome is worked out from where the mover stood and where it was sent.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/objects/records/object_module.h"
#include "engine/objects/records/object_records.h"
#include "game/engine_commands.h"

namespace {

class CollisionFrames : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_KitErrorCode = 0;  // start-up fails on a code another suite of this program left set
    ASSERT_TRUE(StartKit());
  }
  static void TearDownTestSuite() { ShutdownCore(); }
  void SetUp() override {
    ApiSyncOn();
    ApiSyncRate(0);
  }
  void TearDown() override {
    for (int n : {1, 2, 1000}) ApiDeleteObject3D(n);
  }
};

struct Point {
  float x, y, z;
};
Point Camera() { return {ApiCameraPositionX(0), ApiCameraPositionY(0), ApiCameraPositionZ(0)}; }
Point Object(int n) {
  return {ApiGetObjectWorldPositionX(n), ApiGetObjectWorldPositionY(n), ApiGetObjectWorldPositionZ(n)};
}
void ExpectAt(const Point& got, const Point& expected) {
  EXPECT_NEAR(got.x, expected.x, 1e-3f);
  EXPECT_NEAR(got.y, expected.y, 1e-3f);
  EXPECT_NEAR(got.z, expected.z, 1e-3f);
}

// The camera's box (radius 10: 10 wide each way, 33 up and down) walked at an angle into the -x
// face of a cube of side 30: while the boxes touch, the step across the face is taken back and the
// step along it kept, until the camera has slid past the cube's edge.
TEST_F(CollisionFrames, TheCameraWalkedIntoAWallSlidesAlongItsFace) {
  ApiCreateCubeObject(1000, 30.0f);
  ApiPositionCurrentCamera(-60, 0, -20);
  ApiRotateCurrentCamera(0, 60, 0);
  ApiSetAutomaticCameraCollisionCommand(0, 10.0f, 0);
  ApiSync();
  int contacts = 0;
  for (int frame = 0; frame < 120; ++frame) {
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    const Point before = Camera();
    ApiMoveCurrentCamera(1.0f);
    Point expected = Camera();
    ApiSync();
    if (std::fabs(expected.x) <= 25 && std::fabs(expected.z) <= 25 && std::fabs(expected.y) <= 48) {
      ++contacts;
      expected.x = before.x;
    }
    ExpectAt(Camera(), expected);
  }
  EXPECT_GT(contacts, 30);
  EXPECT_GT(Camera().z, 25.0f);  // past the cube's far edge
  EXPECT_GT(Camera().x, 0.0f);   // and on along x beyond it
}

// A sphere (radius 5) pushed one unit a frame past another at the origin is moved out along the
// line between their centres to exactly the touching distance, so it slides round it.
TEST_F(CollisionFrames, ASphereMovedIntoAnotherEndsEachFrameJustTouchingIt) {
  ApiPositionCurrentCamera(0, 0, -100);
  ApiCreateSphereObjectDefault(1, 10.0f);
  ApiCreateSphereObjectDefault(2, 10.0f);
  ApiPositionObject(1, -30, 0, 2);
  ApiSetAutomaticObjectCollisionCommand(1, 0.0f, 0);
  const float reach = engine::objects::ObjectAt(1)->Collision.Radius +
                      engine::objects::ObjectAt(2)->Collision.Radius;
  ApiSync();
  int contacts = 0;
  for (int frame = 0; frame < 60; ++frame) {
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    const Point before = Object(1);
    Point expected = {before.x + 1, before.y, before.z};
    ApiPositionObject(1, expected.x, expected.y, expected.z);
    ApiSync();
    const double distance = std::sqrt(double(expected.x) * expected.x + double(expected.y) * expected.y +
                                      double(expected.z) * expected.z);
    if (distance < reach) {
      ++contacts;
      const double out = reach / distance;
      expected = {float(expected.x * out), float(expected.y * out), float(expected.z * out)};
    }
    ExpectAt(Object(1), expected);
  }
  EXPECT_GT(contacts, 10);
  EXPECT_GT(Object(1).x, 5.0f);  // round the other sphere and on
}

}  // namespace
