// Three routines on a built world's nodes for tools; the build does not call them: a node's
// first mesh compiled into a BSP tree whose four-cornered portals become quads, the removal of
// coincident opposite-facing axis-aligned triangles between neighbouring static meshes, and the
// point-in-node test.
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/objects/links/lightmapper_link.h"
#include "engine/objects/object_api.h"
#include "engine/world/bsp/bsp_portals.h"
#include "engine/world/static_world/static_world.h"
#include "engine/world/world_maths.h"

using engine::objects::MeshRecord;
using namespace engine::world;
using namespace world_maths;

namespace {

constexpr uint32_t kPortalQuadColour = 0xFFFF0000u;  // opaque red

// The positions of a plain or indexed triangle list, three per triangle.
std::vector<Vector3> TrianglePositions(const MeshRecord* mesh) {
  // Reads positions straight from the vertex buffer, whatever its format. The offsets in the table
  // count floats, not bytes: table[0] is the step from one vertex to the next, and table[3] to
  // table[5] locate x, y and z. The result is empty when the mesh cannot be read this way.
  std::vector<Vector3> out;
  int32_t table[48];
  if (!mesh || !mesh->Vertices || !ApiGetMeshComponentOffsets(mesh, table) || table[5] == 0)
    return out;
  const bool indexed = mesh->Indices && mesh->IndexCount > 0;
  const uint32_t corners = indexed ? mesh->IndexCount : mesh->VertexCount;
  const auto* values = reinterpret_cast<const float*>(mesh->Vertices);
  // A trailing group of one or two corners is left out: 8 corners give triangles at k = 0 and 3,
  // and k = 6 fails the test.
  for (uint32_t k = 0; k + 2 < corners; k += 3)
    for (uint32_t c = k; c < k + 3; ++c) {
      uint32_t v = indexed ? mesh->Indices[c] : c;
      // An index past the last vertex falls back to vertex 0 rather than being skipped, so
      // triangle t still starts at entry 3 * t of the result.
      if (v >= mesh->VertexCount) v = 0;
      const float* p = values + size_t(v) * size_t(table[0]);
      out.push_back({p[table[3]], p[table[4]], p[table[5]]});
    }
  return out;
}

bool Same(const Vector3& a, const Vector3& b) {
  return std::fabs(a.x - b.x) <= 0.001f && std::fabs(a.y - b.y) <= 0.001f &&
         std::fabs(a.z - b.z) <= 0.001f;
}

// Normal along one axis (the other two components zero).
bool AxisAligned(const Vector3& n) {
  // A zero normal scores 3 and is refused along with slanted ones.
  const int zeros = (std::fabs(n.x) < 1e-4f) + (std::fabs(n.y) < 1e-4f) + (std::fabs(n.z) < 1e-4f);
  return zeros == 2;
}

Vector3 Normal(const Vector3* t) { return Unit(Cross(t[1] - t[0], t[2] - t[0])); }

// The same three corners in any order, facing the other way.
bool CoincideOpposite(const Vector3* a, const Vector3* b) {
  for (int k = 0; k < 3; ++k) {
    bool found = false;
    for (int j = 0; j < 3 && !found; ++j) found = Same(a[k], b[j]);
    if (!found) return false;
  }
  // Unit normals facing exactly opposite ways give -1; the limit allows about 8 degrees of
  // deviation.
  return Dot(Normal(a), Normal(b)) < -0.99f;
}

bool BoxesTouch(const MeshRecord* a, const MeshRecord* b) {
  // The boxes are apart as soon as one axis shows a gap above 0.01. A box ending at x = 10 still
  // touches one starting at 10.005.
  const Vector3 &m = a->Bounds.BoxMin, &M = a->Bounds.BoxMax;
  const Vector3 &n = b->Bounds.BoxMin, &N = b->Bounds.BoxMax;
  return m.x <= N.x + 0.01f && n.x <= M.x + 0.01f && m.y <= N.y + 0.01f && n.y <= M.y + 0.01f &&
         m.z <= N.z + 0.01f && n.z <= M.z + 0.01f;
}

// Keeps the triangles of a plain list whose flag is 0.
void DropTriangles(MeshRecord* mesh, const std::vector<uint8_t>& dropped) {
  // Compacts in place and keeps the order. Since kept never exceeds t, no triangle is overwritten
  // before it is read: flags 0, 1, 0 move triangle 2 into slot 1 and leave 6 vertices. Indices are
  // not adjusted, so the mesh must already be expanded.
  uint32_t kept = 0;
  const uint32_t size = mesh->VertexSize;
  for (uint32_t t = 0; t < dropped.size(); ++t) {
    if (dropped[t]) continue;
    if (kept != t)
      std::memmove(mesh->Vertices + size_t(kept) * 3 * size, mesh->Vertices + size_t(t) * 3 * size,
                   size_t(3) * size);
    ++kept;
  }
  mesh->VertexCount = kept * 3;
  mesh->DrawVertexCount = kept * 3;
  mesh->DrawPrimitiveCount = kept;
  mesh->VerticesChanged = 1;
  mesh->RepoolRequested = 1;
}

}  // namespace

// Returns the number of four-cornered portals, or 0 when a step fails. Quads are appended without
// clearing the vector, and a null vector just gets the count.
int32_t CompileNodePortalQuads(const WorldNode* node, std::vector<NodePortalQuad>* quads) {
  if (!node || node->meshes.empty()) return 0;
  const std::vector<Vector3> positions = TrianglePositions(node->meshes[0]);
  cMesh mesh;
  const int triangles = int(positions.size() / 3);
  if (triangles == 0 || mesh.AddFaces(triangles) < 0) return 0;
  for (int t = 0; t < triangles; ++t) {
    cFace* face = mesh.Face(t);
    if (face->ResizeVertexArray(3) < 0) return 0;
    for (int k = 0; k < 3; ++k) {
      const Vector3& p = positions[size_t(3 * t + k)];
      face->vertices[k].position = {p.x, p.y, p.z};
    }
    const Vector3 n = Normal(&positions[size_t(3 * t)]);
    face->normal = {n.x, n.y, n.z};
    // All three corners share the flat face normal.
    for (int k = 0; k < 3; ++k) face->vertices[k].normal = face->normal;
  }
  cBSPTree tree;
  if (tree.AddPolygonsToTree(mesh.polygons, mesh.polygonCount, true) != 0 ||
      tree.CompileBSPTree() != 0)
    return 0;
  cProcessPRT portals;
  PortalStatistics statistics;
  portals.statistics = &statistics;
  if (!portals.ProcessTreePortals(&tree)) return 0;
  int32_t count = 0;
  for (int i = 0; i < tree.PortalCount(); ++i) {
    const cBSPPortal* portal = tree.GetPortal(i);
    if (!portal || portal->vertexCount != 4) continue;
    ++count;
    if (!quads) continue;
    NodePortalQuad quad{};
    // The first vertex's normal serves all four corners of the quad.
    const cVector3 n = portal->vertices[0].normal;
    for (int k = 0; k < 4; ++k) {
      const cVector3& p = portal->vertices[k].position;
      quad.corners[k] = {{p.x, p.y, p.z}, {n.x, n.y, n.z}, kPortalQuadColour, 0.0f, 0.0f};
    }
    quads->push_back(quad);
  }
  return count;
}

int32_t RemoveSharedOppositeTriangles(StaticWorld* world) {
  if (!world) return 0;
  std::vector<MeshRecord*> meshes;
  for (MeshRecord* mesh : world->queuedMeshes)
    if (mesh && mesh->PrimitiveType == 4) {
      // Expanding first makes triangle t occupy vertices 3 * t to 3 * t + 2, the layout
      // DropTriangles relies on.
      ApiExpandIndexedMesh(mesh);
      meshes.push_back(mesh);
    }
  std::vector<std::vector<Vector3>> positions;
  std::vector<std::vector<uint8_t>> dropped;
  for (MeshRecord* mesh : meshes) {
    // positions and dropped run parallel to meshes. The vertices stay untouched until all
    // comparisons are done, so these copies and their triangle numbers remain valid.
    positions.push_back(TrianglePositions(mesh));
    dropped.emplace_back(positions.back().size() / 3, 0);
  }
  int32_t pairs = 0;
  for (size_t i = 0; i < meshes.size(); ++i)
    for (size_t j = i + 1; j < meshes.size(); ++j) {
      if (!BoxesTouch(meshes[i], meshes[j])) continue;
      for (size_t a = 0; a < dropped[i].size(); ++a) {
        const Vector3* ta = &positions[i][3 * a];
        // A triangle joins at most one pair. If one triangle coincides with opposite ones in two
        // other meshes, it goes with the first found and the second stays.
        if (dropped[i][a] || !AxisAligned(Normal(ta))) continue;
        for (size_t b = 0; b < dropped[j].size(); ++b)
          if (!dropped[j][b] && CoincideOpposite(ta, &positions[j][3 * b])) {
            dropped[i][a] = dropped[j][b] = 1;
            ++pairs;
            break;
          }
      }
    }
  for (size_t i = 0; i < meshes.size(); ++i) DropTriangles(meshes[i], dropped[i]);
  // Counts pairs, so twice as many triangles have been removed.
  return pairs;
}

bool PointInNode(const WorldNode* node, const Vector3& point) {
  if (!node) return false;
  // The shift settles points on a face shared by two nodes in favour of the upper one. For a node
  // from 0 to 10, x = 10 becomes 10.01 and is outside, while x = -0.005 becomes 0.005 and is
  // inside.
  const Vector3 shifted = {point.x + 0.01f, point.y + 0.01f, point.z + 0.01f};
  return PointInBox(shifted, node->centre - node->halfExtent, node->centre + node->halfExtent);
}
