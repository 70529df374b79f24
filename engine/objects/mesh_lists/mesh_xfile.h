// Single meshes in DirectX .x files, for the mesh list and for effects that name a mesh file:
// a load makes a new mesh record in the file's vertex format, a save writes a mesh's triangles
// with its own layout and vertex bytes, so the mesh loads again as it was (an FVF-0 layout that
// an FVF code describes comes back under that code). Materials and textures are neither kept
// nor written.
#pragma once

#include "engine/objects/records/mesh_records.h"

namespace engine::objects {

constexpr int kErrorMeshTooLarge = 7029;  // more vertices than 16-bit indices reach

// True with *slot holding a new mesh (a triangle list, unindexed when its indices or vertices
// would not fit 16-bit indices); false with *slot as it was. A layout no FVF code describes needs
// the object module's device for its declaration object.
bool LoadMeshFromXFile(const char* fileName, MeshRecord** slot);
// False for a mesh of more than 65,535 vertices (error 7029) or one without positions, and when
// the file cannot be written.
bool SaveMeshToXFile(const char* fileName, const MeshRecord* mesh);
// Destroys the mesh when there is one; always true.
bool FreeMesh(MeshRecord* mesh);

}  // namespace engine::objects
