/*
 * Moves single meshes between .x files and mesh records, with gu::XFileMesh as the halfway form in
 * both directions. A load reads the file into that form, settles whether the record can keep
 * 16-bit indices, sizes the record, fills its vertices and only then hands it to the caller. A
 * save takes the raw vertex bytes with their declaration, and beside them plain arrays of
 * positions, normals, texture coordinates and colours picked out through the component offset
 * table, then the triangles as a list.
 */
#include "engine/objects/mesh_lists/mesh_xfile.h"

#include <bit>
#include <cstring>

#include "engine/core/runtime_error.h"
#include "engine/objects/files/model_files.h"
#include "engine/objects/meshes/mesh_conversion.h"
#include "engine/objects/meshes/mesh_declaration.h"
#include "engine/objects/meshes/vertex_layout.h"
#include "platform/gfxutil/xfile_mesh.h"

namespace engine::objects {

namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;

namespace {

// memcpy reads the value whatever the alignment of the byte array.
float LoadFloat(const uint8_t* vertices, size_t index) {
  float value;
  memcpy(&value, vertices + index * 4, 4);
  return value;
}

// Counts in 4-byte values, not bytes: with 8 values to a vertex and an entry at offset 3, vertex 2
// gives 2 * 8 + 3 = 19, which LoadFloat reads at byte 76.
size_t At(const VertexComponentOffsets& table, uint32_t n, int32_t entry) {
  return size_t(n) * size_t(table[kOffsetValueCount]) + size_t(table[entry]);
}

// The triangles of a mesh as vertex numbers, whatever its primitive type (strips and fans are
// turned into lists as the triangle-list conversion does); numbers beyond the vertices are
// refused.
bool TriangleIndices(const MeshRecord& mesh, std::vector<uint32_t>* out) {
  // Without indices the vertices themselves are the corners in order, so both cases share the
  // loops below.
  const bool indexed = mesh.Indices && mesh.IndexCount > 0;
  const uint32_t n = indexed ? mesh.IndexCount : mesh.VertexCount;
  auto at = [&](uint32_t i) { return indexed ? uint32_t(mesh.Indices[i]) : i; };
  if (mesh.PrimitiveType == gfx::kPtTriangleStrip) {
    for (uint32_t k = 0; k + 2 < n; ++k) {  // odd triangles swap their first two corners
      const bool odd = k % 2 != 0;
      out->push_back(at(odd ? k + 1 : k));
      out->push_back(at(odd ? k : k + 1));
      out->push_back(at(k + 2));
    }
  } else if (mesh.PrimitiveType == gfx::kPtTriangleFan) {
    for (uint32_t k = 0; k + 2 < n; ++k) {
      out->push_back(at(0));
      out->push_back(at(k + 1));
      out->push_back(at(k + 2));
    }
  } else {
    // Corners left over after the last whole triangle are dropped: 8 corners give 6 numbers.
    for (uint32_t i = 0; i < n - n % 3; ++i) out->push_back(at(i));
  }
  for (uint32_t index : *out)
    if (index >= mesh.VertexCount) return false;
  return true;
}

// Sizes the record in the file's layout: its FVF code when one fits, else its declaration.
bool AllocateMeshForFile(MeshRecord* mesh, const gu::XFileMesh& file, uint32_t vertices,
                         uint32_t indices) {
  // A file may bring both an FVF code and a declaration; the strides must then agree, because the
  // loader copies whole vertices by the file's stride.
  if (file.declaration.empty() || file.fvf)
    return AllocateMeshForFVF(mesh, file.fvf, vertices, indices) &&
           (file.declaration.empty() || mesh->VertexSize == file.vertexSize);
  return file.declaration.size() <= kMaxDeclarationElements &&
         AllocateMeshForDeclaration(mesh, file.declaration.data(), file.vertexSize, vertices,
                                    indices);
}

}  // namespace

bool LoadMeshFromXFile(const char* fileName, MeshRecord** slot) {
  gu::XFileMesh file;
  if (!fileName || !slot || !gu::LoadMeshFromXFile(fileName, &file)) return false;
  // 16-bit indices reach 65,535 of each; a bigger mesh becomes a plain list of its triangles.
  const bool indexed = file.indices.size() <= kMaxMeshIndices && file.positions.size() <= 65535;
  // Unindexed, each index becomes a vertex of its own: 70,000 positions under 120,000 indices make
  // 120,000 vertices and no indices.
  const uint32_t vertexCount = uint32_t(indexed ? file.positions.size() : file.indices.size());
  MeshRecord* mesh = NewMeshRecord();
  if (!mesh) return false;
  // Until the end the record belongs to this function, so a failure deletes it and leaves *slot
  // alone.
  if (!AllocateMeshForFile(mesh, file, vertexCount, indexed ? uint32_t(file.indices.size()) : 0)) {
    DeleteMeshRecord(mesh);
    return false;
  }
  for (uint32_t v = 0; v < vertexCount; ++v) {
    const uint32_t from = indexed ? v : file.indices[v];
    if (!file.declaration.empty()) {  // the file's own bytes, in its own layout
      memcpy(mesh->Vertices + size_t(v) * mesh->VertexSize,
             file.vertices.data() + size_t(from) * file.vertexSize, file.vertexSize);
      continue;
    }
    const gfx::Vector3& p = file.positions[from];
    // Components the file lacks get a zero normal, zero texture coordinates and opaque white.
    const gfx::Vector3 normal = file.normals.empty() ? gfx::Vector3{0, 0, 0} : file.normals[from];
    const gfx::Vector2 uv = file.texCoords.empty() ? gfx::Vector2{0, 0} : file.texCoords[from];
    const uint32_t colour = file.colours.empty() ? 0xFFFFFFFFu : file.colours[from];
    WriteVertexData(file.fvf, mesh->Vertices, v, p.x, p.y, p.z, normal.x, normal.y, normal.z,
                    colour, uv.x, uv.y);
  }
  if (indexed)
    for (size_t i = 0; i < file.indices.size(); ++i) mesh->Indices[i] = uint16_t(file.indices[i]);
  mesh->PrimitiveType = gfx::kPtTriangleList;
  mesh->DrawVertexCount = mesh->VertexCount;
  mesh->DrawPrimitiveCount = mesh->IndexCount ? mesh->IndexCount / 3 : mesh->VertexCount / 3;
  mesh->RepoolRequested = 1;
  *slot = mesh;
  return true;
}

bool SaveMeshToXFile(const char* fileName, const MeshRecord* mesh) {
  if (!fileName || !mesh) return false;
  if (mesh->VertexCount > 65535) {
    RunTimeError(kErrorMeshTooLarge);
    return false;
  }
  VertexComponentOffsets table;
  // A position's z follows x and y, so its offset is above 0 when there is one, and 0 means no
  // position.
  if (!BuildMeshOffsetTable(mesh, table) || !MeshLayoutUsable(mesh, table) ||
      table[kOffsetPositionZ] == 0)
    return false;
  gu::XFileMesh file;
  // Room for the largest declaration with its end marker, as MeshDeclarationElements writes
  // straight into the array.
  file.declaration.resize(kMaxDeclarationElements);
  if (!MeshDeclarationElements(mesh, file.declaration.data())) return false;
  file.vertexSize = mesh->VertexSize;
  file.vertices.assign(mesh->Vertices,
                       mesh->Vertices + size_t(mesh->VertexCount) * mesh->VertexSize);
  const bool normals = table[kOffsetNormalZ] != 0;
  const bool texCoords = table[kOffsetTexV] != 0;
  const bool colours = table[kOffsetDiffuse] != 0;
  // Built from the components found, not copied from the mesh, so a declaration layout with FVF 0
  // gets a code for the plain arrays too.
  file.fvf = gfx::kFvfXyz | (normals ? gfx::kFvfNormal : 0u) | (colours ? gfx::kFvfDiffuse : 0u) |
             (texCoords ? gfx::kFvfTex1 : 0u);
  for (uint32_t v = 0; v < mesh->VertexCount; ++v) {
    const uint8_t* data = mesh->Vertices;
    file.positions.push_back({LoadFloat(data, At(table, v, kOffsetPositionX)),
                              LoadFloat(data, At(table, v, kOffsetPositionY)),
                              LoadFloat(data, At(table, v, kOffsetPositionZ))});
    if (normals)
      file.normals.push_back({LoadFloat(data, At(table, v, kOffsetNormalX)),
                              LoadFloat(data, At(table, v, kOffsetNormalY)),
                              LoadFloat(data, At(table, v, kOffsetNormalZ))});
    if (texCoords)
      file.texCoords.push_back(
          {LoadFloat(data, At(table, v, kOffsetTexU)), LoadFloat(data, At(table, v, kOffsetTexV))});
    // The colour is a packed 32-bit value; bit_cast keeps its bits where a numeric conversion
    // would change them.
    if (colours)
      file.colours.push_back(
          std::bit_cast<uint32_t>(LoadFloat(data, At(table, v, kOffsetDiffuse))));
  }
  if (!TriangleIndices(*mesh, &file.indices)) return false;
  // A save that did not reach the disk is not reported as done.
  if (!gu::SaveMeshToXFile(fileName, file)) {
    RunTimeError(kErrorFileCannotBeCreated);
    return false;
  }
  return true;
}

bool FreeMesh(MeshRecord* mesh) {
  DeleteMeshRecord(mesh);
  return true;
}

}  // namespace engine::objects
