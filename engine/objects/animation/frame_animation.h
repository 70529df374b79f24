// Keyframe animation of an object's frames: local matrices from the keys at a frame number,
// and the combined matrices down the frame tree.
#pragma once

#include "engine/objects/records/object_records.h"

namespace engine::objects {

// LocalMatrix = OffsetMatrix x FileMatrix for the frame, its following siblings and all their
// descendants.
void ResetFrameLocalMatrices(FrameRecord* frame);
// CombinedMatrix = LocalMatrix x parent down the subtree; false when either is missing.
bool UpdateFrameMatrices(FrameRecord* frame, const Matrix* parent);

bool AnimateObject(ObjectRecord* object, float frameNumber);
bool AnimateFrameAtTime(AnimationRecord* animation, float frameNumber);
bool AnimateFrameBlended(AnimationRecord* animation, float from, float to, float factor);

// Key values at a time (key times are whole frame numbers).
void InterpolatePositionKeys(Vector3* out, AnimationRecord* animation, float time);
void InterpolatePositionKeysSpline(Vector3* out, AnimationRecord* animation, float time);
void InterpolateScaleKeys(Vector3* out, AnimationRecord* animation, float time);
void InterpolateRotationKeys(Quaternion* out, AnimationRecord* animation, float time);
void InterpolateMatrixKeys(Matrix* out, AnimationRecord* animation, float time);

}  // namespace engine::objects
