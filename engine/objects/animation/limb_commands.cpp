/*
 * Carries out commands on the limbs of an object and on its bounds display, and answers queries
 * about them. A command first checks its numbers, then fetches the frame or mesh and works on it;
 * a failed check ends it with no change, or with 0 or an empty string for a query. The tree edits
 * share one sequence: list the frames as they stand, make the edit, give the old list to
 * FinishFrameTreeEdit, then mark the object. Moves, turns and scales go through SetLimbVector,
 * which also flags the object so that the next animation update moves its meshes. The Api
 * functions at the end forward to the commands and turn float bit patterns back into floats.
 */
#include "engine/objects/animation/limb_commands.h"

#include <bit>
#include <cstring>

#include "engine/core/checklist.h"
#include "engine/core/core_data.h"
#include "engine/core/runtime_error.h"
#include "engine/objects/animation/frame_tree.h"
#include "engine/objects/meshes/mesh_edits.h"
#include "engine/objects/appearance/mesh_settings.h"
#include "engine/objects/appearance/mesh_textures.h"
#include "engine/objects/animation/object_frames.h"
#include "engine/objects/drawing/object_manager.h"
#include "engine/objects/records/object_module.h"
#include "engine/objects/placement/object_position.h"
#include "engine/objects/links/world_mesh_services.h"

namespace engine::objects {

namespace {

// FrameCount can be negative: BuildObjectLists reads the sign as the mark of a list filled by
// hand. Loops and range checks therefore use the size without the sign.
int32_t Magnitude(int32_t count) { return count < 0 ? -count : count; }

// One unsigned comparison covers both ends of 1..kMaxObjectNumber: number 0 becomes 4294967295
// after the subtraction and fails like a number that is too large.
bool NumberInRange(int32_t number) {
  return uint32_t(number - 1) <= uint32_t(kMaxObjectNumber - 1);
}

// Null means "not an instance" as well as "no such object", and no error is raised here, so
// callers can go on to the ordinary check.
ObjectRecord *InstanceAt(int32_t number) {
  if (!NumberInRange(number) || number >= g_ObjectListSize || !g_Objects) return nullptr;
  ObjectRecord *object = g_Objects[number];
  return object && IsInstance(object) ? object : nullptr;
}

// The check of the commands that accept instances: an instance passes every
// limb number up to the limit, and the command ignores the limbs its source
// does not have.
bool CheckLimbOfObjectOrInstance(int32_t number, int32_t limb) {
  if (InstanceAt(number)) {
    // The cast turns a negative limb into a huge value, so one test rejects both ends. The limit
    // itself still passes.
    if (uint32_t(limb) > uint32_t(kMaxLimbNumber)) {
      RunTimeError(kErrorLimbNumberIllegal);
      return false;
    }
    return true;
  }
  // Reached for ordinary objects and also for numbers that name no object; this check decides
  // about both.
  return CheckObjectOrInstanceLimb(number, limb);
}

// A limb of the object or, for an instance, of its source; null when there is
// none.
FrameRecord *LimbFrame(const ObjectRecord *object, int32_t limb) {
  const ObjectRecord *owner = IsInstance(object) ? object->InstanceSource : object;
  // The count and the array must come from the same owner. An instance is measured by its source's
  // frames, not by its own.
  if (!owner || !owner->Frames || limb < 0 || limb >= Magnitude(owner->FrameCount)) return nullptr;
  return owner->Frames[limb];
}

// The frame of a limb that CheckObjectAndLimb passed.
FrameRecord *CheckedFrame(int32_t object, int32_t limb) {
  return CheckObjectAndLimb(object, limb) ? ObjectAt(object)->Frames[limb] : nullptr;
}

// Null stands for a failed check and for a limb without a mesh alike. ReplaceLimbMesh has to tell
// the two apart, so it fetches the frame and reads the mesh itself.
MeshRecord *CheckedLimbMesh(int32_t object, int32_t limb) {
  FrameRecord *frame = CheckedFrame(object, limb);
  return frame ? frame->Mesh : nullptr;
}

// Keeps the exact bits of the float, so 1.0f comes back as 0x3F800000 and not as the integer 1.
// The Api getters reverse it.
uint32_t FloatBits(float value) { return std::bit_cast<uint32_t>(value); }

// An axis other than 0 or 1 reads z; nothing is rejected.
float Component(const Vector3 &v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// A copy of a mesh-list mesh for a limb; null when it cannot be made.
MeshRecord *CopyOfListMesh(int32_t meshNumber) {
  // The caller owns the copy until a frame takes it over, and must delete it on every path where
  // that does not happen. The mesh number must already have passed CheckMeshNumber, because
  // g_Meshes is indexed without a test.
  MeshRecord *copy = NewMeshRecord();
  if (copy && !CopyWholeMeshTransformed(copy, g_Meshes[meshNumber], nullptr)) {
    DeleteMeshRecord(copy);
    copy = nullptr;
  }
  return copy;
}

// An instance keeps its own visibility array, so hiding its limb leaves the source and the
// source's other instances alone. An ordinary object changes the limb's mesh itself.
void SetLimbVisible(int32_t number, int32_t limb, uint8_t visible) {
  if (!CheckLimbOfObjectOrInstance(number, limb)) return;
  ObjectRecord *object = ObjectAt(number);
  if (IsInstance(object)) {
    const ObjectRecord *source = object->InstanceSource;
    // The check above lets an instance use limb numbers its source does not have; this bound keeps
    // them from writing past the array.
    if (object->LimbVisibility && limb < Magnitude(source->FrameCount))
      object->LimbVisibility[limb] = visible;
    return;
  }
  // A limb without a mesh has nothing to show or hide and is passed over without an error.
  if (MeshRecord *mesh = object->Frames[limb]->Mesh) visible ? ShowMesh(mesh) : HideMesh(mesh);
}

enum class LimbVector { kOffset, kRotation, kScale };

// The shared path of OffsetLimb, RotateLimb and ScaleLimb: store the new vector in the frame,
// bring the matrices and marks in line, then update what depends on them.
void SetLimbVector(int32_t number, int32_t limb, LimbVector which, float x, float y, float z,
                   int32_t recomputeBounds) {
  FrameRecord *frame = CheckedFrame(number, limb);
  if (!frame) return;
  ObjectRecord *object = ObjectAt(number);
  switch (which) {
    case LimbVector::kOffset:
      SetFrameOffset(frame, x, y, z);
      break;
    case LimbVector::kRotation:
      SetFrameRotation(frame, x, y, z);
      break;
    case LimbVector::kScale:
      // Commands give scale in percent and frames hold factors: 150 is stored as 1.5. GetLimbScale
      // multiplies by 100 to undo this.
      SetFrameScale(frame, x / 100.0f, y / 100.0f, z / 100.0f);
      break;
  }
  // Must come before the bounds are computed, since ComputeObjectBounds places each mesh by its
  // frame's CombinedMatrix.
  frame->CombinedMatrix = frame->OffsetMatrix;
  // Marks the stored world position and angles as out of date, as they belong to the frame's
  // former place.
  frame->WorldValuesCurrent = 0;
  // Lets UpdateObjectAnimation move the meshes of an object whose animation is not playing;
  // without the mark it would skip them.
  object->AnimationFrameChanged = 1;
  // The value must be exactly 1; other non-zero values leave the bounds as they were.
  if (recomputeBounds == 1) ComputeObjectBounds(object, 0);
  if (which == LimbVector::kOffset) {
    // Hands the object its own scale back, as percent: a stored 2.0 goes in as 200. This runs for
    // offsets, not for rotations or scales.
    const Vector3 scale = object->Position.Scale;
    ScaleObject(number, scale.x * 100.0f, scale.y * 100.0f, scale.z * 100.0f);
  }
}

// Frees the previous result before it makes the new one, so text must not point into previous. The
// result is null when the allocation fails, and belongs to the caller otherwise.
char *NewResultString(char *previous, const char *text) {
  // An allocator set in g_ObjectAllocOrFree takes precedence over the default one. Both work on a
  // pointer to the pointer, and size 0 asks for a release.
  void (*allocate)(char **, int) = g_ObjectAllocOrFree ? g_ObjectAllocOrFree : AllocOrFreeBlock;
  if (previous) allocate(&previous, 0);
  const size_t size = strlen(text) + 1;
  char *result = nullptr;
  allocate(&result, int(size));
  if (!result) return nullptr;
  memset(result, 0, size);
  // The last byte is left to the memset, which gives the terminator: "abc" takes 4 zeroed bytes,
  // of which 3 are overwritten.
  memcpy(result, text, size - 1);
  return result;
}

// Turns a frame pointer into its limb number, or -1 for null and for a frame that is not in the
// object's array.
int32_t IndexOfFrame(const ObjectRecord *object, const FrameRecord *frame) {
  if (!frame || !object->Frames) return -1;
  const int32_t count = Magnitude(object->FrameCount);
  // The stored Index is believed only when the array agrees with it, because ListMeshes writes
  // mesh positions into the same field. When they disagree, the search below finds the true place.
  if (frame->Index >= 0 && frame->Index < count && object->Frames[frame->Index] == frame)
    return frame->Index;
  for (int32_t i = 0; i < count; ++i)
    if (object->Frames[i] == frame) return i;
  return -1;
}

}  // namespace

// ---- Visibility
// ---------------------------------------------------------------------------------

void HideLimb(int32_t object, int32_t limb) { SetLimbVisible(object, limb, 0); }
void ShowLimb(int32_t object, int32_t limb) { SetLimbVisible(object, limb, 1); }

// For an instance the answer comes from its own array, and it is 0 when there is no array or the
// source lacks the limb. For an object it is the mesh's mark, and 0 without a mesh.
int32_t IsLimbVisible(int32_t number, int32_t limb) {
  if (!CheckLimbOfObjectOrInstance(number, limb)) return 0;
  const ObjectRecord *object = ObjectAt(number);
  if (IsInstance(object)) {
    if (!object->LimbVisibility || limb >= Magnitude(object->InstanceSource->FrameCount)) return 0;
    return object->LimbVisibility[limb] ? 1 : 0;
  }
  const MeshRecord *mesh = object->Frames[limb]->Mesh;
  return mesh && mesh->Visible ? 1 : 0;
}

// ---- Transforms
// ---------------------------------------------------------------------------------

void OffsetLimb(int32_t object, int32_t limb, float x, float y, float z, int32_t recomputeBounds) {
  SetLimbVector(object, limb, LimbVector::kOffset, x, y, z, recomputeBounds);
}
void RotateLimb(int32_t object, int32_t limb, float x, float y, float z, int32_t recomputeBounds) {
  SetLimbVector(object, limb, LimbVector::kRotation, x, y, z, recomputeBounds);
}
void ScaleLimb(int32_t object, int32_t limb, float x, float y, float z, int32_t recomputeBounds) {
  SetLimbVector(object, limb, LimbVector::kScale, x, y, z, recomputeBounds);
}

// ---- The tree
// -----------------------------------------------------------------------------------

void AddLimb(int32_t number, int32_t limb, int32_t meshNumber) {
  // Appends a limb that carries a copy of the mesh, so later changes to the mesh list entry and to
  // the limb do not affect each other's record.
  if (!CheckObject(number) || !CheckMeshNumber(meshNumber)) return;
  ObjectRecord *object = ObjectAt(number);
  // The error reports a number that is not the next one, but the limb is still added at the end. A
  // negative number skips the test: with 4 frames, 4 and -1 pass quietly while 6 raises the error.
  if (limb >= 0 && limb != Magnitude(object->FrameCount)) RunTimeError(kErrorLimbNotNext);
  MeshRecord *mesh = CopyOfListMesh(meshNumber);
  if (!mesh) return;
  // Has to be taken before the edit, since FinishFrameTreeEdit needs the frames as they were. The
  // same holds for the other tree edits below.
  const std::vector<FrameRecord *> before = CurrentFrames(object);
  if (!AddLimbToObject(object, mesh, "new limb")) {
    // No frame took the copy, so it is still owned here and must be released.
    DeleteMeshRecord(mesh);
    return;
  }
  FinishFrameTreeEdit(object, before);
  object->FramesChanged = 1;
  g_ObjectManager.MarkObjectForPoolRefresh(object);
}

void RemoveLimb(int32_t number, int32_t limb) {
  FrameRecord *frame = CheckedFrame(number, limb);
  if (!frame) return;
  if (limb == 0) {  // the root stays
    RunTimeError(kErrorLimbNumberIllegal);
    return;
  }
  ObjectRecord *object = ObjectAt(number);
  // The mesh leaves the buffer pool while the frame still holds it; after DeleteLimb neither
  // pointer may be used.
  if (frame->Mesh) g_ObjectManager.RemoveMeshFromBufferPool(frame->Mesh, true);
  const std::vector<FrameRecord *> before = CurrentFrames(object);
  if (!DeleteLimb(object, frame)) {
    RunTimeError(kErrorLimbNotFound);
    return;
  }
  FinishFrameTreeEdit(object, before);
  object->FramesChanged = 1;
  g_ObjectManager.MarkObjectForPoolRefresh(object);
}

// Parent and child are checked in that order and the first failure ends the command, so a call
// with two bad numbers stops at the parent.
void LinkLimb(int32_t number, int32_t parent, int32_t child) {
  FrameRecord *parentFrame = CheckedFrame(number, parent);
  if (!parentFrame) return;
  FrameRecord *childFrame = CheckedFrame(number, child);
  if (!childFrame) return;
  // A parent inside the child's own subtree would close the tree into a loop.
  if (child == 0 || child == parent || FrameInSubtree(childFrame, parentFrame)) {
    RunTimeError(kErrorLimbNumberIllegal);
    return;
  }
  ObjectRecord *object = ObjectAt(number);
  const std::vector<FrameRecord *> before = CurrentFrames(object);
  // On failure the command ends before FinishFrameTreeEdit and before the object is marked as
  // changed.
  if (!ReparentFrame(object, childFrame, parentFrame)) return;
  FinishFrameTreeEdit(object, before);
  object->FramesChanged = 1;
}

// The copy is made before the old mesh is touched, so a failed copy leaves the limb as it was.
void ReplaceLimbMesh(int32_t number, int32_t limb, int32_t meshNumber) {
  if (!CheckMeshNumber(meshNumber)) return;
  FrameRecord *frame = CheckedFrame(number, limb);
  if (!frame) return;
  MeshRecord *mesh = CopyOfListMesh(meshNumber);
  if (!mesh) return;
  MeshRecord *old = frame->Mesh;
  // The limb is found to be empty only after the copy exists, so this path must delete the copy as
  // well as raise the error.
  if (!old) {
    RunTimeError(kErrorLimbHasNoMesh);
    DeleteMeshRecord(mesh);
    return;
  }
  // The limb keeps its look with the new shape.
  if (old->TextureStageCount > 0) ResizeMeshTextureStages(mesh, old->TextureStageCount - 1);
  // Comes after the resize so that the new mesh has room for the old one's stages. The resize gets
  // the count less one: an old mesh with 3 stages passes 2.
  CopyMeshTextures(mesh, old);
  CopyMeshRenderSettings(mesh, old);
  // The old mesh must be out of the pool before ReplaceFrameMesh puts the new one in its place;
  // old is not read after that.
  g_ObjectManager.RemoveMeshFromBufferPool(old, true);
  ObjectRecord *object = ObjectAt(number);
  const std::vector<FrameRecord *> before = CurrentFrames(object);
  ReplaceFrameMesh(frame, mesh);
  FinishFrameTreeEdit(object, before);
  // The new shape can have another extent, and this also fills the new mesh's own bounds.
  ComputeObjectBounds(object, 0);
  g_ObjectManager.RequestObjectPoolRefresh(object);
}

// ---- The limb's mesh
// ----------------------------------------------------------------------------

void TextureLimb(int32_t object, int32_t limb, int32_t image) {
  if (MeshRecord *mesh = CheckedLimbMesh(object, limb)) SetMeshTextureForStage(mesh, -1, image);
}

void TextureLimbStage(int32_t object, int32_t limb, int32_t stage, int32_t image) {
  if (MeshRecord *mesh = CheckedLimbMesh(object, limb)) SetMeshTexture(mesh, stage, image);
}

void ColorLimb(int32_t object, int32_t limb, uint32_t colour) {
  if (MeshRecord *mesh = CheckedLimbMesh(object, limb)) SetMeshColour(mesh, colour);
}

void ScrollLimbTexture(int32_t object, int32_t limb, float u, float v) {
  if (MeshRecord *mesh = CheckedLimbMesh(object, limb)) ScrollMeshUV(mesh, 0, u, v);
}

void ScaleLimbTexture(int32_t object, int32_t limb, float u, float v) {
  if (MeshRecord *mesh = CheckedLimbMesh(object, limb)) ScaleMeshUV(mesh, 0, u, v);
}

// Limits the percentage to 0..100 and passes it on as a fraction: 25 gives 0.25, 150 gives 1.0 and
// -5 gives 0.
void SmoothLimbNormals(int32_t object, int32_t limb, float percentage) {
  MeshRecord *mesh = CheckedLimbMesh(object, limb);
  if (!mesh) return;
  // Written as a negation because comparisons with NaN are false; a plain "less than 0" test would
  // let NaN through.
  if (!(percentage >= 0.0f)) percentage = 0.0f;  // NaN too
  if (percentage > 100.0f) percentage = 100.0f;
  SmoothMeshNormals(mesh, percentage / 100.0f);
}

void RecomputeLimbNormals(int32_t object, int32_t limb) {
  if (MeshRecord *mesh = CheckedLimbMesh(object, limb)) RecomputeMeshNormals(mesh);
}

// ---- Bounds display
// -----------------------------------------------------------------------------

void ShowObjectBounds(int32_t number, int32_t boxesOnly) {
  // Makes the bound meshes of the object's frames and switches their display on for the whole
  // object.
  if (!CheckObject(number)) return;
  ObjectRecord *object = ObjectAt(number);
  for (int32_t i = 0; object->Frames && i < Magnitude(object->FrameCount); ++i) {
    FrameRecord *frame = object->Frames[i];
    if (!frame) continue;
    CreateFrameBoundBoxMesh(frame);
    if (boxesOnly) {
      // Drops a sphere left by an earlier call with spheres. The pointer must be cleared, because
      // UpdateFrameBoundSphereMesh redraws whatever sphere it finds there.
      DeleteMeshRecord(frame->BoundSphereMesh);
      frame->BoundSphereMesh = nullptr;
    } else {
      CreateFrameBoundSphereMesh(frame);
    }
  }
  object->ShowBounds = 1;
  g_ObjectManager.MarkObjectForPoolRefresh(object);
}

void ShowLimbBounds(int32_t number, int32_t limb) {
  if (limb < 0) {  // a negative limb names no limb
    RunTimeError(kErrorLimbNumberIllegal);
    return;
  }
  if (!CheckObject(number)) return;
  // Used for its box meshes. It also switches on the display of the whole object, which is taken
  // back below once the limb's mesh has its own mark.
  ShowObjectBounds(number, 1);
  ObjectRecord *object = ObjectAt(number);
  if (limb >= Magnitude(object->FrameCount) || !object->Frames || !object->Frames[limb]) return;
  if (MeshRecord *mesh = object->Frames[limb]->Mesh) mesh->ShowBounds = 1;
  // Must follow ShowObjectBounds, which sets this mark to 1.
  object->ShowBounds = 0;
}

// Clears the object's mark and those of its meshes, since ShowLimbBounds sets the latter. The
// bound meshes themselves are kept.
void HideObjectBounds(int32_t number) {
  if (!CheckObject(number)) return;
  ObjectRecord *object = ObjectAt(number);
  object->ShowBounds = 0;
  for (int32_t i = 0; object->Frames && i < Magnitude(object->FrameCount); ++i)
    if (object->Frames[i] && object->Frames[i]->Mesh) object->Frames[i]->Mesh->ShowBounds = 0;
}

// ---- Queries
// ------------------------------------------------------------------------------------

void FillLimbChecklist(int32_t number) {
  // Writes one checklist row per limb: the name, its number, and the numbers of its parent, next
  // sibling and first child. A first pass finds the longest name so that the rows can be sized for
  // it.
  if (!CheckObject(number)) return;
  const ObjectRecord *object = ObjectAt(number);
  CoreData &core = g_CoreData;
  core.ChecklistHasValues = 1;
  core.ChecklistHasStrings = 1;
  const int32_t count = object->Frames ? Magnitude(object->FrameCount) : 0;
  int longest = 0;
  for (int32_t i = 0; i < count; ++i)
    if (object->Frames[i]) {
      // The length is bounded by the field, so a name that fills it without a terminator is still
      // measured correctly.
      const int length = int(strnlen(object->Frames[i]->Name, sizeof(object->Frames[i]->Name)));
      if (length > longest) longest = length;
    }
  core.ChecklistCount = 0;
  for (int32_t i = 0; i < count; ++i) {
    EnsureChecklistEntry(i, longest);
    // With no entries to write to, the list ends here and ChecklistCount keeps the number of
    // finished rows.
    if (!core.ChecklistEntries) break;
    ChecklistEntry &entry = ChecklistAt(i);
    const FrameRecord *frame = object->Frames[i];
    const char *name = frame ? frame->Name : "";
    // Cuts the name to the row's capacity; the terminator is then written right behind the kept
    // part.
    const size_t kept = strnlen(name, size_t(entry.StringCapacity));
    memcpy(entry.String, name, kept);
    entry.String[kept] = 0;
    entry.ValueA = i;
    // A missing link is stored as -1. For a root with the children 1 and 2, row 1 holds parent 0,
    // sibling 2 and child -1.
    entry.ValueB = frame ? IndexOfFrame(object, frame->Parent) : -1;
    entry.ValueC = frame ? IndexOfFrame(object, frame->Sibling) : -1;
    entry.ValueD = frame ? IndexOfFrame(object, frame->Child) : -1;
    core.ChecklistCount = i + 1;
  }
  core.ChecklistHasEntries = core.ChecklistCount > 0 ? 1 : 0;
}

// An illegal number raises an error, while a legal number that the object or source lacks quietly
// gives 0.
int32_t LimbExists(int32_t number, int32_t limb) {
  if (!CheckObjectOrInstance(number)) return 0;
  if (uint32_t(limb) > uint32_t(kMaxLimbNumber)) {
    RunTimeError(kErrorLimbNumberIllegal);
    return 0;
  }
  return LimbFrame(ObjectAt(number), limb) ? 1 : 0;
}

int32_t CheckLimb(int32_t object, int32_t limb) { return CheckObjectAndLimb(object, limb) ? 1 : 0; }

int32_t GetLimbCount(int32_t number) {
  return CheckObject(number) ? Magnitude(ObjectAt(number)->FrameCount) : 0;
}

// On failure the result is 0, which is also the bit pattern of 0.0f, so callers cannot tell a
// failure from a zero offset.
uint32_t GetLimbOffset(int32_t object, int32_t limb, int axis) {
  const FrameRecord *frame = CheckedFrame(object, limb);
  return frame ? FloatBits(Component(frame->Offset, axis)) : 0;
}

uint32_t GetLimbAngle(int32_t object, int32_t limb, int axis) {
  const FrameRecord *frame = CheckedFrame(object, limb);
  return frame ? FloatBits(Component(frame->Rotation, axis)) : 0;
}

uint32_t GetLimbScale(int32_t object, int32_t limb, int axis) {
  const FrameRecord *frame = CheckedFrame(object, limb);
  return frame ? FloatBits(Component(frame->Scale, axis) * 100.0f) : 0;
}

// An instance's limb is its source's frame placed by the instance's own world
// matrix; the source frame's own world values are left as they are.
uint32_t GetLimbPosition(int32_t number, int32_t limb, int axis) {
  // The result depends on the kind of object: an instance's limb is worked out into local
  // variables, an object's limb is refreshed and read from its frame.
  if (!CheckLimbOfObjectOrInstance(number, limb)) return 0;
  ObjectRecord *object = ObjectAt(number);
  FrameRecord *frame = LimbFrame(object, limb);
  // An instance passes the check with limbs its source does not have; they end here.
  if (!frame) return 0;
  if (IsInstance(object)) {
    Vector3 position, angles;
    ComputeFrameWorldValues(frame, object->Position.WorldMatrix, &position, &angles);
    return FloatBits(Component(position, axis));
  }
  // Must run before WorldPosition is read, since SetLimbVector marks the world values as out of
  // date without renewing them.
  UpdateFrameWorldMatrix(object, frame);
  return FloatBits(Component(frame->WorldPosition, axis));
}

uint32_t GetLimbDirection(int32_t number, int32_t limb, int axis) {
  FrameRecord *frame = CheckedFrame(number, limb);
  if (!frame) return 0;
  UpdateFrameWorldMatrix(ObjectAt(number), frame);
  return FloatBits(Component(frame->WorldAngles, axis));
}

// Reports the image of the first stage, and 0 when the limb has no mesh or the mesh has no stages.
int32_t GetLimbTexture(int32_t object, int32_t limb) {
  const MeshRecord *mesh = CheckedLimbMesh(object, limb);
  return mesh && mesh->TextureStages && mesh->TextureStageCount > 0
             ? mesh->TextureStages[0].ImageNumber
             : 0;
}

// Multi-material names take precedence over texture stages, and the first entry is the one used.
// The previous string is freed and a new one made even when the limb fails its check.
char *GetLimbTextureName(char *previous, int32_t object, int32_t limb) {
  const MeshRecord *mesh = CheckedLimbMesh(object, limb);
  const char *name = "";
  if (mesh && mesh->MultiMaterials && mesh->MultiMaterialCount > 0)
    name = mesh->MultiMaterials[0].Name;
  else if (mesh && mesh->TextureStages && mesh->TextureStageCount > 0)
    name = mesh->TextureStages[0].Name;
  return NewResultString(previous, name);
}

char *GetLimbName(char *previous, int32_t object, int32_t limb) {
  const FrameRecord *frame = CheckedFrame(object, limb);
  return NewResultString(previous, frame ? frame->Name : "");
}

}  // namespace engine::objects

using namespace engine::objects;

void ApiHideLimb(int object, int limb) { HideLimb(object, limb); }
void ApiShowLimb(int object, int limb) { ShowLimb(object, limb); }
// The short forms of the offset, rotate and scale commands pass 0, so the object's bounds stay as
// they were; the longer overloads let the caller choose.
void ApiOffsetLimb(int object, int limb, float x, float y, float z) {
  OffsetLimb(object, limb, x, y, z, 0);
}
void ApiOffsetLimb(int object, int limb, float x, float y, float z, int recomputeBounds) {
  OffsetLimb(object, limb, x, y, z, recomputeBounds);
}
void ApiRotateLimb(int object, int limb, float x, float y, float z) {
  RotateLimb(object, limb, x, y, z, 0);
}
void ApiRotateLimb(int object, int limb, float x, float y, float z, int recomputeBounds) {
  RotateLimb(object, limb, x, y, z, recomputeBounds);
}
void ApiScaleLimb(int object, int limb, float x, float y, float z) {
  ScaleLimb(object, limb, x, y, z, 0);
}
void ApiScaleLimb(int object, int limb, float x, float y, float z, int recomputeBounds) {
  ScaleLimb(object, limb, x, y, z, recomputeBounds);
}
void ApiAddLimb(int object, int limb, int mesh) { AddLimb(object, limb, mesh); }
void ApiRemoveLimb(int object, int limb) { RemoveLimb(object, limb); }
void ApiLinkLimb(int object, int parent, int child) { LinkLimb(object, parent, child); }
void ApiReplaceLimbMesh(int object, int limb, int mesh) { ReplaceLimbMesh(object, limb, mesh); }
void ApiTextureLimb(int object, int limb, int image) { TextureLimb(object, limb, image); }
void ApiTextureLimbStage(int object, int limb, int stage, int image) {
  TextureLimbStage(object, limb, stage, image);
}
void ApiColorLimb(int object, int limb, uint32_t colour) { ColorLimb(object, limb, colour); }
void ApiScrollLimbTexture(int object, int limb, float u, float v) {
  ScrollLimbTexture(object, limb, u, v);
}
void ApiScaleLimbTexture(int object, int limb, float u, float v) {
  ScaleLimbTexture(object, limb, u, v);
}
void ApiSmoothLimbNormals(int object, int limb, float percentage) {
  SmoothLimbNormals(object, limb, percentage);
}
void ApiRecomputeLimbNormals(int object, int limb) { RecomputeLimbNormals(object, limb); }
// Without the second argument both boxes and spheres are made.
void ApiShowObjectBounds(int object) { ShowObjectBounds(object, 0); }
void ApiShowObjectBounds(int object, int boxesOnly) { ShowObjectBounds(object, boxesOnly); }
void ApiShowLimbBounds(int object, int limb) { ShowLimbBounds(object, limb); }
void ApiHideObjectBounds(int object) { HideObjectBounds(object); }
void ApiFillLimbChecklist(int object) { FillLimbChecklist(object); }
int ApiLimbExists(int object, int limb) { return LimbExists(object, limb); }
int ApiCheckLimb(int object, int limb) { return CheckLimb(object, limb); }
int ApiGetLimbCount(int object) { return GetLimbCount(object); }
// This and the getters below restore the float from the bits the command returned; axis 0, 1 and 2
// pick x, y and z.
float ApiGetLimbOffsetX(int object, int limb) {
  return std::bit_cast<float>(GetLimbOffset(object, limb, 0));
}
float ApiGetLimbOffsetY(int object, int limb) {
  return std::bit_cast<float>(GetLimbOffset(object, limb, 1));
}
float ApiGetLimbOffsetZ(int object, int limb) {
  return std::bit_cast<float>(GetLimbOffset(object, limb, 2));
}
float ApiGetLimbAngleX(int object, int limb) {
  return std::bit_cast<float>(GetLimbAngle(object, limb, 0));
}
float ApiGetLimbAngleY(int object, int limb) {
  return std::bit_cast<float>(GetLimbAngle(object, limb, 1));
}
float ApiGetLimbAngleZ(int object, int limb) {
  return std::bit_cast<float>(GetLimbAngle(object, limb, 2));
}
float ApiGetLimbScaleX(int object, int limb) {
  return std::bit_cast<float>(GetLimbScale(object, limb, 0));
}
float ApiGetLimbScaleY(int object, int limb) {
  return std::bit_cast<float>(GetLimbScale(object, limb, 1));
}
float ApiGetLimbScaleZ(int object, int limb) {
  return std::bit_cast<float>(GetLimbScale(object, limb, 2));
}
float ApiGetLimbPositionX(int object, int limb) {
  return std::bit_cast<float>(GetLimbPosition(object, limb, 0));
}
float ApiGetLimbPositionY(int object, int limb) {
  return std::bit_cast<float>(GetLimbPosition(object, limb, 1));
}
float ApiGetLimbPositionZ(int object, int limb) {
  return std::bit_cast<float>(GetLimbPosition(object, limb, 2));
}
float ApiGetLimbDirectionX(int object, int limb) {
  return std::bit_cast<float>(GetLimbDirection(object, limb, 0));
}
float ApiGetLimbDirectionY(int object, int limb) {
  return std::bit_cast<float>(GetLimbDirection(object, limb, 1));
}
float ApiGetLimbDirectionZ(int object, int limb) {
  return std::bit_cast<float>(GetLimbDirection(object, limb, 2));
}
int ApiGetLimbTexture(int object, int limb) { return GetLimbTexture(object, limb); }
int ApiIsLimbVisible(int object, int limb) { return IsLimbVisible(object, limb); }
// Passes no previous string, so nothing is freed here and each call hands the caller a new string.
char *ApiGetLimbTextureName(int object, int limb) {
  return GetLimbTextureName(nullptr, object, limb);
}
char *ApiGetLimbName(int object, int limb) { return GetLimbName(nullptr, object, limb); }
