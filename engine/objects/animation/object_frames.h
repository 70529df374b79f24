// Room animation: the frame tree and its flat arrays, limbs and their commands, keyframe and
// vertex animation, skinning and the animation commands. It calls records, meshes, placement,
// appearance (a new limb's textures), drawing and files (appending animation).
//
// An object's frame tree turned into the flat arrays the drawing and animation code use, the
// linking of mesh bones to frames, key sorting and the animation length, the per-frame mesh
// animation, the level of detail, and the bounds of meshes and objects.
#pragma once
#include <cstdint>

#include "engine/objects/records/mesh_records.h"
#include "engine/objects/records/object_records.h"

namespace engine::objects {

// Tree order: a frame, then its child subtree, then its sibling chain.
bool CountFrames(const FrameRecord* frame, int32_t* count);
bool ListFrames(FrameRecord** array, FrameRecord* frame, int32_t* n);
bool CountMeshes(const FrameRecord* frame, ObjectRecord* object);
bool ListMeshes(MeshRecord** array, FrameRecord* frame, ObjectRecord* object);
FrameRecord* FindFrameByName(const char* name, FrameRecord* frame);

bool BuildObjectLists(ObjectRecord* object);
bool PrepareObjectFrames(ObjectRecord* object);

bool PrepareMeshBoneArrays(MeshRecord** meshes, int32_t count);
void BindMeshBonesToFrames(MeshRecord* mesh);
bool LinkMeshBonesByName(MeshRecord** meshes, FrameRecord* frame, int32_t count);
bool LinkMeshBonesToFrameTree(MeshRecord* mesh, FrameRecord* frame);

bool SortAnimationKeys(AnimationRecord* animation);
bool SetupObjectAnimationLength(ObjectRecord* object);
void UpdateObjectAnimation(ObjectRecord* object);
void SelectObjectLOD(ObjectRecord* object);

// One point of a bounds pass: modes 0 and 1 extend the box, mode 0 also sums the centre,
// modes 1 and 2 raise the squared radius about the centre.
void ExtendBounds(int mode, float x, float y, float z, Vector3* min, Vector3* max, Vector3* centre,
                  float* radiusSquared);
bool ComputeMeshBounds(MeshRecord* mesh);
bool ComputeMeshBoundsTransformed(int mode, MeshRecord* mesh, const Matrix* matrix, Vector3* min,
                                  Vector3* max, Vector3* centre, float* radiusSquared);
bool ComputeObjectBounds(ObjectRecord* object, int unused);

// The frame's OffsetMatrix from its Offset, Rotation (degrees) and Scale.
void RebuildFrameOffsetMatrix(FrameRecord* frame);

// The frame's bound-box and bound-sphere meshes, refreshed after its mesh changed. They exist
// only once the ShowBounds command has built them with the shape meshes.
void UpdateFrameBoundBoxMesh(FrameRecord* frame);
void UpdateFrameBoundSphereMesh(FrameRecord* frame);

}  // namespace engine::objects
