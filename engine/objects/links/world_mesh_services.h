// Room links: what the object module hands the static world, collision and lightmapper (mesh
// copies, coverage and block meshes, world services), their commands, and the device caps
// commands. It calls meshes, records, animation, placement, appearance and drawing.
//
// Mesh operations the static world builds on: copies of a mesh through a matrix, the coverage
// test that tells how much of its box a mesh closes, and the block mesh that stands in for a
// mesh as a few boxes of grid cells.
#pragma once
#include <cstdint>

#include "engine/objects/records/mesh_records.h"

namespace engine::objects {

// The source's layout and the given counts (room beyond the source's own data is zeroed), its
// positions and normals turned by the matrix without its translation (null: unchanged), then its
// bounds. False for a null mesh, a copy onto itself or counts the arrays cannot hold.
bool CopyMeshTransformed(MeshRecord* to, const MeshRecord* from, const Matrix* matrix,
                         uint32_t indexCount, uint32_t vertexCount);
bool CopyWholeMeshTransformed(MeshRecord* to, const MeshRecord* from, const Matrix* matrix);

// Rays cast along the box's thinnest axis on an nx x ny x nz grid (counts up to 50): 0 when none
// hits the mesh, 1 when some do, 2 when nearly all do.
int32_t ClassifyMeshCoverage(const MeshRecord* mesh, int32_t nx, int32_t ny, int32_t nz);
// True when the mesh's box holds the given box and the mesh covers some of its face.
bool MeshEnclosesBox(const MeshRecord* mesh, float x1, float y1, float z1, float x2, float y2,
                     float z2);

// Rebuilds the mesh in place from the visible faces of the boxes of grid cells (counts up to
// 50 per axis) that lie behind its surfaces, seen along z from the front and the back.
void MakeBlockMesh(MeshRecord* mesh, int32_t nx, int32_t ny, int32_t nz);
// Writes the faces whose switch is set (-x, +x, -y, +y, back, front), advancing both counters.
void AddBoxFaces(MeshRecord* mesh, uint32_t* vertex, uint32_t* index, float x1, float y1, float z1,
                 float x2, float y2, float z2, uint32_t colour, bool minusX, bool plusX,
                 bool minusY, bool plusY, bool back, bool front);

}  // namespace engine::objects
