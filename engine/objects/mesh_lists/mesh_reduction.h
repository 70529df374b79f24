// Reduced copies of meshes for detail levels and the mesh list: cleaned, welded and simplified
// to a vertex count, then given a skirt down to y = -1 along their outer edges in x and z, so
// that neighbouring reduced tiles show no gaps.
#pragma once
#include <cstdint>

#include "engine/objects/records/mesh_records.h"

namespace engine::objects {

constexpr uint32_t kSkirtSideLimit = 199;  // rim vertices a side keeps
constexpr float kSkirtRimDistance = 0.25f;
constexpr float kSkirtFloor = -1.0f;

// True with *slot holding a new mesh (what it held before is the caller's); false with *slot
// untouched. The count is clamped to what the simplification can reach. The source is left as
// it was (a strip or fan is converted in a copy).
bool ReduceMeshLOD(MeshRecord* mesh, uint32_t vertexCount, MeshRecord** slot);

// Hangs the skirt on a reduced mesh of an FVF layout with a position: false (mesh untouched)
// when it has no indices or the skirt would take it past 16-bit indices.
bool AddMeshSkirts(MeshRecord* mesh);

}  // namespace engine::objects
