// Mesh-list commands, object custom data and the containment test.
#include "engine/objects/mesh_lists/mesh_list_commands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/core/core_data.h"
#include "engine/core/runtime_error.h"
#include "engine/objects/meshes/mesh_conversion.h"
#include "engine/objects/mesh_lists/mesh_list_edits.h"
#include "engine/objects/mesh_lists/mesh_list_vertex_data.h"
#include "engine/objects/mesh_lists/mesh_reduction.h"
#include "engine/objects/mesh_lists/mesh_xfile.h"
#include "engine/objects/records/object_module.h"
#include "engine/objects/links/world_mesh_services.h"
#include "platform/win/system.h"

namespace engine::objects {

// The links are empty until ApiSetObjectMemoryBlockLinks fills them, so the commands test a link
// before calling it.
ObjectMemoryBlockLinks g_ObjectMemoryBlockLinks;

namespace {

// Written at the head of a custom data block and tested before the block is copied out, so data
// with another head is left alone.
constexpr uint32_t kCustomDataMarker = 406;

bool MeshNumberInRange(int32_t mesh) {
  // One unsigned comparison covers both ends: 1 becomes 0 and passes, while 0 becomes 0xFFFFFFFF
  // and is refused along with negative numbers.
  if (uint32_t(mesh - 1) <= uint32_t(kMaxObjectNumber - 1)) return true;
  RunTimeError(kErrorMeshNumberIllegal);
  return false;
}

// Stores a new mesh in its slot, freeing the one it replaces; false (mesh not taken) when the
// list cannot grow.
bool StoreMesh(int32_t number, MeshRecord* mesh) {
  // Growing comes first, so on failure the old mesh is still in place and the caller still owns
  // the new one.
  if (!GrowMeshList(number)) return false;
  // Storing the mesh the slot already holds must not free it. Otherwise the vertex data lock is
  // told of the old mesh while that mesh still exists, an order DeleteMesh keeps too.
  if (g_Meshes[number] != mesh) {
    ForgetVertexDataLockOn(g_Meshes[number]);
    FreeMesh(g_Meshes[number]);
  }
  g_Meshes[number] = mesh;
  return true;
}

}  // namespace

// ---- Mesh list ---------------------------------------------------------------------------------

// The file is loaded before the slot is touched, so a failed load keeps the mesh it held.
void LoadMesh(const char* fileName, int32_t mesh) {
  if (!MeshNumberInRange(mesh)) return;
  char path[kRootFolderSize] = {};
  if (fileName) {
    // The length is measured only up to the buffer's size. A name that does not fit with its
    // terminator leaves path empty and ends in the error below.
    const size_t length = strnlen(fileName, sizeof(path));
    if (length < sizeof(path)) memcpy(path, fileName, length);
  }
  if (!fileName || !path[0]) {
    char text[64];
    snprintf(text, sizeof(text), "LOAD MESH '',%d", mesh);
    RunTimeErrorWithText(kErrorMeshNotFound, text);  // no name, or one longer than any path
    return;
  }
  CoreData* core = g_ObjectCoreData;
  // The order is resolve, decrypt, load, encrypt. The callbacks share one buffer, so the later
  // steps work on the path as the earlier ones left it.
  if (core && core->ResolveMediaPathCallback) core->ResolveMediaPathCallback(path);
  if (core && core->DecryptMediaCallback) core->DecryptMediaCallback(path);
  MeshRecord* loaded = nullptr;
  // On failure loaded is either null or a mesh that StoreMesh did not take, and it is freed here.
  if (!LoadMeshFromXFile(path, &loaded) || !StoreMesh(mesh, loaded)) {
    FreeMesh(loaded);
    // The message quotes the caller's name, not the resolved path. Around the name it needs at
    // most 25 characters: 11 before it, 2 after it, 11 for the number and the terminator.
    char text[kRootFolderSize + 32];
    snprintf(text, sizeof(text), "LOAD MESH '%s',%d", fileName, mesh);
    RunTimeErrorWithText(kErrorMeshNotFound, text);
  }
  // Reached after a failed load as well, so that a decrypted file does not stay that way.
  if (core && core->EncryptMediaCallback) core->EncryptMediaCallback(path);
}

// A null name ends the command without an error, but only after the mesh number has been checked.
void SaveMesh(const char* fileName, int32_t mesh) {
  if (!CheckMeshNumber(mesh) || !fileName) return;
  SaveMeshToXFile(fileName, g_Meshes[mesh]);
}

void DeleteMesh(int32_t mesh) {
  if (!CheckMeshNumber(mesh)) return;
  ForgetVertexDataLockOn(g_Meshes[mesh]);
  // The slot is emptied only when FreeMesh reports success; otherwise it keeps its pointer.
  if (FreeMesh(g_Meshes[mesh])) g_Meshes[mesh] = nullptr;
}

// The bounds are tested before the list is read, so a number of 0, a negative one or one past the
// list gives 0.
int32_t MeshExists(int32_t mesh) {
  return mesh > 0 && mesh < g_MeshListSize && g_Meshes && g_Meshes[mesh] ? 1 : 0;
}

// Merges the meshes of all the object's frames into one list mesh. ClearMeshSlot runs before the
// merge, so unlike in ReduceMesh its effect on the slot remains when the merge fails.
void MakeMeshFromObject(int32_t mesh, int32_t object) {
  if (!CheckObject(object) || !ClearMeshSlot(mesh)) return;
  MeshRecord* merged = nullptr;
  if (!MergeObjectMeshes(&merged, ObjectAt(object), false) || !merged) return;
  if (merged->PrimitiveType != platform::gfx::kPtTriangleList) ExpandIndexedMesh(merged);
  // The merged mesh belongs to this function until StoreMesh takes it.
  if (!StoreMesh(mesh, merged)) DeleteMeshRecord(merged);
}

// Works on the mesh already in the slot, so the number must hold one. The two unnamed parameters
// are ignored.
void MakeBlockMeshCommand(int32_t mesh, int32_t, int32_t, int32_t nx, int32_t ny, int32_t nz) {
  if (!CheckMeshNumber(mesh)) return;
  MakeBlockMesh(g_Meshes[mesh], nx, ny, nz);
}

// The source is reduced before the new slot is cleared: the two numbers may be the same.
void ReduceMesh(int32_t mesh, int32_t vertexCount, int32_t newMesh) {
  // Both numbers are checked before the reduction, so an illegal target costs no work.
  if (!CheckMeshNumber(mesh) || !MeshNumberInRange(newMesh)) return;
  MeshRecord* reduced = nullptr;
  // A negative count becomes 0; converted directly, -5 would ask for 4,294,967,291 vertices.
  if (!ReduceMeshLOD(g_Meshes[mesh], vertexCount < 0 ? 0u : uint32_t(vertexCount), &reduced) ||
      !reduced)
    return;
  if (!StoreMesh(newMesh, reduced)) DeleteMeshRecord(reduced);
}

// ---- Object custom data ------------------------------------------------------------------------

void MakeObjectDataFromMemblock(int32_t block, int32_t object) {
  if (!CheckObject(object)) return;
  const ObjectMemoryBlockLinks& links = g_ObjectMemoryBlockLinks;
  if (!links.Exists || !links.Exists(block) || !links.Size || !links.Address) return;
  const int size = links.Size(block);
  const auto* bytes = reinterpret_cast<const uint8_t*>(links.Address(block));
  // A null address is accepted only for an empty block, which still gets its marker and end value.
  if (size < 0 || (size > 0 && !bytes) || uint64_t(size) + 8 > 0xFFFFFFFFu) return;
  // Zeroed memory, so that the copy can leave out the pages of the block never written.
  auto* data = static_cast<uint8_t*>(std::calloc(size_t(size) + 8, 1));
  if (!data) return;
  const uint32_t marker = kCustomDataMarker, end = 0;
  // For 10 bytes the marker fills bytes 0 to 3, the data 4 to 13 and the end value 14 to 17, 18 in
  // all.
  memcpy(data, &marker, 4);
  if (size > 0) platform::win::CopyHeapIntoZeroed(data + 4, bytes, size_t(size));
  memcpy(data + 4 + size, &end, 4);
  ObjectRecord* record = ObjectAt(object);
  // The old data goes only once the new block is complete, so the earlier exits leave it attached.
  // It is released with free, which must match the calloc above.
  std::free(record->CustomData);
  record->CustomData = data;
  record->CustomDataSize = uint32_t(size) + 8;
}

void MakeMemblockFromObjectData(int32_t block, int32_t object) {
  if (!CheckObject(object)) return;
  const ObjectRecord* record = ObjectAt(object);
  const ObjectMemoryBlockLinks& links = g_ObjectMemoryBlockLinks;
  uint32_t marker = 0;
  // The marker and end value alone take 8 bytes, so a shorter block cannot be in this format and
  // would make the size below wrap.
  if (!record->CustomData || record->CustomDataSize < 8) return;
  memcpy(&marker, record->CustomData, 4);
  if (marker != kCustomDataMarker || !links.Exists || !links.Make || !links.Address) return;
  // An existing block is replaced only after the object's data has passed the marker test.
  if (links.Exists(block) && links.Delete) links.Delete(block);
  const uint32_t size = record->CustomDataSize - 8;
  if (size > 0x7FFFFFFFu) return;
  links.Make(block, int(size));
  // Make returns nothing, so asking for the block again is how a failure shows.
  if (!links.Exists(block)) return;
  auto* to = reinterpret_cast<uint8_t*>(links.Address(block));
  // A block smaller than asked for (the service refused the size) takes only what fits.
  uint32_t room = size;
  // If 100 bytes were asked for and 64 made, 64 are copied; a negative size copies none. Without a
  // Size link the block is taken to have the size requested.
  if (links.Size) {
    const int made = links.Size(block);
    room = made < 0 ? 0 : uint32_t(made) < size ? uint32_t(made) : size;
  }
  // A new block is zero-filled, so the pages of the data never written need no copy either.
  if (to && room > 0) platform::win::CopyHeapIntoZeroed(to, record->CustomData + 4, room);
}

void DeleteObjectData(int32_t object) {
  if (!CheckObject(object)) return;
  ObjectRecord* record = ObjectAt(object);
  // Freeing null does nothing, so an object without data needs no test. Pointer and size are reset
  // together because the export command reads both.
  std::free(record->CustomData);
  record->CustomData = nullptr;
  record->CustomDataSize = 0;
}

int32_t ObjectEnclosesBox(int32_t object, float x1, float y1, float z1, float x2, float y2,
                          float z2) {
  if (!CheckObject(object)) return 0;
  const ObjectRecord* record = ObjectAt(object);
  // The count can be stored negative, and its absolute value is the number of meshes: -3 means 3.
  const int32_t count = record->MeshCount < 0 ? -record->MeshCount : record->MeshCount;
  // One mesh has to pass the test by itself; results from several meshes are not combined.
  for (int32_t i = 0; record->Meshes && i < count; ++i)
    if (MeshEnclosesBox(record->Meshes[i], x1, y1, z1, x2, y2, z2)) return 1;
  return 0;
}

}  // namespace engine::objects

// ---- Public forwarders --------------------------------------------------------------------------

using namespace engine::objects;

void ApiLoadMesh(const char* fileName, int mesh) { LoadMesh(fileName, mesh); }
void ApiSaveMesh(const char* fileName, int mesh) { SaveMesh(fileName, mesh); }
void ApiDeleteMesh(int mesh) { DeleteMesh(mesh); }
int ApiMeshExists(int mesh) { return MeshExists(mesh); }
void ApiMakeMeshFromObject(int mesh, int object) { MakeMeshFromObject(mesh, object); }
void ApiMakeBlockMeshCommand(int mesh, int unusedA, int unusedB, int nx, int ny, int nz) {
  MakeBlockMeshCommand(mesh, unusedA, unusedB, nx, ny, nz);
}
void ApiReduceMesh(int mesh, int vertexCount, int newMesh) {
  ReduceMesh(mesh, vertexCount, newMesh);
}
void ApiSetObjectMemoryBlockLinks(int (*exists)(int), int (*size)(int), intptr_t (*address)(int),
                                  void (*make)(int, int), void (*remove)(int)) {
  // The values are assigned by position, so their order must follow the struct's members. All five
  // links are replaced at once, and a null argument empties its link.
  g_ObjectMemoryBlockLinks = {exists, size, address, make, remove};
}
void ApiMakeObjectDataFromMemblock(int block, int object) {
  MakeObjectDataFromMemblock(block, object);
}
void ApiMakeMemblockFromObjectData(int block, int object) {
  MakeMemblockFromObjectData(block, object);
}
void ApiDeleteObjectData(int object) { DeleteObjectData(object); }
int ApiObjectEnclosesBox(int object, float x1, float y1, float z1, float x2, float y2, float z2) {
  return ObjectEnclosesBox(object, x1, y1, z1, x2, y2, z2);
}
