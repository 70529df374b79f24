// Whole-mesh edits behind the mesh-list and vertex-data commands: one mesh made from all the
// meshes of an object, one mesh appended to another, a range cut out, and single-vertex getters
// and setters. Edits of vertex data set VerticesChanged; edits of the counts set
// RepoolRequested. Parts in another layout are cloned into it with ConvertMeshFVF.
#pragma once
#include <cstdint>

#include "engine/objects/records/mesh_records.h"
#include "engine/objects/records/object_records.h"

namespace engine::objects {

// The layout of a merged mesh whose first part is described by a declaration.
constexpr uint32_t kMergedMeshDefaultFVF = 0x112;

// A new mesh in *result of every frame's mesh (with culledOnly, those whose Culling is on), in
// frame order, turned by the frame's combined matrix and the object's orientation (not its
// position). The layout is the first mesh's FVF, or 0x112. Indexed when every mesh is an indexed
// triangle list and the totals fit 16-bit indices; otherwise a plain triangle list.
bool MergeObjectMeshes(MeshRecord** result, ObjectRecord* object, bool culledOnly);

// Appends other's vertices and indices (raised by the mesh's old vertex count) in the mesh's
// layout. False, with the mesh unchanged, for a null mesh or a result 16-bit indices cannot hold.
bool AppendMesh(MeshRecord* mesh, const MeshRecord* other);

// Removes vertices [firstVertex, endVertex) and indices [firstIndex, endIndex); kept indices at
// or above endVertex move down. Triangles left naming a vertex beyond the new count are dropped.
bool RemoveMeshRange(MeshRecord* mesh, int32_t firstVertex, int32_t endVertex, int32_t firstIndex,
                     int32_t endIndex);

// Single vertices; vertex numbers beyond the mesh and components its layout lacks are ignored
// (getters give 0). Setters always set VerticesChanged.
void SetVertexPosition(MeshRecord* mesh, uint32_t vertex, float x, float y, float z);
void SetVertexNormal(MeshRecord* mesh, uint32_t vertex, float x, float y, float z);
void SetVertexDiffuse(MeshRecord* mesh, uint32_t vertex, uint32_t colour);
void SetVertexUV(MeshRecord* mesh, uint32_t vertex, uint32_t set, float u, float v);
void SetVertexPointSize(MeshRecord* mesh, uint32_t vertex, float size);
float GetVertexPositionX(const MeshRecord* mesh, uint32_t vertex);
float GetVertexPositionY(const MeshRecord* mesh, uint32_t vertex);
float GetVertexPositionZ(const MeshRecord* mesh, uint32_t vertex);
float GetVertexNormalX(const MeshRecord* mesh, uint32_t vertex);
float GetVertexNormalY(const MeshRecord* mesh, uint32_t vertex);
float GetVertexNormalZ(const MeshRecord* mesh, uint32_t vertex);
uint32_t GetVertexDiffuse(const MeshRecord* mesh, uint32_t vertex);
float GetVertexUOfSet(const MeshRecord* mesh, uint32_t vertex, uint32_t set);
float GetVertexVOfSet(const MeshRecord* mesh, uint32_t vertex, uint32_t set);

}  // namespace engine::objects
