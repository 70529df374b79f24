// Mesh clean-up and repair: normals from the faces, back-to-back faces split apart, equal
// vertices welded, and the validity check the simplifier relies on.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>

#include "platform/gfxutil/maths.h"
#include "platform/gfxutil/mesh.h"
#include "platform/gfxutil/mesh_internal.h"

namespace platform::gfxutil {

namespace {

// Repairs and checks meshes through MeshAccess and the helpers in mesh_internal.h, with no state
// kept between calls. Indices are compared with the vertex count before they are used to reach
// vertex data. ComputeNormals writes into the vertex bytes of the mesh it is given, WeldVertices
// swaps in a smaller buffer through MeshAccess::Replace, CleanMesh leaves its input's data alone
// and builds a second mesh, and ValidMesh just reads. Faces are neither dropped nor reordered, so
// attributes and face numbers keep their meaning across these calls.
struct UnionFind {
  explicit UnionFind(uint32_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0u); }
  // Halves the path while climbing: each visited entry is pointed at its grandparent, so later
  // lookups on the same chain are shorter.
  uint32_t Find(uint32_t v) {
    while (parent[v] != v) v = parent[v] = parent[parent[v]];
    return v;
  }
  // The smaller root becomes the parent, so parents never have higher numbers than their children,
  // no cycle can form and a group's root is its lowest member. After Join(5, 2) and Join(7, 5),
  // Find(7) gives 2.
  void Join(uint32_t a, uint32_t b) {
    a = Find(a), b = Find(b);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  }
  std::vector<uint32_t> parent;
};

Vector3 PositionOf(const std::vector<float>& p, uint32_t v) {
  return Vector3{p[v * 3], p[v * 3 + 1], p[v * 3 + 2]};
}

// Exact comparison with no tolerance: corners that differ by a rounding error count as separate
// points, and a NaN coordinate matches nothing.
bool SamePosition(const std::vector<float>& p, uint32_t a, uint32_t b) {
  return p[a * 3] == p[b * 3] && p[a * 3 + 1] == p[b * 3 + 1] && p[a * 3 + 2] == p[b * 3 + 2];
}

}  // namespace

// Works in two passes, summing face normals per group of vertices and then writing each vertex the
// normalised sum of its group. The checks come before the first write, so a refused call leaves
// the vertices as they were.
Result ComputeNormals(Mesh* mesh, const uint32_t* adjacency) {
  if (!mesh) return gfx::kInvalidCall;
  const VertexElement* normal = FindElement(MeshAccess::Declaration(mesh), gfx::kDeclUsageNormal, 0);
  if (!normal || normal->type != gfx::kDeclFloat3) return gfx::kInvalidCall;
  const uint32_t vertices = mesh->GetNumVertices(), faces = mesh->GetNumFaces();
  const std::vector<float> p = MeshPositions(mesh);
  for (uint32_t f = 0; f < faces; ++f)
    for (uint32_t k = 0; k < 3; ++k)
      if (mesh->Index(f, k) >= vertices) return gfx::kInvalidCall;

  // With adjacency, corners of neighbouring faces at one point add into one sum.
  UnionFind groups(vertices);
  if (adjacency) {
    for (uint32_t f = 0; f < faces; ++f) {
      for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t g = adjacency[size_t(f) * 3 + k];
        // Open edges and neighbour numbers out of range are skipped here, whereas ValidMesh
        // reports the latter as an error.
        if (g == kNoNeighbour || g >= faces) continue;
        // Edge k runs from corner k to corner (k + 1) % 3. Both ends are compared with all three
        // corners of the neighbour, so it does not matter which of its edges is the shared one.
        for (uint32_t end : {k, (k + 1) % 3}) {
          const uint32_t v = mesh->Index(f, end);
          for (uint32_t c = 0; c < 3; ++c)
            if (SamePosition(p, v, mesh->Index(g, c))) groups.Join(v, mesh->Index(g, c));
        }
      }
    }
  }
  // Indexed by vertex, but just the entries at group roots are filled, which is why reads and
  // writes go through Find.
  std::vector<Vector3> sums(vertices, Vector3{0.0f, 0.0f, 0.0f});
  for (uint32_t f = 0; f < faces; ++f) {
    const uint32_t a = mesh->Index(f, 0), b = mesh->Index(f, 1), c = mesh->Index(f, 2);
    const Vector3 p0 = PositionOf(p, a), p1 = PositionOf(p, b), p2 = PositionOf(p, c);
    Vector3 e1, e2, face;
    Vec3Subtract(&e1, &p1, &p0);
    Vec3Subtract(&e2, &p2, &p0);
    // The cross product is left unnormalised because its length is twice the face's area, and that
    // gives the area weighting. Edges (2,0,0) and (0,2,0) give (0,0,4) for an area of 2. A face
    // without area adds nothing.
    Vec3Cross(&face, &e1, &e2);
    for (uint32_t v : {a, b, c}) {
      Vector3& sum = sums[groups.Find(v)];
      Vec3Add(&sum, &sum, &face);
    }
  }
  uint8_t* bytes = MeshAccess::Vertices(mesh);
  const uint32_t size = mesh->GetNumBytesPerVertex();
  for (uint32_t v = 0; v < vertices; ++v) {
    Vector3 n;
    Vec3Normalize(&n, &sums[groups.Find(v)]);
    memcpy(bytes + size_t(v) * size + normal->offset, &n, 12);
  }
  return gfx::kOk;
}

// A face whose corners are another face's corners in the opposite turn shares every vertex
// with it; the later one gets copies of its three vertices so the two can part.
Result CleanMesh(uint32_t cleanType, Mesh* in, const uint32_t* adjacencyIn, Mesh** out,
                 uint32_t* adjacencyOut) {
  if (!in || !out) return gfx::kInvalidCall;
  const uint32_t faces = in->GetNumFaces(), vertices = in->GetNumVertices();
  // A 32-bit working copy: the split below rewrites these entries while the input mesh keeps its
  // own indices.
  std::vector<uint32_t> indices = MeshIndices(in);
  for (uint32_t index : indices)
    if (index >= vertices) return kErrInvalidMesh;
  if (adjacencyOut && adjacencyIn && adjacencyOut != adjacencyIn)
    memcpy(adjacencyOut, adjacencyIn, size_t(faces) * 3 * sizeof(uint32_t));
  else if (adjacencyOut && !adjacencyIn)
    in->GenerateAdjacency(0.0f, adjacencyOut);

  std::vector<uint32_t> split;  // faces that get their own vertices
  if (cleanType & kCleanBackFacing) {
    std::map<std::array<uint32_t, 3>, std::vector<uint32_t>> byCorners;
    for (uint32_t f = 0; f < faces; ++f) {
      std::array<uint32_t, 3> key = {indices[f * 3], indices[f * 3 + 1], indices[f * 3 + 2]};
      // Sorting the corners gives faces over the same three vertices one key, whatever their
      // starting corner or turn.
      std::sort(key.begin(), key.end());
      if (key[0] == key[1] || key[1] == key[2]) continue;  // degenerate faces stay as they are
      byCorners[key].push_back(f);
    }
    // The turn of a face: its corners rotated so the smallest comes first.
    auto turn = [&](uint32_t f) {
      const uint32_t* c = &indices[f * 3];
      const uint32_t first = uint32_t(std::min_element(c, c + 3) - c);
      // Tells the two turns apart whatever the starting corner: (0,1,2) and (2,0,1) both give
      // true, (0,2,1) gives false.
      return c[(first + 1) % 3] < c[(first + 2) % 3];
    };
    for (auto& [key, list] : byCorners) {
      if (list.size() < 2) continue;
      const bool firstTurn = turn(list[0]);
      // The lowest-numbered face of the list keeps the shared vertices, along with the faces that
      // turn the same way. Each face of the opposite turn gets three new vertices of its own.
      for (size_t i = 1; i < list.size(); ++i)
        if (turn(list[i]) != firstTurn) split.push_back(list[i]);
    }
  }
  if (split.empty()) {
    // The caller releases *out in either case, so returning the same mesh needs a reference of its
    // own.
    in->AddRef();
    *out = in;
    return gfx::kOk;
  }
  VertexElement declaration[gfx::kMaxDeclLength];
  in->GetDeclaration(declaration);
  const uint32_t size = in->GetNumBytesPerVertex();
  const uint32_t total = vertices + uint32_t(split.size()) * 3;
  // With 16-bit indices at most 65535 vertices are accepted, so the highest index is 65534 and
  // 0xFFFF stays unused.
  if (!(in->GetOptions() & kMesh32Bit) && total > 0xFFFF) return kErrInvalidMesh;
  std::vector<uint8_t> bytes(size_t(total) * size);
  memcpy(bytes.data(), MeshAccess::Vertices(in), size_t(vertices) * size);
  // Copies go after the existing vertices, so indices of the other faces stay valid. The old index
  // must be read for the copy before it is overwritten with the new number.
  uint32_t next = vertices;
  for (uint32_t f : split) {
    for (uint32_t k = 0; k < 3; ++k) {
      memcpy(bytes.data() + size_t(next) * size,
             MeshAccess::Vertices(in) + size_t(indices[f * 3 + k]) * size, size);
      indices[f * 3 + k] = next++;
    }
  }
  gfx::Device* device = nullptr;
  // For a mesh made without a device this call fails and the pointer stays null, which is passed
  // on as it is. Otherwise the reference gained here is released once the mesh is created.
  in->GetDevice(&device);
  Mesh* made = nullptr;
  Result r = CreateMesh(faces, total, in->GetOptions(), declaration, device, &made);
  if (device) device->Release();
  if (gfx::Failed(r)) return r;
  r = MeshAccess::Replace(made, bytes, indices, MeshAccess::Buffers(in)->attributes);
  if (gfx::Failed(r)) {
    made->Release();
    return r;
  }
  *out = made;
  return gfx::kOk;
}

namespace {

// The tolerance of one declaration element (-1: compared byte for byte).
float ElementEpsilon(const VertexElement& e, const WeldEpsilons& eps) {
  // Every colour index other than 0 uses the specular tolerance. Usages without a tolerance, and
  // texture sets from 8 up, must match in their bytes.
  switch (e.usage) {
    case gfx::kDeclUsagePosition:
    case gfx::kDeclUsagePositionT: return eps.position;
    case gfx::kDeclUsageBlendWeight: return eps.blendWeights;
    case gfx::kDeclUsageNormal: return eps.normal;
    case gfx::kDeclUsagePSize: return eps.pSize;
    case gfx::kDeclUsageColor: return e.usageIndex == 0 ? eps.diffuse : eps.specular;
    case gfx::kDeclUsageTexCoord: return e.usageIndex < 8 ? eps.texCoord[e.usageIndex] : -1.0f;
    case gfx::kDeclUsageTangent: return eps.tangent;
    case gfx::kDeclUsageBinormal: return eps.binormal;
    case gfx::kDeclUsageTessFactor: return eps.tessFactor;
    default: return -1.0f;
  }
}

}  // namespace

Result WeldVertices(Mesh* mesh, uint32_t, const WeldEpsilons* epsilons,
                    const uint32_t* adjacencyIn, uint32_t* adjacencyOut, uint32_t* faceRemap,
                    uint32_t* vertexRemap) {
  if (!mesh) return gfx::kInvalidCall;
  const WeldEpsilons eps = epsilons ? *epsilons : WeldEpsilons{};
  const uint32_t faces = mesh->GetNumFaces(), vertices = mesh->GetNumVertices();
  std::vector<uint32_t> indices = MeshIndices(mesh);
  for (uint32_t index : indices)
    if (index >= vertices) return kErrInvalidMesh;
  const VertexElement* declaration = MeshAccess::Declaration(mesh);
  const uint32_t elements = GetDeclLength(declaration);
  const uint32_t size = mesh->GetNumBytesPerVertex();
  const uint8_t* bytes = MeshAccess::Vertices(mesh);
  const std::vector<float> p = MeshPositions(mesh);

  auto same = [&](uint32_t a, uint32_t b) {
    const uint8_t *va = bytes + size_t(a) * size, *vb = bytes + size_t(b) * size;
    for (uint32_t i = 0; i < elements; ++i) {
      const VertexElement& e = declaration[i];
      const float tolerance = ElementEpsilon(e, eps);
      const uint32_t width = DeclTypeSize(e.type);
      if (tolerance < 0.0f) {
        if (memcmp(va + e.offset, vb + e.offset, width) != 0) return false;
        continue;
      }
      // ReadElement fills components the type lacks with the same defaults on both sides, so
      // comparing all four is harmless. The tolerance applies to the decoded values, so a
      // normalised byte colour is compared on the 0 to 1 scale.
      float x[4], y[4];
      ReadElement(e.type, va + e.offset, x);
      ReadElement(e.type, vb + e.offset, y);
      // The negated test makes a NaN component count as different, so such vertices do not weld.
      for (int c = 0; c < 4; ++c)
        if (!(std::fabs(x[c] - y[c]) <= tolerance)) return false;
    }
    return true;
  };
  // Each vertex goes to the lowest-numbered earlier vertex it equals, when there is one.
  std::vector<uint32_t> target(vertices);
  // The grid holds a reference to p, which therefore has to outlive it. It narrows the search by
  // position; same() then decides on all the elements.
  PointGrid grid(p, eps.position);
  for (uint32_t v = 0; v < vertices; ++v) {
    const uint32_t keep = grid.Find(v, [&](uint32_t other) { return same(other, v); });
    target[v] = keep == kNoNeighbour ? v : keep;
    // Just unwelded vertices enter the grid, so a target is itself kept and chains do not creep.
    // With a position tolerance of 1 and vertices at x = 0, 0.8 and 1.6, the second joins the
    // first, while the third is compared with the first alone and stays.
    if (keep == kNoNeighbour) grid.Keep(v);
  }

  std::vector<uint32_t> newNumber(vertices, kNoNeighbour);
  std::vector<uint8_t> kept;
  uint32_t count = 0;
  // Closes the gaps left by welded vertices while keeping the order. If vertex 2 of four equals
  // vertex 0, target is 0,1,0,3, the new numbers of 0, 1 and 3 are 0, 1 and 2, and the remap reads
  // 0,1,0,2.
  for (uint32_t v = 0; v < vertices; ++v) {
    if (target[v] != v) continue;
    newNumber[v] = count++;
    kept.insert(kept.end(), bytes + size_t(v) * size, bytes + size_t(v + 1) * size);
  }
  for (uint32_t& index : indices) index = newNumber[target[index]];
  if (vertexRemap)
    for (uint32_t v = 0; v < vertices; ++v) vertexRemap[v] = newNumber[target[v]];
  // The identity, since a face whose corners weld together stays in the mesh as a degenerate face.
  if (faceRemap)
    for (uint32_t f = 0; f < faces; ++f) faceRemap[f] = f;
  if (adjacencyOut) {
    if (adjacencyIn && adjacencyIn != adjacencyOut)
      memcpy(adjacencyOut, adjacencyIn, size_t(faces) * 3 * sizeof(uint32_t));
    else if (!adjacencyIn)
      mesh->GenerateAdjacency(0.0f, adjacencyOut);
  }
  // Nothing welded means every vertex kept its number, so the buffers need no rewrite. The remaps
  // and the adjacency are filled in by now and are valid on this path too.
  if (count == vertices) return gfx::kOk;
  // A copy, so that Replace is not handed a reference to the attribute vector of the very mesh it
  // changes.
  const std::vector<uint32_t> attributes = MeshAccess::Buffers(mesh)->attributes;
  return MeshAccess::Replace(mesh, kept, indices, attributes);
}

Result ValidMesh(Mesh* mesh, const uint32_t* adjacency) {
  if (!mesh) return gfx::kInvalidCall;
  const uint32_t faces = mesh->GetNumFaces(), vertices = mesh->GetNumVertices();
  for (uint32_t f = 0; f < faces; ++f)
    for (uint32_t k = 0; k < 3; ++k)
      if (mesh->Index(f, k) >= vertices) return kErrInvalidMesh;
  if (!adjacency) return gfx::kOk;
  for (uint32_t f = 0; f < faces; ++f) {
    for (uint32_t k = 0; k < 3; ++k) {
      const uint32_t g = adjacency[size_t(f) * 3 + k];
      if (g == kNoNeighbour) continue;
      if (g >= faces) return kErrInvalidMesh;
      // The neighbour must name this face in one of its three slots. Which slot, and whether the
      // edges really meet, is not checked.
      const uint32_t* back = adjacency + size_t(g) * 3;
      if (back[0] != f && back[1] != f && back[2] != f) return kErrInvalidMesh;
    }
  }
  return gfx::kOk;
}

}  // namespace platform::gfxutil
