/*
 * Turns an object's frame tree into numbered frame and mesh lists, and does the matrix, bone,
 * animation, detail and bounds work that rests on them. BuildObjectLists makes the lists;
 * PrepareObjectFrames calls it and then derives the matrices from the root down. Bones need two
 * steps in order: BindMeshBonesToFrames makes empty arrays, and the Link functions fill them by
 * name. SetupObjectAnimationLength sorts the keys and ties animations to frames before
 * UpdateObjectAnimation applies them. ComputeObjectBounds reads the lists and the combined
 * matrices, so both must be current when it runs.
 */
#include "engine/objects/animation/object_frames.h"

#include <strings.h>

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "engine/core/runtime_operators.h"
#include "engine/objects/animation/frame_animation.h"
#include "engine/objects/placement/object_transform.h"
#include "engine/objects/meshes/shape_meshes.h"
#include "engine/objects/animation/vertex_animation.h"
#include "engine/objects/meshes/vertex_layout.h"
#include "platform/gfxutil/maths.h"

namespace engine::objects {

namespace gu = platform::gfxutil;

namespace {

// A box starts inside out, with its minimum at this value and its maximum at the negative, so that
// the first point replaces both. Coordinates have to lie within this range for that to work.
constexpr float kBoundsStart = 1000000.0f;

// List counts may be negative until BuildObjectLists has run, the sign marking a list filled by
// hand.
int32_t Magnitude(int32_t count) { return count < 0 ? -count : count; }

Matrix Identity() {
  Matrix m;
  gu::MatrixIdentity(&m);
  return m;
}

// Visits a subtree in tree order: each frame, then its child subtree, then its siblings.
template <typename Visit>
void WalkTree(FrameRecord* frame, Visit& visit) {
  // The second argument of the walker's callback is not needed here and is dropped. The visitor
  // goes by reference, so what it gathers reaches the caller.
  WalkFrameTree(frame, [&visit](FrameRecord* f, FrameRecord*) { visit(f); });
}

// The centre starts at zero because mode 0 of the running bounds uses it as a sum.
void ResetBoundsBlock(Vector3* min, Vector3* max, Vector3* centre) {
  *min = {kBoundsStart, kBoundsStart, kBoundsStart};
  *max = {-kBoundsStart, -kBoundsStart, -kBoundsStart};
  *centre = {0.0f, 0.0f, 0.0f};
}

// Goes from the minimum by half the extent: -2 and 6 give 2. A box that is still inside out gives
// 1000000 - 2000000 * 0.5, which is 0, so an empty object is centred on the origin.
Vector3 BoxCentre(const Vector3& min, const Vector3& max) {
  return {min.x + (max.x - min.x) * 0.5f, min.y + (max.y - min.y) * 0.5f,
          min.z + (max.z - min.z) * 0.5f};
}

float Distance(const Vector3& a, const Vector3& b) {
  const Vector3 d = {a.x - b.x, a.y - b.y, a.z - b.z};
  return gu::Vec3Length(&d);
}

// Reads the positions of a mesh through its layout table (with `firstValues`, a declaration
// mesh's position is taken as the first three values of each vertex). False when the layout has
// no position or the vertices cannot be read safely.
template <typename Visit>
bool ForEachPosition(const MeshRecord* mesh, bool firstValues, Visit&& visit) {
  if (!mesh || !mesh->Vertices || mesh->VertexCount == 0) return false;
  VertexComponentOffsets table;
  BuildMeshOffsetTable(mesh, table);
  // An FVF of 0 marks a mesh described by a declaration. The caller may then have its first three
  // values read as x, y and z in place of the table's entries.
  if (mesh->FVF == 0 && firstValues) {
    table[kOffsetPositionX] = 0;
    table[kOffsetPositionY] = 1;
    table[kOffsetPositionZ] = 2;
    // Three 4-byte values need 12 bytes; a smaller vertex would make the reads run into the next
    // one.
    if (mesh->VertexSize < 12) return false;
  }
  // A z offset of 0 means there is no position, because z comes after x and y and so cannot be the
  // first value of a vertex.
  if (!MeshLayoutUsable(mesh, table) || table[kOffsetPositionZ] == 0) return false;
  // Read here rather than through ReadVertexPosition: bounds visit every vertex of every new object.
  const size_t stride = size_t(table[kOffsetValueCount]) * 4;
  // The table counts 4-byte values, so z at place 2 starts at byte 8.
  const size_t x = size_t(table[kOffsetPositionX]) * 4, y = size_t(table[kOffsetPositionY]) * 4,
               z = size_t(table[kOffsetPositionZ]) * 4;
  const uint8_t* vertex = mesh->Vertices;
  for (uint32_t n = 0; n < mesh->VertexCount; ++n, vertex += stride) {
    Vector3 p;
    // Copied byte by byte because the vertex data is a plain byte block with no promise of float
    // alignment.
    memcpy(&p.x, vertex + x, 4);
    memcpy(&p.y, vertex + y, 4);
    memcpy(&p.z, vertex + z, 4);
    visit(p);
  }
  return true;
}

// Levels other than 1 and 2 give the main mesh. A frame without a mesh for the level yields null,
// which the caller must test.
MeshRecord* LodMesh(FrameRecord* frame, int32_t lod) {
  return lod == 1 ? frame->LODMesh1 : lod == 2 ? frame->LODMesh2 : frame->Mesh;
}

}  // namespace

// Adds to the count and does not reset it, so the caller starts it at 0. The const_cast is needed
// for the walker; the visitor does not write to the frames.
bool CountFrames(const FrameRecord* frame, int32_t* count) {
  auto visit = [count](FrameRecord*) { ++*count; };
  WalkTree(const_cast<FrameRecord*>(frame), visit);
  return true;
}

// Numbers the frames in the same tree order in which CountFrames counts them, so an array sized by
// that count is filled exactly. The place in the array is also stored as the frame's Index.
bool ListFrames(FrameRecord** array, FrameRecord* frame, int32_t* n) {
  if (!array) return false;
  auto visit = [array, n](FrameRecord* f) {
    f->Index = *n;
    array[(*n)++] = f;
  };
  WalkTree(frame, visit);
  return true;
}

// Adds to the object's MeshCount, which BuildObjectLists sets to 0 first.
bool CountMeshes(const FrameRecord* frame, ObjectRecord* object) {
  auto visit = [object](FrameRecord* f) {
    if (f->Mesh) ++object->MeshCount;
  };
  WalkTree(const_cast<FrameRecord*>(frame), visit);
  return true;
}

bool ListMeshes(MeshRecord** array, FrameRecord* frame, ObjectRecord* /*object*/) {
  if (!array) return false;
  int32_t n = 0;
  auto visit = [array, &n](FrameRecord* f) {
    if (!f->Mesh) return;
    // Index holds the mesh's place for now. BuildObjectLists runs ListFrames afterwards, which
    // overwrites it with the frame's place.
    f->Index = n;
    array[n++] = f->Mesh;
  };
  WalkTree(frame, visit);
  return true;
}

// Finds the first match in tree order, with case respected. A null name gives back the starting
// frame, and a name that no frame has gives null.
FrameRecord* FindFrameByName(const char* name, FrameRecord* frame) {
  if (!name) return frame;
  FrameRecord* found = nullptr;
  auto visit = [&](FrameRecord* f) {
    // The walk goes on after a match, so the test of found is what keeps the first one.
    if (!found && strncmp(f->Name, name, sizeof(f->Name)) == 0) found = f;
  };
  WalkTree(frame, visit);
  return found;
}

// Rebuilds both lists from the tree, except a list whose count is negative: that one is kept and
// its count made positive. The mark thus holds for one call, and the next call rebuilds the list.
bool BuildObjectLists(ObjectRecord* object) {
  if (!object) return false;
  if (object->MeshCount < 0) {
    object->MeshCount = -object->MeshCount;  // filled by hand: kept
  } else {
    object->MeshCount = 0;
    CountMeshes(object->RootFrame, object);
    // Frees the array of pointers; the meshes themselves belong to the frames and stay.
    delete[] object->Meshes;
    object->Meshes = nullptr;
    if (object->MeshCount > 0) {
      object->Meshes = new (std::nothrow) MeshRecord*[size_t(object->MeshCount)]();
      if (!object->Meshes) {
        // The count goes back to 0 so that it does not promise entries the missing array cannot
        // give.
        object->MeshCount = 0;
        return false;
      }
      ListMeshes(object->Meshes, object->RootFrame, object);
    }
  }
  if (object->FrameCount < 0) {
    object->FrameCount = -object->FrameCount;
  } else {
    object->FrameCount = 0;
    CountFrames(object->RootFrame, &object->FrameCount);
    // The array may be the object's built-in SingleFrame, which must not go through delete[], so
    // the release is left to this function.
    FreeObjectFrameArray(object);
    if (object->FrameCount > 0) {
      // An object with a single frame uses the slot inside its own record and needs no allocation.
      object->Frames = object->FrameCount == 1
                           ? object->SingleFrame
                           : new (std::nothrow) FrameRecord*[size_t(object->FrameCount)]();
      if (!object->Frames) {
        object->FrameCount = 0;
        return false;
      }
      int32_t n = 0;
      // Has to come after ListMeshes, so that Index ends up as the limb number. With an empty root
      // and one child with a mesh, the child gets 0 from ListMeshes and then 1 here.
      ListFrames(object->Frames, object->RootFrame, &n);
    }
  }
  // Covers the kept lists as well as the rebuilt ones, so HasNoMeshes always agrees with the
  // count.
  if (object->MeshCount == 0) {
    delete[] object->Meshes;
    object->Meshes = nullptr;
    object->HasNoMeshes = 1;
  } else {
    object->HasNoMeshes = 0;
  }
  return true;
}

// Combines scale, the turns about x, y and z, and the offset, in that order. Matrix products
// depend on their order, so swapping two steps would place the limb elsewhere.
void RebuildFrameOffsetMatrix(FrameRecord* frame) {
  Matrix scale, rx, ry, rz, translation;
  gu::MatrixScaling(&scale, frame->Scale.x, frame->Scale.y, frame->Scale.z);
  gu::MatrixRotationX(&rx, frame->Rotation.x * kDegreesToRadians);
  gu::MatrixRotationY(&ry, frame->Rotation.y * kDegreesToRadians);
  gu::MatrixRotationZ(&rz, frame->Rotation.z * kDegreesToRadians);
  gu::MatrixTranslation(&translation, frame->Offset.x, frame->Offset.y, frame->Offset.z);
  Matrix& m = frame->OffsetMatrix;
  gu::MatrixMultiply(&m, &scale, &rx);
  // The result is also an operand here, so MatrixMultiply must allow its output to overlap its
  // input.
  gu::MatrixMultiply(&m, &m, &ry);
  gu::MatrixMultiply(&m, &m, &rz);
  gu::MatrixMultiply(&m, &m, &translation);
}

// The order matters: the lists give the frames to visit, the offset matrices come from the frame
// values, and the combined matrices are made last from the root down.
bool PrepareObjectFrames(ObjectRecord* object) {
  if (!object || !object->RootFrame) return false;
  if (!BuildObjectLists(object)) return false;
  // The count can be used without Magnitude, since BuildObjectLists has just made it positive.
  for (int32_t i = 0; object->Frames && i < object->FrameCount; ++i)
    if (object->Frames[i]) RebuildFrameOffsetMatrix(object->Frames[i]);
  ResetFrameLocalMatrices(object->RootFrame);
  const Matrix identity = Identity();
  UpdateFrameMatrices(object->RootFrame, &identity);
  return true;
}

// Despite its name this makes room and links nothing: the arrays start out null, and the Link
// functions below fill them. Earlier arrays are freed first, so calling it again drops the links
// made before.
void BindMeshBonesToFrames(MeshRecord* mesh) {
  if (!mesh) return;
  delete[] mesh->BoneFrames;
  delete[] mesh->BoneMatrices;
  mesh->BoneFrames = nullptr;
  mesh->BoneMatrices = nullptr;
  if (mesh->BoneCount == 0 || !mesh->Bones) return;
  mesh->BoneFrames = new (std::nothrow) FrameRecord*[mesh->BoneCount]();
  mesh->BoneMatrices = new (std::nothrow) Matrix*[mesh->BoneCount]();
  // Both arrays exist or neither does, so later code does not meet half a pair.
  if (!mesh->BoneFrames || !mesh->BoneMatrices) {
    delete[] mesh->BoneFrames;
    delete[] mesh->BoneMatrices;
    mesh->BoneFrames = nullptr;
    mesh->BoneMatrices = nullptr;
  }
}

bool PrepareMeshBoneArrays(MeshRecord** meshes, int32_t count) {
  for (int32_t i = 0; meshes && i < count; ++i) BindMeshBonesToFrames(meshes[i]);
  return true;
}

namespace {

void LinkBonesOfFrame(MeshRecord* mesh, FrameRecord* frame) {
  if (!mesh || !mesh->Bones || !mesh->BoneFrames || !mesh->BoneMatrices) return;
  for (uint32_t b = 0; b < mesh->BoneCount; ++b) {
    // Bone and frame names are compared without regard to case, unlike in FindFrameByName.
    if (strncasecmp(mesh->Bones[b].Name, frame->Name, sizeof(frame->Name)) != 0) continue;
    mesh->BoneFrames[b] = frame;
    // Points into the frame rather than copying, so the bone follows later matrix updates without
    // being linked again. The frame must therefore outlive the link.
    mesh->BoneMatrices[b] = &frame->CombinedMatrix;
    // One frame serves at most one bone of a mesh: the first with its name.
    return;
  }
}

}  // namespace

bool LinkMeshBonesByName(MeshRecord** meshes, FrameRecord* frame, int32_t count) {
  // An empty first slot counts as an empty list. Later slots may be null, as LinkBonesOfFrame
  // skips them.
  if (!meshes || !meshes[0] || !frame) return false;
  auto visit = [&](FrameRecord* f) {
    for (int32_t i = 0; i < count; ++i) LinkBonesOfFrame(meshes[i], f);
  };
  WalkTree(frame, visit);
  return true;
}

// The same linking for one mesh. Its bone arrays must have been made before, or nothing is linked.
bool LinkMeshBonesToFrameTree(MeshRecord* mesh, FrameRecord* frame) {
  if (!mesh || !frame) return false;
  auto visit = [mesh](FrameRecord* f) { LinkBonesOfFrame(mesh, f); };
  WalkTree(frame, visit);
  return true;
}

namespace {

// Sorts in place by swapping. Times 30, 10, 20 become 10, 30, 20 in the first round and 10, 20, 30
// in the second. The work grows with the square of the count, though keys already in order cause
// no swaps.
template <typename Key>
void ExchangeSortByTime(Key* keys, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    for (int32_t j = i + 1; j < count; ++j)
      if (keys[j].Time < keys[i].Time) std::swap(keys[i], keys[j]);
}

// Each key but the last gets its change per time unit towards the next key.
void ComputeKeyDeltas(VectorKey* keys, int32_t count) {
  for (int32_t k = 0; k + 1 < count; ++k) {
    // The times are subtracted as unsigned values, which is why the keys must be sorted first: a
    // later key with a smaller time would give a huge span.
    const uint32_t span = keys[k + 1].Time - keys[k].Time;
    // Two keys at the same time would divide by zero, so the plain difference is used. Otherwise a
    // change from 0 to 10 between times 5 and 10 gives 2 per unit.
    const float divisor = span == 0 ? 1.0f : float(span);
    keys[k].Delta = {(keys[k + 1].Value.x - keys[k].Value.x) / divisor,
                     (keys[k + 1].Value.y - keys[k].Value.y) / divisor,
                     (keys[k + 1].Value.z - keys[k].Value.z) / divisor};
  }
}

}  // namespace

bool SortAnimationKeys(AnimationRecord* animation) {
  if (!animation) return false;
  if (animation->PositionKeys && animation->PositionKeyCount > 0) {
    ExchangeSortByTime(animation->PositionKeys, animation->PositionKeyCount);
    // Must follow the sort, because a delta is taken towards the neighbour in time order.
    ComputeKeyDeltas(animation->PositionKeys, animation->PositionKeyCount);
  }
  // Rotation keys are sorted but get no deltas.
  if (animation->RotationKeys && animation->RotationKeyCount > 0)
    ExchangeSortByTime(animation->RotationKeys, animation->RotationKeyCount);
  if (animation->ScaleKeys && animation->ScaleKeyCount > 0) {
    ExchangeSortByTime(animation->ScaleKeys, animation->ScaleKeyCount);
    ComputeKeyDeltas(animation->ScaleKeys, animation->ScaleKeyCount);
  }
  return true;
}

// Finds the length first from the vertex frames of the meshes, then lets an animation set replace
// it. The result is false without a usable set, but the length from the meshes stays in place.
bool SetupObjectAnimationLength(ObjectRecord* object) {
  if (!object) return false;
  object->AnimationLength = 0.0f;
  for (int32_t i = 0; object->Meshes && i < Magnitude(object->MeshCount); ++i) {
    const MeshRecord* mesh = object->Meshes[i];
    if (!mesh) continue;
    const float frames = float(mesh->VertexFrameCount);
    if (frames > object->AnimationLength) object->AnimationLength = frames;
    // AnimationEnd grows here but does not shrink, so an end already set beyond the vertex frames
    // is kept.
    if (frames > object->AnimationEnd) object->AnimationEnd = frames;
  }
  AnimationSetRecord* set = object->AnimationSet;
  if (!set || !set->Animations) return false;
  // The first animation decides for the whole set. Without keys the length is the last table
  // index: 61 matrix tables give 60.
  if (!set->Animations->UsesKeys) {
    object->AnimationLength = object->AnimationEnd =
        float(set->Animations->FrameMatrixTableCount - 1);
    return true;
  }
  int32_t longest = 0;
  for (AnimationSetRecord* s = set; s; s = s->Next) {
    for (AnimationRecord* a = s->Animations; a; a = a->Next) {
      // Sorting here means playback can take the keys to be in time order.
      SortAnimationKeys(a);
      // Ties the animation to the frame it moves; Frame becomes null when no frame has the name.
      a->Frame = FindFrameByName(a->Name, object->RootFrame);
    }
    // Sets in the chain may differ in length, and the longest decides: 40 and 100 give 100.
    if (s->Length > longest) longest = s->Length;
  }
  object->AnimationLength = object->AnimationEnd = float(longest);
  return true;
}

// Chooses between three cases: matrix tables, where the first frame's mesh is animated; keyed
// sets, where meshes with bones are; and no set, where each frame's mesh is handled while playing
// or after a change.
void UpdateObjectAnimation(ObjectRecord* object) {
  if (!object) return;
  AnimationSetRecord* set = object->AnimationSet;
  const int32_t frames = object->Frames ? Magnitude(object->FrameCount) : 0;
  if (set && set->Animations && !set->Animations->UsesKeys) {
    if (frames > 0 && object->Frames[0])
      AnimateMeshOnCPU(object, object->Frames[0], object->Frames[0]->Mesh);
  } else if (set) {
    for (int32_t i = 0; i < frames; ++i) {
      FrameRecord* frame = object->Frames[i];
      if (!frame) continue;
      // The mesh of the chosen detail level is animated, so SelectObjectLOD should have run for
      // the current distance before this.
      MeshRecord* mesh = LodMesh(frame, object->CurrentLOD);
      if (mesh && mesh->BoneCount > 0 &&
          (object->AnimationLength > 0.0f || object->AnimationFrameChanged))
        AnimateMeshOnCPU(object, frame, mesh);
      UpdateFrameBoundBoxMesh(frame);
      UpdateFrameBoundSphereMesh(frame);
    }
    // Cleared after the loop, because the test above reads the mark for each frame.
    object->AnimationFrameChanged = 0;
  } else if (frames > 0 && (object->AnimationPlaying || object->AnimationFrameChanged)) {
    // A mesh clears the change mark once it has moved; every mesh of the object is to move.
    const uint8_t changed = object->AnimationFrameChanged;
    for (int32_t i = 0; i < frames; ++i) {
      object->AnimationFrameChanged = changed;
      if (object->Frames[i]) AnimateFrameMeshOnCPU(object, object->Frames[i]);
    }
    object->AnimationFrameChanged = 0;
  }
  // Records which frame and blend the meshes now show.
  object->AnimatedFrame = object->AnimationFrame;
  object->AppliedInterpolation = object->InterpolationProgress;
}

// A distance of 0 switches off the levels beyond it. With limits of 100 and 300, a camera at 50
// gives level 0, at 200 level 1 and at 300 level 2.
void SelectObjectLOD(ObjectRecord* object) {
  const float distance = object->Position.CameraDistance;
  if (distance < object->LODDistance1 || object->LODDistance1 == 0.0f)
    object->CurrentLOD = 0;
  else if (distance < object->LODDistance2 || object->LODDistance2 == 0.0f)
    object->CurrentLOD = 1;
  else
    object->CurrentLOD = 2;
}

namespace {

// The running bounds of one visit, kept apart from the records while the vertices are read: a
// store through a record pointer would otherwise make every vertex's bytes be read again.
struct RunningBounds {
  // In mode 0 centre is a running sum; in modes 1 and 2 it is the fixed point from which the
  // radius is measured, and must be set beforehand.
  Vector3 min, max, centre;
  // Kept squared to spare a root per vertex; the caller takes the root once at the end.
  float radiusSquared;

  // Mode 0 extends the box and sums the points, mode 1 extends the box and the radius, mode 2 the
  // radius alone. Being a template parameter, it costs no test per vertex.
  template <int Mode>
  void Extend(float x, float y, float z) {
    if constexpr (Mode == 0 || Mode == 1) {
      // Comparisons with NaN are false, so an undefined coordinate leaves the box as it is.
      if (x < min.x) min.x = x;
      if (y < min.y) min.y = y;
      if (z < min.z) min.z = z;
      if (x > max.x) max.x = x;
      if (y > max.y) max.y = y;
      if (z > max.z) max.z = z;
    }
    if constexpr (Mode == 0) {
      centre.x += x;
      centre.y += y;
      centre.z += z;
    }
    if constexpr (Mode == 1 || Mode == 2) {
      const float dx = x - centre.x, dy = y - centre.y, dz = z - centre.z;
      const float squared = dx * dx + dy * dy + dz * dz;
      if (squared > radiusSquared) radiusSquared = squared;
    }
  }
};

// The identity with every zero positive, as MatrixIdentity makes it.
bool IsExactIdentity(const Matrix* matrix) {
  Matrix identity;
  gu::MatrixIdentity(&identity);
  // Compares bytes, not values: a matrix with a negative zero counts as different and merely takes
  // the longer way through the full transform.
  return memcmp(matrix, &identity, sizeof(Matrix)) == 0;
}

template <int Mode>
void ExtendByMeshTransformed(const MeshRecord* mesh, const Matrix* matrix, Vector3* min,
                             Vector3* max, Vector3* centre, float* radiusSquared) {
  // Starts from the caller's values and writes them back at the end, so several meshes can extend
  // the same bounds one after another. A mesh without readable positions leaves them unchanged.
  RunningBounds bounds{*min, *max, *centre, *radiusSquared};
  // A new object's frame sits at the identity, and every new object's vertices are visited here
  // three times. Through the identity a finite point comes out as itself plus zero (a negative
  // zero turns positive) over a w of exactly 1, so that is taken without the products; a point
  // with an infinite or undefined coordinate goes through the whole transform.
  const bool identity = IsExactIdentity(matrix);
  ForEachPosition(mesh, true, [&](const Vector3& p) {
    Vector3 t;
    if (identity && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))
      t = {p.x + 0.0f, p.y + 0.0f, p.z + 0.0f};
    else
      gu::Vec3TransformCoord(&t, &p, matrix);
    bounds.Extend<Mode>(t.x, t.y, t.z);
  });
  *min = bounds.min;
  *max = bounds.max;
  *centre = bounds.centre;
  *radiusSquared = bounds.radiusSquared;
}

}  // namespace

// The same step for a single point, with the mode chosen at run time. A mode outside 0..2 changes
// nothing.
void ExtendBounds(int mode, float x, float y, float z, Vector3* min, Vector3* max, Vector3* centre,
                  float* radiusSquared) {
  RunningBounds bounds{*min, *max, *centre, *radiusSquared};
  if (mode == 0) bounds.Extend<0>(x, y, z);
  else if (mode == 1) bounds.Extend<1>(x, y, z);
  else if (mode == 2) bounds.Extend<2>(x, y, z);
  *min = bounds.min;
  *max = bounds.max;
  *centre = bounds.centre;
  *radiusSquared = bounds.radiusSquared;
}

// Reads the vertices twice, because the radius is measured from the box centre, which is known
// only after the first round. Points at x 0 and 2 give the centre 1 and the radius 1.
bool ComputeMeshBounds(MeshRecord* mesh) {
  if (!mesh) return false;
  ObjectCollisionData& b = mesh->Bounds;
  ResetBoundsBlock(&b.BoxMin, &b.BoxMax, &b.Centre);
  b.Radius = 0.0f;
  RunningBounds bounds{b.BoxMin, b.BoxMax, b.Centre, 0.0f};
  const bool hasPositions = ForEachPosition(
      mesh, false, [&](const Vector3& p) { bounds.Extend<0>(p.x, p.y, p.z); });
  // A mesh without readable positions keeps the inside-out start box and radius 0, and still
  // counts as a success.
  if (!hasPositions) return true;
  bounds.centre = BoxCentre(bounds.min, bounds.max);  // the running sum is replaced
  // Mode 1 extends the box again, but the same points cannot change it; only the radius is new.
  ForEachPosition(mesh, false, [&](const Vector3& p) { bounds.Extend<1>(p.x, p.y, p.z); });
  b.BoxMin = bounds.min;
  b.BoxMax = bounds.max;
  b.Centre = bounds.centre;
  b.Radius = std::sqrt(bounds.radiusSquared);
  return true;
}

// Extends the given bounds by the mesh as placed by the matrix. The radius goes in and comes out
// squared, and the caller takes the root.
bool ComputeMeshBoundsTransformed(int mode, MeshRecord* mesh, const Matrix* matrix, Vector3* min,
                                  Vector3* max, Vector3* centre, float* radiusSquared) {
  if (!mesh || !matrix) return false;
  if (mode == 0) ExtendByMeshTransformed<0>(mesh, matrix, min, max, centre, radiusSquared);
  else if (mode == 1) ExtendByMeshTransformed<1>(mesh, matrix, min, max, centre, radiusSquared);
  else if (mode == 2) ExtendByMeshTransformed<2>(mesh, matrix, min, max, centre, radiusSquared);
  return true;
}

// 1,048,576 frames, which at 40 bytes each (three vectors of 12 and a float of 4) comes to 40 MiB.
constexpr int32_t kMaxFrameBoundsLength = 1 << 20;

// Works in three passes over the frames: pass 0 finds each mesh's bounds and the object's box,
// pass 1 takes in the animation, and pass 2 measures the radius from the final centre. With an
// animation set, bounds for its frames are made as well.
bool ComputeObjectBounds(ObjectRecord* object, int /*unused*/) {
  if (!object) return false;
  ObjectCollisionData& c = object->Collision;
  ResetBoundsBlock(&c.BoxMin, &c.BoxMax, &c.Centre);
  c.Radius = 0.0f;

  AnimationSetRecord* set = object->AnimationSet;
  // Per-frame bounds cost 40 bytes a frame: a longer animation keeps the whole object's bounds.
  const int32_t length = set && set->Length <= kMaxFrameBoundsLength ? set->Length : 0;
  if (set && set->Length > kMaxFrameBoundsLength) {
    // Bounds from an earlier, shorter animation are dropped, so their arrays cannot be read with
    // the new length.
    delete[] set->FrameBoxMin;
    delete[] set->FrameBoxMax;
    delete[] set->FrameCentre;
    delete[] set->FrameRadius;
    set->FrameBoxMin = set->FrameBoxMax = set->FrameCentre = nullptr;
    set->FrameRadius = nullptr;
  }
  if (length > 0) {
    delete[] set->FrameBoxMin;
    delete[] set->FrameBoxMax;
    delete[] set->FrameCentre;
    delete[] set->FrameRadius;
    set->FrameBoxMin = new (std::nothrow) Vector3[size_t(length)];
    set->FrameBoxMax = new (std::nothrow) Vector3[size_t(length)];
    set->FrameCentre = new (std::nothrow) Vector3[size_t(length)];
    set->FrameRadius = new (std::nothrow) float[size_t(length)];
    // The four arrays are used together, so if one allocation fails the others are released too.
    if (!set->FrameBoxMin || !set->FrameBoxMax || !set->FrameCentre || !set->FrameRadius) {
      delete[] set->FrameBoxMin;
      delete[] set->FrameBoxMax;
      delete[] set->FrameCentre;
      delete[] set->FrameRadius;
      set->FrameBoxMin = set->FrameBoxMax = set->FrameCentre = nullptr;
      set->FrameRadius = nullptr;
      return false;
    }
    for (int32_t k = 0; k < length; ++k) {
      ResetBoundsBlock(&set->FrameBoxMin[k], &set->FrameBoxMax[k], &set->FrameCentre[k]);
      set->FrameRadius[k] = 0.0f;
    }
  }

  const int32_t frames = object->Frames ? Magnitude(object->FrameCount) : 0;
  const Matrix identity = Identity();
  for (int pass = 0; pass < 3; ++pass) {
    for (int32_t i = 0; i < frames; ++i) {
      FrameRecord* frame = object->Frames[i];
      if (!frame || !frame->Mesh) continue;
      MeshRecord* mesh = frame->Mesh;
      if (pass == 0) {
        ComputeMeshBounds(mesh);
        ComputeMeshBoundsTransformed(0, mesh, &frame->CombinedMatrix, &c.BoxMin, &c.BoxMax,
                                     &c.Centre, &c.Radius);
      } else if (pass == 1 && length > 0) {
        // Sampling moves the real object through its animation, so its frame and playing state are
        // saved and put back afterwards.
        const uint8_t savedPlaying = object->AnimationPlaying;
        const float savedFrame = object->AnimationFrame;
        object->AnimationPlaying = 1;
        // Samples just the first and the last frame: a length of 100 visits 0 and 99, a length of
        // 1 visits 0. The minimum of 1 keeps the loop moving.
        const int32_t step = length - 1 > 1 ? length - 1 : 1;
        for (int32_t k = 0; k < length; k += step) {
          object->AnimationFrame = float(k);
          // The pose comes first, then the matrices made from it, then the vertices; only then can
          // the mesh be measured for frame k.
          AnimateObject(object, float(k));
          UpdateFrameMatrices(object->RootFrame, &identity);
          AnimateFrameMeshOnCPU(object, frame);
          ComputeMeshBoundsTransformed(1, mesh, &frame->CombinedMatrix, &set->FrameBoxMin[k],
                                       &set->FrameBoxMax[k], &set->FrameCentre[k],
                                       &set->FrameRadius[k]);
        }
        object->AnimationPlaying = 0;
        object->AnimationFrame = 0.0f;
        // Leaves the meshes in the pose of frame 0, which is the pose that pass 2 measures.
        AnimateObject(object, 0.0f);
        UpdateFrameMatrices(object->RootFrame, &identity);
        AnimateFrameMeshOnCPU(object, frame);
        object->AnimationFrame = savedFrame;
        object->AnimationPlaying = savedPlaying;
      } else if (pass == 1) {
        // Copied because the calls below can change CombinedMatrix; the mesh is measured with the
        // matrix as it stood before them.
        const Matrix before = frame->CombinedMatrix;
        AnimateObject(object, object->AnimationFrame);
        UpdateFrameMatrices(object->RootFrame, &identity);
        AnimateFrameMeshOnCPU(object, frame);
        ComputeMeshBoundsTransformed(1, mesh, &before, &c.BoxMin, &c.BoxMax, &c.Centre, &c.Radius);
      } else {
        ComputeMeshBoundsTransformed(2, mesh, &frame->CombinedMatrix, &c.BoxMin, &c.BoxMax,
                                     &c.Centre, &c.Radius);
      }
    }
    if (pass == 0) {
      // Needed before pass 1, whose radius is measured from this centre.
      c.Centre = BoxCentre(c.BoxMin, c.BoxMax);
    } else if (pass == 1) {
      c.BoxRadius = std::sqrt(c.Radius);
      c.Centre = BoxCentre(c.BoxMin, c.BoxMax);
      // Pass 2 measures again from the new centre, so the radius from the old one must not remain
      // as its starting value.
      c.Radius = 0.0f;
      // A CullRadius of 0 or less is left alone. Otherwise it follows the box, and a shadow caster
      // gets 3000 more: a BoxRadius of 50 gives 3050.
      if (c.CullRadius > 0.0f) c.CullRadius = c.BoxRadius;
      if (object->CastsShadow && c.CullRadius > 0.0f) c.CullRadius = c.BoxRadius + 3000.0f;
    } else {
      c.Radius = c.ScaledRadius = std::sqrt(c.Radius);
    }
  }

  if (length > 0) {
    for (int32_t k = 0; k < length; ++k) {
      // A radius of 0 marks a frame that was not sampled; it takes over the bounds of the whole
      // object.
      if (set->FrameRadius[k] != 0.0f) continue;
      set->FrameBoxMin[k] = c.BoxMin;
      set->FrameBoxMax[k] = c.BoxMax;
      set->FrameRadius[k] = c.Radius;
      set->FrameCentre[k] = c.Centre;
    }
    // Otherwise each frame gets the sphere around its own box: a box from (0, 0, 0) to (2, 4, 4)
    // has the centre (1, 2, 2) and the radius 3.
    if (!object->WholeAnimationBounds) {
      for (int32_t k = 0; k < length; ++k) {
        set->FrameCentre[k] = BoxCentre(set->FrameBoxMin[k], set->FrameBoxMax[k]);
        const float toMin = Distance(set->FrameBoxMin[k], set->FrameCentre[k]);
        const float toMax = Distance(set->FrameBoxMax[k], set->FrameCentre[k]);
        set->FrameRadius[k] = toMin > toMax ? toMin : toMax;
      }
      int32_t k = TruncateToInt32(object->AnimationFrame);
      // Held within 0..length - 1, as the animation frame may lie outside the arrays: with a
      // length of 10, frame 12 reads entry 9.
      if (k < 0) k = 0;
      if (k >= length) k = length - 1;
      c.BoxMin = set->FrameBoxMin[k];
      c.BoxMax = set->FrameBoxMax[k];
      c.Centre = set->FrameCentre[k];
      c.Radius = set->FrameRadius[k];
      // The first mesh takes the same bounds as the object, in place of those found for it in pass
      // 0.
      if (object->Meshes && Magnitude(object->MeshCount) > 0 && object->Meshes[0]) {
        ObjectCollisionData& first = object->Meshes[0]->Bounds;
        first.BoxMin = c.BoxMin;
        first.BoxMax = c.BoxMax;
        first.Centre = c.Centre;
        first.Radius = c.Radius;
      }
    }
  }
  return true;
}

// The bound meshes are wire shapes drawn around the mesh bounds; once a frame has them they are
// redrawn from the changed bounds.
// The bound meshes follow the mesh's current bounds, 1% larger so they never hide in it.
void UpdateFrameBoundBoxMesh(FrameRecord* frame) {
  // Does nothing for a frame without a box mesh, so it can be called for frames whose bounds are
  // not shown; it makes no box of its own.
  if (!frame || !frame->Mesh || !frame->BoundBoxMesh) return;
  const ObjectCollisionData& b = frame->Mesh->Bounds;
  constexpr float kGrow = 1.01f;
  MakeBoxMesh(false, frame->BoundBoxMesh, b.BoxMin.x * kGrow, b.BoxMin.y * kGrow,
              b.BoxMin.z * kGrow, b.BoxMax.x * kGrow, b.BoxMax.y * kGrow, b.BoxMax.z * kGrow,
              platform::gfx::kFvfXyz, 0);
  // Marks the rewritten vertices as changed; the same is done for the sphere below.
  frame->BoundBoxMesh->VerticesChanged = 1;
}

// Follows the mesh's own centre and radius, so it needs the mesh bounds to be up to date.
void UpdateFrameBoundSphereMesh(FrameRecord* frame) {
  if (!frame || !frame->Mesh || !frame->BoundSphereMesh) return;
  const ObjectCollisionData& b = frame->Mesh->Bounds;
  MakeSphereMesh(false, frame->BoundSphereMesh, b.Centre.x, b.Centre.y, b.Centre.z,
                 b.Radius * 1.01f, 5, 8, platform::gfx::kFvfXyz, 0);
  frame->BoundSphereMesh->VerticesChanged = 1;
}

}  // namespace engine::objects
