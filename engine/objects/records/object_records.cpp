/*
 * Sets up and tears down the records of a 3D object: the object, its frame tree, its position and
 * collision blocks and its keyframe animation. The Construct functions clear a record and fill in
 * its defaults, while the Destroy functions free what a record owns but leave the record itself to
 * the caller. Objects and frames come from two block pools and must go back through their Delete
 * functions; animation sets and animations use plain new and delete. Destroying an object starts
 * from its mesh list and root frame, and ownership of each mesh is settled before the tree is
 * freed.
 */
#include "engine/objects/records/object_records.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/objects/records/mesh_records.h"
#include "engine/objects/records/record_blocks.h"

namespace engine::objects {

namespace {

Matrix IdentityMatrix() {
  Matrix m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

// Takes the pointer by reference so the owner's slot is cleared along with the mesh, and a second
// pass over the same record finds null.
void DeleteOwnedMesh(MeshRecord*& mesh) {
  DeleteMeshRecord(mesh);
  mesh = nullptr;
}

// Frees one frame's own meshes; the caller walks the tree.
void FreeFrameMeshes(FrameRecord* frame) {
  DeleteOwnedMesh(frame->Mesh);
  DeleteOwnedMesh(frame->ShadowMesh);
  DeleteOwnedMesh(frame->BoundBoxMesh);
  DeleteOwnedMesh(frame->BoundSphereMesh);
  DeleteOwnedMesh(frame->LODMesh1);
  DeleteOwnedMesh(frame->LODMesh2);
}

}  // namespace

// The walk has no early exit, so each call visits the whole tree. A null mesh matches a frame
// without a main mesh, so callers test for null first. The const_cast is needed because the walk
// takes a mutable frame; the visitor only reads.
bool IsFrameMesh(const FrameRecord* frame, const MeshRecord* mesh) {
  bool found = false;
  WalkFrameTree(const_cast<FrameRecord*>(frame), [&](FrameRecord* f, FrameRecord*) {
    found = found || f->Mesh == mesh;
  });
  return found;
}

// The source is cut at 255 bytes: a 300-character name keeps its first 255 and gets its terminator
// at index 255. The text must not be the record's own name, whose first byte is cleared before the
// text is read.
void SetRecordName(char (&name)[256], const char* text) {
  name[0] = 0;
  if (!text) return;
  size_t length = strnlen(text, sizeof(name) - 1);
  memcpy(name, text, length);
  name[length] = 0;
}

// Clears without freeing, so it belongs on fresh memory; on a frame in use it would leak the
// meshes and lose the links. The unit scale agrees with the identity OffsetMatrix.
void ConstructFrameRecord(FrameRecord* frame) {
  memset(frame, 0, sizeof(*frame));
  const Matrix identity = IdentityMatrix();
  frame->FileMatrix = identity;
  frame->LocalMatrix = identity;
  frame->CombinedMatrix = identity;
  frame->WorldMatrix = identity;
  frame->OverrideWorldMatrix = identity;
  frame->OffsetMatrix = identity;
  frame->Scale = {1.0f, 1.0f, 1.0f};
}

// The frame's meshes, then its child subtree and its sibling chain, walked without recursion so
// that neither a long chain of limbs nor a deep one can exhaust the stack.
void DestroyFrameRecord(FrameRecord* frame) {
  if (!frame) return;
  FreeFrameMeshes(frame);
  FrameRecord* below = frame->Child;
  FrameRecord* after = frame->Sibling;
  // With the links cut here and in the visitor, the nested DeleteFrameRecord finds nothing below
  // or beside its frame, so calls nest one level however large the tree is.
  frame->Child = frame->Sibling = nullptr;
  auto free = [](FrameRecord* f, FrameRecord*) {
    f->Child = f->Sibling = nullptr;  // already taken by the walk
    DeleteFrameRecord(f);
  };
  // Parents are deleted before their children, so the parent pointer handed to the visitor may
  // already be freed; that is why it stays unnamed and unread.
  WalkFrameTree(below, free);
  // Later siblings go too, so a frame that is to be deleted alone must first be unlinked from its
  // chain.
  WalkFrameTree(after, free);
}

// The three direction vectors are the axes of an unrotated object, matching the identity matrices.
// WorldFromKept stays 0, so the zeroed kept values don't count as the source of the matrices.
void ConstructObjectPositionData(ObjectPositionData* position) {
  memset(position, 0, sizeof(*position));
  const Matrix identity = IdentityMatrix();
  position->Scale = {1.0f, 1.0f, 1.0f};
  position->LookVector = {0.0f, 0.0f, 1.0f};
  position->UpVector = {0.0f, 1.0f, 0.0f};
  position->RightVector = {1.0f, 0.0f, 0.0f};
  position->WorldMatrix = identity;
  position->FreeFlightMatrix = identity;
}

// Starts with collision on and type 2, boxes. CullRadius stays 0, which exempts the object from
// frustum culling until a radius is set.
void ConstructObjectCollisionData(ObjectCollisionData* collision) {
  memset(collision, 0, sizeof(*collision));
  collision->CollisionOn = 1;
  collision->CollisionType = 2;
  collision->AutoCollisionArmed = 1;
}

void ConstructAnimationSetRecord(AnimationSetRecord* set) { memset(set, 0, sizeof(*set)); }

namespace {

void FreeAnimationSetContents(AnimationSetRecord* set) {
  delete[] set->FrameBoxMin;
  delete[] set->FrameBoxMax;
  delete[] set->FrameCentre;
  delete[] set->FrameRadius;
  set->FrameBoxMin = set->FrameBoxMax = set->FrameCentre = nullptr;
  set->FrameRadius = nullptr;
  if (set->Animations) {
    // Frees the contents of the first animation and the whole of those after it, which leaves the
    // first record itself for the delete below.
    DestroyAnimationRecord(set->Animations);
    delete set->Animations;
    set->Animations = nullptr;
  }
}

// MatrixKeySource and Frame are left alone because the animation doesn't own them.
// FrameMatrixTableCount must match the table array, as it bounds the loop that frees the tables.
void FreeAnimationContents(AnimationRecord* animation) {
  delete[] animation->VertexMatrixIndices;
  animation->VertexMatrixIndices = nullptr;
  if (animation->FrameMatrixTables) {
    for (int32_t i = 0; i < animation->FrameMatrixTableCount; ++i)
      delete[] animation->FrameMatrixTables[i];
    delete[] animation->FrameMatrixTables;
    animation->FrameMatrixTables = nullptr;
  }
  delete[] animation->PositionKeys;
  delete[] animation->RotationKeys;
  delete[] animation->ScaleKeys;
  delete[] animation->MatrixKeys;
  animation->PositionKeys = animation->ScaleKeys = nullptr;
  animation->RotationKeys = nullptr;
  animation->MatrixKeys = nullptr;
}

}  // namespace

// The per-frame bounds, the animation list, then the following sets (freed in a loop).
void DestroyAnimationSetRecord(AnimationSetRecord* set) {
  if (!set) return;
  FreeAnimationSetContents(set);
  // The set passed in survives with its Next cleared; the sets after it are deleted whole.
  AnimationSetRecord* next = set->Next;
  set->Next = nullptr;
  while (next) {
    AnimationSetRecord* after = next->Next;
    FreeAnimationSetContents(next);
    delete next;
    next = after;
  }
}

void ConstructAnimationRecord(AnimationRecord* animation) {
  memset(animation, 0, sizeof(*animation));
  animation->LinearPositions = 1;
  animation->UsesKeys = 1;
}

// The matrix-index list, the tables, the four key arrays, then the following animations.
void DestroyAnimationRecord(AnimationRecord* animation) {
  if (!animation) return;
  FreeAnimationContents(animation);
  AnimationRecord* next = animation->Next;
  animation->Next = nullptr;
  while (next) {
    AnimationRecord* after = next->Next;
    FreeAnimationContents(next);
    delete next;
    next = after;
  }
}

void ConstructObjectMembers(ObjectRecord* object) {
  ConstructObjectCollisionData(&object->Collision);
  ConstructObjectPositionData(&object->Position);
}

void ConstructObjectRecord(ObjectRecord* object) {
  memset(object, 0, sizeof(*object));
  // Must follow the memset, which would wipe the defaults of both blocks.
  ConstructObjectMembers(object);
  object->Visible = 1;
  object->InWorldView = 1;
  object->WholeAnimationBounds = 1;
  object->ExclusiveBuffers = 1;
  object->WorldAreaIndex = -1;
  object->CameraMask = 0xFFFFFFFFu;
  object->AnimationSpeed = 1.0f;
  object->InterpolationSpeed = 1.0f;
}

void FreeObjectFrameArray(ObjectRecord* object) {
  // SingleFrame lies inside the record, so passing it to delete[] would corrupt the heap. The
  // frames themselves are freed through the tree, not here.
  if (object->Frames != object->SingleFrame) delete[] object->Frames;
  object->Frames = nullptr;
  object->SingleFrame[0] = nullptr;
}

void DestroyObjectRecord(ObjectRecord* object) {
  if (!object) return;
  // A negative count marks a list filled by hand, but its magnitude is still the length: -3 means
  // three entries to free.
  const int32_t meshCount = object->MeshCount < 0 ? -object->MeshCount : object->MeshCount;
  // A frame owns its mesh: the list entries that point at frame meshes are dropped first, so
  // each mesh is freed exactly once.
  if (object->Meshes) {
    // Has to run while the frame tree still exists, since IsFrameMesh reads it. What stays in the
    // list belongs to the list and is freed further down.
    for (int32_t i = 0; i < meshCount; ++i)
      if (object->Meshes[i] && IsFrameMesh(object->RootFrame, object->Meshes[i]))
        object->Meshes[i] = nullptr;
  }
  delete[] object->LimbVisibility;
  object->LimbVisibility = nullptr;
  DeleteFrameRecord(object->RootFrame);
  object->RootFrame = nullptr;
  if (object->AnimationSet) {
    DestroyAnimationSetRecord(object->AnimationSet);
    delete object->AnimationSet;
    object->AnimationSet = nullptr;
  }
  FreeObjectFrameArray(object);
  if (object->Meshes) {
    for (int32_t i = 0; i < meshCount; ++i) DeleteOwnedMesh(object->Meshes[i]);
    delete[] object->Meshes;
    object->Meshes = nullptr;
  }
  std::free(object->CustomData);
  object->CustomData = nullptr;
  delete[] object->DeleteCallbacks;
  object->DeleteCallbacks = nullptr;
}

namespace {
// Kept for the program's life: records may still be freed while statics are destroyed.
RecordBlocks& ObjectBlocks() {
  static RecordBlocks* blocks = new RecordBlocks(sizeof(ObjectRecord), 0);
  return *blocks;
}
RecordBlocks& FrameBlocks() {
  static RecordBlocks* blocks = new RecordBlocks(sizeof(FrameRecord), 0);
  return *blocks;
}
}  // namespace

ObjectRecord* NewObjectRecord() {
  auto* object = NewRecordFrom<ObjectRecord>(ObjectBlocks());
  if (object) ConstructObjectRecord(object);
  return object;
}

void DeleteObjectRecordPointer(ObjectRecord* object) {
  if (!object) return;
  DestroyObjectRecord(object);
  DeleteRecordFrom(ObjectBlocks(), object);
}

FrameRecord* NewFrameRecord() {
  auto* frame = NewRecordFrom<FrameRecord>(FrameBlocks());
  if (frame) ConstructFrameRecord(frame);
  return frame;
}

// Also takes the frame's subtree and later siblings. A pointer to it held by a parent or a Frames
// array is not cleared, so the caller must drop those.
void DeleteFrameRecord(FrameRecord* frame) {
  if (!frame) return;
  DestroyFrameRecord(frame);
  DeleteRecordFrom(FrameBlocks(), frame);
}

// Returns null when memory runs out. To free a set, call DestroyAnimationSetRecord and then
// delete, as DestroyObjectRecord does.
AnimationSetRecord* NewAnimationSetRecord() {
  auto* set = new (std::nothrow) AnimationSetRecord;
  if (set) ConstructAnimationSetRecord(set);
  return set;
}

AnimationRecord* NewAnimationRecord() {
  auto* animation = new (std::nothrow) AnimationRecord;
  if (animation) ConstructAnimationRecord(animation);
  return animation;
}

}  // namespace engine::objects
