// Rewriting a mesh's primitives (strips and fans as triangle lists, indexed lists as plain lists
// of vertices), moving meshes to and from the utility layer's meshes for the work done there
// (layout changes, normals, clean-up, reduction), copying mesh data between records, and the
// bone weights of vertices skinned by effects.
#pragma once
#include <cstdint>

#include "engine/objects/records/mesh_records.h"
#include "platform/gfxutil/mesh.h"

namespace engine::objects {

// For the last ExpandIndexedMesh: the new position of each old vertex (the last use wins).
extern int32_t* g_ExpandedVertexMap;
extern int32_t g_ExpandedVertexMapCount;

// True when a strip or fan was rewritten. A result that would need more indices than a mesh
// holds, or vertex numbers beyond 16 bits, leaves the mesh as it was.
bool ConvertMeshToTriangleList(MeshRecord* mesh);
// An indexed triangle list becomes a plain list; an index naming no vertex leaves the mesh alone.
void ExpandIndexedMesh(MeshRecord* mesh);

// A utility mesh of the record's triangles (the record itself becomes a triangle list), cloned
// to the FVF when it is non-zero, else to the declaration when one is given. Null for a mesh of
// more than 65,535 vertices (error 7029), one of points or lines, one whose indices name no
// vertex or whose layout does not fit its vertex size, and when a clone fails.
platform::gfxutil::Mesh* ConvertToD3DXMesh(MeshRecord* mesh,
                                           const platform::gfx::VertexElement* declaration,
                                           uint32_t fvf);
// The record takes the utility mesh's layout, vertices and triangles (a plain list of vertices
// when they need more than 65,535 indices). Primitive type and draw counts are left alone; a
// declaration object the record holds stays with it (whoever made it lets it go).
// False, with the record as it was, when its arrays cannot be made.
bool CopyD3DXMeshToMesh(MeshRecord* mesh, platform::gfxutil::Mesh* d3dx);
// Back to the layout the mesh had before an effect widened it; the vertex backup goes.
void RevertMeshToOriginalFVF(MeshRecord* mesh);
void ConvertMeshFVF(MeshRecord* mesh, uint32_t fvf);
// Normals from the faces, when the layout has a normal.
void ComputeMeshNormals(MeshRecord* mesh);
// The layout becomes the declaration (FVF 0), with its declaration object made on the object
// module's device; then the arrays are sized. False (mesh as it was) without a device, for a
// declaration the device refuses, or when the arrays cannot be made.
bool AllocateMeshForDeclaration(MeshRecord* mesh, const platform::gfx::VertexElement* declaration,
                                uint32_t vertexSize, uint32_t vertexCount, uint32_t indexCount);
// `to` is sized for the counts in `from`'s layout and gets as much of `from`'s data as fits,
// with its primitive type and draw counts.
bool CopyMeshData(MeshRecord* to, const MeshRecord* from, uint32_t indexCount,
                  uint32_t vertexCount);
bool CopyMesh(MeshRecord* to, const MeshRecord* from);

// For every vertex of the utility mesh, its up to four strongest bones of the record: the
// weights as four floats at weightsOffset, the bone numbers as four floats at indicesOffset.
// Nothing for a mesh without bones or offsets that do not fit the stride.
void BuildBoneVertexWeights(const MeshRecord* mesh, platform::gfxutil::Mesh* d3dx,
                            uint32_t weightsOffset, uint32_t indicesOffset, uint32_t stride);

}  // namespace engine::objects
