// Keyframe animation: the frame number stepped by the update (looping, reversing, blending),
// key interpolation against hand-computed matrices, appending another file's keys, and the
// animation commands with their errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "engine/objects/animation/animation_playback.h"
#include "engine/objects/animation/frame_animation.h"
#include "engine/objects/files/model_files.h"
#include "engine/objects/object_api.h"
#include "engine/objects/drawing/object_manager.h"
#include "tests/engine/objects/object_test_support.h"

namespace {

using namespace engine::objects;
using namespace objects_test;
namespace gu = platform::gfxutil;

Matrix Identity() {
  Matrix m;
  gu::MatrixIdentity(&m);
  return m;
}

// An animation of the root frame with linear position keys (0,0,0) at 0 and (10,0,0) at 10,
// scale keys 1 at 0 and 3 at 10, and rotation keys of 0 and 90 degrees about Y.
AnimationRecord* RootAnimation(ObjectRecord* object) {
  AnimationSetRecord* set = NewAnimationSetRecord();
  set->Length = 10;
  AnimationRecord* a = NewAnimationRecord();
  SetRecordName(a->Name, "root");
  a->Frame = object->RootFrame;
  a->LinearPositions = 1;
  a->UsesKeys = 1;
  a->PositionKeyCount = 2;
  a->PositionKeys = new VectorKey[2]{{0, {0, 0, 0}, {1, 0, 0}}, {10, {10, 0, 0}, {0, 0, 0}}};
  set->Animations = a;
  object->AnimationSet = set;
  object->AnimationLength = object->AnimationEnd = 10.0f;
  return a;
}

class Animation : public ObjectModuleTest {
 protected:
  void SetUp() override {
    ObjectModuleTest::SetUp();
    ASSERT_TRUE(MakeBoxObject(1));
    AddUsedObjectNumber(1);
    object = ObjectAt(1);
    animation = RootAnimation(object);
  }
  // One animation step of the update.
  void Step() { ASSERT_TRUE(AdvanceObjectAnimations()); }
  ObjectRecord* object = nullptr;
  AnimationRecord* animation = nullptr;
};

TEST_F(Animation, LoopingWrapsOnTheUpdateThatReachesTheEnd) {
  ApiLoopObjectAnimation(1);
  ApiSetObjectAnimationSpeed(1, 100);
  object->AnimationFrame = 8.0f;
  Step();
  EXPECT_FLOAT_EQ(object->AnimationFrame, 9.0f);
  Step();  // 10 reaches the end and becomes the start at once
  EXPECT_FLOAT_EQ(object->AnimationFrame, 0.0f);
  EXPECT_EQ(ApiIsObjectAnimationPlaying(1), 1);
}

TEST_F(Animation, PlayingBackwardsPastTheStartWrapsOrStops) {
  for (int looping = 0; looping < 2; ++looping) {
    if (looping)
      ApiLoopObjectAnimation(1, 0);
    else
      ApiPlayObjectAnimation(1, 0);
    object->AnimationFrame = 0.0f;
    object->AnimationStart = 0.0f;
    ApiSetObjectAnimationSpeed(1, -100);
    Step();
    EXPECT_EQ(object->AnimationPlaying, looping);
    EXPECT_FLOAT_EQ(object->AnimationFrame, looping ? 10.0f : -1.0f);
  }
}

TEST_F(Animation, ABlendReachesItsTargetAfterOneOverItsSpeedUpdates) {
  ApiSetObjectAnimationInterpolation(1, 25);
  ApiSetObjectAnimationFrame(1, 20);  // stopped: a blend starts instead of a jump
  EXPECT_EQ(object->Interpolating, 1);
  EXPECT_FLOAT_EQ(object->AnimationFrame, 0.0f);
  for (int i = 0; i < 3; ++i) Step();
  EXPECT_EQ(object->Interpolating, 1);
  EXPECT_FLOAT_EQ(object->InterpolationProgress, 0.75f);
  Step();
  EXPECT_EQ(object->Interpolating, 0);
  EXPECT_FLOAT_EQ(object->AnimationFrame, 20.0f);
}

TEST_F(Animation, KeysPoseTheFrameInScaleRotationTranslationOrder) {
  animation->ScaleKeyCount = 2;
  animation->ScaleKeys = new VectorKey[2]{{0, {1, 1, 1}, {0.2f, 0.2f, 0.2f}}, {10, {3, 3, 3}, {}}};
  animation->RotationKeyCount = 2;
  const float h = std::sqrt(0.5f);
  animation->RotationKeys = new RotationKey[2]{{0, {0, 0, 0, 1}}, {10, {0, h, 0, h}}};
  ASSERT_TRUE(AnimateObject(object, 5.0f));
  // Scale 2, 45 degrees about Y, then (5, 0, 0): rows are the scaled rotated axes.
  const float c = 2.0f * std::cos(float(M_PI) / 4.0f);
  Matrix expected = Identity();
  expected._11 = c, expected._13 = -c, expected._31 = c, expected._33 = c, expected._22 = 2.0f;
  expected._41 = 5.0f;
  EXPECT_TRUE(MatrixNear(object->RootFrame->LocalMatrix, expected, 1e-4f));

  // After the last key: the last values.
  ASSERT_TRUE(AnimateObject(object, 15.0f));
  Matrix last = Identity();
  last._11 = 0, last._13 = -3, last._31 = 3, last._33 = 0, last._22 = 3, last._41 = 10;
  EXPECT_TRUE(MatrixNear(object->RootFrame->LocalMatrix, last, 1e-4f));
}

TEST_F(Animation, TheApplyStepsRefuseEmptyKeysAndLeaveTheMatrix) {
  Matrix m = Identity();
  m._42 = 7.0f;
  const Matrix before = m;
  EXPECT_FALSE(ApplyScaleKeys(animation, &m, 3.0f));
  EXPECT_FALSE(ApplyRotationKeys(animation, &m, 3.0f));
  EXPECT_FALSE(ApplyMatrixKeys(animation, &m, 3.0f));
  EXPECT_FALSE(ApplyScaleKeysBlended(animation, &m, 0, 1, 0.5f));
  EXPECT_TRUE(MatrixNear(m, before));
  ASSERT_TRUE(ApplyPositionKeys(animation, &m, 3.0f));
  EXPECT_FLOAT_EQ(m._41, 3.0f);
  EXPECT_FLOAT_EQ(m._42, 7.0f);
  m = before;
  ASSERT_TRUE(ApplyPositionKeysBlended(animation, &m, 2.0f, 6.0f, 0.25f));
  EXPECT_FLOAT_EQ(m._41, 3.0f);
}

TEST_F(Animation, SplinePositionsUseTheEndKeyAsTheMissingNeighbour) {
  animation->LinearPositions = 0;
  Vector3 p;
  InterpolatePositionKeysSpline(&p, animation, 5.0f);
  // Catmull-Rom of (0, 0, 10, 10) at s = 0.5: 0.5 x (2 x 0 + 10 x 0.5 + 10 x 0.25 ... ) = 5.
  EXPECT_NEAR(p.x, 5.0f, 1e-5f);
  InterpolatePositionKeysSpline(&p, animation, 2.5f);
  // 0.5 x ((p2 - p0) s + (2p0 - 5p1 + 4p2 - p3) s^2 + (-p0 + 3p1 - 3p2 + p3) s^3), p1 = p0 = 0.
  const float s = 0.25f;
  EXPECT_NEAR(p.x, 0.5f * (10 * s + 30 * s * s - 20 * s * s * s), 1e-4f);
}

TEST_F(Animation, AppendingAFileContinuesTheAnimationFromItsLength) {
  std::string pattern = (std::filesystem::temp_directory_path() / "korvex-anim-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string path = pattern;
  const std::string file = path + "/walk.kxm";
  ASSERT_TRUE(SaveModelFile(file.c_str(), object));

  ApiAppendAnimationToObject(file.c_str(), 1, 9);  // inside the animation
  EXPECT_EQ(TakeError(), 7606);
  ApiAppendAnimationToObject(file.c_str(), 1, 12);  // beyond length + 1
  EXPECT_EQ(TakeError(), 7602);
  ApiAppendAnimationToObject((path + "/none.kxm").c_str(), 1, 10);
  EXPECT_EQ(TakeError(), 7605);

  ApiAppendAnimationToObject(file.c_str(), 1, 10);
  EXPECT_EQ(TakeError(), 0);
  EXPECT_EQ(object->AnimationSet->Length, 20);
  EXPECT_FLOAT_EQ(object->AnimationEnd, 20.0f);
  ASSERT_EQ(animation->PositionKeyCount, 4);
  EXPECT_EQ(animation->PositionKeys[2].Time, 10u);
  EXPECT_EQ(animation->PositionKeys[3].Time, 20u);
  // Keys at 10 (x 0, just after the 10 of the first part) and 20 (x 10): the change is redone.
  Vector3 p;
  InterpolatePositionKeys(&p, animation, 15.0f);
  EXPECT_NEAR(p.x, 5.0f, 1e-5f);
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

TEST_F(Animation, CommandsCheckTheObjectAndAppendNeedsAnAnimation) {
  ApiPlayObjectAnimation(0);
  EXPECT_EQ(TakeError(), 7006);
  ApiLoopObjectAnimation(2, 1, 2);
  EXPECT_EQ(TakeError(), 7008);
  EXPECT_EQ(ApiGetObjectAnimationLength(2), 0);
  EXPECT_EQ(TakeError(), 7008);
  ASSERT_TRUE(MakeBoxObject(3));
  ApiAppendAnimationToObject("any.kxm", 3, 0);
  EXPECT_EQ(TakeError(), 7602);
}

TEST_F(Animation, PlayAndLoopRangesPlaceTheFrame) {
  ApiPlayObjectAnimation(1, 3, 4);
  ApiPlayObjectAnimation(1, 8);  // end 4 is below the start: the end becomes the length
  EXPECT_FLOAT_EQ(object->AnimationEnd, 10.0f);
  struct Case {
    float frame, expected;
  };
  for (Case c : {Case{25, 10}, Case{5, 10}, Case{15, 15}}) {
    object->AnimationFrame = c.frame;
    ApiLoopObjectAnimation(1, 10, 20);
    EXPECT_FLOAT_EQ(ApiGetObjectAnimationFrame(1), c.expected) << c.frame;
  }
  EXPECT_EQ(ApiIsObjectAnimationLooping(1), 1);
  ApiStopObjectAnimation(1);
  EXPECT_EQ(ApiIsObjectAnimationPlaying(1), 0);
  EXPECT_FLOAT_EQ(ApiGetObjectAnimationFrame(1), 15.0f);
  EXPECT_EQ(ApiGetObjectAnimationLength(1), 10);
}

TEST_F(Animation, FrameJumpsBlendsAndTheReadBackPercentages) {
  ApiSetObjectAnimationSpeed(1, 50);
  EXPECT_FLOAT_EQ(ApiGetObjectAnimationSpeed(1), 0.5f * 100.00001f);
  ApiSetObjectAnimationInterpolation(1, 50);
  ApiLoopObjectAnimation(1);
  ApiSetObjectAnimationFrame(1, 6.0f);  // playing: a jump
  EXPECT_EQ(object->Interpolating, 0);
  EXPECT_FLOAT_EQ(object->AnimationFrame, 6.0f);
  ApiStopObjectAnimation(1);
  ApiSetObjectAnimationFrame(1, 2.0f, 3);
  EXPECT_EQ(object->Interpolating, 1);
  EXPECT_FLOAT_EQ(object->InterpolationFrom, 6.0f);
  EXPECT_EQ(object->RootFrame->RootMotionLocked & 1u, 1u);
  EXPECT_EQ(object->WholeAnimationBounds, 0);
  ApiSetObjectAnimationFrame(1, 2.0f, 1);
  EXPECT_EQ(object->WholeAnimationBounds, 1);
  EXPECT_EQ(object->RootFrame->RootMotionLocked, 1u);  // bit 0 stays
  ApiSetObjectAnimationInterpolation(1, 100);  // cancels the blend under way
  EXPECT_EQ(object->Interpolating, 0);
  EXPECT_FLOAT_EQ(ApiGetObjectAnimationInterpolation(1), 100.00001f);
}

}  // namespace
