/*
 * Rewrites a mesh's triangles in simpler forms: strips and fans become indexed triangle lists, and
 * indexed lists become plain runs of vertices. ExpandIndexedMesh calls ConvertMeshToTriangleList
 * first, so a strip or fan goes through both steps. New arrays are built in full before the old
 * ones are deleted, so a failed allocation leaves valid data in place.
 */
#include "engine/objects/meshes/mesh_conversion.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/objects/animation/vertex_animation.h"
#include "engine/objects/meshes/vertex_layout.h"

namespace engine::objects {

// Allocated with calloc and owned here: each successful expansion frees the last map, with free
// rather than delete[]. An old vertex no index uses keeps 0, the same value as one moved to
// position 0.
int32_t* g_ExpandedVertexMap = nullptr;
int32_t g_ExpandedVertexMapCount = 0;

bool ConvertMeshToTriangleList(MeshRecord* mesh) {
  if (!mesh) return false;
  const bool strip = mesh->PrimitiveType == platform::gfx::kPtTriangleStrip;
  const bool fan = mesh->PrimitiveType == platform::gfx::kPtTriangleFan;
  if (!strip && !fan) return false;
  const bool indexed = mesh->Indices && mesh->IndexCount > 0;
  const uint32_t n = indexed ? mesh->IndexCount : mesh->VertexCount;
  if (!indexed && n > 65536) return false;  // vertex numbers must fit 16-bit indices
  // 5 corners make 3 triangles, so 9 indices; fewer than 3 corners make an empty list.
  const uint32_t triangles = n >= 3 ? n - 2 : 0;
  const uint64_t count = uint64_t(triangles) * 3;
  if (count > kMaxMeshIndices) return false;
  auto source = [&](uint32_t k) -> uint16_t { return indexed ? mesh->Indices[k] : uint16_t(k); };
  auto* indices = new (std::nothrow) uint16_t[size_t(count) ? size_t(count) : 1];
  if (!indices) return false;
  for (uint32_t k = 0; k < triangles; ++k) {
    uint16_t* t = indices + size_t(k) * 3;
    if (fan) {
      t[0] = source(0), t[1] = source(k + 1), t[2] = source(k + 2);
    } else if (k % 2 == 0) {
      t[0] = source(k), t[1] = source(k + 1), t[2] = source(k + 2);
    } else {
      t[0] = source(k + 1), t[1] = source(k), t[2] = source(k + 2);
    }
  }
  delete[] mesh->Indices;
  mesh->Indices = indices;
  mesh->IndexCount = uint32_t(count);
  mesh->PrimitiveType = platform::gfx::kPtTriangleList;
  mesh->RepoolRequested = 1;
  return true;
}

void ExpandIndexedMesh(MeshRecord* mesh) {
  if (!mesh) return;
  // The result is ignored: a mesh that is a list already returns false too, and the test below
  // looks at what the mesh is now.
  if (mesh->VertexCount < 65536) ConvertMeshToTriangleList(mesh);
  if (mesh->PrimitiveType != platform::gfx::kPtTriangleList || !mesh->Indices ||
      mesh->IndexCount == 0 || !mesh->Vertices)
    return;
  for (uint32_t i = 0; i < mesh->IndexCount; ++i)
    if (mesh->Indices[i] >= mesh->VertexCount) return;

  const size_t size = mesh->VertexSize;
  const uint32_t count = mesh->IndexCount;
  auto* vertices = new (std::nothrow) uint8_t[size * count];
  // Zeroed by the system, so that only the entries written cost memory: a mesh may claim
  // billions of vertices of no bytes each.
  auto* map = static_cast<int32_t*>(std::calloc(mesh->VertexCount ? mesh->VertexCount : 1, sizeof(int32_t)));
  if (!vertices || !map) {
    delete[] vertices;
    std::free(map);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t old = mesh->Indices[i];
    memcpy(vertices + size * i, mesh->Vertices + size * old, size);
    // With indices 0, 1, 2, 2, 1, 3 old vertex 1 ends at 4 and old vertex 2 at 3.
    map[old] = int32_t(i);
  }
  std::free(g_ExpandedVertexMap);
  g_ExpandedVertexMap = map;
  g_ExpandedVertexMapCount = int32_t(mesh->VertexCount);

  delete[] mesh->Indices;
  delete[] mesh->Vertices;
  DropMeshBackup(mesh);  // it copied the old vertex array
  mesh->Indices = nullptr;
  mesh->Vertices = vertices;
  mesh->IndexCount = 0;
  mesh->VertexCount = mesh->DrawVertexCount = count;
  mesh->DrawPrimitiveCount = count / 3;
}

}  // namespace engine::objects
