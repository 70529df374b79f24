// The automatic response over frames: a slide mover along a wall, a stop mover, turns undone,
// unmoved objects left alone, the camera's pseudo-object, and the global switch.
#include <gtest/gtest.h>

#include "engine/objects/placement/object_position.h"
#include "engine/scene/camera_api.h"
#include "engine/world/collision/collision_response.h"
#include "engine/world/collision/object_collision.h"
#include "tests/engine/world/world_test_support.h"

namespace {

using namespace world_test;

CameraRecord g_Camera;
int g_ViewUpdates = 0;

class CollisionResponse : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    g_Camera = CameraRecord{};
    g_ViewUpdates = 0;
    g_GetCameraRecordFn = [](int camera) { return camera == 0 ? &g_Camera : nullptr; };
    g_UpdateCameraViewFn = [](int) { ++g_ViewUpdates; };
    SetGlobalCollisionOn();
    WorldCollisionBeforeUpdate();  // a frame has ended: the response may run
  }

  // One drawn frame: the program moves things, the sync runs the response, the frame ends.
  template <class Move>
  static void Frame(Move move) {
    move();
    WorldCollisionAfterUpdate();
    WorldCollisionBeforeUpdate();
  }

  // A wall 2 wide in x and 100 long in z at the origin, with a fixed axis-aligned box.
  static void Wall(int32_t number) {
    ObjectRecord* wall = Box(number, {0, 0, 0});
    MakeObjectCollisionBox(wall, -1, -1, -50, 1, 1, 50, 0);
  }
  static ObjectRecord* Mover(int32_t number, Vector3 at, int32_t mode) {
    ObjectRecord* mover = Box(number, at);
    MakeObjectCollisionBox(mover, -1, -1, -1, 1, 1, 1, 0);
    SetAutomaticObjectCollision(mover, 0.0f, mode);
    return mover;
  }
};

TEST_F(CollisionResponse, ASlideMoverRunsAlongTheWallItWalksInto) {
  Wall(1);
  ObjectRecord* mover = Mover(2, {-3, 0, 0}, 0);
  WorldCollisionBeforeUpdate();
  struct Step {
    float x, z;
  };
  const Step expected[] = {{-2.5f, 0.5f}, {-2.0f, 1.0f}, {-2.0f, 1.5f}, {-2.0f, 2.0f}, {-2.0f, 2.5f}};
  for (const Step& e : expected) {
    Frame([&] {
      const Vector3 p = mover->Position.Position;
      PositionObject(2, p.x + 0.5f, p.y, p.z + 0.5f);
    });
    EXPECT_NEAR(mover->Position.Position.x, e.x, 1e-5f);
    EXPECT_NEAR(mover->Position.Position.z, e.z, 1e-5f);
  }
}

TEST_F(CollisionResponse, AStopMoverGoesBackAndATurnIntoTheWallIsUndone) {
  Wall(1);
  ObjectRecord* mover = Mover(2, {-2.0f, 0, 0}, 1);
  mover->Collision.CollisionType = 2;  // a box mover: its turn is undone too
  WorldCollisionBeforeUpdate();
  Frame([] {
    PositionObject(2, -1.5f, 0, 0.5f);
    RotateObject(2, 0, 30, 0);
  });
  EXPECT_FLOAT_EQ(mover->Position.Position.x, -2.0f);
  EXPECT_FLOAT_EQ(mover->Position.Position.z, 0.0f);
  EXPECT_FLOAT_EQ(mover->Position.Angles.y, 0.0f);

  mover->Collision.CollisionType = 1;  // a sphere keeps its new angles
  Frame([] {
    PositionObject(2, -1.5f, 0, 0.5f);
    RotateObject(2, 0, 30, 0);
  });
  EXPECT_FLOAT_EQ(mover->Position.Position.x, -2.0f);
  EXPECT_FLOAT_EQ(mover->Position.Angles.y, 30.0f);
}

TEST_F(CollisionResponse, OnlyMoversThatMovedAreTested) {
  ObjectRecord* still = Mover(1, {0, 0, 0}, 1);
  Box(2, {5, 0, 0});  // no response of its own
  WorldCollisionBeforeUpdate();
  Frame([] { PositionObject(2, 0.5f, 0, 0); });
  EXPECT_FLOAT_EQ(still->Position.Position.x, 0.0f);
  EXPECT_FLOAT_EQ(ObjectAt(2)->Position.Position.x, 0.5f);
  EXPECT_EQ(still->Collision.MovedSinceCheck, 0);
}

TEST_F(CollisionResponse, TheCameraSlidesOutOfAnObjectAndItsViewIsRebuilt) {
  Box(1, {0, 0, 0}, 5.0f);
  g_Camera.Position = {-20, 0, 0};
  SetAutomaticCameraCollisionBasic(0, 10.0f, 0);
  const ObjectRecord& pseudo = GetCameraCollisionObject();
  EXPECT_FLOAT_EQ(pseudo.Collision.BoxMin.y, -33.0f);
  EXPECT_FLOAT_EQ(pseudo.Collision.BoxMax.y, 33.0f);
  EXPECT_FLOAT_EQ(pseudo.Collision.BoxMax.x, 10.0f);
  EXPECT_FLOAT_EQ(pseudo.Collision.BoxMin.z, -10.0f);
  WorldCollisionBeforeUpdate();

  Frame([] {});  // not moved: not tested
  EXPECT_EQ(g_ViewUpdates, 0);
  Frame([] { g_Camera.Position = {-14, 0, 0}; });  // box reaches -4: into the object's -5
  EXPECT_FLOAT_EQ(g_Camera.Position.x, -15.0f);
  EXPECT_EQ(g_ViewUpdates, 1);
}

TEST_F(CollisionResponse, TheStaticOnlyCameraPassesThroughObjectsThatMoved) {
  Box(1, {10, 0, 0}, 5.0f);
  g_Camera.Position = {-20, 0, 0};
  SetAutomaticCameraCollision(0, 10.0f, 1, 1);
  WorldCollisionBeforeUpdate();
  Frame([] {
    g_Camera.Position = {-14, 0, 0};
    PositionObject(1, 0, 0, 0);  // moved this frame
  });
  EXPECT_FLOAT_EQ(g_Camera.Position.x, -14.0f);
}

// The stored response mode is the command's mode + 1; the largest mode stays the largest number
// (a response, but not a slide) instead of wrapping round to a negative one that switches it off.
TEST_F(CollisionResponse, TheLargestModeStillResponds) {
  SetAutomaticCameraCollision(0, 10.0f, INT32_MAX, 0);
  EXPECT_EQ(GetCameraCollisionObject().Collision.AutoCollisionMode, INT32_MAX);
  ObjectRecord* mover = Box(1, {0, 0, 0});
  EXPECT_EQ(SetAutomaticObjectCollision(mover, 0.0f, INT32_MAX), INT32_MAX);
  EXPECT_EQ(mover->Collision.AutoCollisionMode, INT32_MAX);
  EXPECT_EQ(SetAutomaticObjectCollision(mover, 0.0f, 0), 1);
}

TEST_F(CollisionResponse, CameraNumbersAreChecked) {
  SetAutomaticCameraCollisionBasic(22000001, 1.0f, 0);
  EXPECT_EQ(TakeError(), 7201);
  SetAutomaticCameraCollisionBasic(3, 1.0f, 0);
  EXPECT_EQ(TakeError(), 7203);
  g_GetCameraRecordFn = nullptr;  // no getter yet: silent
  SetAutomaticCameraCollisionBasic(3, 1.0f, 0);
  EXPECT_EQ(TakeError(), 0);
}

TEST_F(CollisionResponse, AfterTheSwitchComesBackTheFirstFrameHasNoOldStateToReturnTo) {
  Wall(1);
  ObjectRecord* mover = Mover(2, {-2.0f, 0, 0}, 1);
  WorldCollisionBeforeUpdate();
  SetGlobalCollisionOff();
  Frame([] {});  // nothing is recorded while off
  SetGlobalCollisionOn();
  Frame([] { PositionObject(2, -1.5f, 0, 0); });
  EXPECT_FLOAT_EQ(mover->Position.Position.x, -1.5f);  // no response this frame
  Frame([] { PositionObject(2, -1.0f, 0, 0); });
  EXPECT_FLOAT_EQ(mover->Position.Position.x, -1.5f);  // back to the old state again
}

}  // namespace
