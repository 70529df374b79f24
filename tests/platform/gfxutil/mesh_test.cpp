// Utility meshes without a device: layouts, clones, adjacency, clean-up, welding, normals and
// progressive meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "platform/gfxutil/mesh.h"

namespace {

namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;

// Builds small meshes whose right answers can be worked out by hand, runs them through the mesh
// utilities and compares the resulting indices, vertices and counts with those answers. MakeMesh
// and MakeGrid fill the buffers through locks, the tests pass the meshes on to clone, weld, clean
// or simplify calls, and VertexAt or a raw lock reads the outcome back. The tests share no state,
// and each mesh is given up with Release by the test that obtained it. This struct is copied byte
// for byte into vertex buffers, so its eight floats must stay exactly the 32 bytes of layout
// 0x112.
struct Vertex112 {
  float x, y, z, nx, ny, nz, u, v;
};

// A mesh of FVF 0x112 (16-bit unless wide) from vertices and indices.
gu::Mesh* MakeMesh(const std::vector<Vertex112>& vertices, const std::vector<uint32_t>& indices,
                   bool wide = false) {
  // Creation is checked with EXPECT because ASSERT needs a function returning void; on failure the
  // null goes back to the caller, which can assert on it. The face count is the index count
  // divided by three, so indices must come in whole triples. The caller owns the result and must
  // release it.
  gu::Mesh* mesh = nullptr;
  EXPECT_EQ(gu::CreateMeshFVF(uint32_t(indices.size() / 3), uint32_t(vertices.size()),
                              wide ? gu::kMesh32Bit : 0u, 0x112, nullptr, &mesh),
            gfx::kOk);
  if (!mesh) return nullptr;
  void* data = nullptr;
  mesh->LockVertexBuffer(0, &data);
  memcpy(data, vertices.data(), vertices.size() * sizeof(Vertex112));
  mesh->UnlockVertexBuffer();
  mesh->LockIndexBuffer(0, &data);
  for (size_t i = 0; i < indices.size(); ++i) {
    // The write width has to match the option given at creation: 32-bit entries for a wide mesh,
    // 16-bit otherwise.
    if (wide)
      static_cast<uint32_t*>(data)[i] = indices[i];
    else
      static_cast<uint16_t*>(data)[i] = uint16_t(indices[i]);
  }
  mesh->UnlockIndexBuffer();
  return mesh;
}

// A flat n x n grid in the xz plane, spacing 1, clockwise seen from above.
gu::Mesh* MakeGrid(uint32_t n) {
  // An n of 11 gives 121 vertices and 10 x 10 x 2 = 200 triangles.
  std::vector<Vertex112> vertices;
  std::vector<uint32_t> indices;
  for (uint32_t z = 0; z < n; ++z)
    for (uint32_t x = 0; x < n; ++x)
      vertices.push_back({float(x), 0, float(z), 0, 1, 0, float(x) / n, float(z) / n});
  for (uint32_t z = 0; z + 1 < n; ++z)
    for (uint32_t x = 0; x + 1 < n; ++x) {
      // Corners of one cell: a and b on the near row, c and d one row further in z. For n = 11 the
      // first cell yields triangles 0, 11, 1 and 1, 11, 12, which share the diagonal b-c and turn
      // the same way, so both face up.
      const uint32_t a = z * n + x, b = a + 1, c = a + n, d = c + 1;
      indices.insert(indices.end(), {a, c, b, b, c, d});
    }
  return MakeMesh(vertices, indices);
}

// Steps through the buffer in strides of Vertex112, so it suits only meshes laid out as 0x112;
// clones in other layouts have to be read by byte offset.
const Vertex112& VertexAt(gu::Mesh* mesh, uint32_t i) {
  void* data = nullptr;
  mesh->LockVertexBuffer(gfx::kLockReadOnly, &data);
  mesh->UnlockVertexBuffer();
  return static_cast<const Vertex112*>(data)[i];
}

TEST(MeshLayout, FvfCodesAndDeclarationsRoundTrip) {
  struct Case {
    uint32_t fvf, size, elements;
  };
  // Each row gives a code, its vertex size in bytes and its element count without the end marker.
  // The last row, for example, adds up as 12 for position, 8 for two weights, 4 for the packed
  // indices and 12 for the normal, making 36 bytes in 4 elements.
  const Case cases[] = {
      {0x002, 12, 1},  {0x112, 32, 3},  {0x152, 36, 4},           {0x1C2, 28, 4},
      {0x004, 16, 1},  {0x258, 52, 6},  {0x10002 | 0x100 | 0x10, 36, 3},
      {0x100A | 0x10, 36, 4},  // two weights and UBYTE4 indices, a normal
  };
  for (const Case& c : cases) {
    gfx::VertexElement declaration[gfx::kMaxDeclLength];
    ASSERT_EQ(gu::DeclaratorFromFVF(c.fvf, declaration), gfx::kOk) << std::hex << c.fvf;
    EXPECT_EQ(gu::GetDeclLength(declaration), c.elements) << std::hex << c.fvf;
    EXPECT_EQ(gu::GetDeclVertexSize(declaration, 0), c.size) << std::hex << c.fvf;
    EXPECT_EQ(gu::GetFVFVertexSize(c.fvf), c.size) << std::hex << c.fvf;
    uint32_t back = 0;
    EXPECT_EQ(gu::FVFFromDeclarator(declaration, &back), gfx::kOk) << std::hex << c.fvf;
    EXPECT_EQ(back, c.fvf);
  }
  // A tangent, or elements out of the FVF order, have no FVF code.
  const gfx::VertexElement tangent[] = {{0, 0, gfx::kDeclFloat3, 0, gfx::kDeclUsagePosition, 0},
                                        {0, 12, gfx::kDeclFloat3, 0, gfx::kDeclUsageTangent, 0},
                                        gfx::kDeclEnd};
  const gfx::VertexElement swapped[] = {{0, 0, gfx::kDeclFloat3, 0, gfx::kDeclUsageNormal, 0},
                                        {0, 12, gfx::kDeclFloat3, 0, gfx::kDeclUsagePosition, 0},
                                        gfx::kDeclEnd};
  for (const gfx::VertexElement* declaration : {tangent, swapped}) {
    // Starting from a nonzero value shows that a failed conversion really writes zero rather than
    // leaving the output alone.
    uint32_t fvf = 123;
    EXPECT_TRUE(gfx::Failed(gu::FVFFromDeclarator(declaration, &fvf)));
    EXPECT_EQ(fvf, 0u);
  }
  gfx::VertexElement out[gfx::kMaxDeclLength];
  EXPECT_TRUE(gfx::Failed(gu::DeclaratorFromFVF(0x00E, out)));  // five weights, no room
}

TEST(MeshObjects, CreationRefusesWhatTheIndicesCannotReach) {
  gu::Mesh* mesh = nullptr;
  // Without the 32-bit option 65536 vertices are refused, even though the highest index, 65535,
  // would fit in sixteen bits. The next two calls are refused for having no faces and for the code
  // 0x001.
  EXPECT_TRUE(gfx::Failed(gu::CreateMeshFVF(1, 65536, 0, 0x112, nullptr, &mesh)));
  EXPECT_TRUE(gfx::Failed(gu::CreateMeshFVF(0, 3, 0, 0x112, nullptr, &mesh)));
  EXPECT_TRUE(gfx::Failed(gu::CreateMeshFVF(1, 3, 0, 0x001, nullptr, &mesh)));
  EXPECT_EQ(mesh, nullptr);
  ASSERT_EQ(gu::CreateMeshFVF(1, 65536, gu::kMesh32Bit, 0x002, nullptr, &mesh), gfx::kOk);
  EXPECT_EQ(mesh->GetNumVertices(), 65536u);
  gfx::IndexBuffer* indices = nullptr;
  // The buffer is handed out with its own reference, which is why it is released separately from
  // the mesh.
  ASSERT_EQ(mesh->GetIndexBuffer(&indices), gfx::kOk);
  gfx::IndexBufferDesc desc{};
  indices->GetDesc(&desc);
  EXPECT_EQ(desc.format, gfx::kFmtIndex32);
  // One face of three indices at four bytes each.
  EXPECT_EQ(desc.size, 12u);
  indices->Release();
  mesh->Release();
}

TEST(MeshObjects, ClonesCarrySharedComponentsAndZeroTheRest) {
  // The source is wide so that the first clone, made without the 32-bit option, also has to narrow
  // its indices.
  gu::Mesh* mesh = MakeMesh({{1, 2, 3, 0, 1, 0, 0.25f, 0.5f}, {4, 5, 6, 1, 0, 0, 1, 1},
                             {7, 8, 9, 0, 0, 1, 0, 0}},
                            {0, 1, 2}, true);
  ASSERT_NE(mesh, nullptr);
  gu::Mesh* coloured = nullptr;
  ASSERT_EQ(mesh->CloneMeshFVF(0, 0x152, nullptr, &coloured), gfx::kOk);
  EXPECT_EQ(coloured->GetFVF(), 0x152u);
  EXPECT_EQ(coloured->GetOptions() & gu::kMesh32Bit, 0u);
  EXPECT_EQ(coloured->Index(0, 2), 2u);
  void* data = nullptr;
  coloured->LockVertexBuffer(0, &data);
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Nine floats cover one 36-byte vertex of 0x152. The colour sits at byte 24 between normal and
  // texture coordinates, which moves the latter from 24 to 28. values[3] is therefore the normal's
  // x.
  float values[9];
  memcpy(values, bytes + 36, sizeof values);  // the second vertex
  EXPECT_FLOAT_EQ(values[0], 4);
  EXPECT_FLOAT_EQ(values[3], 1);
  uint32_t colour;
  memcpy(&colour, bytes + 36 + 24, 4);
  EXPECT_EQ(colour, 0u);
  memcpy(values, bytes + 36 + 28, 8);
  EXPECT_FLOAT_EQ(values[0], 1);
  coloured->UnlockVertexBuffer();

  // Through a declaration with half-float texture coordinates and back: values kept.
  const gfx::VertexElement halves[] = {{0, 0, gfx::kDeclFloat3, 0, gfx::kDeclUsagePosition, 0},
                                       {0, 12, gfx::kDeclFloat16x2, 0, gfx::kDeclUsageTexCoord, 0},
                                       gfx::kDeclEnd};
  gu::Mesh* packed = nullptr;
  ASSERT_EQ(mesh->CloneMesh(gu::kMeshSystemMem, halves, nullptr, &packed), gfx::kOk);
  EXPECT_EQ(packed->GetFVF(), 0u);
  EXPECT_EQ(packed->GetNumBytesPerVertex(), 16u);
  gu::Mesh* back = nullptr;
  ASSERT_EQ(packed->CloneMeshFVF(0, 0x112, nullptr, &back), gfx::kOk);
  EXPECT_FLOAT_EQ(VertexAt(back, 0).u, 0.25f);
  EXPECT_FLOAT_EQ(VertexAt(back, 0).v, 0.5f);
  EXPECT_FLOAT_EQ(VertexAt(back, 2).z, 9);
  // Vertex 2 began with nz = 1, so a zero here proves the normal was dropped on the way and not
  // carried over.
  EXPECT_FLOAT_EQ(VertexAt(back, 2).nz, 0);  // the declaration had no normal
  for (gu::Mesh* m : {mesh, coloured, packed, back}) m->Release();
}

TEST(MeshRepair, AdjacencyWeldAndValidity) {
  // Two triangles of a quad with the shared edge's vertices doubled (0 = 3, 2 = 4).
  gu::Mesh* mesh = MakeMesh({{0, 0, 0, 0, 1, 0, 0, 0}, {0, 0, 1, 0, 1, 0, 0, 1},
                             {1, 0, 1, 0, 1, 0, 1, 1}, {0, 0, 0, 0, 1, 0, 0, 0},
                             {1, 0, 1, 0, 1, 0, 1, 1}, {1, 0, 0, 0, 1, 0, 1, 0}},
                            {0, 1, 2, 3, 4, 5});
  ASSERT_NE(mesh, nullptr);
  std::vector<uint32_t> adjacency(6);
  ASSERT_EQ(mesh->GenerateAdjacency(0.0001f, adjacency.data()), gfx::kOk);
  // Entry face * 3 + edge names the face across that edge. Edge 2 of face 0 runs from vertex 2 to
  // 0 and edge 0 of face 1 from 3 to 4, the same positions in reverse, so entry 2 holds 1 and
  // entry 3 holds 0.
  EXPECT_EQ(adjacency, (std::vector<uint32_t>{gu::kNoNeighbour, gu::kNoNeighbour, 1, 0,
                                              gu::kNoNeighbour, gu::kNoNeighbour}));
  EXPECT_EQ(gu::ValidMesh(mesh, adjacency.data()), gfx::kOk);

  std::vector<uint32_t> remap(6);
  // Zero tolerances merge only vertices whose components are equal. The adjacency array serves as
  // both input and output, so it is updated in place.
  const gu::WeldEpsilons exact = {};
  ASSERT_EQ(gu::WeldVertices(mesh, 0, &exact, adjacency.data(), adjacency.data(), nullptr,
                             remap.data()),
            gfx::kOk);
  EXPECT_EQ(mesh->GetNumVertices(), 4u);
  // Indexed by old vertex, giving the new one: 3 joins 0, 4 joins 2, and 5 moves down to 3. Face 1
  // thus changes from 3, 4, 5 to 0, 2, 3.
  EXPECT_EQ(remap, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
  EXPECT_EQ(mesh->Index(1, 0), 0u);
  EXPECT_EQ(mesh->Index(1, 2), 3u);
  EXPECT_FLOAT_EQ(VertexAt(mesh, 3).x, 1);

  // Face 0 names face 1 as a neighbour but face 1 does not name it back; adjacency must be mutual
  // to be valid.
  std::vector<uint32_t> oneSided = {1, gu::kNoNeighbour, gu::kNoNeighbour, gu::kNoNeighbour,
                                    gu::kNoNeighbour, gu::kNoNeighbour};
  EXPECT_EQ(gu::ValidMesh(mesh, oneSided.data()), gu::kErrInvalidMesh);
  mesh->Release();

  // Index 7 points past the three vertices. Creation and filling accept it, so it is left to
  // validation and cleaning to reject it.
  gu::Mesh* broken = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 7});
  EXPECT_EQ(gu::ValidMesh(broken, nullptr), gu::kErrInvalidMesh);
  gu::Mesh* cleaned = nullptr;
  EXPECT_TRUE(gfx::Failed(gu::CleanMesh(gu::kCleanBackFacing, broken, nullptr, &cleaned, nullptr)));
  broken->Release();
}

// Points far out or not numbers fall in the outermost cells of the grid; hashing those cells
// overflowed a signed product. Far points still weld only with their equals.
TEST(MeshRepair, FarAndBrokenPointsWeldWithTheirEqualsOnly) {
  const float far = 1e30f, nan = std::nanf("");
  // Vertices 0 and 3 are identical far points and must merge. Vertex 4 is not a number, which
  // compares unequal to everything, so it must stay apart from them even if it lands in the same
  // cell.
  gu::Mesh* mesh = MakeMesh({{far, -far, far, 0, 1, 0, 0, 0}, {0, 0, 1, 0, 1, 0, 0, 0},
                             {1, 0, 1, 0, 1, 0, 0, 0}, {far, -far, far, 0, 1, 0, 0, 0},
                             {nan, nan, nan, 0, 1, 0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0}},
                            {0, 1, 2, 3, 4, 5});
  ASSERT_NE(mesh, nullptr);
  std::vector<uint32_t> adjacency(6), remap(6);
  ASSERT_EQ(mesh->GenerateAdjacency(0.0001f, adjacency.data()), gfx::kOk);
  const gu::WeldEpsilons close = {0.0001f};
  ASSERT_EQ(gu::WeldVertices(mesh, 0, &close, adjacency.data(), adjacency.data(), nullptr,
                             remap.data()),
            gfx::kOk);
  EXPECT_EQ(remap[3], remap[0]);
  EXPECT_NE(remap[4], remap[0]);
  mesh->Release();
}

TEST(MeshRepair, BackToBackFacesPartAndNormalsFollowTheTurn) {
  // One triangle listed twice with opposite winding over the same three vertices. With shared
  // vertices the two face normals would cancel, so cleaning gives the second face its own copies:
  // 0, 2, 1 becomes 3, 4, 5.
  gu::Mesh* mesh = MakeMesh({{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}, {0, 1, 2, 0, 2, 1});
  ASSERT_NE(mesh, nullptr);
  gu::Mesh* cleaned = nullptr;
  ASSERT_EQ(gu::CleanMesh(gu::kCleanBackFacing, mesh, nullptr, &cleaned, nullptr), gfx::kOk);
  EXPECT_EQ(cleaned->GetNumVertices(), 6u);
  EXPECT_EQ(cleaned->Index(0, 1), 1u);
  EXPECT_EQ(cleaned->Index(1, 0), 3u);
  EXPECT_FLOAT_EQ(VertexAt(cleaned, 4).x, 1);  // a copy of vertex 2
  ASSERT_EQ(gu::ComputeNormals(cleaned, nullptr), gfx::kOk);
  EXPECT_FLOAT_EQ(VertexAt(cleaned, 0).ny, 1);   // clockwise from above faces up
  EXPECT_FLOAT_EQ(VertexAt(cleaned, 3).ny, -1);  // its twin faces down
  cleaned->Release();

  // Nothing to part: the same mesh comes back.
  gu::Mesh* single = MakeMesh({{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}, {0, 1, 2});
  gu::Mesh* same = nullptr;
  ASSERT_EQ(gu::CleanMesh(gu::kCleanBackFacing, single, nullptr, &same, nullptr), gfx::kOk);
  // The returned pointer carries an additional reference to the same mesh, so both releases below
  // are needed.
  EXPECT_EQ(same, single);
  same->Release();
  single->Release();

  gu::Mesh* plain = nullptr;
  ASSERT_EQ(mesh->CloneMeshFVF(0, 0x002, nullptr, &plain), gfx::kOk);
  EXPECT_EQ(gu::ComputeNormals(plain, nullptr), gfx::kInvalidCall);  // no normal to write
  plain->Release();
  mesh->Release();
}

TEST(ProgressiveMeshes, FormsStayWithinTheAskedCountAndKeepOriginalVertices) {
  gu::Mesh* grid = MakeGrid(11);
  ASSERT_NE(grid, nullptr);
  gu::ProgressiveMesh* pm = nullptr;
  // Weights not set below stay zero.
  gu::AttributeWeights weights = {};
  weights.position = 1.0f;
  weights.boundary = 2.0f;
  ASSERT_EQ(gu::GeneratePMesh(grid, nullptr, &weights, nullptr, 1, gu::kSimplifyVertex, &pm),
            gfx::kOk);
  EXPECT_EQ(pm->GetMaxVertices(), 121u);
  EXPECT_EQ(pm->GetNumVertices(), 121u);
  // The target of 1 asks for as much simplification as possible; the result still has to keep a
  // triangle's three vertices, yet come down below 20.
  EXPECT_GE(pm->GetMinVertices(), 3u);
  EXPECT_LT(pm->GetMinVertices(), 20u);

  // The grid is flat, so x and z identify a vertex. Exact float comparison works because
  // simplified forms are expected to reuse original vertices instead of placing new ones.
  std::set<std::pair<float, float>> original;
  for (uint32_t i = 0; i < 121; ++i) original.insert({VertexAt(grid, i).x, VertexAt(grid, i).z});
  for (uint32_t asked : {60u, 30u}) {
    ASSERT_EQ(pm->SetNumVertices(asked), gfx::kOk);
    EXPECT_LE(pm->GetNumVertices(), asked);
    // The lower bound catches a form that overshoots: asking for 60 must leave 31 to 60 vertices,
    // and asking for 30 must leave 16 to 30.
    EXPECT_GT(pm->GetNumVertices(), asked / 2) << asked;
    EXPECT_GT(pm->GetNumFaces(), 0u);
    for (uint32_t i = 0; i < pm->GetNumVertices(); ++i)
      EXPECT_TRUE(original.count({VertexAt(pm, i).x, VertexAt(pm, i).z}));
    // Indices must stay below the current vertex count, not just the maximum, after each change of
    // form.
    for (uint32_t f = 0; f < pm->GetNumFaces(); ++f)
      for (uint32_t k = 0; k < 3; ++k) EXPECT_LT(pm->Index(f, k), pm->GetNumVertices());
  }
  // Clones keep the form and take the new layout.
  gu::ProgressiveMesh* clone = nullptr;
  ASSERT_EQ(pm->ClonePMeshFVF(gu::kMeshManaged | gu::kMeshVbShare, 0x152, nullptr, &clone),
            gfx::kOk);
  EXPECT_EQ(clone->GetNumVertices(), pm->GetNumVertices());
  EXPECT_EQ(clone->GetFVF(), 0x152u);
  // Requests outside the range are clamped and still succeed. Reaching 121 again also shows that a
  // clone taken from a reduced form keeps the full detail.
  ASSERT_EQ(clone->SetNumVertices(100000), gfx::kOk);
  EXPECT_EQ(clone->GetNumVertices(), 121u);
  ASSERT_EQ(clone->SetNumVertices(0), gfx::kOk);
  EXPECT_EQ(clone->GetNumVertices(), clone->GetMinVertices());
  clone->Release();
  pm->Release();
  grid->Release();
}

}  // namespace
