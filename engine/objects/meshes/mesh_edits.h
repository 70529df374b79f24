// In-place edits of a mesh's vertices: diffuse colours and brightness, texture-coordinate scroll
// and scale, and the normals (smoothing across coincident vertices, recomputing from the faces).
// Every edit marks the vertices changed, so the object manager writes them at its next update.
#pragma once
#include <cstdint>

#include "engine/objects/records/mesh_records.h"

namespace engine::objects {

// Every vertex gets the packed colour, when the layout has a diffuse colour.
void SetMeshDiffuse(MeshRecord* mesh, uint32_t colour);
// Level 0 to 1: the vertices' grey colour when the layout has one, else the material's diffuse
// and ambient (then specular and emissive black).
void SetMeshBrightness(MeshRecord* mesh, float level);

// Add to, or multiply, texture set `set`'s u and v of every vertex, when the FVF's texture count
// holds that set (1 to 3 sets; layouts of 4 or more sets and declarations are left alone).
void ScrollMeshUV(MeshRecord* mesh, int32_t set, float du, float dv);
void ScaleMeshUV(MeshRecord* mesh, int32_t set, float su, float sv);

// Averages the normals of vertices at exactly the same position whose normals differ by at most
// `threshold` (the mean component difference); returns the mesh.
MeshRecord* SmoothMeshNormals(MeshRecord* mesh, float threshold);
// Normals from the faces, when the layout has a position and a normal.
void RecomputeMeshNormals(MeshRecord* mesh);

}  // namespace engine::objects
