// The mesh pair of the memory-block data exchange: a mesh handed out as a plain block of
// triangle-list vertices, and a numbered mesh made from such a block.
#include <cstring>
#include <new>

#include "engine/core/runtime_error.h"
#include "engine/objects/meshes/mesh_conversion.h"
#include "engine/objects/object_api.h"
#include "engine/objects/records/object_module.h"
#include "engine/objects/meshes/vertex_layout.h"

namespace engine::objects {

namespace {

// A working copy of the mesh's geometry: layout, vertices, indices and draw counts.
bool CopyMeshGeometry(MeshRecord* to, const MeshRecord* from) {
  to->FVF = from->FVF;
  to->VertexSize = from->VertexSize;
  memcpy(to->Declaration, from->Declaration, sizeof(to->Declaration));
  if (!AllocateMeshData(to, from->VertexCount, from->Indices ? from->IndexCount : 0)) return false;
  if (from->Vertices)
    memcpy(to->Vertices, from->Vertices, size_t(from->VertexCount) * from->VertexSize);
  if (to->Indices) memcpy(to->Indices, from->Indices, size_t(from->IndexCount) * sizeof(uint16_t));
  to->PrimitiveType = from->PrimitiveType;
  to->DrawVertexCount = from->DrawVertexCount;
  to->DrawPrimitiveCount = from->DrawPrimitiveCount;
  return true;
}

}  // namespace

void ExportMeshData(int32_t meshNumber, uint32_t* fvf, uint32_t* vertexSize, uint32_t* vertexCount,
                    uint8_t** data, uint32_t* dataSize, int flag) {
  if (flag != 1) {
    if (data) {
      delete[] * data;
      *data = nullptr;
    }
    return;
  }
  if (!CheckMeshNumber(meshNumber)) return;
  MeshRecord* work = NewMeshRecord();
  if (!work) return;
  if (CopyMeshGeometry(work, g_Meshes[meshNumber])) {
    ExpandIndexedMesh(work);
    const size_t bytes = size_t(work->VertexCount) * work->VertexSize;
    auto* block = new (std::nothrow) uint8_t[bytes ? bytes : 1];
    if (block) {
      if (bytes) memcpy(block, work->Vertices, bytes);
      if (fvf) *fvf = work->FVF;
      if (vertexSize) *vertexSize = work->VertexSize;
      if (vertexCount) *vertexCount = work->VertexCount;
      if (data)
        *data = block;
      else
        delete[] block;
      if (dataSize) *dataSize = uint32_t(bytes);
    }
  }
  DeleteMeshRecord(work);
}

// The data is taken into a new mesh first; only a mesh that could be made replaces the slot.
void MakeMeshFromData(int32_t meshNumber, uint32_t fvf, uint32_t vertexSize, const uint8_t* data,
                      uint32_t vertexCount) {
  if (uint32_t(meshNumber - 1) > uint32_t(kMaxObjectNumber - 1)) {
    RunTimeError(kErrorMeshNumberIllegal);
    return;
  }
  MeshRecord* mesh = NewMeshRecord();
  if (!mesh) return;
  if (!SetMeshVertexData(mesh, fvf, vertexSize, data, vertexCount,
                         platform::gfx::kPtTriangleList) ||
      !GrowMeshList(meshNumber)) {
    DeleteMeshRecord(mesh);
    return;
  }
  ClearMeshSlot(meshNumber);
  g_Meshes[meshNumber] = mesh;
}

}  // namespace engine::objects

using namespace engine::objects;

void ApiExportMeshData(int meshNumber, uint32_t* fvf, uint32_t* vertexSize, uint32_t* vertexCount,
                       uint8_t** data, uint32_t* dataSize, int flag) {
  ExportMeshData(meshNumber, fvf, vertexSize, vertexCount, data, dataSize, flag);
}

void ApiMakeMeshFromData(int meshNumber, uint32_t fvf, uint32_t vertexSize, const uint8_t* data,
                         uint32_t vertexCount) {
  MakeMeshFromData(meshNumber, fvf, vertexSize, data, vertexCount);
}
