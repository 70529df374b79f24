// Keyframe playback beyond the per-frame matrices: the single key steps applied to a matrix,
// and merging the animation of another model file onto an object's animations.
#pragma once

#include "engine/objects/records/object_records.h"

namespace engine::objects {

// matrix = matrix x Scaling / RotationQuaternion / Translation of the keys at `time`; the matrix
// key step is matrix = MatrixKey(time) x matrix. False (matrix unchanged) when the keys are empty.
bool ApplyScaleKeys(AnimationRecord* animation, Matrix* matrix, float time);
bool ApplyRotationKeys(AnimationRecord* animation, Matrix* matrix, float time);
bool ApplyPositionKeys(AnimationRecord* animation, Matrix* matrix, float time);
bool ApplyMatrixKeys(AnimationRecord* animation, Matrix* matrix, float time);
// The same with the values blended a + (b - a) x factor between two times (positions linear,
// the quaternion not normalised).
bool ApplyScaleKeysBlended(AnimationRecord* animation, Matrix* matrix, float from, float to,
                           float factor);
bool ApplyRotationKeysBlended(AnimationRecord* animation, Matrix* matrix, float from, float to,
                              float factor);
bool ApplyPositionKeysBlended(AnimationRecord* animation, Matrix* matrix, float from, float to,
                              float factor);
bool ApplyMatrixKeysBlended(AnimationRecord* animation, Matrix* matrix, float from, float to,
                            float factor);

// Appends the keys of the file's animations to the object's animations of the same names, their
// times moved on by `timeOffset`. False when the file does not load, has no animation or no
// animation name matches.
bool AppendObjectAnimation(ObjectRecord* object, const char* fileName, int32_t timeOffset);
// AppendObjectAnimation; on success the object's end frame becomes the set's new length.
bool AppendObjectAnimationFile(ObjectRecord* object, const char* fileName, int32_t timeOffset);

}  // namespace engine::objects
