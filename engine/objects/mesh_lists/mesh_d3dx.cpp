// Meshes to and from the utility layer's meshes, and copies of mesh data between records.
#include <cstring>
#include <new>
#include <vector>

#include "engine/core/runtime_error.h"
#include "engine/objects/meshes/mesh_conversion.h"
#include "engine/objects/mesh_lists/mesh_xfile.h"
#include "engine/objects/records/object_module.h"
#include "engine/objects/animation/vertex_animation.h"
#include "engine/objects/meshes/vertex_layout.h"

namespace engine::objects {

namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;

namespace {

// Triangles a list, strip or fan describes; 0 for other primitives.
uint32_t TriangleCount(const MeshRecord* mesh) {
  // A record that has index storage but an index count of 0 counts as unindexed, so its triangles
  // come from the vertices.
  const bool indexed = mesh->Indices && mesh->IndexCount > 0;
  const uint32_t n = indexed ? mesh->IndexCount : mesh->VertexCount;
  switch (mesh->PrimitiveType) {
    // Leftover entries are dropped: a list of 7 gives 2 triangles. A strip or fan of 5 gives 3.
    case gfx::kPtTriangleList: return n / 3;
    case gfx::kPtTriangleStrip:
    case gfx::kPtTriangleFan: return n >= 3 ? n - 2 : 0;
    default: return 0;
  }
}

// The record's layout as the utility layer's declaration.
bool RecordDeclaration(const MeshRecord* mesh, gfx::VertexElement out[gfx::kMaxDeclLength]) {
  // A nonzero FVF decides the layout; Declaration is read only when FVF is 0.
  if (mesh->FVF != 0) return !gfx::Failed(gu::DeclaratorFromFVF(mesh->FVF, out));
  const uint32_t length = gu::GetDeclLength(mesh->Declaration);
  // The copy below takes length + 1 elements, the last being the end marker, so the length itself
  // must stay below the size of out.
  if (length >= gfx::kMaxDeclLength) return false;
  memset(out, 0, sizeof(gfx::VertexElement) * gfx::kMaxDeclLength);
  memcpy(out, mesh->Declaration, (length + 1) * sizeof(gfx::VertexElement));
  return true;
}

// Numbers the indices 0, 1, 2 and so on, so an unindexed list keeps its stored vertex order. Index
// must have the width the mesh was created with: 32 bits under kMesh32Bit, otherwise 16.
template <typename Index>
bool WriteSequence(gu::Mesh* d3dx, uint32_t count) {
  void* data = nullptr;
  if (gfx::Failed(d3dx->LockIndexBuffer(0, &data))) return false;
  auto* out = static_cast<Index*>(data);
  for (uint32_t i = 0; i < count; ++i) out[i] = Index(i);
  d3dx->UnlockIndexBuffer();
  return true;
}

}  // namespace

// Creates a utility mesh in the record's own layout, fills its indices and vertices, then clones
// it if another layout is asked for. The caller must release the result; null means failure, and
// only the vertex limit raises a runtime error. The record itself may be turned into a triangle
// list on the way.
gu::Mesh* ConvertToD3DXMesh(MeshRecord* mesh, const gfx::VertexElement* declaration,
                            uint32_t fvf) {
  if (!mesh) return nullptr;
  if (mesh->VertexCount > 65535) {
    RunTimeError(kErrorMeshTooLarge);
    return nullptr;
  }
  const uint32_t faces = TriangleCount(mesh);
  gfx::VertexElement layout[gfx::kMaxDeclLength];
  if (faces == 0 || !mesh->Vertices || !RecordDeclaration(mesh, layout)) return nullptr;
  // 21,845 faces need 65,535 indices and stay at 16 bits; 21,846 need 65,538 and get a 32-bit
  // buffer.
  const uint32_t options = faces * 3 < 65536 ? gu::kMeshManaged : gu::kMeshManaged | gu::kMesh32Bit;
  gu::Mesh* d3dx = nullptr;
  if (gfx::Failed(gu::CreateMesh(faces, mesh->VertexCount, options, layout, g_ObjectDevice, &d3dx)))
    return nullptr;
  // The vertices go across in the record's stride, so a layout that works out to another size is
  // refused.
  if (d3dx->GetNumBytesPerVertex() != mesh->VertexSize) {
    d3dx->Release();
    return nullptr;
  }
  // The face count above was taken from the old primitive type. Converting only now leaves the
  // record as it was when one of the earlier checks fails.
  ConvertMeshToTriangleList(mesh);
  if (mesh->PrimitiveType != gfx::kPtTriangleList) {  // a strip too long to become a list
    d3dx->Release();
    return nullptr;
  }
  bool written;
  if (mesh->Indices && mesh->IndexCount > 0) {
    // Only the indices that form whole triangles are tested; one that names no vertex stops the
    // conversion.
    for (uint32_t i = 0; i < faces * 3; ++i)
      if (mesh->Indices[i] >= mesh->VertexCount) {
        d3dx->Release();
        return nullptr;
      }
    // A list whose index count is not whole triangles gives its full triangles only.
    const uint32_t whole = mesh->IndexCount;
    // The count is lowered just for the two index writers, which get the record and no count of
    // their own: 7 indices are written as 6. It is put back right after, whether or not the write
    // worked.
    mesh->IndexCount = faces * 3;
    gfx::IndexBuffer* indices = nullptr;
    written = !gfx::Failed(d3dx->GetIndexBuffer(&indices)) &&
              ((options & gu::kMesh32Bit) ? WriteMeshIndices32ToBuffer(mesh, indices, 0)
                                          : WriteMeshIndicesToBuffer(mesh, indices, 0));
    mesh->IndexCount = whole;
    if (indices) indices->Release();
  } else {
    written = (options & gu::kMesh32Bit) ? WriteSequence<uint32_t>(d3dx, faces * 3)
                                         : WriteSequence<uint16_t>(d3dx, faces * 3);
  }
  gfx::VertexBuffer* vertices = nullptr;
  // The chain stops at the first failure, so the vertex buffer may never be fetched and is
  // released only if it was.
  written = written && !gfx::Failed(d3dx->GetVertexBuffer(&vertices)) &&
            WriteMeshVerticesToBuffer(mesh, vertices, 0);
  if (vertices) vertices->Release();
  if (!written) {
    d3dx->Release();
    return nullptr;
  }
  // Without a target layout the mesh just filled is itself the result.
  if (fvf == 0 && !declaration) return d3dx;
  gu::Mesh* clone = nullptr;
  // A nonzero fvf takes precedence over the declaration. The clone is a separate mesh, so the
  // source is released whatever the outcome.
  const gfx::Result r = fvf != 0 ? d3dx->CloneMeshFVF(0, fvf, g_ObjectDevice, &clone)
                                 : d3dx->CloneMesh(0, declaration, g_ObjectDevice, &clone);
  d3dx->Release();
  return gfx::Failed(r) ? nullptr : clone;
}

// The utility mesh's indices are read at its own width, so a 32-bit mesh of few faces comes
// back right as well.
bool CopyD3DXMeshToMesh(MeshRecord* mesh, gu::Mesh* d3dx) {
  // The index checks come before the allocation that resizes the record, so a mesh with a bad
  // index leaves the record unchanged.
  if (!mesh || !d3dx) return false;
  const uint32_t n = d3dx->GetNumVertices(), faces = d3dx->GetNumFaces();
  const uint32_t size = d3dx->GetNumBytesPerVertex();
  // When the faces need more indices than a record may hold, each corner gets a vertex of its own
  // and no indices are kept. Two faces sharing 4 vertices normally give 4 vertices and 6 indices;
  // in the plain form they would give 6 vertices and 0 indices.
  const bool plainList = faces > 0 && uint64_t(faces) * 3 > kMaxMeshIndices;
  for (uint32_t f = 0; f < faces; ++f)
    for (uint32_t k = 0; k < 3; ++k)
      if (d3dx->Index(f, k) >= n) return false;
  const uint32_t vertexCount = plainList ? faces * 3 : n;
  const uint32_t indexCount = plainList ? 0 : faces * 3;
  const uint32_t fvf = d3dx->GetFVF();
  bool sized;
  // The FVF is trusted only if it accounts for the whole stride; otherwise the mesh's declaration
  // describes the layout.
  if (fvf != 0 && GetFVFVertexSize(fvf) == size) {
    sized = AllocateMeshForFVF(mesh, fvf, vertexCount, indexCount);
  } else {
    gfx::VertexElement declaration[gfx::kMaxDeclLength];
    d3dx->GetDeclaration(declaration);
    sized = AllocateMeshForDeclaration(mesh, declaration, size, vertexCount, indexCount);
  }
  if (!sized) return false;
  void* data = nullptr;
  if (gfx::Failed(d3dx->LockVertexBuffer(gfx::kLockReadOnly, &data))) return false;
  const auto* source = static_cast<const uint8_t*>(data);
  if (plainList) {
    // Corner k of face f becomes vertex f * 3 + k, so corner 1 of face 2 lands at vertex 7.
    for (uint32_t f = 0; f < faces; ++f)
      for (uint32_t k = 0; k < 3; ++k)
        memcpy(mesh->Vertices + (size_t(f) * 3 + k) * size,
               source + size_t(d3dx->Index(f, k)) * size, size);
  } else {
    memcpy(mesh->Vertices, source, size_t(n) * size);
    for (uint32_t f = 0; f < faces; ++f)
      for (uint32_t k = 0; k < 3; ++k) mesh->Indices[f * 3 + k] = uint16_t(d3dx->Index(f, k));
  }
  d3dx->UnlockVertexBuffer();
  mesh->RepoolRequested = 1;
  return true;
}

// Goes back to the FVF that PrepareMeshForShader saved; 0 means none was saved. The backup is
// dropped even if the conversion did not succeed.
void RevertMeshToOriginalFVF(MeshRecord* mesh) {
  if (!mesh || mesh->SavedFVF == 0) return;
  if (gu::Mesh* d3dx = ConvertToD3DXMesh(mesh, nullptr, mesh->SavedFVF)) {
    CopyD3DXMeshToMesh(mesh, d3dx);
    d3dx->Release();
  }
  DropMeshBackup(mesh);
}

// Converts by cloning a utility mesh and copying it back. Nothing is returned, so a caller that
// needs the outcome must compare the record's FVF afterwards, as InFVF does.
void ConvertMeshFVF(MeshRecord* mesh, uint32_t fvf) {
  if (!mesh || mesh->FVF == fvf) return;
  if (gu::Mesh* d3dx = ConvertToD3DXMesh(mesh, nullptr, fvf)) {
    CopyD3DXMeshToMesh(mesh, d3dx);
    d3dx->Release();
  }
}

// Sends the mesh through the utility layer in its own layout. No adjacency is passed, so separate
// vertices at the same position each get their own normal. If the computation fails, the vertices
// are not copied back.
void ComputeMeshNormals(MeshRecord* mesh) {
  gu::Mesh* d3dx = ConvertToD3DXMesh(mesh, nullptr, 0);
  if (!d3dx) return;
  if (!gfx::Failed(gu::ComputeNormals(d3dx, nullptr)) && CopyD3DXMeshToMesh(mesh, d3dx))
    mesh->VerticesChanged = 1;
  d3dx->Release();
}

// Gives the record a declaration layout and storage for the counts. The declaration object is
// created first and the record's layout fields change last, so a failure can be undone.
bool AllocateMeshForDeclaration(MeshRecord* mesh, const gfx::VertexElement* declaration,
                                uint32_t vertexSize, uint32_t vertexCount, uint32_t indexCount) {
  if (!mesh || !declaration || !g_ObjectDevice) return false;
  const uint32_t length = gu::GetDeclLength(declaration);
  if (length >= kMaxDeclarationElements) return false;
  gfx::VertexElement copy[kMaxDeclarationElements] = {};
  memcpy(copy, declaration, (length + 1) * sizeof(gfx::VertexElement));
  gfx::VertexDeclaration* object = nullptr;
  if (gfx::Failed(g_ObjectDevice->CreateVertexDeclaration(copy, &object)) || !object) return false;
  const uint32_t oldSize = mesh->VertexSize;
  // AllocateMeshData is given counts but no stride, so the new size must be in the record before
  // the call; it is put back if the allocation fails.
  mesh->VertexSize = vertexSize;
  if (!AllocateMeshData(mesh, vertexCount, indexCount)) {
    mesh->VertexSize = oldSize;
    object->Release();
    return false;
  }
  // Every mesh holds its own reference to its declaration object, shared or not.
  if (mesh->VertexDeclarationObject) mesh->VertexDeclarationObject->Release();
  mesh->VertexDeclarationObject = object;
  // An FVF of 0 marks a declaration mesh, which RecordDeclaration and CopyMeshData test for.
  mesh->FVF = 0;
  // The zeroed tail is copied too, which lets AppendMesh compare whole declaration arrays.
  memcpy(mesh->Declaration, copy, sizeof(copy));
  return true;
}

// Only as many vertices and indices as both records hold are copied, and a record is never
// copied over itself (its arrays would go before they are read).
bool CopyMeshData(MeshRecord* to, const MeshRecord* from, uint32_t indexCount,
                  uint32_t vertexCount) {
  if (!to || !from) return false;
  if (to == from) return true;
  bool sized;
  if (from->FVF != 0) {
    // The copy below runs at the source's VertexSize while the target is sized from the FVF, so
    // the two must agree.
    sized = GetFVFVertexSize(from->FVF) == from->VertexSize &&
            AllocateMeshForFVF(to, from->FVF, vertexCount, indexCount);
  } else {
    sized = AllocateMeshForDeclaration(to, from->Declaration, from->VertexSize, vertexCount,
                                       indexCount);
  }
  if (!sized) return false;
  // Asking for 100 vertices of a source with 60 allocates 100 and copies 60.
  const uint32_t vertices = from->VertexCount < vertexCount ? from->VertexCount : vertexCount;
  const uint32_t indices = from->IndexCount < indexCount ? from->IndexCount : indexCount;
  if (from->Vertices && vertices) memcpy(to->Vertices, from->Vertices, size_t(vertices) * from->VertexSize);
  if (from->Indices && indices) memcpy(to->Indices, from->Indices, size_t(indices) * 2);
  to->PrimitiveType = from->PrimitiveType;
  to->DrawVertexCount = from->DrawVertexCount;
  // A source without a primitive count is taken as a triangle list: 36 vertices give 12.
  to->DrawPrimitiveCount =
      from->DrawPrimitiveCount ? from->DrawPrimitiveCount : from->DrawVertexCount / 3;
  to->RepoolRequested = 1;
  return true;
}

// The source must be tested here because its counts are read for the call; CopyMeshData tests the
// target.
bool CopyMesh(MeshRecord* to, const MeshRecord* from) {
  if (!from) return false;
  return CopyMeshData(to, from, from->IndexCount, from->VertexCount);
}

}  // namespace engine::objects
