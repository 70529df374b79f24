// The node tools that the build does not call: portal quads of a node's mesh compiled into a BSP
// tree, removal of the triangles two neighbouring static meshes share face to face, and the
// point-in-node test.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <tuple>
#include <vector>

#include "engine/world/static_world/static_world.h"
#include "engine/world/world_maths.h"
#include "tests/engine/world/world_test_support.h"

namespace {

using namespace world_test;
using namespace world_maths;
using Quad = std::array<Vector3, 4>;

// A plain list mesh (FVF 0x112) of quads, each split into two triangles that face `normal`.
MeshRecord* QuadMesh(const std::vector<std::pair<Quad, Vector3>>& quads) {
  MeshRecord* mesh = NewMeshRecord();
  EXPECT_TRUE(ApiAllocateMeshForFVF(mesh, 0x112, uint32_t(quads.size() * 6), 0));
  uint32_t at = 0;
  for (const auto& [quad, normal] : quads) {
    const bool turned =
        Dot(Cross(quad[1] - quad[0], quad[2] - quad[0]), normal) < 0;
    for (int k : turned ? std::array{0, 2, 1, 0, 3, 2} : std::array{0, 1, 2, 0, 2, 3}) {
      float v[8] = {quad[k].x, quad[k].y, quad[k].z, normal.x, normal.y, normal.z, 0, 0};
      std::memcpy(mesh->Vertices + size_t(at++) * mesh->VertexSize, v, sizeof v);
    }
  }
  mesh->PrimitiveType = 4;
  mesh->DrawVertexCount = at;
  mesh->DrawPrimitiveCount = at / 3;
  ApiComputeMeshBounds(mesh);
  return mesh;
}

// The faces of a box of unit cells on the given sides (bit d for direction d of kDirections).
const int kDirections[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
std::pair<Quad, Vector3> CellFace(Vector3 lo, float size, int d, bool inward) {
  const int axis = d / 2;
  const float s = d % 2 ? 0.0f : size;
  Quad q;
  const float u[4] = {0, size, size, 0}, v[4] = {0, 0, size, size};
  for (int k = 0; k < 4; ++k) {
    Vector3 p = lo;
    Component(p, axis) += s;
    Component(p, (axis + 1) % 3) += u[k];
    Component(p, (axis + 2) % 3) += v[k];
    q[k] = p;
  }
  const float sign = inward ? -1.0f : 1.0f;
  return {q, {sign * kDirections[d][0], sign * kDirections[d][1], sign * kDirections[d][2]}};
}

class StaticWorldNodeTools : public WorldTest {};

TEST_F(StaticWorldNodeTools, ANodesRoomMeshGivesItsPortalsAsRedQuads) {
  // Inward faces around an L of three cells of 40 units.
  const std::set<std::tuple<int, int, int>> cells = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  std::vector<std::pair<Quad, Vector3>> faces;
  for (auto [x, y, z] : cells)
    for (int d = 0; d < 6; ++d)
      if (!cells.count({x + kDirections[d][0], y + kDirections[d][1], z + kDirections[d][2]}))
        faces.push_back(CellFace({40.0f * x, 40.0f * y, 40.0f * z}, 40, d, true));
  ASSERT_EQ(faces.size(), 14u);
  WorldNode node{};
  node.meshes.push_back(QuadMesh(faces));
  std::vector<NodePortalQuad> quads;
  const int32_t count = CompileNodePortalQuads(&node, &quads);
  EXPECT_GE(count, 1);
  ASSERT_EQ(quads.size(), size_t(count));
  for (const NodePortalQuad& quad : quads)
    for (const SideVertex& corner : quad.corners) {
      EXPECT_EQ(corner.diffuse, 0xFFFF0000u);
      EXPECT_GE(corner.position.x, -0.01f);
      EXPECT_LE(corner.position.x, 80.01f);
    }
  EXPECT_EQ(CompileNodePortalQuads(&node, nullptr), count);
  WorldNode empty{};
  EXPECT_EQ(CompileNodePortalQuads(&empty, &quads), 0);
  DeleteMeshRecord(node.meshes[0]);
}

TEST_F(StaticWorldNodeTools, NeighbouringMeshesLoseTheTrianglesTheyShareFaceToFace) {
  StaticWorld* world = NewStaticWorld();
  SetStaticWorldExtents(world, 3000, 3000, 3000);
  // Two solid cubes side by side along x: the face at x = 10 is shared, facing both ways.
  const auto cube = [](Vector3 lo) {
    std::vector<std::pair<Quad, Vector3>> faces;
    for (int d = 0; d < 6; ++d) faces.push_back(CellFace(lo, 10, d, false));
    return QuadMesh(faces);
  };
  world->queuedMeshes = {cube({0, 0, 0}), cube({10, 0, 0}), cube({50, 0, 0})};
  EXPECT_EQ(RemoveSharedOppositeTriangles(world), 2);
  EXPECT_EQ(world->queuedMeshes[0]->VertexCount, 30u);  // 12 triangles less 2
  EXPECT_EQ(world->queuedMeshes[1]->VertexCount, 30u);
  EXPECT_EQ(world->queuedMeshes[2]->VertexCount, 36u);  // not a neighbour
  EXPECT_EQ(world->queuedMeshes[0]->DrawPrimitiveCount, 10u);
  EXPECT_EQ(RemoveSharedOppositeTriangles(world), 0);
  DeleteStaticWorld(world);
}

TEST_F(StaticWorldNodeTools, APointIsInANodeWhenItLiesInsideShiftedByAHundredth) {
  WorldNode node{};
  node.centre = {50, 50, 50};
  node.halfExtent = {50, 50, 50};
  EXPECT_TRUE(PointInNode(&node, {0, 0, 0}));
  EXPECT_TRUE(PointInNode(&node, {99.98f, 50, 50}));
  EXPECT_FALSE(PointInNode(&node, {99.995f, 50, 50}));
  EXPECT_FALSE(PointInNode(&node, {-0.02f, 50, 50}));
  EXPECT_FALSE(PointInNode(nullptr, {1, 1, 1}));
}

}  // namespace
