// Shadow volumes built from meshes: the edge table, closed and open meshes, the welding of split
// vertices, the index width of big volumes, and the CPU extrusion from a light.
#include "engine/objects/shadows/shadow_volume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <utility>

#include "engine/objects/animation/vertex_animation.h"
#include "engine/objects/meshes/vertex_layout.h"
#include "platform/gfxutil/maths.h"

namespace {

using namespace engine::objects;
namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;

ShadowEdge Edge(int32_t o0, int32_t o1) { return {{o0, o1}, {0, 1}, {-1, -1}}; }
ShadowEdge FreeEdge() { return {{-1, -1}, {-1, -1}, {-1, -1}}; }

TEST(ShadowEdgeTable, FindsTheOppositeEdgeOrTheFirstFreeEntry) {
  const ShadowEdge table[4] = {Edge(1, 2), Edge(3, 4), FreeEdge(), FreeEdge()};
  struct Case {
    int32_t a, b, expected;
  } cases[] = {{2, 1, 0}, {4, 3, 1}, {1, 2, 2} /* same direction: no match */, {7, 8, 2}};
  for (const Case& c : cases)
    EXPECT_EQ(FindShadowEdge(c.a, c.b, table, 4), c.expected) << c.a << "," << c.b;
  // A full table without the edge has no entry to give.
  EXPECT_EQ(FindShadowEdge(7, 8, table, 2), -1);
  EXPECT_EQ(FindShadowEdge(2, 1, nullptr, 4), -1);
}

// Four faces, outward and consistently wound.
ShadowSourceMesh Tetrahedron() {
  ShadowSourceMesh mesh;
  mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  mesh.indices = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
  return mesh;
}

int CountFaces(const ShadowVolumeMesh& v) { return int(v.indices.size() / 3); }

TEST(ShadowVolumeBuild, AClosedMeshGetsOneQuadPerEdgeAndNoPatches) {
  ShadowVolumeMesh volume;
  ASSERT_EQ(GenerateShadowMesh(Tetrahedron(), &volume), gfx::kOk);
  EXPECT_EQ(volume.positions.size(), 12u);   // 3 per face, nothing patched
  EXPECT_EQ(CountFaces(volume), 4 + 2 * 6);  // the faces, then two triangles per edge
  const gfx::Vector3 n = volume.normals[0];  // face (0, 2, 1) faces -z
  EXPECT_NEAR(n.x, 0.0f, 1e-6f);
  EXPECT_NEAR(n.y, 0.0f, 1e-6f);
  EXPECT_NEAR(n.z, -1.0f, 1e-6f);
  // Each face keeps three vertices of its own; every other triangle belongs to a quad that
  // joins the same two points met from its two faces, so the volume is closed and stays flat
  // until it is pushed out.
  int faces = 0;
  for (size_t i = 0; i < volume.indices.size(); i += 3) {
    const uint32_t a = volume.indices[i], b = volume.indices[i + 1], c = volume.indices[i + 2];
    if (a % 3 == 0 && b == a + 1 && c == a + 2) {
      ++faces;
      continue;
    }
    std::set<std::pair<float, float>> points;
    for (uint32_t v : {a, b, c}) {
      const gfx::Vector3& p = volume.positions[v];
      points.insert({p.x * 3 + p.y, p.z});
    }
    EXPECT_EQ(points.size(), 2u) << "triangle " << i / 3;
  }
  EXPECT_EQ(faces, 4);
  // The source of every volume vertex is recorded.
  ASSERT_NE(g_ShadowSourceIndexMap, nullptr);
  EXPECT_EQ(g_ShadowSourceIndexMap[3], 0);
  EXPECT_EQ(g_ShadowSourceIndexMap[4], 1);
  EXPECT_EQ(g_ShadowSourceIndexMap[5], 3);
}

TEST(ShadowVolumeBuild, ASingleTriangleIsClosedByAPatchFace) {
  ShadowSourceMesh mesh;
  mesh.positions = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
  mesh.indices = {0, 1, 2};
  ShadowVolumeMesh volume;
  ASSERT_EQ(GenerateShadowMesh(mesh, &volume), gfx::kOk);
  // Room for the face and three patch faces; the first two open edges make one new face with
  // two quads, the third edge closes with a quad against that face's third edge.
  EXPECT_EQ(volume.positions.size(), 12u);
  ASSERT_EQ(volume.indices.size(), 3u + 15u + 6u);
  const uint32_t patch[3] = {volume.indices[3], volume.indices[4], volume.indices[5]};
  EXPECT_EQ(patch[0], 3u);
  // The new face is the triangle turned round: vertices 2, 1, 0.
  for (int k = 0; k < 3; ++k) {
    const gfx::Vector3& p = volume.positions[patch[k]];
    const gfx::Vector3& q = mesh.positions[size_t(2 - k)];
    EXPECT_EQ(p.x, q.x);
    EXPECT_EQ(p.y, q.y);
    EXPECT_EQ(p.z, q.z);
  }
  // Facing the other way; the cross of two unit edges is not normalised again.
  EXPECT_NEAR(volume.normals[3].z, std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(volume.normals[0].z, -1.0f, 1e-6f);
  // The last quad joins the first face's closing edge (2, 0) with the patch face's edge.
  const uint32_t last[6] = {volume.indices[18], volume.indices[19], volume.indices[20],
                            volume.indices[21], volume.indices[22], volume.indices[23]};
  EXPECT_EQ(last[0], 0u);
  EXPECT_EQ(last[1], 2u);
  EXPECT_EQ(last[2], 5u);
  EXPECT_EQ(last[3], 3u);
}

TEST(ShadowVolumeBuild, ManyOpenEdgesFitTheSourceIndexMap) {
  // Three faces with seven open edges between them (points 5 and 1 coincide): the patches need
  // more volume vertices than seven per face.
  ShadowSourceMesh mesh;
  mesh.positions = {{0, 0, 0}, {2, 0, 1}, {1, 1, 0}, {3, 2, 0},
                    {-1, 1, 2}, {2, 0, 1}, {4, -1, 1}, {5, 5, 5}};
  mesh.indices = {4, 0, 2, 6, 3, 5, 5, 2, 0};
  ShadowVolumeMesh volume;
  ASSERT_EQ(GenerateShadowMesh(mesh, &volume), gfx::kOk);
  EXPECT_GT(volume.positions.size(), 3u * 7u);
  ASSERT_GE(size_t(g_ShadowSourceIndexMapCount), volume.positions.size());
  for (size_t i = 0; i < volume.positions.size(); ++i) {
    const int32_t source = g_ShadowSourceIndexMap[i];
    ASSERT_TRUE(source >= 0 && source < 8) << i;
    if (i < 9) {
      EXPECT_EQ(source, int32_t(mesh.indices[i])) << i;
    }
  }
}

TEST(ShadowVolumeBuild, SplitVerticesAreWeldedAndCollapsedFacesLeftOut) {
  // Two triangles of a square with their own copies of the shared corners (as a mesh whose
  // vertices differ in texture coordinates has), and a strip-join face that is a line.
  ShadowSourceMesh mesh;
  mesh.positions = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, {1, 0, 0}};
  mesh.indices = {0, 1, 2, 3, 4, 5, 2, 4, 5};  // the last face has two corners at one point
  ShadowVolumeMesh volume;
  ASSERT_EQ(GenerateShadowMesh(mesh, &volume), gfx::kOk);
  // Two faces and the quad of their shared edge; the four open edges patched by two faces with
  // two quads each and one closing quad: the same as for a square built on shared vertices.
  ShadowSourceMesh shared;
  shared.positions = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
  shared.indices = {0, 1, 2, 0, 2, 3};
  ShadowVolumeMesh reference;
  ASSERT_EQ(GenerateShadowMesh(shared, &reference), gfx::kOk);
  EXPECT_EQ(volume.positions.size(), reference.positions.size());
  EXPECT_EQ(volume.indices.size(), reference.indices.size());
  EXPECT_EQ(volume.positions.size(), 18u);
  EXPECT_EQ(CountFaces(volume), 2 + 2 + 2 * (1 + 2 * 2) + 2);
}

TEST(ShadowVolumeBuild, BadIndicesAreRefused) {
  ShadowSourceMesh mesh = Tetrahedron();
  mesh.indices.back() = 99;
  ShadowVolumeMesh volume;
  EXPECT_EQ(GenerateShadowMesh(mesh, &volume), gfx::kInvalidArg);
  EXPECT_EQ(GenerateShadowMesh(Tetrahedron(), nullptr), gfx::kInvalidArg);
}

// A flat grid of n x n squares in the xz plane, position + normal, indexed.
MeshRecord* MakeGrid(uint32_t n) {
  MeshRecord* mesh = NewMeshRecord();
  const uint32_t side = n + 1;
  if (!AllocateMeshForFVF(mesh, 0x12, side * side, n * n * 6)) return mesh;
  for (uint32_t z = 0; z < side; ++z)
    for (uint32_t x = 0; x < side; ++x)
      WriteVertexData(0x12, mesh->Vertices, z * side + x, float(x), 0.0f, float(z), 0.0f, 1.0f,
                      0.0f, 0, 0.0f, 0.0f);
  uint32_t i = 0;
  for (uint32_t z = 0; z < n; ++z)
    for (uint32_t x = 0; x < n; ++x) {
      const uint16_t a = uint16_t(z * side + x), b = uint16_t(a + 1), c = uint16_t(a + side),
                     d = uint16_t(c + 1);
      for (uint16_t v : {a, c, d, a, d, b}) mesh->Indices[i++] = v;
    }
  mesh->PrimitiveType = gfx::kPtTriangleList;
  mesh->DrawVertexCount = side * side;
  mesh->DrawPrimitiveCount = n * n * 2;
  return mesh;
}

TEST(ShadowVolumeBuild, AVolumeTooBigForTheIndexArrayBecomesAPlainList) {
  MeshRecord* small = MakeGrid(4);
  MeshRecord* smallShadow = nullptr;
  ASSERT_TRUE(CreateMeshShadow(small, &smallShadow, 0));
  EXPECT_GT(smallShadow->IndexCount, 0u);
  EXPECT_EQ(smallShadow->FVF, kShadowVolumeFVF);
  EXPECT_EQ(smallShadow->DrawPrimitiveCount, smallShadow->IndexCount / 3);

  // 7200 faces give far more than 21845 volume faces: more indices than a mesh can hold.
  MeshRecord* big = MakeGrid(60);
  MeshRecord* bigShadow = nullptr;
  ASSERT_TRUE(CreateMeshShadow(big, &bigShadow, 0));
  EXPECT_EQ(bigShadow->IndexCount, 0u);
  EXPECT_GT(bigShadow->DrawPrimitiveCount, 21845u);
  EXPECT_EQ(bigShadow->VertexCount, bigShadow->DrawPrimitiveCount * 3);
  EXPECT_EQ(bigShadow->ShadowEffectRange, -1.0f);
  for (MeshRecord* m : {small, smallShadow, big, bigShadow}) DeleteMeshRecord(m);
}

// Vertex j of a volume: position and normal.
struct VolumeVertex {
  gfx::Vector3 p, n;
};
VolumeVertex At(const MeshRecord* mesh, uint32_t j, bool backup = false) {
  const float* v = reinterpret_cast<const float*>(backup ? mesh->BackupVertices : mesh->Vertices) +
                   size_t(j) * 6;
  return {{v[0], v[1], v[2]}, {v[3], v[4], v[5]}};
}

TEST(ShadowVolumeExtrusion, LitSidePushedByTheRangeTheOtherSideALittle) {
  MeshRecord* source = NewMeshRecord();
  const ShadowSourceMesh tetra = Tetrahedron();
  ASSERT_TRUE(AllocateMeshForFVF(source, 0x12, 4, 12));
  for (uint32_t v = 0; v < 4; ++v)
    WriteVertexData(0x12, source->Vertices, v, tetra.positions[v].x, tetra.positions[v].y,
                    tetra.positions[v].z, 0, 0, 0, 0, 0, 0);
  for (uint32_t i = 0; i < 12; ++i) source->Indices[i] = uint16_t(tetra.indices[i]);
  MeshRecord* shadow = nullptr;
  ASSERT_TRUE(CreateMeshShadow(source, &shadow, 0));
  ASSERT_NE(shadow->BackupVertices, nullptr);
  EXPECT_EQ(shadow->ShadowEffectRange, -1.0f);
  // Built with the light at the origin: no direction, every vertex where it was.
  for (uint32_t j = 0; j < shadow->VertexCount; ++j) {
    EXPECT_EQ(At(shadow, j).p.x, At(shadow, j, true).p.x);
    EXPECT_EQ(At(shadow, j).p.y, At(shadow, j, true).p.y);
  }

  struct Case {
    float range, expectedPush;
    bool throughMatrix;
  } cases[] = {{-1.0f, 2000.0f, false}, {50.0f, 50.0f, false}, {50.0f, 50.0f, true}};
  for (const Case& c : cases) {
    gfx::Matrix matrix;
    gu::MatrixTranslation(&matrix, 10.0f, -4.0f, 0.0f);
    // Straight above the mesh, in the mesh's space or in the world the matrix places it in.
    const float lx = c.throughMatrix ? 10.0f : 0.0f, ly = c.throughMatrix ? 6.0f : 10.0f;
    ASSERT_TRUE(UpdateMeshShadowVolume(lx, ly, 0.0f, c.range, source, &shadow,
                                       c.throughMatrix ? &matrix : nullptr));
    EXPECT_EQ(shadow->VerticesChanged, 1);
    for (uint32_t j = 0; j < shadow->VertexCount; ++j) {
      const VolumeVertex now = At(shadow, j), was = At(shadow, j, true);
      const float push = was.n.y > 0.0f ? c.expectedPush : 0.2f;
      EXPECT_NEAR(now.p.y, was.p.y - push, 1e-3f) << "vertex " << j << " range " << c.range;
      EXPECT_NEAR(now.p.x, was.p.x, 1e-4f);
    }
  }
  DeleteMeshRecord(shadow);
  DeleteMeshRecord(source);
}

TEST(ShadowVolumeExtrusion, ASkinnedSourceMovesTheVolumeWithItsBones) {
  MeshRecord* source = NewMeshRecord();
  const ShadowSourceMesh tetra = Tetrahedron();
  ASSERT_TRUE(AllocateMeshForFVF(source, 0x12, 4, 12));
  for (uint32_t v = 0; v < 4; ++v)
    WriteVertexData(0x12, source->Vertices, v, tetra.positions[v].x, tetra.positions[v].y,
                    tetra.positions[v].z, 0, 0, 0, 0, 0, 0);
  for (uint32_t i = 0; i < 12; ++i) source->Indices[i] = uint16_t(tetra.indices[i]);
  BackupMeshVertices(source);
  // One bone moves every vertex up by 5, at full weight.
  source->BoneCount = 1;
  source->Bones = new BoneRecord[1];
  ConstructBoneRecord(&source->Bones[0]);
  BoneRecord& bone = source->Bones[0];
  bone.InfluenceCount = 4;
  bone.VertexIndices = new uint32_t[4]{0, 1, 2, 3};
  bone.Weights = new float[4]{1, 1, 1, 1};
  gu::MatrixIdentity(&bone.OffsetMatrix);
  gfx::Matrix lift;
  gu::MatrixTranslation(&lift, 0.0f, 5.0f, 0.0f);
  source->BoneMatrices = new gfx::Matrix* [1] { &lift };

  MeshRecord* shadow = nullptr;
  ASSERT_TRUE(CreateMeshShadow(source, &shadow, 0));
  for (uint32_t j = 0; j < shadow->VertexCount; ++j) {
    const VolumeVertex now = At(shadow, j), was = At(shadow, j, true);
    EXPECT_FLOAT_EQ(now.p.y, was.p.y + 5.0f) << j;  // skinned; no light direction yet
    EXPECT_FLOAT_EQ(now.n.y, was.n.y);              // normals turn, they do not move
  }
  ASSERT_TRUE(UpdateMeshShadowVolume(0.0f, 100.0f, 0.0f, 10.0f, source, &shadow, nullptr));
  for (uint32_t j = 0; j < shadow->VertexCount; ++j) {
    const VolumeVertex was = At(shadow, j, true);
    EXPECT_NEAR(At(shadow, j).p.y, was.p.y + 5.0f - (was.n.y > 0.0f ? 10.0f : 0.2f), 1e-4f) << j;
  }
  DeleteMeshRecord(shadow);
  DeleteMeshRecord(source);
}

}  // namespace
