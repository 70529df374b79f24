// Edits of an object's frame tree behind the limb commands: a frame's offset, rotation and
// scale, adding, removing and re-hanging frames, swapping a frame's mesh, the wire bound meshes
// that show a frame's bounds, the world values of one frame, and the animations that follow
// frames. After an edit, FinishFrameTreeEdit brings the object's lists and everything that
// refers to frames by number or address up to date.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/objects/records/mesh_records.h"
#include "engine/objects/records/object_records.h"

namespace engine::objects {

// Store the vector (rotation in degrees, scale as factors), then rebuild the offset matrix.
void SetFrameOffset(FrameRecord* frame, float x, float y, float z);
void SetFrameRotation(FrameRecord* frame, float x, float y, float z);
void SetFrameScale(FrameRecord* frame, float x, float y, float z);

// A new top-level frame holding `mesh` (owned from then on) at the end of the root's sibling
// chain, with an animation of its own when the object has animations. False (mesh not taken)
// when the object has no root or memory runs out.
bool AddLimbToObject(ObjectRecord* object, MeshRecord* mesh, const char* name);
// The frame (detached) becomes the parent's last child.
void LinkFrameAsChild(FrameRecord* parent, FrameRecord* frame);
// Takes the frame out of the chain that starts at *head (previous: its predecessor there).
void UnlinkFrameFromChain(FrameRecord* previous, FrameRecord** head, FrameRecord* frame);
// Finds the frame anywhere below *head and unlinks it with its subtree; false when not found.
bool DetachFrameFromTree(FrameRecord** head, FrameRecord* frame);
// True when `frame` is `top` or lies in top's child subtree (not its siblings).
bool FrameInSubtree(const FrameRecord* top, const FrameRecord* frame);
bool ReparentFrame(ObjectRecord* object, FrameRecord* frame, FrameRecord* newParent);
// Unlinks the frame and destroys it with its meshes and children, and their animations.
bool DeleteLimb(ObjectRecord* object, FrameRecord* frame);
// False when the frame has no mesh; otherwise the old mesh is destroyed and `mesh` takes its
// place, flagged to be pooled again.
bool ReplaceFrameMesh(FrameRecord* frame, MeshRecord* mesh);

// Wire boxes and spheres around the frame mesh's bounds, 1% larger; made once.
bool CreateFrameBoundBoxMesh(FrameRecord* frame);
bool CreateFrameBoundSphereMesh(FrameRecord* frame);

// The frame's world matrix (combined x object), position and angles, once until the frame's
// matrices change again.
void UpdateFrameWorldMatrix(ObjectRecord* object, FrameRecord* frame);
// The same values for `frame` placed by another world matrix (an instance's), without touching
// what the frame keeps.
void ComputeFrameWorldValues(const FrameRecord* frame, const Matrix& objectWorld, Vector3* position,
                             Vector3* angles);

// Animations that follow frames.
bool AddAnimationForFrame(ObjectRecord* object, FrameRecord* frame);
// Unlinks and destroys the animations of the list bound to the frame.
bool RemoveFrameAnimation(ObjectRecord* object, AnimationRecord** head, FrameRecord* frame);
bool RemoveAnimationOfFrame(ObjectRecord* object, FrameRecord* frame);
// The frame, its sibling chain and every descendant lose their animations.
void RemoveSubtreeAnimations(ObjectRecord* object, FrameRecord* frame);

// The frames of the object in their current order (to hand to FinishFrameTreeEdit).
std::vector<FrameRecord*> CurrentFrames(const ObjectRecord* object);
// After a tree edit: renumbers frames and meshes, binds the meshes' bones to the frames again,
// and carries every instance's limb visibility over to the new limb numbers (new limbs shown).
bool FinishFrameTreeEdit(ObjectRecord* object, const std::vector<FrameRecord*>& framesBefore);

}  // namespace engine::objects
