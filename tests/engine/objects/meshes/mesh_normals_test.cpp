// Smoothing of the normals of coincident vertices: which partners are averaged at a threshold.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/objects/meshes/mesh_edits.h"
#include "tests/engine/objects/object_test_support.h"

namespace {

using namespace engine::objects;
using namespace objects_test;

struct Normal {
  float x, y, z;
};

// Three vertices (FVF 0x112): 0 and 1 at the same place, 2 alone.
MeshRecord* NewPairMesh(Normal a, Normal b) {
  MeshRecord* mesh = NewMeshRecord();
  EXPECT_TRUE(AllocateMeshForFVF(mesh, 0x112, 3, 0));
  WriteVertexData(0x112, mesh->Vertices, 0, 1, 2, 3, a.x, a.y, a.z, 0, 0, 0);
  WriteVertexData(0x112, mesh->Vertices, 1, 1, 2, 3, b.x, b.y, b.z, 0, 0, 0);
  WriteVertexData(0x112, mesh->Vertices, 2, 5, 2, 3, 0, 0, 1, 0, 0, 0);
  return mesh;
}

Normal NormalOf(const MeshRecord* mesh, uint32_t i) {
  Normal n;
  memcpy(&n, mesh->Vertices + i * mesh->VertexSize + 12, sizeof(n));
  return n;
}

TEST(MeshNormals, CoincidentNormalsAreAveragedWithinTheThreshold) {
  struct Case {
    Normal a, b;
    float threshold;
    Normal expected0;
  };
  const float d = 0.57735027f;
  const Case cases[] = {
      {{1, 0, 0}, {0, 1, 0}, 1.0f, {0.5f, 0.5f, 0}},      // right angle: difference 2/3
      {{1, 0, 0}, {0, 1, 0}, 0.5f, {1, 0, 0}},            // not close enough
      {{d, d, d}, {-d, -d, -d}, 1.0f, {d, d, d}},         // opposite diagonals: about 1.155
      {{1, 0, 0}, {-1, 0, 0}, 0.7f, {0, 0, 0}},           // opposite axes meet at zero
      {{0, 1, 0}, {0, 1, 0}, 0.0f, {0, 1, 0}},            // identical at threshold 0
  };
  for (const Case& c : cases) {
    MeshRecord* mesh = NewPairMesh(c.a, c.b);
    SmoothMeshNormals(mesh, c.threshold);
    const Normal n = NormalOf(mesh, 0);
    EXPECT_NEAR(n.x, c.expected0.x, 1e-5f) << c.threshold;
    EXPECT_NEAR(n.y, c.expected0.y, 1e-5f) << c.threshold;
    EXPECT_NEAR(n.z, c.expected0.z, 1e-5f) << c.threshold;
    const Normal alone = NormalOf(mesh, 2);  // no partner: unchanged
    EXPECT_FLOAT_EQ(alone.z, 1.0f);
    EXPECT_EQ(mesh->VerticesChanged, 1);
    DeleteMeshRecord(mesh);
  }
}

}  // namespace
