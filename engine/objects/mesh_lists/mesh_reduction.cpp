// Mesh reduction: utility-layer clean-up, welding and a progressive mesh set to the vertex count
// asked for, and the skirts that hide the gaps between reduced tiles.
#include "engine/objects/mesh_lists/mesh_reduction.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "engine/objects/meshes/mesh_conversion.h"
#include "engine/objects/records/object_module.h"
#include "engine/objects/meshes/vertex_layout.h"
#include "engine/objects/links/world_mesh_services.h"

namespace engine::objects {

namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;

namespace {

// Releases every utility object made on the way, whichever step ends the reduction.
struct Held {
  std::vector<gu::Mesh*> meshes;
  // Takes over the caller's reference, which the destructor releases once; an object must
  // therefore be kept once and not released elsewhere. Returning it lets a variable move on to the
  // next mesh while the earlier one stays held.
  gu::Mesh* Keep(gu::Mesh* mesh) {
    meshes.push_back(mesh);
    return mesh;
  }
  ~Held() {
    for (gu::Mesh* mesh : meshes) mesh->Release();
  }
};

bool HasNormal(gu::Mesh* mesh) {
  gfx::VertexElement declaration[gfx::kMaxDeclLength];
  mesh->GetDeclaration(declaration);
  const uint32_t length = gu::GetDeclLength(declaration);
  // If the length reaches the array's limit the loop does not run, and the mesh counts as having
  // no normal.
  for (uint32_t i = 0; i < length && length < gfx::kMaxDeclLength; ++i)
    if (declaration[i].usage == gfx::kDeclUsageNormal) return true;
  return false;
}

// The layout with a FLOAT3 normal added after the last element (declarations only).
bool DeclarationWithNormal(gu::Mesh* mesh, gfx::VertexElement out[gfx::kMaxDeclLength]) {
  mesh->GetDeclaration(out);
  const uint32_t length = gu::GetDeclLength(out);
  // Two entries are written, the normal at length and the end marker at length + 1, so both must
  // fit.
  if (length + 1 >= gfx::kMaxDeclLength) return false;
  // Placing the normal at the old vertex size leaves the offsets of all existing elements as they
  // were.
  out[length] = {0, uint16_t(mesh->GetNumBytesPerVertex()), gfx::kDeclFloat3,
                 gfx::kDeclMethodDefault, gfx::kDeclUsageNormal, 0};
  out[length + 1] = gfx::kDeclEnd;
  return true;
}

float ReadValue(const MeshRecord* mesh, const VertexComponentOffsets& table, uint32_t v,
                int32_t entry) {
  // The table counts in 4-byte values: with 8 values per vertex, entry offset 2 of vertex 3 lies
  // at (3 * 8 + 2) * 4 = 104 bytes. Copying the bytes avoids reading a float through a byte
  // pointer.
  float value;
  memcpy(&value, mesh->Vertices + (size_t(v) * table[kOffsetValueCount] + table[entry]) * 4, 4);
  return value;
}

}  // namespace

// Each step works on the mesh the step before produced, with one adjacency array kept in pace.
// *slot is written only at the very end, so on failure it keeps its value; on success its former
// content is overwritten, not freed.
bool ReduceMeshLOD(MeshRecord* source, uint32_t vertexCount, MeshRecord** slot) {
  if (!slot || !source) return false;
  Held held;
  // The triangles are read from a copy: the source keeps its strips, fans and indices.
  MeshRecord* work = NewMeshRecord();
  gu::Mesh* mesh =
      work && CopyWholeMeshTransformed(work, source, nullptr) ? ConvertToD3DXMesh(work, nullptr, 0) : nullptr;
  DeleteMeshRecord(work);
  if (!mesh) return false;
  held.Keep(mesh);
  // Passed to the clones that add a normal, so that a mesh with 32-bit indices keeps them.
  const uint32_t wide = mesh->GetOptions() & gu::kMesh32Bit;

  // Three neighbours per face, one for each edge: 12 faces need 36 entries.
  std::vector<uint32_t> adjacency(size_t(mesh->GetNumFaces()) * 3);
  if (gfx::Failed(mesh->GenerateAdjacency(0.0001f, adjacency.data()))) return false;
  gu::Mesh* cleaned = nullptr;
  if (gfx::Failed(gu::CleanMesh(gu::kCleanBackFacing, mesh, adjacency.data(), &cleaned,
                                adjacency.data())))
    return false;
  mesh = held.Keep(cleaned);
  // With all tolerances zero, vertices that differ in some component, as along a texture seam, are
  // not merged.
  const gu::WeldEpsilons exact = {};
  if (gfx::Failed(gu::WeldVertices(mesh, 0, &exact, adjacency.data(), adjacency.data(), nullptr,
                                   nullptr)) ||
      gfx::Failed(gu::ValidMesh(mesh, adjacency.data())))
    return false;

  // The simplifier keeps the normals it is given; a layout without them gets them first.
  if (!HasNormal(mesh)) {
    gu::Mesh* withNormal = nullptr;
    gfx::Result r;
    if (mesh->GetFVF() != 0) {
      r = mesh->CloneMeshFVF(gu::kMeshManaged | wide, mesh->GetFVF() | gfx::kFvfNormal,
                             g_ObjectDevice, &withNormal);
    } else {
      gfx::VertexElement declaration[gfx::kMaxDeclLength];
      r = DeclarationWithNormal(mesh, declaration)
              ? mesh->CloneMesh(gu::kMeshManaged | wide, declaration, g_ObjectDevice, &withNormal)
              : gfx::kInvalidCall;
    }
    if (gfx::Failed(r)) return false;
    mesh = held.Keep(withNormal);
    // The clone has room for normals but no useful values in it yet, and the simplifier below
    // takes them into account.
    if (gfx::Failed(gu::ComputeNormals(mesh, adjacency.data()))) return false;
  }

  // Position and boundary are the only weights set; the rest stay zero. The higher boundary weight
  // makes open edges costlier to collapse, and those are the edges the skirts hang from.
  gu::AttributeWeights weights = {};
  weights.position = 1.0f;
  weights.boundary = 2.0f;
  gu::ProgressiveMesh* progressive = nullptr;
  // The 1 is the lowest count to simplify to, in vertices because of kSimplifyVertex. The
  // simplifier may stop earlier, hence the clamp to GetMinVertices below.
  if (gfx::Failed(gu::GeneratePMesh(mesh, adjacency.data(), &weights, nullptr, 1,
                                    gu::kSimplifyVertex, &progressive)))
    return false;
  held.Keep(progressive);
  gfx::VertexElement layout[gfx::kMaxDeclLength];
  progressive->GetDeclaration(layout);
  gu::ProgressiveMesh* form = nullptr;
  if (gfx::Failed(progressive->ClonePMesh(gu::kMeshManaged | gu::kMeshVbShare, layout,
                                          g_ObjectDevice, &form)))
    return false;
  held.Keep(form);
  // Out-of-range requests are clamped, not refused: with limits of 24 and 900, asking for 10 gives
  // 24 and asking for 5000 gives 900.
  uint32_t target = vertexCount;
  if (target < form->GetMinVertices()) target = form->GetMinVertices();
  if (target > form->GetMaxVertices()) target = form->GetMaxVertices();
  if (gfx::Failed(form->SetNumVertices(target))) return false;

  gu::Mesh* plain = nullptr;
  // No 32-bit option is passed, so the copy has 16-bit indices, the width a MeshRecord stores.
  if (gfx::Failed(form->CloneMesh(0, layout, g_ObjectDevice, &plain))) return false;
  held.Keep(plain);
  MeshRecord* result = NewMeshRecord();
  if (!result) return false;
  if (!CopyD3DXMeshToMesh(result, plain)) {
    DeleteMeshRecord(result);
    return false;
  }
  result->PrimitiveType = gfx::kPtTriangleList;
  result->DrawVertexCount = result->VertexCount;
  result->DrawPrimitiveCount = result->IndexCount ? result->IndexCount / 3 : result->VertexCount / 3;
  // The outcome is ignored on purpose of the result: a mesh that cannot take skirts is still
  // returned without them.
  if (result->FVF & gfx::kFvfXyz) AddMeshSkirts(result);
  *slot = result;
  return true;
}

// Finds the vertices along the four sides of the mesh's x/z bounds, copies them down to
// kSkirtFloor and joins each side to its copies with quads. Whenever it returns false the mesh is
// unchanged.
bool AddMeshSkirts(MeshRecord* mesh) {
  VertexComponentOffsets table;
  if (!mesh || !(mesh->FVF & gfx::kFvfXyz) || !BuildMeshOffsetTable(mesh, table) ||
      !MeshLayoutUsable(mesh, table) || !mesh->Indices || mesh->IndexCount == 0)
    return false;
  const uint32_t count = mesh->VertexCount;
  float minX = 99999.0f, maxX = -99999.0f, minZ = 99999.0f, maxZ = -99999.0f;
  for (uint32_t v = 0; v < count; ++v) {
    const float x = ReadValue(mesh, table, v, kOffsetPositionX);
    const float z = ReadValue(mesh, table, v, kOffsetPositionZ);
    if (x < minX) minX = x;
    if (x > maxX) maxX = x;
    if (z < minZ) minZ = z;
    if (z > maxZ) maxZ = z;
  }
  // The four sides in rim order: max z, max x, min z, min x.
  std::vector<uint32_t> sides[4];
  for (uint32_t v = 0; v < count; ++v) {
    const float x = ReadValue(mesh, table, v, kOffsetPositionX);
    const float z = ReadValue(mesh, table, v, kOffsetPositionZ);
    // A corner vertex lies on two sides and is copied once for each.
    const bool on[4] = {std::fabs(z - maxZ) < kSkirtRimDistance,
                        std::fabs(x - maxX) < kSkirtRimDistance,
                        std::fabs(z - minZ) < kSkirtRimDistance,
                        std::fabs(x - minX) < kSkirtRimDistance};
    for (int s = 0; s < 4; ++s)
      if (on[s] && sides[s].size() < kSkirtSideLimit) sides[s].push_back(v);
  }
  // Sorted so that the sides together walk the rim one way round.
  struct Order {
    int32_t entry;
    bool descending;
  };
  // From the corner at max x and max z, side 0 runs to min x, side 3 to min z, side 2 back to max
  // x and side 1 up to max z. Sharing one direction gives the quads of all sides the same winding.
  const Order orders[4] = {{kOffsetPositionX, true},
                           {kOffsetPositionZ, false},
                           {kOffsetPositionX, false},
                           {kOffsetPositionZ, true}};
  uint32_t added = 0;
  for (int s = 0; s < 4; ++s) {
    std::vector<uint32_t>& side = sides[s];
    for (size_t i = 0; i < side.size(); ++i) {
      for (size_t j = 0; j < side.size(); ++j) {
        if (i == j) continue;
        const float a = ReadValue(mesh, table, side[i], orders[s].entry);
        const float b = ReadValue(mesh, table, side[j], orders[s].entry);
        // An exchange sort in which j also covers the entries before i; starting j after i would
        // reverse the order. Descending, 1, 3, 2 becomes 3, 1, 2 at i = 1 and 3, 2, 1 at i = 2.
        if (orders[s].descending ? a > b : a < b) std::swap(side[i], side[j]);
      }
    }
    added += uint32_t(side.size());
  }
  uint32_t strips = 0;  // quads of the skirt
  // A side of n vertices makes n - 1 quads; an empty one is skipped because 0 - 1 would wrap. A 3
  // by 3 grid with three vertices on each side gains 12 vertices and 8 quads, or 48 indices.
  for (const std::vector<uint32_t>& side : sides)
    if (!side.empty()) strips += uint32_t(side.size()) - 1;
  const uint64_t vertexTotal = uint64_t(count) + added;
  const uint64_t indexTotal = uint64_t(mesh->IndexCount) + 6ull * strips;
  // New vertices must be reachable by 16-bit indices: beyond that the mesh keeps no skirt.
  if (vertexTotal > 65535 || indexTotal > kMaxMeshIndices) return false;

  const uint32_t size = mesh->VertexSize;
  auto* vertices = new (std::nothrow) uint8_t[size_t(vertexTotal) * size]();
  auto* indices = new (std::nothrow) uint16_t[size_t(indexTotal)]();
  if (!vertices || !indices) {
    delete[] vertices;
    delete[] indices;
    return false;
  }
  // The old vertices keep their numbers at the front, so the old indices stay valid as copied.
  memcpy(vertices, mesh->Vertices, size_t(count) * size);
  memcpy(indices, mesh->Indices, size_t(mesh->IndexCount) * 2);
  uint32_t nextVertex = count, nextIndex = mesh->IndexCount;
  const float floor = kSkirtFloor;
  for (const std::vector<uint32_t>& side : sides) {
    const uint32_t first = nextVertex;
    for (uint32_t v : side) {
      uint8_t* copy = vertices + size_t(nextVertex++) * size;
      memcpy(copy, mesh->Vertices + size_t(v) * size, size);
      // Only the height changes; the copy keeps the rim vertex's other components. The floor is a
      // fixed height, not a depth below the rim.
      memcpy(copy + size_t(table[kOffsetPositionY]) * 4, &floor, 4);
    }
    for (size_t k = 0; k + 1 < side.size(); ++k) {
      // Copy first + k lies straight below side[k]. The casts lose nothing because the total was
      // held to 65535.
      const uint16_t low = uint16_t(first + k), lowNext = uint16_t(first + k + 1);
      const uint16_t rim = uint16_t(side[k]), rimNext = uint16_t(side[k + 1]);
      const uint16_t triangles[6] = {low, rim, rimNext, low, rimNext, lowNext};
      memcpy(indices + nextIndex, triangles, sizeof triangles);
      nextIndex += 6;
    }
  }
  // Freed only now, since the side copies above were still read from the old vertices.
  delete[] mesh->Vertices;
  delete[] mesh->Indices;
  mesh->Vertices = vertices;
  mesh->Indices = indices;
  mesh->VertexCount = mesh->DrawVertexCount = uint32_t(vertexTotal);
  mesh->IndexCount = uint32_t(indexTotal);
  mesh->DrawPrimitiveCount = mesh->IndexCount / 3;
  mesh->RepoolRequested = 1;
  return true;
}

}  // namespace engine::objects
