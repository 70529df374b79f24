// CPU animation of mesh vertices: the backup of the untouched vertices, vertex keyframes,
// skinning by bones, and the per-vertex bone-matrix tables of some animations.
#pragma once

#include "engine/objects/records/mesh_records.h"
#include "engine/objects/records/object_records.h"

namespace engine::objects {

void BackupMeshVertices(MeshRecord* mesh);  // taken once; an existing backup is kept
void DropMeshBackup(MeshRecord* mesh);
void RestoreMeshVertices(MeshRecord* mesh);
void RestoreObjectMeshVertices(ObjectRecord* object);
void RenewObjectMeshBackups(ObjectRecord* object);

bool AnimateMeshOnCPU(ObjectRecord* object, FrameRecord* frame, MeshRecord* mesh);
bool AnimateFrameMeshOnCPU(ObjectRecord* object, FrameRecord* frame);
void AnimateMeshVertexFrames(ObjectRecord* object, FrameRecord* frame);
void SkinMeshOnCPU(ObjectRecord* object, FrameRecord* frame, MeshRecord* mesh);
// Bone b's skinning matrix: its offset matrix times its frame's combined matrix, or the offset
// alone for a bone bound to no frame. The CPU skin, shadow volumes and effect palettes share it.
Matrix BoneSkinningMatrix(const MeshRecord* mesh, uint32_t b);
void AnimateMeshByFrameMatrices(ObjectRecord* object);

}  // namespace engine::objects
