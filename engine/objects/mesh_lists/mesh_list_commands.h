// Room mesh_lists: the numbered mesh list and its commands (load, save, merge, append, vertex
// data), mesh reduction and the utility-mesh bridge, mesh .x files. It calls records, meshes,
// placement and the links room's mesh copies.
//
// The numbered mesh list (g_Meshes): meshes loaded from .x files, made from objects, reduced or
// turned into blocks, that limbs and shadows copy from; and the object commands that go with it
// (custom data exchanged with memory blocks, the box containment test).
#pragma once
#include <cstdint>

namespace engine::objects {

// Mesh numbers run 1 to 22,000,000: 7001 outside, 7003 for a number without a mesh.
void LoadMesh(const char* fileName, int32_t mesh);  // 7003 "LOAD MESH '%s',%d" when it fails
void SaveMesh(const char* fileName, int32_t mesh);
void DeleteMesh(int32_t mesh);
int32_t MeshExists(int32_t mesh);  // never an error
void MakeMeshFromObject(int32_t mesh, int32_t object);
void MakeBlockMeshCommand(int32_t mesh, int32_t unusedA, int32_t unusedB, int32_t nx, int32_t ny,
                          int32_t nz);
void ReduceMesh(int32_t mesh, int32_t vertexCount, int32_t newMesh);

// The memory-block service as the object module reaches it; any link may be empty, and an
// empty exists-link makes both exchange commands end after the object check.
struct ObjectMemoryBlockLinks {
  int (*Exists)(int block) = nullptr;
  int (*Size)(int block) = nullptr;
  intptr_t (*Address)(int block) = nullptr;
  void (*Make)(int block, int size) = nullptr;
  void (*Delete)(int block) = nullptr;
};
extern ObjectMemoryBlockLinks g_ObjectMemoryBlockLinks;

// Custom data block of the native format: the 32-bit value 406, the bytes, a 32-bit 0.
void MakeObjectDataFromMemblock(int32_t block, int32_t object);
void MakeMemblockFromObjectData(int32_t block, int32_t object);
void DeleteObjectData(int32_t object);
int32_t ObjectEnclosesBox(int32_t object, float x1, float y1, float z1, float x2, float y2,
                          float z2);

}  // namespace engine::objects
