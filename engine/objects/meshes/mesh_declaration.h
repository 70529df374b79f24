// Vertex declarations for effects: the widening an effect asks for (normals, a colour, the
// tangent frame, bone weights and indices) and the tangent frame itself.
#pragma once
#include <cstdint>

#include "engine/objects/records/mesh_records.h"

namespace engine::objects {

// The mesh's layout as a declaration (FVF layouts converted) into `out` (kMaxDeclarationElements
// entries, end marker included); false for a layout without elements.
bool MeshDeclarationElements(const MeshRecord* mesh, platform::gfx::VertexElement* out);

// Adds the components asked for that the layout lacks, in a declaration (the mesh's FVF becomes
// 0); computes the tangent frame when a normal, tangent or binormal was added; writes each
// vertex's four strongest bones when bones are asked for and the mesh has them (the mesh is then
// skinned by the effect). An added colour is opaque white. A mesh that cannot be converted is
// left as it was.
void RebuildMeshDeclaration(MeshRecord* mesh, bool normal, bool tangent, bool binormal, bool diffuse, bool bones);

// Writes the tangent frame (through the mesh mender) into the mesh's POSITION, NORMAL, TEXCOORD0,
// TANGENT and BINORMAL elements. Normals come from the faces (area-weighted when `weightBySize`)
// when `recomputeNormals` or when the layout has none. With `fixTangents` vertices whose faces'
// frames part by more than 60 degrees are split: the mesh then has more vertices, their other
// components zero. False, the mesh unchanged, when the layout has no float position or the mesh
// is not a triangle list or the mender fails.
bool GenerateMeshTangents(MeshRecord* mesh, bool fixTangents, bool fixCylindrical, bool weightBySize,
                          bool recomputeNormals);

}  // namespace engine::objects
