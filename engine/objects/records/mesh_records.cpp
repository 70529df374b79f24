/*
 * Makes mesh records and the records that hang from them, and frees them again. NewMeshRecord
 * takes room from the mesh blocks and fills in the defaults; DeleteMeshRecord first empties the
 * mesh, with its bones, stages and keyframes, and then gives the room back. The records have no
 * destructors of their own, so what they own is freed only by these explicit steps. Draw buffers
 * and one-stage texture arrays have blocks too and must go back through the matching functions
 * here.
 */
#include "engine/objects/records/mesh_records.h"

#include <cstring>
#include <new>

#include "engine/objects/drawing/object_manager.h"
#include "engine/objects/effects/special_effect.h"
#include "engine/objects/mesh_lists/mesh_list_vertex_data.h"
#include "engine/objects/records/record_blocks.h"

namespace engine::objects {

// For raw memory or a released stage: the zeroes overwrite OwnedTexture without releasing it. An
// array from NewTextureStageArray needs this call on its stages before ReleaseTextureRecord can
// trust their pointers.
void ConstructTextureRecord(TextureRecord* texture) {
  memset(texture, 0, sizeof(*texture));
  texture->ColourOperation = platform::gfx::kTopSelectArg1;
  texture->AddressU = texture->AddressV = platform::gfx::kTaddressWrap;
  texture->MagFilter = texture->MinFilter = texture->MipFilter = platform::gfx::kTexfLinear;
}

// Only the texture the stage owns is released; an image's texture belongs to the image.
void ReleaseTextureRecord(TextureRecord* texture) {
  if (!texture) return;
  if (texture->OwnedTexture) texture->OwnedTexture->Release();
  texture->OwnedTexture = nullptr;
}

void ConstructBoneRecord(BoneRecord* bone) { memset(bone, 0, sizeof(*bone)); }

// Frees the two influence arrays but not the record, which is an element of its mesh's Bones
// array.
void DestroyBoneRecord(BoneRecord* bone) {
  if (!bone) return;
  delete[] bone->VertexIndices;
  delete[] bone->Weights;
  bone->VertexIndices = nullptr;
  bone->Weights = nullptr;
}

void ConstructMeshDrawBuffer(MeshDrawBuffer* buffer) { memset(buffer, 0, sizeof(*buffer)); }

void ConstructMeshRecord(MeshRecord* mesh) {
  ConstructObjectCollisionData(&mesh->Bounds);
  memset(mesh, 0, sizeof(*mesh));  // a mesh's bounds block starts all zero
  mesh->PrimitiveType = platform::gfx::kPtTriangleList;
  mesh->Material.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
  mesh->Material.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
  mesh->Lighting = 1;
  mesh->Culling = 1;
  mesh->Fog = 1;
  mesh->Ambient = 1;
  mesh->Visible = 1;
  mesh->ZRead = 1;
  mesh->ZWrite = 1;
  mesh->BlendMode = 2;
}

// Empties the mesh but leaves its own memory to the caller. Pointers are nulled as their targets
// go, so a second call finds nothing to free. Counts such as BoneCount keep their old values: test
// the pointer, not the count, on an emptied mesh.
void DestroyMeshRecord(MeshRecord* mesh) {
  if (!mesh) return;
  cSpecialEffect::LetGo(mesh->Effect);
  mesh->Effect = nullptr;
  delete[] mesh->BackupVertices;
  delete[] mesh->Vertices;
  delete[] mesh->Indices;
  mesh->BackupVertices = mesh->Vertices = nullptr;
  mesh->Indices = nullptr;
  if (mesh->Bones) {
    // Each bone's arrays go first, as delete[] on the plain records would leak them.
    for (uint32_t i = 0; i < mesh->BoneCount; ++i) DestroyBoneRecord(&mesh->Bones[i]);
    delete[] mesh->Bones;
    mesh->Bones = nullptr;
  }
  // Only the arrays of pointers are freed; the frames and matrices they point at are left alone.
  delete[] mesh->BoneFrames;
  delete[] mesh->BoneMatrices;
  mesh->BoneFrames = nullptr;
  mesh->BoneMatrices = nullptr;
  // The virtual destructor lets an importer's derived type free its own arrays through this base
  // pointer.
  delete mesh->ImportMaterials;
  mesh->ImportMaterials = nullptr;
  if (mesh->TextureStages) {
    for (uint32_t i = 0; i < mesh->TextureStageCount; ++i)
      ReleaseTextureRecord(&mesh->TextureStages[i]);
    FreeTextureStageArray(mesh->TextureStages);
    mesh->TextureStages = nullptr;
  }
  delete[] mesh->MultiMaterials;
  mesh->MultiMaterials = nullptr;
  // Leaving the buffer pools: the meshes sharing its buffers keep them.
  g_ObjectManager.DetachMeshFromPool(mesh);
  // The draw buffer holds the mesh's pool nodes, so it is freed only after the mesh has left the
  // pools.
  DeleteMeshDrawBuffer(mesh->DrawBuffer);
  mesh->DrawBuffer = nullptr;
  delete mesh->ImportAttributes;
  mesh->ImportAttributes = nullptr;
  // The vertex keyframes are owned by the mesh as well: each key's frame carries a mesh.
  if (mesh->VertexFrames) {
    for (uint32_t i = 0; i < mesh->VertexFrameCount; ++i)
      DestroyFrameRecord(&mesh->VertexFrames[i]);
    delete[] mesh->VertexFrames;
    mesh->VertexFrames = nullptr;
  }
  // Shader and declaration objects: every mesh holding one holds a reference.
  if (mesh->VertexDeclarationObject) mesh->VertexDeclarationObject->Release();
  if (mesh->VertexShader) mesh->VertexShader->Release();
  if (mesh->PixelShader) mesh->PixelShader->Release();
  mesh->VertexShader = nullptr;
  mesh->PixelShader = nullptr;
  mesh->VertexDeclarationObject = nullptr;
}

namespace {
// Kept for the program's life: meshes may still be freed while statics are destroyed.
RecordBlocks& MeshBlocks() {
  static RecordBlocks* blocks = new RecordBlocks(sizeof(MeshRecord), 0);
  return *blocks;
}
RecordBlocks& DrawBufferBlocks() {
  static RecordBlocks* blocks =
      new RecordBlocks(sizeof(MeshDrawBuffer), RecordBlocks::PerSmallBlock(sizeof(MeshDrawBuffer)));
  return *blocks;
}
RecordBlocks& SingleStageBlocks() {
  static RecordBlocks* blocks =
      new RecordBlocks(sizeof(TextureRecord), RecordBlocks::PerSmallBlock(sizeof(TextureRecord)));
  return *blocks;
}
}  // namespace

MeshDrawBuffer* NewMeshDrawBuffer() { return NewRecordFrom<MeshDrawBuffer>(DrawBufferBlocks()); }

void DeleteMeshDrawBuffer(MeshDrawBuffer* buffer) { DeleteRecordFrom(DrawBufferBlocks(), buffer); }

TextureRecord* NewTextureStageArray(uint32_t count) {
  // Only a count of 1 uses the blocks: 1 gives a block record, 2 a heap array. Null comes back
  // when the heap has no room.
  if (count == 1 && kRecordsFromBlocks) return NewRecordFrom<TextureRecord>(SingleStageBlocks());
  return new (std::nothrow) TextureRecord[count];
}

void FreeTextureStageArray(TextureRecord* stages) {
  if (!stages) return;
  // The address decides, not a count: a one-stage array made elsewhere with new[] is not owned by
  // the blocks and takes the delete[] path.
  if (kRecordsFromBlocks && SingleStageBlocks().Owns(stages))
    DeleteRecordFrom(SingleStageBlocks(), stages);
  else
    delete[] stages;
}

MeshRecord* NewMeshRecord() {
  auto* mesh = NewRecordFrom<MeshRecord>(MeshBlocks());
  if (mesh) ConstructMeshRecord(mesh);
  return mesh;
}

void DeleteMeshRecord(MeshRecord* mesh) {
  if (!mesh) return;
  // The vertex-data lock goes with its mesh: a mesh made next may take this very place.
  if (mesh == g_VertexDataMesh) g_VertexDataMesh = nullptr;
  // Contents before memory: once the room is back in the blocks, the pointers in it can no longer
  // be read.
  DestroyMeshRecord(mesh);
  DeleteRecordFrom(MeshBlocks(), mesh);
}

}  // namespace engine::objects
