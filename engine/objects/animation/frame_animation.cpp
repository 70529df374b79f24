/*
 * Turns keyframes into frame matrices. AnimateObject first puts the frames back to their
 * unanimated local matrices, then lets each animation overwrite the local matrix of its frame;
 * UpdateFrameMatrices has to run afterwards to carry the locals down the tree into combined
 * matrices. The Interpolate functions share FindKey, which stores its last position in the
 * animation record, so even a lookup changes the record. Rewriting a local matrix also clears
 * WorldValuesCurrent, which makes UpdateFrameWorldMatrix compute the frame's world values again.
 */
#include "engine/objects/animation/frame_animation.h"

#include "platform/gfxutil/maths.h"

namespace engine::objects {

namespace gu = platform::gfxutil;

namespace {

// The last key whose time is not after t (key 0 when t is before the first), searched from
// where the previous search ended.
template <typename Key>
int32_t FindKey(const Key* keys, int32_t count, float t, int32_t* last) {
  // Playback that moves forward continues from the remembered key; a time before that key, or an
  // index outside the array, restarts at key 0. With keys at 0, 10, 20 and the last hit at 10, t =
  // 25 walks on to 20, while t = 5 starts over and ends at 0. Times must ascend, and of several
  // keys at one time the last is found.
  int32_t i = (*last >= 0 && *last < count && float(keys[*last].Time) <= t) ? *last : 0;
  while (i + 1 < count && float(keys[i + 1].Time) <= t) ++i;
  *last = i;
  return i;
}

// The fraction of the way from key i to key i + 1 at time t.
template <typename Key>
float SegmentFraction(const Key* keys, int32_t i, float t) {
  // Each time becomes a float before the subtraction, so unsigned times cannot wrap.
  const float span = float(keys[i + 1].Time) - float(keys[i].Time);
  // The span is zero when t lies before the first key and the first two keys share a time.
  return span != 0.0f ? (t - float(keys[i].Time)) / span : 0.0f;
}

// Expects at least one key. Value 2 at time 10 with delta 2 gives 7 at t = 12.5.
void LinearVectorKeys(Vector3* out, const VectorKey* keys, int32_t count, float t, int32_t* last) {
  const int32_t i = FindKey(keys, count, t, last);
  const VectorKey& key = keys[i];
  // From the last key on the value is held; there is no next key for its delta to lead to.
  if (i == count - 1) {
    *out = key.Value;
    return;
  }
  const float dt = t - float(key.Time);
  *out = {key.Value.x + key.Delta.x * dt, key.Value.y + key.Delta.y * dt,
          key.Value.z + key.Delta.z * dt};
}

const AnimationRecord* MatrixKeyOwner(const AnimationRecord* animation) {
  return animation->MatrixKeySource ? animation->MatrixKeySource : animation;
}

bool HasKeys(const void* keys, int32_t count) { return keys && count > 0; }

// A plain blend per component, with no normalising and no choice of the shorter arc.
Quaternion BlendQuaternions(const Quaternion& a, const Quaternion& b, float factor) {
  return {a.x + (b.x - a.x) * factor, a.y + (b.y - a.y) * factor, a.z + (b.z - a.z) * factor,
          a.w + (b.w - a.w) * factor};
}

Vector3 BlendVectors(const Vector3& a, const Vector3& b, float factor) {
  return {a.x + (b.x - a.x) * factor, a.y + (b.y - a.y) * factor, a.z + (b.z - a.z) * factor};
}

}  // namespace

void ResetFrameLocalMatrices(FrameRecord* frame) {
  WalkFrameTree(frame, [](FrameRecord* f, FrameRecord*) {
    // Frames without an animation keep this pose; an animated one loses it when its animation
    // starts again from OffsetMatrix.
    gu::MatrixMultiply(&f->LocalMatrix, &f->OffsetMatrix, &f->FileMatrix);
    f->WorldValuesCurrent = 0;
  });
}

bool UpdateFrameMatrices(FrameRecord* frame, const Matrix* parent) {
  if (!frame || !parent) return false;
  WalkFrameTree(frame, [parent](FrameRecord* f, FrameRecord* above) {
    // Parents have to be visited before their children, because a child reads the combined matrix
    // just written above it. Top-level frames have none above and use `parent`.
    gu::MatrixMultiply(&f->CombinedMatrix, &f->LocalMatrix, above ? &above->CombinedMatrix : parent);
    // _44 is the w that the frame's origin gets; a zero is replaced here, before the children
    // multiply by this matrix.
    if (f->CombinedMatrix._44 == 0.0f) f->CombinedMatrix._44 = 1.0f;
  });
  return true;
}

void InterpolatePositionKeys(Vector3* out, AnimationRecord* a, float time) {
  LinearVectorKeys(out, a->PositionKeys, a->PositionKeyCount, time, &a->LastPositionKey);
}

void InterpolateScaleKeys(Vector3* out, AnimationRecord* a, float time) {
  LinearVectorKeys(out, a->ScaleKeys, a->ScaleKeyCount, time, &a->LastScaleKey);
}

void InterpolatePositionKeysSpline(Vector3* out, AnimationRecord* a, float time) {
  const VectorKey* keys = a->PositionKeys;
  const int32_t count = a->PositionKeyCount;
  const int32_t i = FindKey(keys, count, time, &a->LastPositionKey);
  if (i == count - 1) {
    *out = keys[i].Value;
    return;
  }
  // At the ends of the list the end key stands in for the missing neighbour: with four keys,
  // segment 0 uses keys 0, 0, 1, 2 and segment 2 uses 1, 2, 3, 3.
  auto clamped = [count](int32_t k) { return k < 0 ? 0 : k >= count ? count - 1 : k; };
  gu::Vec3CatmullRom(out, &keys[clamped(i - 1)].Value, &keys[i].Value, &keys[clamped(i + 1)].Value,
                     &keys[clamped(i + 2)].Value, SegmentFraction(keys, i, time));
}

void InterpolateRotationKeys(Quaternion* out, AnimationRecord* a, float time) {
  const RotationKey* keys = a->RotationKeys;
  const int32_t i = FindKey(keys, a->RotationKeyCount, time, &a->LastRotationKey);
  if (i == a->RotationKeyCount - 1) {
    *out = keys[i].Value;
    return;
  }
  gu::QuaternionSlerp(out, &keys[i].Value, &keys[i + 1].Value, SegmentFraction(keys, i, time));
}

void InterpolateMatrixKeys(Matrix* out, AnimationRecord* a, float time) {
  const AnimationRecord* owner = MatrixKeyOwner(a);
  const MatrixKey* keys = owner->MatrixKeys;
  // The search position stays in `a`, not in the owner, so records that share keys can play at
  // different times.
  const int32_t i = FindKey(keys, owner->MatrixKeyCount, time, &a->LastMatrixKey);
  if (i == owner->MatrixKeyCount - 1) {
    *out = keys[i].Value;
    return;
  }
  const float dt = time - float(keys[i].Time);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out->m[r][c] = keys[i].Value.m[r][c] + keys[i].Delta.m[r][c] * dt;
}

bool AnimateFrameAtTime(AnimationRecord* a, float t) {
  if (!a || !a->Frame) return false;
  FrameRecord* frame = a->Frame;
  Matrix& local = frame->LocalMatrix;
  // Starts over from OffsetMatrix without FileMatrix, so the keys replace the pose from the file.
  // If two animations drive one frame, the later in the list wins.
  local = frame->OffsetMatrix;
  frame->WorldValuesCurrent = 0;
  Matrix step;
  if (HasKeys(a->ScaleKeys, a->ScaleKeyCount)) {
    Vector3 s;
    InterpolateScaleKeys(&s, a, t);
    gu::MatrixMultiply(&local, &local, gu::MatrixScaling(&step, s.x, s.y, s.z));
  }
  if (HasKeys(a->RotationKeys, a->RotationKeyCount)) {
    Quaternion q;
    InterpolateRotationKeys(&q, a, t);
    gu::MatrixMultiply(&local, &local, gu::MatrixRotationQuaternion(&step, &q));
  }
  if (HasKeys(a->PositionKeys, a->PositionKeyCount)) {
    Vector3 p;
    if (a->LinearPositions)
      InterpolatePositionKeys(&p, a, t);
    else
      InterpolatePositionKeysSpline(&p, a, t);
    gu::MatrixMultiply(&local, &local, gu::MatrixTranslation(&step, p.x, p.y, p.z));
  }
  const AnimationRecord* owner = MatrixKeyOwner(a);
  if (HasKeys(owner->MatrixKeys, owner->MatrixKeyCount)) {
    InterpolateMatrixKeys(&step, a, t);
    // The matrix key goes on the left of the finished product, giving key x offset x scale x
    // rotation x translation.
    gu::MatrixMultiply(&local, &step, &local);
  }
  return true;
}

// Builds the same product as AnimateFrameAtTime, but samples each kind of key at both times and
// blends the values before making a matrix from them.
bool AnimateFrameBlended(AnimationRecord* a, float from, float to, float factor) {
  if (!a || !a->Frame) return false;
  FrameRecord* frame = a->Frame;
  Matrix& local = frame->LocalMatrix;
  local = frame->OffsetMatrix;
  frame->WorldValuesCurrent = 0;
  Matrix step;
  if (HasKeys(a->ScaleKeys, a->ScaleKeyCount)) {
    Vector3 s0, s1;
    InterpolateScaleKeys(&s0, a, from);
    InterpolateScaleKeys(&s1, a, to);
    const Vector3 s = BlendVectors(s0, s1, factor);
    gu::MatrixMultiply(&local, &local, gu::MatrixScaling(&step, s.x, s.y, s.z));
  }
  if (HasKeys(a->RotationKeys, a->RotationKeyCount)) {
    Quaternion q0, q1;
    InterpolateRotationKeys(&q0, a, from);
    InterpolateRotationKeys(&q1, a, to);
    const Quaternion q = BlendQuaternions(q0, q1, factor);  // used as it is, not normalised
    gu::MatrixMultiply(&local, &local, gu::MatrixRotationQuaternion(&step, &q));
  }
  if (HasKeys(a->PositionKeys, a->PositionKeyCount)) {
    Vector3 p0, p1;
    // Positions blend between linear samples even when LinearPositions is off.
    InterpolatePositionKeys(&p0, a, from);
    InterpolatePositionKeys(&p1, a, to);
    const Vector3 p = BlendVectors(p0, p1, factor);
    gu::MatrixMultiply(&local, &local, gu::MatrixTranslation(&step, p.x, p.y, p.z));
  }
  const AnimationRecord* owner = MatrixKeyOwner(a);
  if (HasKeys(owner->MatrixKeys, owner->MatrixKeyCount)) {
    Matrix m0, m1;
    InterpolateMatrixKeys(&m0, a, from);
    InterpolateMatrixKeys(&m1, a, to);
    // The sixteen elements are blended separately, so halfway between two rotations the result
    // need not be a pure rotation.
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) step.m[r][c] = m0.m[r][c] + (m1.m[r][c] - m0.m[r][c]) * factor;
    gu::MatrixMultiply(&local, &step, &local);
  }
  return true;
}

bool AnimateObject(ObjectRecord* object, float frameNumber) {
  if (!object) return false;
  // This comes before the test for a set, so an object without animations still gets valid local
  // matrices and returns true.
  ResetFrameLocalMatrices(object->RootFrame);
  if (!object->AnimationSet) return true;
  for (AnimationRecord* a = object->AnimationSet->Animations; a; a = a->Next) {
    // While interpolating, the object's own two times and progress are used and frameNumber is
    // ignored. An animation without a frame returns false, which is ignored here.
    if (object->Interpolating)
      AnimateFrameBlended(a, object->InterpolationFrom, object->InterpolationTo,
                          object->InterpolationProgress);
    else
      AnimateFrameAtTime(a, frameNumber);
  }
  return true;
}

}  // namespace engine::objects
