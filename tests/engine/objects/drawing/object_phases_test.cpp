// Objects whose drawing state, limbs and instances change from frame to frame are drawn once
// each, in the phase their state names, whichever party goes first.
#include <gtest/gtest.h>

#include "engine/objects/object_api.h"
#include "tests/engine/objects/engine_fixture.h"

namespace {

using namespace objects_test;

using ObjectPhases = EngineTest;

int32_t Frames(int32_t number) {
  const int32_t count = ObjectAt(number)->FrameCount;
  return count < 0 ? -count : count;
}

// Each of four quads in view takes, frame by frame, one of the states that move it out of the
// solid phase and back: every visible mesh is drawn exactly once in every frame.
TEST_F(ObjectPhases, StatesSwitchedEveryFrameDrawEachObjectOnce) {
  for (int32_t n = 1; n <= 4; ++n) {
    ASSERT_NE(MakeFacingQuad(n, 1.0f), nullptr);
    ApiPositionObject(n, float(n) * 3.0f - 7.5f, 0.0f, 0.0f);
  }
  for (int frame = 0; frame < 24; ++frame) {
    SCOPED_TRACE(frame);
    for (int32_t n = 1; n <= 4; ++n) {
      const int state = (frame + n) % 6;
      if (state == 1) ApiEnableObjectBlending(n); else ApiDisableObjectBlending(n);
      ApiSetObjectTransparency(n, state == 2 ? 2 : 0);
      if (state == 3) ApiLockObjectToScreen(n); else ApiUnlockObjectFromScreen(n);
      if (state == 4) ApiSetObjectDrawOnTop(n); else ApiClearObjectDrawOnTop(n);
      if (state == 5) ApiHideObject(n); else ApiShowObject(n);
    }
    int32_t hidden = 0;
    for (int32_t n = 1; n <= 4; ++n) hidden += (frame + n) % 6 == 5;
    ApiSync();
    ASSERT_EQ(g_EngineError, 0);
    EXPECT_EQ(g_CoreData.MeshesDrawn, 4 - hidden);
  }
}

// A limb added and removed again in turn: the object goes from one frame to several and back,
// drawing every limb it has, while blending and instanced; then each party is deleted first.
TEST_F(ObjectPhases, LimbsComingAndGoingAreDrawnWhicheverPartyGoesFirst) {
  for (int order = 0; order < 3; ++order) {
    SCOPED_TRACE(order);
    ASSERT_NE(MakeFacingQuad(1, 1.0f), nullptr);
    ApiMakeMeshFromObject(1, 1);
    ApiMakeObjectInstance(2, 1);
    ApiPositionObject(2, 4.0f, 0.0f, 0.0f);
    ASSERT_EQ(g_EngineError, 0);
    for (int step = 0; step < 6; ++step) {
      SCOPED_TRACE(step);
      const int32_t limbs = 1 + step % 3;
      for (int32_t l = 1; l < limbs; ++l)
        if (Frames(1) <= l) ApiAddLimb(1, l, 1);
      while (Frames(1) > limbs)
        ApiRemoveLimb(1, Frames(1) - 1);
      ASSERT_EQ(Frames(1), limbs);
      if (step % 2) ApiEnableObjectBlending(1); else ApiDisableObjectBlending(1);
      ApiSync();
      ASSERT_EQ(g_EngineError, 0);
      EXPECT_EQ(g_CoreData.MeshesDrawn, 2 * limbs);
    }
    if (order == 0) {
      ApiDeleteObject3D(1);  // the source takes its instance with it
    } else if (order == 1) {
      ApiDeleteObject3D(2);
      ApiSync();
      EXPECT_EQ(g_CoreData.MeshesDrawn, Frames(1));
      ApiDeleteMesh(1);
      ApiSync();
      ApiDeleteObject3D(1);
    } else {
      ApiDeleteMesh(1);
      ApiRemoveLimb(1, 1);
      ApiSync();
      ApiDeleteObject3D(1);
    }
    ApiSync();
    ApiDeleteMesh(1);
    EXPECT_EQ(g_CoreData.MeshesDrawn, 0);
    g_EngineError = 0;
  }
}

// A display mode change starts the object module again, every object gone with its buffers;
// objects made after it draw, and the next change takes them too.
TEST_F(ObjectPhases, ADisplayModeChangeTakesEveryObjectAndNewOnesDraw) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ApiPositionCamera(0, 0.0f, 0.0f, -50.0f);  // the camera module starts again too
    ApiRotateCamera(0, 0.0f, 0.0f, 0.0f);
    for (int32_t n = 1; n <= 3; ++n) {
      ASSERT_NE(MakeFacingQuad(n, 1.0f), nullptr);
      ApiPositionObject(n, float(n) * 3.0f - 6.0f, 0.0f, 0.0f);
    }
    ApiMakeMeshFromObject(1, 1);
    ApiAddLimb(1, 1, 1);
    ApiMakeObjectInstance(4, 1);
    ApiEnableObjectBlending(2);
    ApiSetObjectDrawOnTop(3);
    ApiSync();
    ASSERT_EQ(g_EngineError, 0);
    EXPECT_EQ(g_CoreData.MeshesDrawn, 2 + 1 + 1 + 2);
    if (round == 1) ApiDeleteObject3D(1);
    if (round == 2) ApiDeleteMesh(1);
    ASSERT_TRUE(ApiSetDisplayMode(640, 480, 32, 1, 0, 1));
    EXPECT_EQ(g_UsedObjectCount, 0);
    ApiSync();
    EXPECT_EQ(g_CoreData.MeshesDrawn, 0);
    ApiDeleteMesh(1);
    g_EngineError = 0;
  }
}

// An object deleted after the update culled it and before the late phases draw is not drawn,
// whichever late state it has; the others still are.
TEST_F(ObjectPhases, AnObjectDeletedBetweenCullingAndDrawingIsNotDrawn) {
  for (int state = 0; state < 4; ++state) {
    SCOPED_TRACE(state);
    for (int32_t n = 1; n <= 3; ++n) {
      ASSERT_NE(MakeFacingQuad(n, 1.0f), nullptr);
      ApiPositionObject(n, float(n) * 3.0f - 6.0f, 0.0f, 0.0f);
      if (state == 0) ApiEnableObjectBlending(n);
      if (state == 1) ApiSetObjectTransparency(n, 2);
      if (state == 2) ApiLockObjectToScreen(n);
      if (state == 3) ApiSetObjectDrawOnTop(n);
    }
    ApiSync();
    ASSERT_EQ(g_CoreData.MeshesDrawn, 3);
    ObjectManager& manager = g_ObjectManager;
    ASSERT_TRUE(manager.UpdateObjectManager());
    ASSERT_EQ(manager.GetVisibleObjectCount(), 3);
    ApiDeleteObject3D(2);
    g_CoreData.MeshesDrawn = 0;
    EXPECT_TRUE(manager.DrawAllObjects());
    EXPECT_TRUE(manager.DrawObjectsPhase3());
    EXPECT_TRUE(manager.DrawObjectsPhase4());
    EXPECT_EQ(g_CoreData.MeshesDrawn, 2);
    DeleteAllObjects();
  }
}

// Under a water plane the late phase counts an object as lying below the water when its
// position less its box's whole height (scaled) is under the water's level, and draws it first,
// as if beyond the far range.
TEST_F(ObjectPhases, ObjectsAHeightAboveTheWaterOrLessAreDrawnBeforeIt) {
  ASSERT_NE(MakeFacingQuad(1, 4.0f), nullptr);
  ApiSetObjectTransparency(1, 5);  // the water plane, at y = 0
  struct Case {
    float y, scaleY;  // each object's box spans -1..1 in y; the scale in percent
    bool under;
  };
  const Case cases[] = {{1.5f, 100.0f, true},   // its lowest point is at 0.5, above the water
                        {2.5f, 100.0f, false},  // 2.5 - 2 lies above the water
                        {2.5f, 200.0f, true},   // 2.5 - 2 x 2 is under it
                        {-0.5f, 100.0f, true}};
  for (int32_t i = 0; i < 4; ++i) {
    ASSERT_NE(MakeFacingQuad(2 + i, 1.0f), nullptr);
    ApiPositionObject(2 + i, float(i) * 3.0f - 4.5f, cases[i].y, 0.0f);
    ApiScaleObject(2 + i, 100.0f, cases[i].scaleY, 100.0f);
    ApiSetObjectTransparency(2 + i, 2);
  }
  ApiSync();
  ASSERT_EQ(g_EngineError, 0);
  const float farRange = 1000.0f;  // well beyond any distance the camera at z = -50 sees here
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ObjectAt(2 + i)->Position.CameraDistance > farRange, cases[i].under);
  }
}

}  // namespace
