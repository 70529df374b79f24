// The CSG commands' mode routines over the BSP compiler.
#include "engine/world/bsp/mesh_csg.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "engine/objects/object_api.h"
#include "engine/world/bsp/csg_compiler.h"
#include "platform/gfxutil/maths.h"

namespace engine::world {

using engine::objects::MeshRecord;
namespace gu = platform::gfxutil;

namespace {

// Vertex-format flag for a plain x, y, z position at the front of each vertex.
// TransformMeshPositions leaves a mesh without it unmoved.
constexpr uint32_t kPositionBit = 0x002;

platform::gfx::Matrix ToMatrix(const float* m) {
  platform::gfx::Matrix out{};
  std::memcpy(&out, m, sizeof(float) * 16);
  return out;
}

// Undoes ToWorld with the inverse matrices, so every path that called ToWorld has to come through
// here. By then A may hold the newly written faces, which are still in world space and come back
// to A's own space by the same step. A mesh with a null matrix was not moved and is skipped in
// both directions.
void TransformBack(MeshRecord* a, const float* matrixA, MeshRecord* b, const float* matrixB) {
  for (auto [mesh, m] : {std::pair{a, matrixA}, std::pair{b, matrixB}}) {
    if (!mesh || !m) continue;
    platform::gfx::Matrix forward = ToMatrix(m), inverse{};
    gu::MatrixInverse(&inverse, nullptr, &forward);
    TransformMeshPositions(mesh, reinterpret_cast<const float*>(&inverse));
    ApiComputeMeshBounds(mesh);
  }
}

// Carving and clipping leave the faces' old normals behind: both meshes get new ones.
void RecomputeNormals(MeshRecord* a, MeshRecord* b) {
  ApiRecomputeMeshNormals(a);
  ApiRecomputeMeshNormals(b);
}

// Moves the vertices in place and refreshes the bounds, because BoxesNear compares the stored
// bounds and needs both in world space.
void ToWorld(MeshRecord* a, const float* matrixA, MeshRecord* b, const float* matrixB) {
  for (auto [mesh, m] : {std::pair{a, matrixA}, std::pair{b, matrixB}}) {
    if (!mesh || !m) continue;
    TransformMeshPositions(mesh, m);
    ApiComputeMeshBounds(mesh);
  }
}

// The world boxes of A and B within the brush tolerance of each other.
bool BoxesNear(const MeshRecord* a, const MeshRecord* b) {
  // With A ending at x = 10, a brush starting at 10.05 is near and one starting at 10.2 is not.
  // One separated axis is enough to answer false.
  const auto& pa = a->Bounds;
  const auto& pb = b->Bounds;
  return pb.BoxMin.x <= pa.BoxMax.x + kBrushTolerance && pb.BoxMax.x >= pa.BoxMin.x - kBrushTolerance &&
         pb.BoxMin.y <= pa.BoxMax.y + kBrushTolerance && pb.BoxMax.y >= pa.BoxMin.y - kBrushTolerance &&
         pb.BoxMin.z <= pa.BoxMax.z + kBrushTolerance && pb.BoxMax.z >= pa.BoxMin.z - kBrushTolerance;
}

// The merge mode differs from the carving modes only in hsrEnabled and stage6Enabled. Set before
// CompileCSG is called.
void SetCompilerOptions(cCompiler& c, bool mergeMode) {
  c.hsrEnabled = mergeMode ? 1 : 0;
  c.stage2.enabled = 0;
  // Replaces the low byte with 1 and keeps the higher bits: 0x300 becomes 0x301.
  c.treeOptions.reservedOption = (c.treeOptions.reservedOption & ~0xFF) | 1;
  c.treeOptions.storeLeafFaces = 0;
  c.treeOptions.reservedByte1 = 0;
  c.stage4Enabled = 0;
  c.stage5Enabled = 0;
  c.stage6Enabled = mergeMode ? 1 : 0;
}

// A vertex as its eight floats, with -0 made +0 so that the key agrees with
// CompilerVerticesEqual.
struct WeldKey {
  float f[8];
  // Eight floats leave no padding, so comparing bytes is enough, and equal keys also hash alike.
  bool operator==(const WeldKey& o) const { return std::memcmp(f, o.f, sizeof f) == 0; }
};
struct WeldKeyHash {
  size_t operator()(const WeldKey& k) const {
    uint64_t h = 1469598103934665603ull;  // FNV-1a over the bytes
    const auto* bytes = reinterpret_cast<const uint8_t*>(k.f);
    for (size_t i = 0; i < sizeof k.f; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    return size_t(h);
  }
};
WeldKey KeyOf(const cVertex& v) {
  const float values[8] = {v.position.x, v.position.y, v.position.z, v.normal.x,
                           v.normal.y,   v.normal.z,   v.u,          v.v};
  WeldKey key;
  // Adding +0 turns -0 into +0 and changes no other number. Floating-point settings that let the
  // compiler drop the addition would split vertices that compare equal.
  for (int i = 0; i < 8; ++i) key.f[i] = values[i] + 0.0f;
  return key;
}

// Welds identical vertices and writes the triangles into the mesh in the compiler layout. One
// hash lookup per corner: an export holds up to 500,000 corners.
bool WriteWelded(const std::vector<cVertex>& list, MeshRecord* mesh) {
  std::unordered_map<WeldKey, uint32_t, WeldKeyHash> first;
  first.reserve(list.size());
  std::vector<cVertex> vertices;
  std::vector<uint32_t> indices;
  indices.reserve(list.size());
  for (const cVertex& v : list) {
    // The index offered is the slot the next push_back fills; a known key keeps its first index.
    // Corners P, Q, R, P, R, S give four vertices and the indices 0, 1, 2, 0, 2, 3.
    const auto [at, added] = first.try_emplace(KeyOf(v), uint32_t(vertices.size()));
    if (added) vertices.push_back(v);
    indices.push_back(at->second);
  }
  // Indices are 16-bit: a result that needs more vertices is refused and the mesh kept.
  if (vertices.size() > 65536) return false;
  uint32_t fvf = mesh->FVF;
  if (!ApiAllocateMeshForFVF(mesh, fvf, static_cast<uint32_t>(vertices.size()),
                             static_cast<uint32_t>(indices.size())))
    return false;
  // One block copy, which needs the mesh's vertex stride to match cVertex.
  if (mesh->VertexSize == sizeof(cVertex) && mesh->Vertices && !vertices.empty())
    std::memcpy(mesh->Vertices, vertices.data(), vertices.size() * sizeof(cVertex));
  // The narrowing loses nothing: at most 65536 vertices means a highest index of 65535.
  for (size_t i = 0; i < indices.size() && mesh->Indices; ++i)
    mesh->Indices[i] = static_cast<uint16_t>(indices[i]);
  mesh->DrawVertexCount = static_cast<uint32_t>(vertices.size());
  mesh->DrawPrimitiveCount = static_cast<uint32_t>(indices.size() / 3);
  ApiNotifyMeshRebuilt(mesh);
  return true;
}

}  // namespace

// Normal and texture coordinates count too, so corners that share a position across a hard edge or
// texture seam stay separate.
bool CompilerVerticesEqual(const cVertex& a, const cVertex& b) {
  return a.position == b.position && a.normal == b.normal && a.u == b.u && a.v == b.v;
}

// Changes positions only: normals stay as they were, and callers must recompute the bounds
// themselves.
void TransformMeshPositions(MeshRecord* mesh, const float* matrix) {
  if (!mesh || !matrix || !mesh->Vertices || !(mesh->FVF & kPositionBit)) return;
  platform::gfx::Matrix m = ToMatrix(matrix);
  for (uint32_t i = 0; i < mesh->VertexCount; ++i) {
    uint8_t* at = mesh->Vertices + static_cast<size_t>(i) * mesh->VertexSize;
    platform::gfx::Vector3 p;
    std::memcpy(&p, at, sizeof p);
    gu::Vec3TransformCoord(&p, &p, &m);
    std::memcpy(at, &p, sizeof p);
  }
}

// Drops a triangle only when all three corners are in the box; one that crosses the border stays
// whole. The box must be in the mesh's own space. The vertex buffer is not compacted, so dropped
// triangles can leave unused vertices.
void ClipMeshInsideBox(MeshRecord* mesh, const cVector3& min, const cVector3& max) {
  if (!mesh || !mesh->Indices || !mesh->Vertices) return;
  cBoundingBox box;
  box.min = min;
  box.max = max;
  uint32_t kept = 0;
  for (uint32_t t = 0; t + 2 < mesh->IndexCount; t += 3) {
    bool inside = true;
    for (int k = 0; k < 3; ++k) {
      uint16_t index = mesh->Indices[t + k];
      if (index >= mesh->VertexCount) {
        // An index past the vertex buffer is never read through, and its triangle is kept.
        inside = false;
        continue;
      }
      float p[3];
      std::memcpy(p, mesh->Vertices + static_cast<size_t>(index) * mesh->VertexSize, sizeof p);
      if (!box.Contains({p[0], p[1], p[2]})) inside = false;
    }
    if (inside) continue;
    // Compacts in place: kept * 3 never exceeds t, so no unread triangle is overwritten. If the
    // middle one of three is dropped, the third moves to slot 1 and IndexCount ends at 6.
    for (int k = 0; k < 3; ++k) mesh->Indices[kept * 3 + k] = mesh->Indices[t + k];
    ++kept;
  }
  mesh->IndexCount = kept * 3;
  mesh->DrawPrimitiveCount = kept;
}

// Both compilers must have their result vertices ready. The second's triangles are added with
// reversed winding, corners 0, 1, 2 becoming 2, 1, 0, so that the brush's surface faces into the
// hole it cuts.
bool MergeCompilerResults(const cCompiler& first, const cCompiler& second, MeshRecord* mesh) {
  std::vector<cVertex> list(first.resultVertices, first.resultVertices + first.resultVertexCount);
  for (int i = 0; i + 2 < second.resultVertexCount; i += 3) {
    list.push_back(second.resultVertices[i + 2]);
    list.push_back(second.resultVertices[i + 1]);
    list.push_back(second.resultVertices[i]);
  }
  return WriteWelded(list, mesh);
}

// Only a null A gives false; a failed compile or a refused result still answers true with A's
// faces kept. B may be null.
bool PerformMeshCSG(MeshRecord* a, const float* matrixA, MeshRecord* b, const float* matrixB) {
  if (!a) return false;
  ToWorld(a, matrixA, b, matrixB);
  cCompiler compiler;
  SetCompilerOptions(compiler, true);
  if (compiler.CompileCSG(a, matrixA, b, matrixB)) {
    compiler.ExportCompiledFaces(true);
    // A refused mesh leaves the first mesh as it was rather than emptied.
    std::vector<cVertex> list(compiler.resultVertices,
                              compiler.resultVertices + compiler.resultVertexCount);
    WriteWelded(list, a);
  }
  TransformBack(a, matrixA, b, matrixB);
  return true;
}

bool MeshCSG::CombineMeshesMutualClip(MeshRecord* a, const float* matrixA, MeshRecord* b,
                                      const float* matrixB) {
  if (!a || !b) return false;
  ToWorld(a, matrixA, b, matrixB);
  bool answer = true;
  // Boxes too far apart leave nothing to carve, which counts as success.
  if (BoxesNear(a, b)) {
    cCompiler first, second;
    SetCompilerOptions(first, false);
    SetCompilerOptions(second, false);
    if (!first.CompileCSG(a, matrixA, nullptr, nullptr) ||
        !second.CompileCSG(b, matrixB, nullptr, nullptr)) {
      answer = false;
    } else {
      // Both clips come before either export, since each compiler is clipped against the other's
      // tree.
      second.ClipCompilerTree(first.tree, true);
      first.ClipCompilerTree(second.tree, false);
      first.ExportCompiledFaces(false);
      second.ExportCompiledFaces(false);
      MergeCompilerResults(first, second, a);
    }
  }
  // Moved back first, so the new normals are computed from positions in each mesh's own space.
  TransformBack(a, matrixA, b, matrixB);
  if (answer) RecomputeNormals(a, b);
  return answer;
}

// Unlike CombineMeshesMutualClip, a refused compile still answers true, and normals are recomputed
// on every path past the null check.
bool MeshCSG::ClipMeshByMesh(MeshRecord* a, const float* matrixA, MeshRecord* b,
                             const float* matrixB) {
  if (!a || !b) return false;
  ToWorld(a, matrixA, b, matrixB);
  if (BoxesNear(a, b)) {
    cCompiler x, y;
    SetCompilerOptions(x, false);
    SetCompilerOptions(y, false);
    bool okX = x.CompileCSG(a, matrixA, nullptr, nullptr);
    bool okY = y.CompileCSG(b, matrixB, nullptr, nullptr);
    if (okX && okY) {
      y.ClipCompilerTree(x.tree, true);
      x.ExportCompiledFaces(false);
      MergeCompilerResults(x, y, a);
    }
  }
  TransformBack(a, matrixA, b, matrixB);
  RecomputeNormals(a, b);
  return true;
}

// Works from bounding boxes alone: no tree is built and no vertex moves, so ToWorld and
// TransformBack are not needed.
bool MeshCSG::ClipObjectByObject(MeshRecord* a, const float* matrixA, MeshRecord* b,
                                 const float* matrixB) {
  if (!a || !b || !matrixA || !matrixB) return false;
  // 36 indices are 12 triangles, as many as a plain box needs; only a brush with more has to pass
  // the coverage test.
  if (b->IndexCount > 36 && ApiClassifyMeshCoverage(b, 5, 5, 5) < 2) return false;
  auto worldBox = [](const MeshRecord* mesh, const float* matrix) {
    platform::gfx::Matrix m = ToMatrix(matrix);
    platform::gfx::Vector3 lo = mesh->Bounds.BoxMin, hi = mesh->Bounds.BoxMax;
    gu::Vec3TransformCoord(&lo, &lo, &m);
    gu::Vec3TransformCoord(&hi, &hi, &m);
    cBoundingBox box;
    box.min = {lo.x, lo.y, lo.z};
    box.max = {hi.x, hi.y, hi.z};
    // A mirroring matrix can swap the ends: x from 2 to 5 scaled by -1 gives -2 to -5, which has
    // to be reordered.
    box.Sort();
    return box;
  };
  cBoundingBox boxA = worldBox(a, matrixA), boxB = worldBox(b, matrixB);
  // Compared before the growth below, which would make equal boxes differ. Without this exit, a
  // brush with the same box as A could remove all of A.
  if (boxA.min == boxB.min && boxA.max == boxB.max) return true;
  // Grown in world units, so 0 to 1 becomes -0.1 to 1.1 and faces flush with the brush are caught
  // as well.
  boxB.min -= cVector3{kBrushTolerance, kBrushTolerance, kBrushTolerance};
  boxB.max += cVector3{kBrushTolerance, kBrushTolerance, kBrushTolerance};
  if (!boxA.Overlaps(boxB, 0)) return true;
  // Brings the grown box into A's space, where ClipMeshInsideBox reads the vertices.
  platform::gfx::Matrix forward = ToMatrix(matrixA), inverse{};
  gu::MatrixInverse(&inverse, nullptr, &forward);
  platform::gfx::Vector3 lo{boxB.min.x, boxB.min.y, boxB.min.z}, hi{boxB.max.x, boxB.max.y, boxB.max.z};
  gu::Vec3TransformCoord(&lo, &lo, &inverse);
  gu::Vec3TransformCoord(&hi, &hi, &inverse);
  cBoundingBox local;
  local.min = {lo.x, lo.y, lo.z};
  local.max = {hi.x, hi.y, hi.z};
  local.Sort();
  ClipMeshInsideBox(a, local.min, local.max);
  return true;
}

}  // namespace engine::world
