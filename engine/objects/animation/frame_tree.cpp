/*
 * Edits an object's frame tree and the animation list that points into it, and works out bound
 * meshes and world values for single frames. Frames hang in sibling chains, each starting at the
 * root slot or at a parent's Child, and the searches walk these chains with a stack of their own
 * instead of recursion. An edit runs in three steps: take CurrentFrames, change the tree, then
 * pass the old list to FinishFrameTreeEdit. That last call rebuilds the object's lists, binds
 * bones to frames again and renumbers the limb visibility of instances.
 */
#include "engine/objects/animation/frame_tree.h"

#include <cmath>
#include <cstring>
#include <new>

#include "engine/objects/animation/object_frames.h"
#include "engine/objects/records/object_module.h"
#include "engine/objects/placement/object_transform.h"
#include "engine/objects/meshes/shape_meshes.h"
#include "platform/gfxutil/maths.h"

namespace engine::objects {

namespace gu = platform::gfxutil;

namespace {

constexpr float kBoundsGrowth = 1.01f;

// FrameCount can be negative; its size without the sign is the number of entries, so -3 means
// three frames.
int32_t Magnitude(int32_t count) { return count < 0 ? -count : count; }

// The bound meshes are built with positions alone, so they have no normals to light. Without
// culling, the wires on the far side show too.
void FinishBoundMesh(MeshRecord* mesh) {
  mesh->Culling = 0;
  mesh->Lighting = 0;
  mesh->Wireframe = 1;
  mesh->VerticesChanged = 1;
}

}  // namespace

// The setters leave LocalMatrix alone; AnimateObject brings the new OffsetMatrix into it.
void SetFrameOffset(FrameRecord* frame, float x, float y, float z) {
  frame->Offset = {x, y, z};
  RebuildFrameOffsetMatrix(frame);
}

void SetFrameRotation(FrameRecord* frame, float x, float y, float z) {
  frame->Rotation = {x, y, z};
  RebuildFrameOffsetMatrix(frame);
}

void SetFrameScale(FrameRecord* frame, float x, float y, float z) {
  frame->Scale = {x, y, z};
  RebuildFrameOffsetMatrix(frame);
}

bool AddLimbToObject(ObjectRecord* object, MeshRecord* mesh, const char* name) {
  if (!object || !object->RootFrame) return false;
  FrameRecord* frame = NewFrameRecord();
  if (!frame) return false;
  SetRecordName(frame->Name, name);
  // The mesh is taken after the last failure exit, so on false the caller still owns it.
  frame->Mesh = mesh;
  FrameRecord* last = object->RootFrame;
  while (last->Sibling) last = last->Sibling;
  last->Sibling = frame;
  // The result is ignored because an object without animations gets none for its new limb either.
  AddAnimationForFrame(object, frame);
  return true;
}

// The frame must be detached first: its Sibling is overwritten, which would cut off the frames
// behind it in an old chain.
void LinkFrameAsChild(FrameRecord* parent, FrameRecord* frame) {
  frame->Parent = parent;
  frame->Sibling = nullptr;
  // Walking the address of the link treats an empty child list and the end of a chain alike.
  FrameRecord** slot = &parent->Child;
  while (*slot) slot = &(*slot)->Sibling;
  *slot = frame;
}

void UnlinkFrameFromChain(FrameRecord* previous, FrameRecord** head, FrameRecord* frame) {
  // Both links are read before they are cleared, since the chain is closed with them below.
  FrameRecord* next = frame->Sibling;
  FrameRecord* parent = frame->Parent;
  frame->Sibling = nullptr;
  frame->Parent = nullptr;
  if (previous) {
    previous->Sibling = next;
    return;
  }
  // The frame headed its chain: the root slot or its parent's first child.
  if (parent) {
    parent->Child = next;
    // The successor now heads the chain and takes over the link to the parent.
    if (next) next->Parent = parent;
  } else if (head) {
    *head = next;
  }
}

// Depth first over the chains, with the chains still to visit on a heap stack. The slot of the
// chain being walked is passed on, so a frame whose parent link was never set unlinks as well.
bool DetachFrameFromTree(FrameRecord** head, FrameRecord* frame) {
  std::vector<FrameRecord**> chains{head};
  while (!chains.empty()) {
    FrameRecord** slot = chains.back();
    chains.pop_back();
    FrameRecord* previous = nullptr;
    for (FrameRecord* f = *slot; f; previous = f, f = f->Sibling) {
      if (f == frame) {
        // A parent link that disagrees with the chain the frame heads is not followed.
        if (!previous && frame->Parent && &frame->Parent->Child != slot) frame->Parent = nullptr;
        // With the parent link cleared, the unlinking writes through `slot`, the place that really
        // points at the frame. The frame's own Child is untouched, so its subtree goes with it.
        UnlinkFrameFromChain(previous, slot, frame);
        return true;
      }
      if (f->Child) chains.push_back(&f->Child);
    }
  }
  return false;
}

bool FrameInSubtree(const FrameRecord* top, const FrameRecord* frame) {
  if (!top || !frame) return false;
  if (top == frame) return true;
  std::vector<const FrameRecord*> chains;
  // The walk starts at the child, because starting at `top` would take in its siblings.
  if (top->Child) chains.push_back(top->Child);
  while (!chains.empty()) {
    const FrameRecord* f = chains.back();
    chains.pop_back();
    for (; f; f = f->Sibling) {
      if (f == frame) return true;
      if (f->Child) chains.push_back(f->Child);
    }
  }
  return false;
}

// The new parent must not be the frame itself or lie below it, or the detached branch would be
// linked into a loop; FrameInSubtree(frame, newParent) tells.
bool ReparentFrame(ObjectRecord* object, FrameRecord* frame, FrameRecord* newParent) {
  if (!DetachFrameFromTree(&object->RootFrame, frame)) return false;
  LinkFrameAsChild(newParent, frame);
  return true;
}

bool DeleteLimb(ObjectRecord* object, FrameRecord* frame) {
  RemoveAnimationOfFrame(object, frame);
  // RemoveSubtreeAnimations also covers the siblings of the frame it is given. Starting at the
  // child spares the animations of this frame's own siblings.
  if (frame->Child) RemoveSubtreeAnimations(object, frame->Child);
  if (!DetachFrameFromTree(&object->RootFrame, frame)) return false;
  // Detaching has cleared Sibling and Parent, so the deleted frame no longer links into the
  // remaining tree.
  DeleteFrameRecord(frame);
  return true;
}

// The old mesh is destroyed first, so `mesh` must not be the one the frame already holds. Null is
// accepted and leaves the frame without a mesh, after which a further call returns false.
bool ReplaceFrameMesh(FrameRecord* frame, MeshRecord* mesh) {
  if (!frame || !frame->Mesh) return false;
  DeleteMeshRecord(frame->Mesh);
  frame->Mesh = mesh;
  if (mesh) mesh->RepoolRequested = 1;
  return true;
}

bool CreateFrameBoundBoxMesh(FrameRecord* frame) {
  // An existing box is kept and gives false, so it does not follow later changes of the bounds.
  if (!frame || !frame->Mesh || frame->BoundBoxMesh) return false;
  const ObjectCollisionData& b = frame->Mesh->Bounds;
  MeshRecord* box = NewMeshRecord();
  if (!box) return false;
  if (!MakeBoxMesh(true, box, b.BoxMin.x * kBoundsGrowth, b.BoxMin.y * kBoundsGrowth,
                   b.BoxMin.z * kBoundsGrowth, b.BoxMax.x * kBoundsGrowth,
                   b.BoxMax.y * kBoundsGrowth, b.BoxMax.z * kBoundsGrowth, platform::gfx::kFvfXyz,
                   0)) {
    DeleteMeshRecord(box);
    return false;
  }
  FinishBoundMesh(box);
  frame->BoundBoxMesh = box;
  return true;
}

bool CreateFrameBoundSphereMesh(FrameRecord* frame) {
  if (!frame || !frame->Mesh || frame->BoundSphereMesh) return false;
  const ObjectCollisionData& b = frame->Mesh->Bounds;
  MeshRecord* sphere = NewMeshRecord();
  if (!sphere) return false;
  // The centre stays and the radius alone grows: 50 becomes 50.5.
  if (!MakeSphereMesh(true, sphere, b.Centre.x, b.Centre.y, b.Centre.z, b.Radius * kBoundsGrowth, 5,
                      8, platform::gfx::kFvfXyz, 0)) {
    DeleteMeshRecord(sphere);
    return false;
  }
  FinishBoundMesh(sphere);
  frame->BoundSphereMesh = sphere;
  return true;
}

// Reads CombinedMatrix as it stands, so UpdateFrameMatrices must have run for the current pose.
void ComputeFrameWorldValues(const FrameRecord* frame, const Matrix& objectWorld, Vector3* position,
                             Vector3* angles) {
  Matrix world;
  gu::MatrixMultiply(&world, &frame->CombinedMatrix, &objectWorld);
  *position = {world._41, world._42, world._43};
  // The angles come from the rotation alone: the scale (taken from the first row) is divided out.
  const float scale =
      std::sqrt(world._11 * world._11 + world._12 * world._12 + world._13 * world._13);
  Matrix rotation = world;
  // A first row of (0, 2, 0) has length 2 and becomes (0, 1, 0). With a zero first row the matrix
  // is left undivided.
  if (scale != 0.0f)
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) rotation.m[r][c] /= scale;
  GetAnglesFromMatrix(&rotation, angles);
}

void UpdateFrameWorldMatrix(ObjectRecord* object, FrameRecord* frame) {
  // The flag is cleared where the local matrices are rewritten, so repeated calls for one pose
  // cost nothing.
  if (!object || !frame || frame->WorldValuesCurrent) return;
  gu::MatrixMultiply(&frame->WorldMatrix, &frame->CombinedMatrix, &object->Position.WorldMatrix);
  ComputeFrameWorldValues(frame, object->Position.WorldMatrix, &frame->WorldPosition,
                          &frame->WorldAngles);
  frame->WorldValuesCurrent = 1;
}

bool AddAnimationForFrame(ObjectRecord* object, FrameRecord* frame) {
  AnimationSetRecord* set = object ? object->AnimationSet : nullptr;
  // An empty list counts as an object without animations and stays empty.
  if (!set || !set->Animations || !frame) return false;
  AnimationRecord* animation = NewAnimationRecord();
  if (!animation) return false;
  SetRecordName(animation->Name, frame->Name);
  animation->Frame = frame;
  AnimationRecord* last = set->Animations;
  while (last->Next) last = last->Next;
  last->Next = animation;
  return true;
}

// Every animation bound to the frame goes: one left behind would drive a freed frame.
bool RemoveFrameAnimation(ObjectRecord* /*object*/, AnimationRecord** head, FrameRecord* frame) {
  bool removed = false;
  // `link` is the address of the pointer that leads to the current record, so removing the first
  // needs no special case. After a removal it stays put and looks at the successor next, which
  // catches neighbouring matches.
  for (AnimationRecord** link = head; *link;) {
    AnimationRecord* animation = *link;
    if (animation->Frame != frame) {
      link = &animation->Next;
      continue;
    }
    *link = animation->Next;
    // Cut off from the list before it is destroyed, so the record no longer leads to those that
    // stay.
    animation->Next = nullptr;
    DestroyAnimationRecord(animation);
    delete animation;
    removed = true;
  }
  return removed;
}

bool RemoveAnimationOfFrame(ObjectRecord* object, FrameRecord* frame) {
  if (!object || !object->AnimationSet) return false;
  return RemoveFrameAnimation(object, &object->AnimationSet->Animations, frame);
}

void RemoveSubtreeAnimations(ObjectRecord* object, FrameRecord* frame) {
  std::vector<FrameRecord*> chains{frame};
  while (!chains.empty()) {
    FrameRecord* f = chains.back();
    chains.pop_back();
    for (; f; f = f->Sibling) {
      RemoveAnimationOfFrame(object, f);
      if (f->Child) chains.push_back(f->Child);
    }
  }
}

// Copies the pointers, because FinishFrameTreeEdit has the object's own list rebuilt. It must be
// called before the edit; afterwards the old frames are compared by address and not read.
std::vector<FrameRecord*> CurrentFrames(const ObjectRecord* object) {
  if (!object->Frames) return {};
  return std::vector<FrameRecord*>(object->Frames, object->Frames + Magnitude(object->FrameCount));
}

bool FinishFrameTreeEdit(ObjectRecord* object, const std::vector<FrameRecord*>& framesBefore) {
  if (object->MeshCount < 0) object->MeshCount = 0;  // rebuilt from the tree, not kept
  if (object->FrameCount < 0) object->FrameCount = 0;
  const bool listed = BuildObjectLists(object);

  // Bones hold the addresses of frames: bind them again to the frames that remain, in every
  // mesh a frame holds (its levels of detail and a boned shadow volume skin from them too).
  const AnimationSetRecord* set = object->AnimationSet;
  // Bones are bound again when there is no animation, or when the first animation has UsesKeys
  // set.
  if (!set || !set->Animations || set->Animations->UsesKeys) {
    for (int32_t i = 0; object->Frames && i < Magnitude(object->FrameCount); ++i) {
      FrameRecord* frame = object->Frames[i];
      if (!frame) continue;
      for (MeshRecord* mesh : {frame->Mesh, frame->LODMesh1, frame->LODMesh2, frame->ShadowMesh}) {
        if (!mesh || !mesh->Bones) continue;
        BindMeshBonesToFrames(mesh);
        LinkMeshBonesToFrameTree(mesh, object->RootFrame);
      }
    }
  }

  // Instances keep one visibility byte per limb of their source, by limb number.
  const int32_t count = Magnitude(object->FrameCount);
  for (int32_t n = 0; g_Objects && n < g_ObjectListSize; ++n) {
    ObjectRecord* instance = g_Objects[n];
    if (!instance || instance == object || instance->InstanceSource != object ||
        !instance->LimbVisibility)
      continue;
    auto* visibility = new (std::nothrow) uint8_t[size_t(count > 0 ? count : 1)];
    if (!visibility) continue;
    for (int32_t i = 0; i < count; ++i) {
      // The old number is found by frame address. Frames A, B, C with bytes 255, 0, 255 become 0,
      // 255 once A is deleted, and an added frame matches nothing and keeps 255. The bytes must
      // have been in the order of framesBefore.
      visibility[i] = 255;
      for (size_t j = 0; j < framesBefore.size(); ++j)
        if (framesBefore[j] == object->Frames[i]) visibility[i] = instance->LimbVisibility[j];
    }
    delete[] instance->LimbVisibility;
    instance->LimbVisibility = visibility;
  }
  // Reports whether the lists were built; the bones and the visibility bytes have been handled in
  // either case.
  return listed;
}

}  // namespace engine::objects
