// Rewriting a mesh's primitives: strips and fans as triangle lists, and indexed lists as plain
// lists of vertices.
#pragma once
#include <cstdint>

#include "engine/objects/mesh_records.h"

namespace engine::objects {

// For the last ExpandIndexedMesh: the new position of each old vertex (the last use wins).
extern int32_t* g_ExpandedVertexMap;
extern int32_t g_ExpandedVertexMapCount;

// True when a strip or fan was rewritten. A result that would need more indices than a mesh
// holds, or vertex numbers beyond 16 bits, leaves the mesh as it was.
bool ConvertMeshToTriangleList(MeshRecord* mesh);
// An indexed triangle list becomes a plain list; an index naming no vertex leaves the mesh alone.
void ExpandIndexedMesh(MeshRecord* mesh);

}  // namespace engine::objects
