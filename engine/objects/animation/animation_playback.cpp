/*
 * Samples an animation's keys at one time, or blends the samples of two times, and multiplies the
 * result onto a caller's matrix; it also joins the keys of another model file onto an object's
 * animations. The Apply functions reject empty keys, get the value from the Interpolate functions,
 * then multiply scale, rotation and position on the right and matrix keys on the left. Called in
 * the order scale, rotation, position, matrix on a frame's OffsetMatrix, they build the same
 * product as AnimateFrameAtTime. AppendObjectAnimation loads a temporary object, copies its keys
 * into animations paired by name, then refreshes the object's length and bounds.
 */
#include "engine/objects/animation/animation_playback.h"

#include <strings.h>

#include <algorithm>
#include <new>

#include "engine/objects/animation/frame_animation.h"
#include "engine/objects/files/model_files.h"
#include "engine/objects/animation/object_frames.h"
#include "platform/gfxutil/maths.h"

namespace engine::objects {

namespace gu = platform::gfxutil;

namespace {

// Matrix keys may be borrowed from another record, so the array and its count must both be read
// from the owner. One link is followed, not a chain.
const AnimationRecord* MatrixKeyOwner(const AnimationRecord* a) {
  return a->MatrixKeySource ? a->MatrixKeySource : a;
}

// The factor is not clamped: 0 gives a, 1 gives b, and 10 to 20 at 0.25 gives 12.5.
float Blend(float a, float b, float factor) { return a + (b - a) * factor; }

Vector3 Blend(const Vector3& a, const Vector3& b, float factor) {
  return {Blend(a.x, b.x, factor), Blend(a.y, b.y, factor), Blend(a.z, b.z, factor)};
}

void PostMultiply(Matrix* matrix, const Matrix& step) { gu::MatrixMultiply(matrix, matrix, &step); }

Matrix Scaling(const Vector3& s) {
  Matrix m;
  gu::MatrixScaling(&m, s.x, s.y, s.z);
  return m;
}

Matrix Translation(const Vector3& p) {
  Matrix m;
  gu::MatrixTranslation(&m, p.x, p.y, p.z);
  return m;
}

Matrix Rotation(const Quaternion& q) {
  Matrix m;
  gu::MatrixRotationQuaternion(&m, &q);
  return m;
}

// The target's keys followed by the source's, the source's times moved on by `offset`.
template <typename Key>
bool JoinKeys(Key** target, int32_t* targetCount, const Key* source, int32_t sourceCount,
              uint32_t offset) {
  if (!source || sourceCount <= 0) return true;
  // A null target array counts as no keys, whatever its count says.
  const int32_t kept = *target ? std::max(*targetCount, 0) : 0;
  Key* joined = new (std::nothrow) Key[size_t(kept) + size_t(sourceCount)];
  if (!joined) return false;
  std::copy(*target, *target + kept, joined);
  for (int32_t k = 0; k < sourceCount; ++k) {
    joined[kept + k] = source[k];
    // The key searches need ascending times, so the offset has to carry the source past the
    // target's last key: target 0, 10 and source 0, 10 with offset 20 give 0, 10, 20, 30.
    joined[kept + k].Time = source[k].Time + offset;
  }
  // The old array goes after the copy is complete; a failed allocation above leaves this array and
  // its count as they were.
  delete[] *target;
  *target = joined;
  *targetCount = kept + sourceCount;
  return true;
}

// Change per time unit towards the next key, for every key but the last.
void RecomputeDeltas(VectorKey* keys, int32_t count) {
  for (int32_t k = 0; keys && k + 1 < count; ++k) {
    // Times 10 and 14 with x going from 2 to 10 give a delta of 2 per time unit. Two keys at the
    // same time divide by 1 instead of 0.
    const uint32_t span = keys[k + 1].Time - keys[k].Time;
    const float divisor = span == 0 ? 1.0f : float(span);
    keys[k].Delta = {(keys[k + 1].Value.x - keys[k].Value.x) / divisor,
                     (keys[k + 1].Value.y - keys[k].Value.y) / divisor,
                     (keys[k + 1].Value.z - keys[k].Value.z) / divisor};
  }
}

bool MergeAnimation(AnimationRecord* target, const AnimationRecord* source, uint32_t offset) {
  if (!JoinKeys(&target->MatrixKeys, &target->MatrixKeyCount, source->MatrixKeys,
                source->MatrixKeyCount, offset) ||
      !JoinKeys(&target->PositionKeys, &target->PositionKeyCount, source->PositionKeys,
                source->PositionKeyCount, offset) ||
      !JoinKeys(&target->RotationKeys, &target->RotationKeyCount, source->RotationKeys,
                source->RotationKeyCount, offset) ||
      !JoinKeys(&target->ScaleKeys, &target->ScaleKeyCount, source->ScaleKeys,
                source->ScaleKeyCount, offset))
    return false;
  // The last key kept from the target now has a successor, so its delta must lead to the first
  // appended key.
  RecomputeDeltas(target->PositionKeys, target->PositionKeyCount);
  RecomputeDeltas(target->ScaleKeys, target->ScaleKeyCount);
  // The key searches remember where they stopped; the arrays are new.
  target->LastPositionKey = target->LastRotationKey = target->LastScaleKey =
      target->LastMatrixKey = 0;
  return true;
}

}  // namespace

bool ApplyScaleKeys(AnimationRecord* a, Matrix* matrix, float time) {
  // The Interpolate functions index the key array without testing for an empty one, so this guard
  // has to come first.
  if (!a || !matrix || !a->ScaleKeys || a->ScaleKeyCount <= 0) return false;
  Vector3 s;
  InterpolateScaleKeys(&s, a, time);
  PostMultiply(matrix, Scaling(s));
  return true;
}

bool ApplyRotationKeys(AnimationRecord* a, Matrix* matrix, float time) {
  if (!a || !matrix || !a->RotationKeys || a->RotationKeyCount <= 0) return false;
  Quaternion q;
  InterpolateRotationKeys(&q, a, time);
  PostMultiply(matrix, Rotation(q));
  return true;
}

bool ApplyPositionKeys(AnimationRecord* a, Matrix* matrix, float time) {
  if (!a || !matrix || !a->PositionKeys || a->PositionKeyCount <= 0) return false;
  Vector3 p;
  // Linear positions follow the stored deltas; the spline ignores them and curves through the
  // neighbouring keys.
  if (a->LinearPositions)
    InterpolatePositionKeys(&p, a, time);
  else
    InterpolatePositionKeysSpline(&p, a, time);
  PostMultiply(matrix, Translation(p));
  return true;
}

bool ApplyMatrixKeys(AnimationRecord* a, Matrix* matrix, float time) {
  if (!a || !matrix) return false;
  const AnimationRecord* owner = MatrixKeyOwner(a);
  if (!owner->MatrixKeys || owner->MatrixKeyCount <= 0) return false;
  Matrix key;
  // The owner supplies the keys, but `a` is passed because the search position is kept in `a`.
  InterpolateMatrixKeys(&key, a, time);
  // The key goes on the left, so with row vectors it acts before what the matrix already holds.
  gu::MatrixMultiply(matrix, &key, matrix);
  return true;
}

bool ApplyScaleKeysBlended(AnimationRecord* a, Matrix* matrix, float from, float to,
                           float factor) {
  if (!a || !matrix || !a->ScaleKeys || a->ScaleKeyCount <= 0) return false;
  Vector3 s0, s1;
  InterpolateScaleKeys(&s0, a, from);
  InterpolateScaleKeys(&s1, a, to);
  PostMultiply(matrix, Scaling(Blend(s0, s1, factor)));
  return true;
}

bool ApplyRotationKeysBlended(AnimationRecord* a, Matrix* matrix, float from, float to,
                              float factor) {
  if (!a || !matrix || !a->RotationKeys || a->RotationKeyCount <= 0) return false;
  Quaternion q0, q1;
  InterpolateRotationKeys(&q0, a, from);
  InterpolateRotationKeys(&q1, a, to);
  // The components are blended one by one, not along the arc as between two keys in
  // InterpolateRotationKeys.
  const Quaternion q = {Blend(q0.x, q1.x, factor), Blend(q0.y, q1.y, factor),
                        Blend(q0.z, q1.z, factor), Blend(q0.w, q1.w, factor)};
  PostMultiply(matrix, Rotation(q));
  return true;
}

bool ApplyPositionKeysBlended(AnimationRecord* a, Matrix* matrix, float from, float to,
                              float factor) {
  if (!a || !matrix || !a->PositionKeys || a->PositionKeyCount <= 0) return false;
  Vector3 p0, p1;
  InterpolatePositionKeys(&p0, a, from);  // a blend always runs on the linear keys
  InterpolatePositionKeys(&p1, a, to);
  PostMultiply(matrix, Translation(Blend(p0, p1, factor)));
  return true;
}

bool ApplyMatrixKeysBlended(AnimationRecord* a, Matrix* matrix, float from, float to,
                            float factor) {
  if (!a || !matrix) return false;
  const AnimationRecord* owner = MatrixKeyOwner(a);
  if (!owner->MatrixKeys || owner->MatrixKeyCount <= 0) return false;
  Matrix m0, m1, key;
  InterpolateMatrixKeys(&m0, a, from);
  InterpolateMatrixKeys(&m1, a, to);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) key.m[r][c] = Blend(m0.m[r][c], m1.m[r][c], factor);
  gu::MatrixMultiply(matrix, &key, matrix);
  return true;
}

bool AppendObjectAnimation(ObjectRecord* object, const char* fileName, int32_t timeOffset) {
  if (!object || !object->AnimationSet || !fileName) return false;
  ObjectRecord* loaded = nullptr;
  if (!LoadModelFile(fileName, &loaded) || !loaded) return false;
  bool merged = false, failed = false;
  AnimationSetRecord* source = loaded->AnimationSet;
  if (source) {
    AnimationRecord* first = object->AnimationSet->Animations;
    AnimationRecord* from = first;
    for (const AnimationRecord* s = source->Animations; s && !failed; s = s->Next) {
      // The search resumes behind the previous match, so repeated names pair up in order: a source
      // of A, A meets the first and third of a target A, B, A. It does not wrap round: for a
      // target A, B, a source of B, A merges B and skips A.
      AnimationRecord* match = from;
      while (match && strcasecmp(match->Name, s->Name) != 0) match = match->Next;
      if (!match) {
        from = first;  // skipped; the next one is searched for from the start again
        continue;
      }
      failed = !MergeAnimation(match, s, uint32_t(timeOffset));
      merged = true;
      from = match->Next;
    }
  }
  // The set belongs to the loaded object, so its length is read before that object is deleted. The
  // merged keys are copies and outlive it.
  const int32_t addedLength = source ? source->Length : 0;
  DeleteObjectRecordPointer(loaded);
  if (!merged || failed) return false;
  // The set grows by the file's own length, not by timeOffset: 100 plus a file of 40 gives 140.
  object->AnimationSet->Length += addedLength;
  SetupObjectAnimationLength(object);
  return ComputeObjectBounds(object, 1);
}

bool AppendObjectAnimationFile(ObjectRecord* object, const char* fileName, int32_t timeOffset) {
  if (!AppendObjectAnimation(object, fileName, timeOffset)) return false;
  // Read after the append, which has just changed the set's length.
  object->AnimationEnd = float(object->AnimationSet->Length);
  return true;
}

}  // namespace engine::objects
