// Transformed mesh copies, the coverage test and block meshes.
#include "engine/objects/links/world_mesh_services.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/runtime_operators.h"
#include "engine/objects/meshes/mesh_conversion.h"
#include "engine/objects/appearance/mesh_textures.h"
#include "engine/objects/animation/object_frames.h"
#include "engine/objects/meshes/vertex_layout.h"
#include "platform/gfxutil/maths.h"

namespace engine::objects {

namespace gu = platform::gfxutil;

namespace {

constexpr int32_t kMaxGridCount = 50;

// The triangles of a mesh as three positions each: by the index list, or consecutive vertices.
struct TriangleReader {
  const MeshRecord* mesh;
  VertexComponentOffsets table{};
  bool usable = false;

  explicit TriangleReader(const MeshRecord* m) : mesh(m) {
    // A z offset of 0 is taken as a missing position. An unusable layout makes Count return 0, so
    // Nearest reads no vertex.
    usable = m && BuildMeshOffsetTable(m, table) && MeshLayoutUsable(m, table) &&
             table[kOffsetPositionZ] != 0;
  }
  uint32_t Count() const {
    if (!usable) return 0;
    // PrimitiveType is not consulted: the data is read as a list, and the division drops one or
    // two leftover entries.
    return mesh->Indices ? mesh->IndexCount / 3 : mesh->VertexCount / 3;
  }
  bool Triangle(uint32_t t, Vector3 (&p)[3]) const {
    for (int k = 0; k < 3; ++k) {
      const uint32_t v = mesh->Indices ? mesh->Indices[3 * t + k] : 3 * t + k;
      if (v >= mesh->VertexCount) return false;
      ReadVertexPosition(table, mesh->Vertices, v, &p[k]);
    }
    return true;
  }
  // The nearest hit along the ray; false for none.
  bool Nearest(const Vector3& from, const Vector3& direction, float* distance) const {
    bool hit = false;
    for (uint32_t t = 0; t < Count(); ++t) {
      Vector3 p[3];
      float u, v, d;
      if (!Triangle(t, p) ||
          !gu::IntersectTri(&p[0], &p[1], &p[2], &from, &direction, &u, &v, &d))
        continue;
      // The first hit is stored without a comparison, so the caller need not initialise distance;
      // a miss leaves it as it was.
      if (!hit || d < *distance) *distance = d;
      hit = true;
    }
    return hit;
  }
};

float Axis(const Vector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
float& Axis(Vector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

}  // namespace

// ---- Transformed copies -------------------------------------------------------------------------

bool CopyMeshTransformed(MeshRecord* to, const MeshRecord* from, const Matrix* matrix,
                         uint32_t indexCount, uint32_t vertexCount) {
  if (!to || !from || to == from) return false;
  // AllocateMeshData is given only counts, so the record must already carry the source's layout;
  // the old values are kept to undo that on failure.
  const uint32_t oldFVF = to->FVF, oldSavedFVF = to->SavedFVF, oldSize = to->VertexSize;
  to->FVF = from->FVF;
  to->SavedFVF = from->SavedFVF;
  to->VertexSize = from->VertexSize;
  if (!AllocateMeshData(to, vertexCount, indexCount)) {
    to->FVF = oldFVF;  // the old arrays stay, and so does their layout
    to->SavedFVF = oldSavedFVF;
    to->VertexSize = oldSize;
    return false;
  }
  memcpy(to->Declaration, from->Declaration, sizeof(to->Declaration));
  // Copies only what both sides have: 100 vertices asked of a source with 80 copies 80.
  const uint32_t vertices = std::min(vertexCount, from->VertexCount);
  if (from->Vertices && vertices > 0)
    memcpy(to->Vertices, from->Vertices, size_t(vertices) * from->VertexSize);
  const uint32_t indices = std::min(indexCount, from->IndexCount);
  if (from->Indices && to->Indices && indices > 0)
    memcpy(to->Indices, from->Indices, size_t(indices) * sizeof(uint16_t));
  to->PrimitiveType = from->PrimitiveType;
  to->DrawVertexCount = from->DrawVertexCount;
  to->DrawPrimitiveCount = from->DrawPrimitiveCount;
  if (!to->VertexShader) MakeMeshDeclarationObject(to);

  if (matrix) {
    Matrix turn = *matrix;
    turn._41 = turn._42 = turn._43 = 0.0f;
    VertexComponentOffsets table{};
    // A layout that cannot be transformed is no failure: the copy keeps the source's positions and
    // the result is still true.
    if (BuildMeshOffsetTable(to, table) && MeshLayoutUsable(to, table))
      TransformVertices(table, to->Vertices, 0, to->VertexCount, turn);
  }
  ComputeMeshBounds(to);
  to->RepoolRequested = 1;
  return true;
}

bool CopyWholeMeshTransformed(MeshRecord* to, const MeshRecord* from, const Matrix* matrix) {
  if (!from) return false;
  return CopyMeshTransformed(to, from, matrix, from->IndexCount, from->VertexCount);
}

// ---- Coverage -----------------------------------------------------------------------------------

int32_t ClassifyMeshCoverage(const MeshRecord* mesh, int32_t nx, int32_t ny, int32_t nz) {
  if (!mesh || nx > kMaxGridCount || ny > kMaxGridCount || nz > kMaxGridCount) return 0;
  const TriangleReader triangles(mesh);
  const Vector3 m = mesh->Bounds.BoxMin, M = mesh->Bounds.BoxMax;
  const Vector3 d = {M.x - m.x, M.y - m.y, M.z - m.z};
  const float reach = gu::Vec3Length(&d);

  // Picks the smallest extent, ties going to the earlier axis: extents 100, 8 and 60 give y.
  int rayAxis = d.x > d.y ? 1 : 0;
  if (Axis(d, rayAxis) > d.z) rayAxis = 2;

  const int32_t counts[3] = {nx, ny, nz};
  float step[3], offset[3];
  for (int a = 0; a < 3; ++a) {
    const float n = float(counts[a] < 3 ? 3 : counts[a]);
    step[a] = Axis(d, a) / n;
    // Rays keep one step away from the box edges: an extent of 100 with a count of 10 gives
    // positions 10 to 90, nine in all.
    offset[a] = step[a];
    if (a == rayAxis) {
      step[a] = Axis(d, a) * 1.01f;
      offset[a] = 0.0f;
    }
    // Keeps the loops below advancing on a flat box, where the step would be 0. The offset stays
    // unclamped: extent 5 with count 10 runs from 0.5 to 4.5.
    if (step[a] < 1.0f) step[a] = 1.0f;
  }
  const int u = (rayAxis + 1) % 3, w = (rayAxis + 2) % 3;
  Vector3 direction = {0.0f, 0.0f, 0.0f};
  Axis(direction, rayAxis) = 1.0f;

  int64_t rays = 0, hits = 0;
  for (float a = Axis(m, u) + offset[u]; a <= Axis(M, u) - offset[u]; a += step[u]) {
    for (float b = Axis(m, w) + offset[w]; b <= Axis(M, w) - offset[w]; b += step[w]) {
      Vector3 from;
      Axis(from, u) = a;
      Axis(from, w) = b;
      Axis(from, rayAxis) = Axis(m, rayAxis) - 2.0f * reach;
      ++rays;
      float distance = 0.0f;
      // The ray starts two box diagonals before the near side, so a surface on that side is met at
      // 2 * reach. Only surfaces less than 12.5 units behind it count.
      if (triangles.Nearest(from, direction, &distance) && distance < 2.0f * reach + 12.5f) ++hits;
    }
  }
  // With 81 rays, 81 / 20 is 4, so 78 hits give 2 and 77 give 1.
  if (hits > rays - rays / 20) return 2;
  return hits > 0 ? 1 : 0;
}

bool MeshEnclosesBox(const MeshRecord* mesh, float x1, float y1, float z1, float x2, float y2,
                     float z2) {
  if (!mesh) return false;
  const Vector3& m = mesh->Bounds.BoxMin;
  const Vector3& M = mesh->Bounds.BoxMax;
  // Touching sides count as held. The box comparison comes first, so rays are cast only for meshes
  // that pass it.
  return m.x <= x1 && m.y <= y1 && m.z <= z1 && M.x >= x2 && M.y >= y2 && M.z >= z2 &&
         ClassifyMeshCoverage(mesh, 10, 10, 10) > 0;
}

// ---- Block meshes -------------------------------------------------------------------------------

namespace {

// kSolid cells are free to join a box and kMerged ones already belong to one. Faces show against
// kEmpty but not against kMerged, hence separate values.
constexpr uint8_t kSolid = 255, kEmpty = 253, kMerged = 254;

struct BlockBox {
  int32_t min[3], max[3];
  uint8_t visible[6];  // -x, +x, -y, +y, -z, +z
};

struct BlockGrid {
  int32_t n[3];
  std::vector<uint8_t> cells;
  uint8_t& At(int32_t x, int32_t y, int32_t z) {
    // z runs fastest: with n of 3, 2, 4, cell (2, 1, 3) is (2 * 2 + 1) * 4 + 3 = 23, the last of
    // 24. The range is not checked.
    return cells[(size_t(x) * size_t(n[1]) + size_t(y)) * size_t(n[2]) + size_t(z)];
  }
  bool Inside(int32_t x, int32_t y, int32_t z) const {
    return x >= 0 && y >= 0 && z >= 0 && x < n[0] && y < n[1] && z < n[2];
  }
};

// Every cell of the layer of `box` one step beyond its side (axis, direction) passes `test`.
template <class Test>
bool LayerAll(BlockGrid&, const BlockBox& box, int axis, int direction, Test test) {
  int32_t lo[3] = {box.min[0], box.min[1], box.min[2]};
  int32_t hi[3] = {box.max[0], box.max[1], box.max[2]};
  // Narrows this axis to the single layer outside: x 2 to 4 going + gives x 5 alone. That layer
  // can lie off the grid, which the test or the caller must rule out.
  lo[axis] = hi[axis] = direction < 0 ? box.min[axis] - 1 : box.max[axis] + 1;
  for (int32_t x = lo[0]; x <= hi[0]; ++x)
    for (int32_t y = lo[1]; y <= hi[1]; ++y)
      for (int32_t z = lo[2]; z <= hi[2]; ++z)
        if (!test(x, y, z)) return false;
  return true;
}

// Empties columns of cells from one z end, as deep as the mean distance of the surfaces that nine
// rays per column meet. Cells are only ever cleared, so the front and back passes can run in
// either order.
void CarveColumns(BlockGrid& grid, const TriangleReader& triangles, const Vector3& min,
                  const float (&c)[3], bool front) {
  const int32_t nx = grid.n[0], ny = grid.n[1], nz = grid.n[2];
  const float startZ = front ? min.z - c[2] / 2.0f
                             : min.z + float(nz - 1) * c[2] + c[2] + c[2] / 2.0f;
  const int32_t startCell = front ? 0 : nz - 1;
  const int32_t step = front ? 1 : -1;
  const Vector3 direction = {0.0f, 0.0f, front ? 1.0f : -1.0f};
  for (int32_t i = 0; i < nx; ++i) {
    for (int32_t j = 0; j < ny; ++j) {
      // Stands when no ray hits, so the whole column is emptied.
      int32_t carve = nz - 1;
      int32_t hits = 0;
      float sum = 0.0f;
      const float cxCentre = min.x + (float(i) + 0.5f) * c[0];
      const float cyCentre = min.y + (float(j) + 0.5f) * c[1];
      for (int ox = -1; ox <= 1; ++ox) {
        for (int oy = -1; oy <= 1; ++oy) {
          const Vector3 from = {cxCentre + float(ox) * c[0] / 3.0f,
                                cyCentre + float(oy) * c[1] / 3.0f, startZ};
          float distance = 0.0f;
          if (!triangles.Nearest(from, direction, &distance)) continue;
          // The half cell is the run-up outside the grid; a surface must lie more than 0.1 inside
          // to enter the mean.
          if (distance > c[2] / 2.0f + 0.1f) {
            ++hits;
            sum += distance - c[2] / 2.0f;
          } else {
            carve = -1;  // a surface at the very start keeps the column solid from this side
          }
        }
      }
      if (hits > 0) {
        // Subtracting 0.5 keeps a surface on a cell border from emptying the cell behind it. With
        // 10-unit cells, depth 20 gives 1 and empties cells 0 and 1; depth 25 gives 2, so the cell
        // holding the surface goes too.
        const int32_t k = TruncateToInt32((sum / float(hits) - 0.5f) / c[2]);
        if (k < carve) carve = k;
      }
      for (int32_t n = 0, z = startCell; carve >= 0 && n <= carve; ++n, z += step)
        if (z >= 0 && z < nz) grid.At(i, j, z) = kEmpty;
    }
  }
}

// Grows a box from each solid cell not yet taken, then marks its cells, so every solid cell ends
// in exactly one box. The split depends on the scan order.
std::vector<BlockBox> MergeSolidCells(BlockGrid& grid) {
  std::vector<BlockBox> boxes;
  boxes.reserve(32);
  for (int32_t z = 0; z < grid.n[2]; ++z)
    for (int32_t y = 0; y < grid.n[1]; ++y)
      for (int32_t x = 0; x < grid.n[0]; ++x) {
        if (grid.At(x, y, z) != kSolid) continue;
        BlockBox box = {{x, y, z}, {x, y, z}, {}};
        // Inside comes first because At does not check its range and growth probes layers beyond
        // the grid's border.
        const auto solid = [&](int32_t a, int32_t b, int32_t c) {
          return grid.Inside(a, b, c) && grid.At(a, b, c) == kSolid;
        };
        for (bool grew = true; grew;) {
          grew = false;
          for (int side = 0; side < 6; ++side) {
            const int axis = side / 2, direction = side % 2 ? 1 : -1;
            // A side moves one cell per pass, and only over a fully solid layer, so boxes neither
            // overlap nor take in empty cells.
            if (LayerAll(grid, box, axis, direction, solid)) {
              (direction < 0 ? box.min[axis] : box.max[axis]) += direction;
              grew = true;
            }
          }
        }
        for (int32_t a = box.min[0]; a <= box.max[0]; ++a)
          for (int32_t b = box.min[1]; b <= box.max[1]; ++b)
            for (int32_t c = box.min[2]; c <= box.max[2]; ++c) grid.At(a, b, c) = kMerged;
        for (int side = 0; side < 6; ++side) {
          const int axis = side / 2, direction = side % 2 ? 1 : -1;
          const int32_t beyond = direction < 0 ? box.min[axis] - 1 : box.max[axis] + 1;
          const bool edge = beyond < 0 || beyond >= grid.n[axis];
          // One empty neighbour shows the whole side. Neighbours still kSolid hide it as kMerged
          // ones do, since they end up in a box too.
          const bool nextToEmpty =
              !edge && !LayerAll(grid, box, axis, direction,
                                 [&](int32_t a, int32_t b, int32_t c) {
                                   return grid.At(a, b, c) != kEmpty;
                                 });
          box.visible[side] = edge || nextToEmpty ? 1 : 0;
        }
        boxes.push_back(box);
      }
  return boxes;
}

}  // namespace

void AddBoxFaces(MeshRecord* mesh, uint32_t* vertex, uint32_t* index, float x1, float y1, float z1,
                 float x2, float y2, float z2, uint32_t colour, bool minusX, bool plusX,
                 bool minusY, bool plusY, bool back, bool front) {
  struct Corner {
    float x, y, z, u, v;
  };
  struct Face {
    bool on;
    Vector3 normal;
    Corner c[4];
  };
  // Corners run clockwise seen from outside, with x right, y up and z away from the viewer. Each
  // face spans the texture once, whatever its size.
  const Face faces[6] = {
      {front, {0, 0, -1}, {{x1, y2, z1, 0, 0}, {x2, y2, z1, 1, 0}, {x2, y1, z1, 1, 1}, {x1, y1, z1, 0, 1}}},
      {back, {0, 0, 1}, {{x1, y2, z2, 1, 0}, {x1, y1, z2, 1, 1}, {x2, y1, z2, 0, 1}, {x2, y2, z2, 0, 0}}},
      {plusY, {0, 1, 0}, {{x1, y2, z2, 0, 0}, {x2, y2, z2, 1, 0}, {x2, y2, z1, 1, 1}, {x1, y2, z1, 0, 1}}},
      {minusY, {0, -1, 0}, {{x1, y1, z2, 0, 1}, {x1, y1, z1, 0, 0}, {x2, y1, z1, 1, 0}, {x2, y1, z2, 1, 1}}},
      {plusX, {1, 0, 0}, {{x2, y2, z1, 0, 0}, {x2, y2, z2, 1, 0}, {x2, y1, z2, 1, 1}, {x2, y1, z1, 0, 1}}},
      {minusX, {-1, 0, 0}, {{x1, y2, z1, 1, 0}, {x1, y1, z1, 1, 1}, {x1, y1, z2, 0, 1}, {x1, y2, z2, 0, 0}}},
  };
  for (const Face& face : faces) {
    if (!face.on) continue;
    // Stops at the first face that does not fit, leaving both counters just after the last whole
    // one.
    if (*vertex + 4 > mesh->VertexCount || *index + 6 > mesh->IndexCount) return;
    for (int k = 0; k < 4; ++k)
      WriteMeshVertexData(mesh, mesh->Vertices, *vertex + k, face.c[k].x, face.c[k].y,
                          face.c[k].z, face.normal.x, face.normal.y, face.normal.z, colour,
                          face.c[k].u, face.c[k].v);
    const uint16_t v = uint16_t(*vertex);
    // Two triangles share a diagonal: v = 8 gives 8, 9, 10 and 10, 11, 8.
    const uint16_t quad[6] = {v, uint16_t(v + 1), uint16_t(v + 2), uint16_t(v + 2),
                              uint16_t(v + 3), v};
    memcpy(mesh->Indices + *index, quad, sizeof(quad));
    *vertex += 4;
    *index += 6;
  }
}

void MakeBlockMesh(MeshRecord* mesh, int32_t nx, int32_t ny, int32_t nz) {
  if (!mesh || nx > kMaxGridCount || ny > kMaxGridCount || nz > kMaxGridCount) return;
  // Raising low counts also keeps zero and negative values out of the cell count below.
  if (nx < 3) nx = 3;
  if (nz < 3) nz = 3;
  if (ny < 1) ny = 1;
  BlockGrid grid{{nx, ny, nz}, std::vector<uint8_t>(size_t(nx) * size_t(ny) * size_t(nz), kSolid)};

  // Works on a copy, because the expansion rewrites its mesh and the original must survive a
  // failed allocation.
  MeshRecord* work = NewMeshRecord();
  if (!work) return;
  if (!CopyWholeMeshTransformed(work, mesh, nullptr)) {
    DeleteMeshRecord(work);
    return;
  }
  ExpandIndexedMesh(work);
  ComputeMeshBounds(work);
  const Vector3 min = work->Bounds.BoxMin, max = work->Bounds.BoxMax;
  float c[3] = {(max.x - min.x) / float(nx), (max.y - min.y) / float(ny),
                (max.z - min.z) / float(nz)};
  // Keeps CarveColumns from dividing by 0. On a thin mesh the grid then reaches past its box: 2
  // units over 4 cells makes a grid 4 deep.
  for (float& size : c)
    if (size < 1.0f) size = 1.0f;
  {
    // Confined to this block because the reader points into work, which is deleted right after.
    const TriangleReader triangles(work);
    CarveColumns(grid, triangles, min, c, true);
    CarveColumns(grid, triangles, min, c, false);
  }
  DeleteMeshRecord(work);

  const std::vector<BlockBox> boxes = MergeSolidCells(grid);
  uint64_t faces = 0;
  for (const BlockBox& box : boxes)
    for (uint8_t visible : box.visible) faces += visible;
  // The limit is tested in 64 bits, before the counts are narrowed for the allocation.
  if (faces * 6 > kMaxMeshIndices || !AllocateMeshData(mesh, uint32_t(faces * 4), uint32_t(faces * 6)))
    return;  // the mesh keeps its old data
  uint32_t vertex = 0, index = 0;
  for (const BlockBox& b : boxes) {
    // max is inclusive, so + 1 gives the far edge: cells 2 to 4 of size 10 span 20 to 50 from min.
    // visible[5] (+z) goes before visible[4] (-z) because back precedes front.
    AddBoxFaces(mesh, &vertex, &index, min.x + float(b.min[0]) * c[0],
                min.y + float(b.min[1]) * c[1], min.z + float(b.min[2]) * c[2],
                min.x + float(b.max[0] + 1) * c[0], min.y + float(b.max[1] + 1) * c[1],
                min.z + float(b.max[2] + 1) * c[2], 0xFFFFFFFFu, b.visible[0], b.visible[1],
                b.visible[2], b.visible[3], b.visible[5], b.visible[4]);
  }
  mesh->PrimitiveType = platform::gfx::kPtTriangleList;
  mesh->DrawVertexCount = mesh->VertexCount;
  mesh->DrawPrimitiveCount = mesh->IndexCount / 3;
  mesh->RepoolRequested = 1;
}

}  // namespace engine::objects
