// The vertex-data lock of one limb's mesh or one mesh-list mesh. Setters and getters do nothing
// (or give 0) while nothing is locked or for a vertex or index number outside the mesh.
#pragma once
#include <cstdint>

#include "engine/objects/records/mesh_records.h"
#include "engine/objects/records/object_records.h"

namespace engine::objects {

extern MeshRecord* g_VertexDataMesh;      // the locked mesh, or null
extern ObjectRecord* g_VertexDataObject;  // the object whose limb it is; null for the mesh list
extern int32_t g_VertexDataMode;          // how the unlock hands the edits on (below)

// Unlock modes of a limb lock: 1 the changed vertices are written, 2 likewise and the CPU
// animation backup is taken anew, any other the object is pooled again (after count changes).
void LockVertexDataForLimb(int32_t object, int32_t limb, int32_t mode);
void LockVertexDataForMesh(int32_t mesh);
void UnlockVertexData();
// The locked mesh while the lock still holds, else null.
MeshRecord* LockedVertexDataMesh();
// Drops the lock when it is on this mesh (the mesh is about to be freed).
void ForgetVertexDataLockOn(const MeshRecord* mesh);

void SetVertexDataPosition(int32_t vertex, float x, float y, float z);
void SetVertexDataNormals(int32_t vertex, float x, float y, float z);
void SetVertexDataDiffuse(int32_t vertex, uint32_t colour);
void SetVertexDataUV(int32_t vertex, float u, float v);
// Sets 0 to 7; an FVF with fewer texture sets is widened to set + 1 sets first.
void SetVertexDataUV(int32_t vertex, int32_t set, float u, float v);
void SetVertexDataSize(int32_t vertex, float size);
void SetIndexData(int32_t index, int32_t value);  // values naming no vertex are refused
void AddMeshToVertexData(int32_t mesh);
void DeleteMeshFromVertexData(int32_t firstVertex, int32_t endVertex, int32_t firstIndex,
                              int32_t endIndex);

int32_t GetVertexDataVertexCount();
int32_t GetVertexDataIndexCount();
float GetVertexDataPositionX(int32_t vertex);
float GetVertexDataPositionY(int32_t vertex);
float GetVertexDataPositionZ(int32_t vertex);
float GetVertexDataNormalsX(int32_t vertex);
float GetVertexDataNormalsY(int32_t vertex);
float GetVertexDataNormalsZ(int32_t vertex);
uint32_t GetVertexDataDiffuse(int32_t vertex);
float GetVertexDataU(int32_t vertex, int32_t set);
float GetVertexDataV(int32_t vertex, int32_t set);
int32_t GetIndexData(int32_t index);

}  // namespace engine::objects
