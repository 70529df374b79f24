/*
 * Edits a mesh's vertices in place: diffuse colour, texture coordinates and normals. An edit first
 * builds the component offset table and checks it against the layout, then reaches single values
 * through ValueAt, and raises VerticesChanged on the mesh. SetMeshBrightness works on the material
 * instead when the FVF has no diffuse colour. RecomputeMeshNormals builds normals from the
 * triangles, while SmoothMeshNormals averages the normals already stored, so smoothing a mesh
 * after a recompute starts from face-based normals.
 */
#include "engine/objects/meshes/mesh_edits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "engine/objects/appearance/mesh_settings.h"
#include "engine/objects/meshes/vertex_layout.h"
#include "platform/gfxutil/maths.h"

namespace engine::objects {

namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;

namespace {

// The mesh's component table, when it may be used to reach into its vertices.
bool UsableTable(const MeshRecord* mesh, VertexComponentOffsets& table) {
  return mesh && BuildMeshOffsetTable(mesh, table) && MeshLayoutUsable(mesh, table);
}

// Offsets count 4-byte values, so the pointer is stepped as floats: with 8 values to a vertex and
// u at 6, vertex 3 has its u at value 30. The caller must have passed UsableTable and know that
// the entry exists, as nothing is checked here.
float* ValueAt(MeshRecord* mesh, const VertexComponentOffsets& table, uint32_t n, int32_t entry) {
  return reinterpret_cast<float*>(mesh->Vertices) + size_t(n) * size_t(table[kOffsetValueCount]) +
         size_t(table[entry]);
}

Vector3 ReadVector(MeshRecord* mesh, const VertexComponentOffsets& table, uint32_t n,
                   int32_t firstEntry) {
  return {*ValueAt(mesh, table, n, firstEntry), *ValueAt(mesh, table, n, firstEntry + 1),
          *ValueAt(mesh, table, n, firstEntry + 2)};
}

void WriteVector(MeshRecord* mesh, const VertexComponentOffsets& table, uint32_t n,
                 int32_t firstEntry, const Vector3& v) {
  *ValueAt(mesh, table, n, firstEntry) = v.x;
  *ValueAt(mesh, table, n, firstEntry + 1) = v.y;
  *ValueAt(mesh, table, n, firstEntry + 2) = v.z;
}

bool HasPositionAndNormal(const VertexComponentOffsets& table) {
  return table[kOffsetPositionZ] != 0 && table[kOffsetNormalZ] != 0;
}

// Set `set` is in the FVF's texture count when that count is 1 to 3 and above the set.
bool TextureSetAllowed(const MeshRecord* mesh, int32_t set) {
  // A layout held as a declaration has FVF 0 and is refused. With a count of 2, sets 0 and 1 pass;
  // a count above 3 refuses all sets.
  if (!mesh || mesh->FVF == 0 || set < 0) return false;
  const int32_t count = int32_t((mesh->FVF & gfx::kFvfTexCountMask) >> gfx::kFvfTexCountShift);
  return count <= 3 && set < count;
}

template <class Edit>
void EditTextureSet(MeshRecord* mesh, int32_t set, Edit edit) {
  if (!mesh) return;
  // Raised before the checks, so it is set even when no coordinate changes.
  mesh->VerticesChanged = 1;
  VertexComponentOffsets table;
  if (!TextureSetAllowed(mesh, set) || !UsableTable(mesh, table)) return;
  const bool hasV = table[kOffsetTexV + set] != 0;  // a one-value set has no v
  for (uint32_t n = 0; n < mesh->VertexCount; ++n) {
    float* u = ValueAt(mesh, table, n, kOffsetTexU + set);
    float* v = hasV ? ValueAt(mesh, table, n, kOffsetTexV + set) : nullptr;
    edit(u, v);
  }
}

// The corners of triangle t of a mesh's primitives (strips alternate their winding).
bool TriangleCorners(const MeshRecord* mesh, uint32_t t, uint32_t corners[3]) {
  const bool indexed = mesh->Indices && mesh->IndexCount > 0;
  auto at = [&](uint32_t k) { return indexed ? uint32_t(mesh->Indices[k]) : k; };
  const uint32_t n = indexed ? mesh->IndexCount : mesh->VertexCount;
  switch (mesh->PrimitiveType) {
    case gfx::kPtTriangleList:
      if (3 * t + 2 >= n) return false;
      corners[0] = at(3 * t), corners[1] = at(3 * t + 1), corners[2] = at(3 * t + 2);
      break;
    case gfx::kPtTriangleStrip:
      if (t + 2 >= n) return false;
      // Triangle 1 of an unindexed strip is 2, 1, 3: the swap keeps it facing the same way as
      // triangle 0, which RecomputeMeshNormals relies on.
      if (t % 2 == 0)
        corners[0] = at(t), corners[1] = at(t + 1);
      else
        corners[0] = at(t + 1), corners[1] = at(t);
      corners[2] = at(t + 2);
      break;
    case gfx::kPtTriangleFan:
      if (t + 2 >= n) return false;
      corners[0] = at(0), corners[1] = at(t + 1), corners[2] = at(t + 2);
      break;
    default:
      return false;
  }
  // False also for a corner beyond the vertices, so callers can read positions without a further
  // check.
  return corners[0] < mesh->VertexCount && corners[1] < mesh->VertexCount &&
         corners[2] < mesh->VertexCount;
}

// Only an upper bound: for points and lines it still gives n - 2, and TriangleCorners refuses each
// of those.
uint32_t TriangleCapacity(const MeshRecord* mesh) {
  const bool indexed = mesh->Indices && mesh->IndexCount > 0;
  const uint32_t n = indexed ? mesh->IndexCount : mesh->VertexCount;
  if (mesh->PrimitiveType == gfx::kPtTriangleList) return n / 3;
  return n >= 3 ? n - 2 : 0;
}

}  // namespace

// ---- Colours ------------------------------------------------------------------------------------

void SetMeshDiffuse(MeshRecord* mesh, uint32_t colour) {
  if (!mesh) return;
  mesh->VerticesChanged = 1;
  VertexComponentOffsets table;
  if (!(mesh->FVF & gfx::kFvfDiffuse) || !UsableTable(mesh, table)) return;
  for (uint32_t n = 0; n < mesh->VertexCount; ++n)
    memcpy(ValueAt(mesh, table, n, kOffsetDiffuse), &colour, sizeof(colour));
}

void SetMeshBrightness(MeshRecord* mesh, float level) {
  if (!mesh) return;
  if (mesh->FVF & gfx::kFvfDiffuse) {
    // Each byte of the grey stays within 0..255 whatever the level.
    const float clamped = std::clamp(std::isnan(level) ? 0.0f : level, 0.0f, 1.0f);
    // 0.5 gives 127, and the same byte fills alpha as well: 0x7F7F7F7F.
    const uint32_t byte = uint32_t(clamped * 255.0f);
    SetMeshDiffuse(mesh, byte << 24 | byte << 16 | byte << 8 | byte);
    return;
  }
  // With no vertex colour the material carries the level, here unclamped; alpha stays 1.
  mesh->UseMaterial = 1;
  mesh->Material.diffuse = {level, level, level, 1.0f};
  mesh->Material.ambient = {level, level, level, 1.0f};
  mesh->Material.specular = {0.0f, 0.0f, 0.0f, 0.0f};
  mesh->Material.emissive = {0.0f, 0.0f, 0.0f, 0.0f};
}

// ---- Texture coordinates ------------------------------------------------------------------------

void ScrollMeshUV(MeshRecord* mesh, int32_t set, float du, float dv) {
  EditTextureSet(mesh, set, [du, dv](float* u, float* v) {
    *u += du;
    if (v) *v += dv;
  });
}

void ScaleMeshUV(MeshRecord* mesh, int32_t set, float su, float sv) {
  EditTextureSet(mesh, set, [su, sv](float* u, float* v) {
    *u *= su;
    if (v) *v *= sv;
  });
}

// ---- Normals ------------------------------------------------------------------------------------

// Coincident vertices are found by sorting on the position, which gives each vertex the same
// partners, in the same (ascending) order, as comparing every pair would.
MeshRecord* SmoothMeshNormals(MeshRecord* mesh, float threshold) {
  constexpr size_t kMaxPartners = 32;
  VertexComponentOffsets table;
  if (!UsableTable(mesh, table) || !HasPositionAndNormal(table)) return mesh;
  const uint32_t count = mesh->VertexCount;
  // Copies, because the loop below overwrites normals as it goes: averages must come from the old
  // ones, not from those already smoothed.
  std::vector<Vector3> positions(count), normals(count);
  std::vector<uint32_t> order;
  order.reserve(count);
  for (uint32_t n = 0; n < count; ++n) {
    positions[n] = ReadVector(mesh, table, n, kOffsetPositionX);
    normals[n] = ReadVector(mesh, table, n, kOffsetNormalX);
    const Vector3& p = positions[n];
    // A NaN has no place in the ordering the sort needs, so such a vertex is left out and keeps
    // its normal.
    if (!std::isnan(p.x) && !std::isnan(p.y) && !std::isnan(p.z)) order.push_back(n);
  }
  auto less = [&](uint32_t a, uint32_t b) {
    const Vector3 &p = positions[a], &q = positions[b];
    if (p.x != q.x) return p.x < q.x;
    if (p.y != q.y) return p.y < q.y;
    return p.z < q.z;
  };
  std::stable_sort(order.begin(), order.end(), less);

  for (size_t start = 0; start < order.size();) {
    // [start, end) is a run of vertices at exactly one position. A run of one has no partners and
    // is passed over.
    size_t end = start + 1;
    while (end < order.size() && !less(order[start], order[end])) ++end;
    for (size_t a = start; end - start > 1 && a < end; ++a) {
      const uint32_t i = order[a];
      const Vector3& own = normals[i];
      Vector3 sum = own;
      int n = 1;
      size_t listed = 0;
      for (size_t b = start; b < end && listed < kMaxPartners; ++b) {
        if (b == a) continue;
        // Partners count towards the limit whether or not the threshold admits them: with 40
        // vertices at one point, each looks at the first 32 others.
        ++listed;
        const Vector3& m = normals[order[b]];
        // The mean difference per axis: (0, 1, 0) against (1, 0, 0) is 2 / 3, so a threshold of
        // 0.5 keeps them apart. A NaN fails the comparison and is not added.
        const float d =
            (std::fabs(m.x - own.x) + std::fabs(m.y - own.y) + std::fabs(m.z - own.z)) / 3.0f;
        if (threshold >= d) {
          gu::Vec3Add(&sum, &sum, &m);
          ++n;
        }
      }
      Vector3 mean;
      gu::Vec3Scale(&mean, &sum, 1.0f / float(n));
      WriteVector(mesh, table, i, kOffsetNormalX, mean);
    }
    start = end;
  }
  mesh->VerticesChanged = 1;
  return mesh;
}

// Each face adds its (area-weighted) normal to its corners, as seen from the front of a
// clockwise triangle; the sums are normalised.
void RecomputeMeshNormals(MeshRecord* mesh) {
  VertexComponentOffsets table;
  if (!UsableTable(mesh, table) || !HasPositionAndNormal(table)) return;
  std::vector<Vector3> sums(mesh->VertexCount, Vector3{0.0f, 0.0f, 0.0f});
  const uint32_t triangles = TriangleCapacity(mesh);
  for (uint32_t t = 0; t < triangles; ++t) {
    uint32_t c[3];
    if (!TriangleCorners(mesh, t, c)) continue;
    const Vector3 p0 = ReadVector(mesh, table, c[0], kOffsetPositionX),
                  p1 = ReadVector(mesh, table, c[1], kOffsetPositionX),
                  p2 = ReadVector(mesh, table, c[2], kOffsetPositionX);
    Vector3 e1, e2, face;
    gu::Vec3Subtract(&e1, &p1, &p0);
    gu::Vec3Subtract(&e2, &p2, &p0);
    // The cross product is as long as twice the triangle's area, which does the weighting. Corners
    // (0, 0, 0), (0, 1, 0), (1, 0, 0) give (0, 0, -1).
    gu::Vec3Cross(&face, &e1, &e2);
    for (uint32_t k : c) gu::Vec3Add(&sums[k], &sums[k], &face);
  }
  // Covers vertices in no triangle too: their old normal gives way to whatever a zero sum
  // normalises to.
  for (uint32_t n = 0; n < mesh->VertexCount; ++n) {
    Vector3 normal;
    gu::Vec3Normalize(&normal, &sums[n]);
    WriteVector(mesh, table, n, kOffsetNormalX, normal);
  }
  mesh->VerticesChanged = 1;
}

}  // namespace engine::objects
