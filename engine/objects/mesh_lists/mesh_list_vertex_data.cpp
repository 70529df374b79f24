// The vertex-data lock: a program locks one limb's mesh or one mesh-list mesh, reads and writes
// its vertices and indices one at a time, appends or cuts ranges, and unlocks it, upon which the
// object manager writes the changes to the device buffers at its next update.
#include "engine/objects/mesh_lists/mesh_list_vertex_data.h"

#include "engine/core/runtime_error.h"
#include "engine/objects/meshes/mesh_conversion.h"
#include "engine/objects/mesh_lists/mesh_list_edits.h"
#include "engine/objects/drawing/object_manager.h"
#include "engine/objects/records/object_module.h"
#include "engine/objects/animation/vertex_animation.h"
#include "engine/objects/meshes/vertex_layout.h"

namespace engine::objects {

namespace gfx = platform::gfx;

// One lock exists at a time, described by these three globals and the number and limb below.
// Taking a new lock overwrites the previous one without the hand-over that UnlockVertexData does.
MeshRecord* g_VertexDataMesh = nullptr;
ObjectRecord* g_VertexDataObject = nullptr;
int32_t g_VertexDataMode = 0;

namespace {

// Where the lock came from, so that a mesh freed behind the lock's back (its object or limb
// deleted, its slot reloaded) is never reached through it.
int32_t g_VertexDataNumber = 0;  // the object's, or the mesh list's
// LockStillHolds uses this as an index only when g_VertexDataObject is set, so the -1 of a
// mesh-list lock never reaches Frames.
int32_t g_VertexDataLimb = -1;   // -1 for a mesh-list lock

// Resets all five values together, since a leftover object pointer would make a later check treat
// the lock as a limb lock. Edits already made stay in the mesh; nothing is marked for writing
// here.
void ClearLock() {
  g_VertexDataMesh = nullptr;
  g_VertexDataObject = nullptr;
  g_VertexDataMode = 0;
  g_VertexDataNumber = 0;
  g_VertexDataLimb = -1;
}

// Looks the stored number up again in the mesh or object table and compares addresses. The
// remembered pointers are not followed until the table shows the same address, so a record that
// has left its slot is not read.
bool LockStillHolds() {
  if (!g_VertexDataMesh) return false;
  const int32_t n = g_VertexDataNumber;
  // Slot 0 is refused: with a list size of 10, numbers 1 to 9 can hold a lock.
  if (!g_VertexDataObject) return n > 0 && n < g_MeshListSize && g_Meshes && g_Meshes[n] == g_VertexDataMesh;
  // Must come before the object's fields are read below, because the remembered object may already
  // be gone.
  if (n <= 0 || n >= g_ObjectListSize || !g_Objects || g_Objects[n] != g_VertexDataObject)
    return false;
  const ObjectRecord* object = g_VertexDataObject;
  // FrameCount can be negative, and its magnitude is then the number of frames: -3 admits limbs 0
  // to 2.
  const int32_t frames = object->FrameCount < 0 ? -object->FrameCount : object->FrameCount;
  // The object may live on with fewer frames, an emptied frame or another mesh in the same limb;
  // each of these ends the lock.
  return object->Frames && g_VertexDataLimb < frames && object->Frames[g_VertexDataLimb] &&
         object->Frames[g_VertexDataLimb]->Mesh == g_VertexDataMesh;
}

// The locked mesh, or null when there is none (a lock that no longer holds is dropped).
MeshRecord* Locked() {
  // Clearing makes the loss final: the lock does not come back if the same mesh later returns to
  // its slot.
  if (!LockStillHolds()) ClearLock();
  return g_VertexDataMesh;
}

// Gives the locked mesh only if it has this vertex, so callers may cast the number to unsigned
// afterwards. The count is read on each call: after an append to 30 vertices, number 29 is
// accepted at once.
MeshRecord* LockedVertex(int32_t vertex) {
  MeshRecord* mesh = Locked();
  return mesh && vertex >= 0 && uint32_t(vertex) < mesh->VertexCount ? mesh : nullptr;
}

uint32_t TextureSets(uint32_t fvf) {
  return (fvf & gfx::kFvfTexCountMask) >> gfx::kFvfTexCountShift;
}

}  // namespace

// Prefer this to reading g_VertexDataMesh, which can still name a mesh whose lock no longer holds
// until something calls Locked.
MeshRecord* LockedVertexDataMesh() { return Locked(); }

// A refused object or limb, or a limb without a mesh, returns before any global is written, so an
// earlier lock stays in force and later edits go to that one.
void LockVertexDataForLimb(int32_t object, int32_t limb, int32_t mode) {
  if (!CheckObjectAndLimb(object, limb)) return;
  ObjectRecord* record = ObjectAt(object);
  MeshRecord* mesh = record->Frames[limb]->Mesh;
  if (!mesh) return;
  g_VertexDataMesh = mesh;
  g_VertexDataObject = record;
  g_VertexDataMode = mode;
  g_VertexDataNumber = object;
  g_VertexDataLimb = limb;
}

// With no object recorded, the unlock only clears the lock; whatever the edits flagged on the mesh
// itself is all that remains of them.
void LockVertexDataForMesh(int32_t mesh) {
  if (!CheckMeshNumber(mesh)) return;
  g_VertexDataMesh = g_Meshes[mesh];
  g_VertexDataObject = nullptr;
  g_VertexDataMode = 0;
  g_VertexDataNumber = mesh;
  g_VertexDataLimb = -1;
}

void UnlockVertexData() {
  // Has to run before g_VertexDataObject is tested, since it clears that pointer when the lock no
  // longer holds.
  MeshRecord* mesh = Locked();
  if (mesh && g_VertexDataObject) {
    if (g_VertexDataMode == 2) {
      DropMeshBackup(mesh);  // CPU animation restores from the edited vertices from now on
      BackupMeshVertices(mesh);
      mesh->VerticesChanged = 1;
    } else if (g_VertexDataMode == 1) {
      mesh->VerticesChanged = 1;
    } else {
      // Reached for every mode other than 1 and 2, such as 0 or 3, and acts on the whole object
      // instead of flagging the one mesh.
      g_ObjectManager.MarkObjectForPoolRefresh(g_VertexDataObject);
    }
  }
  ClearLock();
}

// To be called before the mesh is freed: LockStillHolds compares addresses only, and a new record
// could be given the freed address and pass for the old one.
void ForgetVertexDataLockOn(const MeshRecord* mesh) {
  if (mesh && g_VertexDataMesh == mesh) ClearLock();
}

// ---- Setters -----------------------------------------------------------------------------------

void SetVertexDataPosition(int32_t vertex, float x, float y, float z) {
  if (MeshRecord* mesh = LockedVertex(vertex)) SetVertexPosition(mesh, uint32_t(vertex), x, y, z);
}

void SetVertexDataNormals(int32_t vertex, float x, float y, float z) {
  if (MeshRecord* mesh = LockedVertex(vertex)) SetVertexNormal(mesh, uint32_t(vertex), x, y, z);
}

void SetVertexDataDiffuse(int32_t vertex, uint32_t colour) {
  if (MeshRecord* mesh = LockedVertex(vertex)) SetVertexDiffuse(mesh, uint32_t(vertex), colour);
}

// Unlike the overload with a set number, this never widens the layout: on a mesh without texture
// sets the write is ignored.
void SetVertexDataUV(int32_t vertex, float u, float v) {
  if (MeshRecord* mesh = LockedVertex(vertex)) SetVertexUV(mesh, uint32_t(vertex), 0, u, v);
}

void SetVertexDataUV(int32_t vertex, int32_t set, float u, float v) {
  MeshRecord* mesh = LockedVertex(vertex);
  if (!mesh || set < 0 || set >= int32_t(kMaxTextureSets)) return;
  // A declaration has no texture count to raise; its sets are written where it has them.
  if (mesh->FVF != 0 && TextureSets(mesh->FVF) < uint32_t(set) + 1) {
    // The old count is masked out before the new one goes in. Raising one set to two by OR alone
    // would give 1 | 2 = 3 sets.
    const uint32_t fvf =
        (mesh->FVF & ~uint32_t(gfx::kFvfTexCountMask)) | (uint32_t(set + 1) << gfx::kFvfTexCountShift);
    ConvertMeshFVF(mesh, fvf);
    // The layout itself tells whether the conversion worked; if it did not, the coordinates are
    // not written.
    if (mesh->FVF != fvf) return;
    // The vertices no longer fit the buffer room they had: the object is pooled again.
    if (g_VertexDataObject) g_ObjectManager.RequestObjectPoolRefresh(g_VertexDataObject);
  }
  SetVertexUV(mesh, uint32_t(vertex), uint32_t(set), u, v);
}

// Needs the point-size bit in the FVF, so a mesh described by a declaration (FVF 0) is left alone.
void SetVertexDataSize(int32_t vertex, float size) {
  MeshRecord* mesh = LockedVertex(vertex);
  if (mesh && (mesh->FVF & gfx::kFvfPSize)) SetVertexPointSize(mesh, uint32_t(vertex), size);
}

// An index naming no vertex of the mesh would make the device read past its vertices.
void SetIndexData(int32_t index, int32_t value) {
  MeshRecord* mesh = Locked();
  if (!mesh || !mesh->Indices || index < 0 || uint32_t(index) >= mesh->IndexCount) return;
  // The range test precedes the cast to 16 bits, where 65536 would turn into 0. In a mesh of 24
  // vertices, 23 is the highest value accepted.
  if (value < 0 || value > 0xFFFF || uint32_t(value) >= mesh->VertexCount) return;
  mesh->Indices[index] = uint16_t(value);
  // An index edit is reported through the same flag as a vertex edit.
  mesh->VerticesChanged = 1;
}

// The appended vertices are numbered from the old count: if the locked mesh had 24, the added
// mesh's vertex 0 becomes 24. A refused append leaves the mesh as it was and asks for no refresh.
void AddMeshToVertexData(int32_t meshNumber) {
  if (!CheckMeshNumber(meshNumber)) return;
  MeshRecord* mesh = Locked();
  if (!mesh || !AppendMesh(mesh, g_Meshes[meshNumber])) return;
  g_ObjectManager.RequestObjectPoolRefresh(g_VertexDataObject);
}

// Both ranges exclude their end: 4 and 8 remove vertices 4 to 7, and a kept index 10 becomes 6.
// Vertex numbers a caller remembers from before the cut must be lowered in the same way.
void DeleteMeshFromVertexData(int32_t firstVertex, int32_t endVertex, int32_t firstIndex,
                              int32_t endIndex) {
  MeshRecord* mesh = Locked();
  if (!mesh || !RemoveMeshRange(mesh, firstVertex, endVertex, firstIndex, endIndex)) return;
  g_ObjectManager.RequestObjectPoolRefresh(g_VertexDataObject);
}

// ---- Getters -----------------------------------------------------------------------------------

int32_t GetVertexDataVertexCount() {
  MeshRecord* mesh = Locked();
  return mesh ? int32_t(mesh->VertexCount) : 0;
}

int32_t GetVertexDataIndexCount() {
  MeshRecord* mesh = Locked();
  return mesh ? int32_t(mesh->IndexCount) : 0;
}

// The 0 given for a missing lock or vertex looks like a real coordinate; compare with
// GetVertexDataVertexCount to tell them apart. The same goes for the getters below.
float GetVertexDataPositionX(int32_t v) {
  const MeshRecord* m = LockedVertex(v);
  return m ? GetVertexPositionX(m, uint32_t(v)) : 0.0f;
}
float GetVertexDataPositionY(int32_t v) {
  const MeshRecord* m = LockedVertex(v);
  return m ? GetVertexPositionY(m, uint32_t(v)) : 0.0f;
}
float GetVertexDataPositionZ(int32_t v) {
  const MeshRecord* m = LockedVertex(v);
  return m ? GetVertexPositionZ(m, uint32_t(v)) : 0.0f;
}
float GetVertexDataNormalsX(int32_t v) {
  const MeshRecord* m = LockedVertex(v);
  return m ? GetVertexNormalX(m, uint32_t(v)) : 0.0f;
}
float GetVertexDataNormalsY(int32_t v) {
  const MeshRecord* m = LockedVertex(v);
  return m ? GetVertexNormalY(m, uint32_t(v)) : 0.0f;
}
float GetVertexDataNormalsZ(int32_t v) {
  const MeshRecord* m = LockedVertex(v);
  return m ? GetVertexNormalZ(m, uint32_t(v)) : 0.0f;
}
uint32_t GetVertexDataDiffuse(int32_t v) {
  const MeshRecord* m = LockedVertex(v);
  return m ? GetVertexDiffuse(m, uint32_t(v)) : 0;
}
float GetVertexDataU(int32_t v, int32_t set) {
  const MeshRecord* m = LockedVertex(v);
  // A negative set is stopped here because the cast would make -1 into 4294967295; a set the
  // layout lacks is left to the called getter, which gives 0.
  return m && set >= 0 ? GetVertexUOfSet(m, uint32_t(v), uint32_t(set)) : 0.0f;
}
float GetVertexDataV(int32_t v, int32_t set) {
  const MeshRecord* m = LockedVertex(v);
  return m && set >= 0 ? GetVertexVOfSet(m, uint32_t(v), uint32_t(set)) : 0.0f;
}

int32_t GetIndexData(int32_t index) {
  const MeshRecord* m = Locked();
  if (!m || !m->Indices || index < 0 || uint32_t(index) >= m->IndexCount) return 0;
  return m->Indices[index];
}

}  // namespace engine::objects

// ---- Public forwarders --------------------------------------------------------------------------

using namespace engine::objects;

// Without a mode, 1 is used: the unlock flags the mesh's vertices as changed but does not itself
// ask for the object to be pooled again.
void ApiLockVertexDataForLimb(int object, int limb) { LockVertexDataForLimb(object, limb, 1); }
void ApiLockVertexDataForLimb(int object, int limb, int mode) {
  LockVertexDataForLimb(object, limb, mode);
}
void ApiLockVertexDataForMesh(int mesh) { LockVertexDataForMesh(mesh); }
void ApiUnlockVertexData() { UnlockVertexData(); }
void ApiSetVertexDataPosition(int vertex, float x, float y, float z) {
  SetVertexDataPosition(vertex, x, y, z);
}
void ApiSetVertexDataNormals(int vertex, float x, float y, float z) {
  SetVertexDataNormals(vertex, x, y, z);
}
void ApiSetVertexDataDiffuse(int vertex, int colour) {
  // The cast keeps the bits, so a colour whose top bit is set may arrive as a negative int:
  // -16776961 is 0xFF0000FF.
  SetVertexDataDiffuse(vertex, uint32_t(colour));
}
void ApiSetVertexDataUV(int vertex, float u, float v) { SetVertexDataUV(vertex, u, v); }
void ApiSetVertexDataUV(int vertex, int set, float u, float v) { SetVertexDataUV(vertex, set, u, v); }
void ApiSetVertexDataSize(int vertex, float size) { SetVertexDataSize(vertex, size); }
void ApiSetIndexData(int index, int value) { SetIndexData(index, value); }
void ApiAddMeshToVertexData(int mesh) { AddMeshToVertexData(mesh); }
void ApiDeleteMeshFromVertexData(int firstVertex, int endVertex, int firstIndex, int endIndex) {
  DeleteMeshFromVertexData(firstVertex, endVertex, firstIndex, endIndex);
}
int ApiGetVertexDataVertexCount() { return GetVertexDataVertexCount(); }
int ApiGetVertexDataIndexCount() { return GetVertexDataIndexCount(); }
float ApiGetVertexDataPositionX(int vertex) { return GetVertexDataPositionX(vertex); }
float ApiGetVertexDataPositionY(int vertex) { return GetVertexDataPositionY(vertex); }
float ApiGetVertexDataPositionZ(int vertex) { return GetVertexDataPositionZ(vertex); }
float ApiGetVertexDataNormalsX(int vertex) { return GetVertexDataNormalsX(vertex); }
float ApiGetVertexDataNormalsY(int vertex) { return GetVertexDataNormalsY(vertex); }
float ApiGetVertexDataNormalsZ(int vertex) { return GetVertexDataNormalsZ(vertex); }
// The reverse cast: 0xFFFFFFFF is returned as -1.
int ApiGetVertexDataDiffuse(int vertex) { return int(GetVertexDataDiffuse(vertex)); }
float ApiGetVertexDataU(int vertex) { return GetVertexDataU(vertex, 0); }
float ApiGetVertexDataV(int vertex) { return GetVertexDataV(vertex, 0); }
float ApiGetVertexDataU(int vertex, int set) { return GetVertexDataU(vertex, set); }
float ApiGetVertexDataV(int vertex, int set) { return GetVertexDataV(vertex, set); }
int ApiGetIndexData(int index) { return GetIndexData(index); }
