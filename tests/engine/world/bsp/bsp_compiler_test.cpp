// The BSP compiler library: plane classification, polygon splitting, tree building and
// queries, portals, hidden-surface removal and the CSG compiler's combine paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "engine/world/bsp/bsp_portals.h"
#include "engine/world/bsp/csg_compiler.h"
#include "engine/world/bsp/hidden_surface.h"

namespace {

using namespace engine::world;

cFace* MakeFace(std::vector<cVector3> points, cVector3 normal) {
  auto* f = new cFace;
  f->ResizeVertexArray(static_cast<int>(points.size()));
  for (size_t i = 0; i < points.size(); ++i) {
    f->vertices[i].position = points[i];
    f->vertices[i].normal = normal;
  }
  f->normal = normal;
  return f;
}

// The six sides of a box as quads; outward normals for a solid, inward for a room.
void AddBox(cMesh& mesh, cVector3 lo, cVector3 hi, bool inward) {
  float s = inward ? -1.0f : 1.0f;
  const cVector3 n[6] = {{s, 0, 0}, {-s, 0, 0}, {0, s, 0}, {0, -s, 0}, {0, 0, s}, {0, 0, -s}};
  std::vector<std::vector<cVector3>> quads = {
      {{hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}},
      {{lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, hi.y, lo.z}},
      {{lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}},
      {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}},
      {{lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}},
      {{lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z}},
  };
  int at = mesh.AddFaces(6);
  for (int i = 0; i < 6; ++i) {
    delete mesh.polygons[at + i];
    mesh.polygons[at + i] = MakeFace(quads[i], n[i]);
  }
  mesh.UpdateBounds();
}

// An indexed triangle-list object mesh of a solid box in the compiler's vertex layout.
struct BoxMeshRecord {
  std::vector<cVertex> vertices;
  std::vector<uint16_t> indices;
  engine::objects::MeshRecord record;
  BoxMeshRecord(cVector3 lo, cVector3 hi) {
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    cMesh box;
    AddBox(box, lo, hi, false);
    for (int f = 0; f < box.polygonCount; ++f) {
      uint16_t base = static_cast<uint16_t>(vertices.size());
      for (int k = 0; k < 4; ++k) vertices.push_back(box.polygons[f]->vertices[k]);
      // Wound so that (b - a) x (c - a) points out of the box.
      for (uint16_t i : {0, 1, 2, 0, 2, 3}) indices.push_back(base + i);
    }
    record.FVF = 0x112;
    record.VertexSize = 32;
    record.Vertices = reinterpret_cast<uint8_t*>(vertices.data());
    record.Indices = indices.data();
    record.VertexCount = static_cast<uint32_t>(vertices.size());
    record.IndexCount = static_cast<uint32_t>(indices.size());
    record.PrimitiveType = 4;
  }
};

float TriangleArea(const cVertex* v) {
  return (v[1].position - v[0].position).Cross(v[2].position - v[0].position).Length() * 0.5f;
}

float ExportArea(const cCompiler& c) {
  float sum = 0;
  for (int i = 0; i + 2 < c.resultVertexCount; i += 3) sum += TriangleArea(c.resultVertices + i);
  return sum;
}

TEST(BspGeometry, ClassifiesPointsAndPolygonsWithTolerance) {
  cPlane plane({0, 1, 0}, 1);
  struct Case { float y; int expected; } points[] = {
      {1.02f, kFront}, {0.98f, kBack}, {1.0f, kOnPlane}, {1.009f, kOnPlane}, {0.991f, kOnPlane}};
  for (const Case& c : points)
    EXPECT_EQ(ClassifyPointToPlane(plane, {0, c.y, 0}, nullptr), c.expected) << c.y;

  struct Poly { float y[3]; int expected; } polys[] = {
      {{1, 1.005f, 0.995f}, kOnPlane}, {{1, 0, 0.5f}, kBack}, {{1, 2, 3}, kFront}, {{0, 2, 1}, kSpanning}};
  for (const Poly& p : polys) {
    cVertex v[3];
    for (int i = 0; i < 3; ++i) v[i].position = {static_cast<float>(i), p.y[i], 0};
    EXPECT_EQ(ClassifyPolygonToPlane(plane, v, 3, sizeof(cVertex)), p.expected);
  }
  EXPECT_FALSE(SameOrientation(cVector3{0.707f, -0.707f, 0}, cVector3{-0.707f, 0.707f, 0}));
  cVector3 hit;
  EXPECT_FALSE(IntersectEdgeWithPlane(plane, {0, 0.995f, 0}, {10, 1.004f, 0}, &hit, nullptr));
  EXPECT_TRUE(IntersectEdgeWithPlane(plane, {0, 0, 0}, {0, 2, 0}, &hit, nullptr));
  EXPECT_FLOAT_EQ(hit.y, 1.0f);
}

TEST(BspGeometry, SplitsPolygonsKeepingArea) {
  cPlane plane({1, 0, 0}, 0);
  // A triangle with one vertex on the plane: two triangles sharing it and one cut point.
  std::unique_ptr<cFace> tri(MakeFace({{0, 2, 0}, {-1, 0, 0}, {1, 0, 0}}, {0, 0, 1}));
  tri->attributes[2] = 7;
  cFace front, back;
  EXPECT_EQ(tri->SplitFace(plane, &front, &back), 0);
  ASSERT_EQ(front.vertexCount, 3);
  ASSERT_EQ(back.vertexCount, 3);
  EXPECT_NEAR(front.Area({0, 0, 1}) + back.Area({0, 0, 1}), tri->Area({0, 0, 1}), 1e-5f);
  EXPECT_NEAR(front.Area({0, 0, 1}), 1.0f, 1e-5f);
  EXPECT_EQ(front.attributes[2], 7);
  EXPECT_EQ(back.normal, (cVector3{0, 0, 1}));

  // A quad cut across two edges: pieces of 3 and 5 vertices at most n + 1.
  std::unique_ptr<cFace> quad(MakeFace({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, {0, 0, 1}));
  cFace qf, qb;
  quad->SplitFace(cPlane(cVector3{1, 1, 0}.Normalise(), 0.5f), &qf, &qb);
  EXPECT_EQ(qf.vertexCount, 3);
  EXPECT_EQ(qb.vertexCount, 5);
  EXPECT_NEAR(qf.Area({0, 0, 1}) + qb.Area({0, 0, 1}), 4.0f, 1e-4f);

  // Lying in the plane (within tolerance): whole to both sides.
  std::unique_ptr<cFace> flat(MakeFace({{0.005f, 0, 0}, {0, 1, 0}, {-0.005f, 0, 1}}, {1, 0, 0}));
  cFace ff, fb;
  flat->SplitFace(plane, &ff, &fb);
  EXPECT_EQ(ff.vertexCount, 3);
  EXPECT_EQ(fb.vertexCount, 3);
}

TEST(BspGeometry, CreatesSquareOnPlane) {
  cBoundingBox box;
  box.min = {-1, -1, -1};
  box.max = {1, 1, 1};
  cFace face;
  ASSERT_TRUE(face.CreateFaceFromPlane(cPlane({0, 1, 0}, 5), box));
  ASSERT_EQ(face.vertexCount, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(face.vertices[i].position.y, 5.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(face.vertices[i].position.x), std::sqrt(3.0f), 1e-5f);
    EXPECT_NEAR(std::fabs(face.vertices[i].position.z), std::sqrt(3.0f), 1e-5f);
  }
  EXPECT_EQ(face.normal, (cVector3{0, 1, 0}));
}

TEST(BspTree, SingleTriangleIsOneNodeWithSolidBack) {
  cMesh mesh;
  mesh.AddFaces(1);
  delete mesh.polygons[0];
  mesh.polygons[0] = MakeFace({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 0, 1});
  cBSPTree tree;
  ASSERT_EQ(tree.AddPolygonsToTree(mesh.polygons, mesh.polygonCount, true), 0);
  ASSERT_EQ(tree.CompileBSPTree(), 0);
  ASSERT_EQ(tree.NodeCount(), 1);
  EXPECT_EQ(tree.GetNode(0)->front, -1);
  EXPECT_EQ(tree.GetNode(0)->back, -1);
  EXPECT_EQ(tree.LeafCount(), 1);
}

TEST(BspTree, SolidCubeAnswersPointAndSphereQueries) {
  cMesh cube;
  AddBox(cube, {-1, -1, -1}, {1, 1, 1}, false);
  BSPTreeStatistics stats;
  cBSPTree tree;
  tree.SetTreeStatistics(&stats);
  ASSERT_EQ(tree.AddPolygonsToTree(cube.polygons, cube.polygonCount, true), 0);
  ASSERT_EQ(tree.CompileBSPTree(), 0);
  EXPECT_EQ(stats.facesBefore, 6);
  EXPECT_EQ(stats.planes, 6);
  EXPECT_EQ(tree.StoredFaceCount(), 6);
  EXPECT_EQ(tree.FindLeafOfPoint({0, 0, 0}), -1);
  EXPECT_EQ(tree.FindLeafOfPoint({0.9f, -0.9f, 0.5f}), -1);
  for (cVector3 p : {cVector3{3, 0, 0}, cVector3{0, -2, 0}, cVector3{0, 0, 5}, cVector3{2, 2, 2}})
    EXPECT_GE(tree.FindLeafOfPoint(p), 0);
  EXPECT_TRUE(tree.SphereTouchesSolid({1.5f, 0, 0}, 1.0f, 0));
  EXPECT_FALSE(tree.SphereTouchesSolid({1.5f, 0, 0}, 0.2f, 0));
  EXPECT_TRUE(tree.SphereTouchesSolid({0, 0, 0}, 0.1f, 0));
  EXPECT_NEAR(tree.bounds.max.x, 1.0f, 1e-5f);

  // Faces buried in the cube are found in its solid; faces outside are not.
  std::unique_ptr<cFace> inside(MakeFace({{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}}, {0, 0, 1}));
  std::unique_ptr<cFace> outside(MakeFace({{3, 0, 0}, {3.5f, 0, 0}, {3, 0.5f, 0}}, {0, 0, 1}));
  EXPECT_TRUE(tree.IsFaceInSolid(inside.get(), 0));
  EXPECT_FALSE(tree.IsFaceInSolid(outside.get(), 0));
}

TEST(BspPortals, LShapedRoomGetsPortalsBetweenItsLeaves) {
  // Inward faces around an L of three unit cells.
  std::set<std::tuple<int, int, int>> cells = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  cMesh room;
  const int dirs[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (auto [x, y, z] : cells) {
    for (auto& d : dirs) {
      if (cells.count({x + d[0], y + d[1], z + d[2]})) continue;
      cMesh cell;
      AddBox(cell, {float(x), float(y), float(z)}, {float(x + 1), float(y + 1), float(z + 1)}, true);
      for (int i = 0; i < 6; ++i) {
        cFace* f = cell.Face(i);
        if (f->normal == cVector3{float(-d[0]), float(-d[1]), float(-d[2])}) {
          int at = room.AddFaces(1);
          room.Face(at)->CopyFaceFrom(*f);
        }
      }
    }
  }
  ASSERT_EQ(room.polygonCount, 14);
  cBSPTree tree;
  BSPTreeOptions options;
  options.storeLeafFaces = 1;
  tree.SetTreeOptions(options);
  ASSERT_EQ(tree.AddPolygonsToTree(room.polygons, room.polygonCount, false), 0);
  ASSERT_EQ(tree.CompileBSPTree(), 0);
  ASSERT_GE(tree.LeafCount(), 2);
  EXPECT_EQ(tree.FindLeafOfPoint({5, 5, 5}), -1);
  EXPECT_GE(tree.FindLeafOfPoint({0.5f, 0.5f, 0.5f}), 0);

  cProcessPRT prt;
  PortalStatistics stats;
  prt.statistics = &stats;
  prt.SetOptionBytes(0x0101);
  ASSERT_TRUE(prt.ProcessTreePortals(&tree));
  EXPECT_EQ(stats.nodesBefore, tree.NodeCount());
  ASSERT_GE(tree.PortalCount(), tree.LeafCount() - 1);
  for (int i = 0; i < tree.PortalCount(); ++i) {
    cBSPPortal* p = tree.GetPortal(i);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->leaves[0], p->leaves[1]);
    for (int leaf : p->leaves) {
      ASSERT_NE(tree.GetLeaf(leaf), nullptr);
      auto& list = tree.GetLeaf(leaf)->portalIndices;
      EXPECT_NE(std::find(list.begin(), list.end(), i), list.end());
    }
  }
}

// A mesh wholly inside another is hidden whichever comes first: none of the outer mesh's faces
// lies in the inner one's solid, but all of the inner one's lie in the outer's.
TEST(HiddenSurface, BuriedMeshDisappearsWhicheverComesFirst) {
  auto run = [](bool smallFirst) {
    cMesh big, small;
    AddBox(big, {-2, -2, -2}, {2, 2, 2}, false);
    AddBox(small, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, false);
    cProcessHSR hsr;
    HSRStatistics stats;
    hsr.SetHSRStatistics(&stats);
    hsr.AddMesh(smallFirst ? &small : &big);
    hsr.AddMesh(smallFirst ? &big : &small);
    EXPECT_EQ(hsr.ProcessHSR(), 0);
    std::unique_ptr<cMesh> out(hsr.GetOutputMesh());
    EXPECT_EQ(stats.polygonsIn, 12);
    EXPECT_EQ(stats.polygonsRemoved, 12 - out->polygonCount);
    return out->polygonCount;
  };
  EXPECT_EQ(run(true), 6);
  EXPECT_EQ(run(false), 6);
}

TEST(CsgCompiler, UnionOfOverlappingBoxesKeepsOuterSurface) {
  BoxMeshRecord a({0, 0, 0}, {2, 2, 2}), b({1, 0, 0}, {3, 2, 2});
  cCompiler c;
  c.hsrEnabled = 1;
  ASSERT_TRUE(c.CompileCSG(&a.record, nullptr, &b.record, nullptr));
  EXPECT_EQ(c.stageReached, 6);
  EXPECT_EQ(c.statistics.meshes, 2);
  EXPECT_EQ(c.statistics.polygons, 24);
  ASSERT_NE(c.tree, nullptr);
  c.ExportCompiledFaces(false);
  EXPECT_NEAR(ExportArea(c), 32.0f, 1e-3f);  // the 3 x 2 x 2 box
  cBoundingBox box;
  box.Grow(c.resultVertices, c.resultVertexCount, sizeof(cVertex), true);
  EXPECT_NEAR(box.max.x, 3.0f, 1e-5f);
  EXPECT_NEAR(box.min.x, 0.0f, 1e-5f);
}

// A triangle without area has no plane: as a splitter it called every face "on" it and sent the
// whole solid to the back, leaving a tree of one node.
TEST(CsgCompiler, TrianglesWithoutAreaAreLeftOut) {
  const auto nodesOf = [](BoxMeshRecord& box, std::vector<uint16_t> sliver) {
    box.indices.insert(box.indices.end(), sliver.begin(), sliver.end());
    box.record.Indices = box.indices.data();
    box.record.IndexCount = static_cast<uint32_t>(box.indices.size());
    cCompiler c;
    EXPECT_TRUE(c.CompileCSG(&box.record, nullptr, nullptr, nullptr));
    EXPECT_EQ(c.statistics.polygons, 12);
    c.ExportCompiledFaces(false);
    EXPECT_NEAR(ExportArea(c), 6.0f, 1e-4f);
    return c.tree ? c.tree->NodeCount() : 0;
  };
  BoxMeshRecord plain({0, 0, 0}, {1, 1, 1}), repeated({0, 0, 0}, {1, 1, 1});
  BoxMeshRecord collinear({0, 0, 0}, {1, 1, 1}), sliver({0, 0, 0}, {1, 1, 1});
  const int nodes = nodesOf(plain, {});
  EXPECT_GT(nodes, 1);
  EXPECT_EQ(nodesOf(repeated, {0, 0, 1}), nodes);  // a corner repeated, as strips make them
  // Three vertices of their own, two of them at the same point (0, 0, 0).
  EXPECT_EQ(nodesOf(collinear, {0, 4, 12}), nodes);
  // A sliver across an edge of the box, its third corner 3e-6 off the edge's middle (as float
  // sines leave the engine's sphere at its poles): its normal is noise, it is no face either.
  cVertex middle = sliver.vertices[0];
  middle.position = (sliver.vertices[0].position + sliver.vertices[1].position) * 0.5f +
                    cVector3{3e-6f, 3e-6f, 3e-6f};
  sliver.vertices.push_back(middle);
  sliver.record.Vertices = reinterpret_cast<uint8_t*>(sliver.vertices.data());
  sliver.record.VertexCount = static_cast<uint32_t>(sliver.vertices.size());
  EXPECT_EQ(nodesOf(sliver, {0, 1, 24}), nodes);
}

TEST(CsgCompiler, OptionAndStatisticsGroupsAreCopiedByNumber) {
  cCompiler c;
  EXPECT_EQ(cCompiler::OptionGroupSize(1), 22u);  // byte, int32, byte, three int32, int32
  EXPECT_EQ(cCompiler::OptionGroupSize(4), 3u);
  EXPECT_EQ(cCompiler::StatisticsGroupSize(-1), 16u);
  EXPECT_EQ(cCompiler::StatisticsGroupSize(2), sizeof(BSPTreeStatistics));
  uint8_t bytes[64] = {};
  ASSERT_TRUE(c.GetOptionGroup(4, bytes));
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[2], 2);
  BSPTreeOptions options = c.treeOptions;
  options.splitterCandidates = 0;  // try every face
  ASSERT_TRUE(c.SetOptionGroup(2, &options));
  EXPECT_EQ(c.treeOptions.splitterCandidates, 0);
  const uint8_t on = 1;
  ASSERT_TRUE(c.SetOptionGroup(0, &on));
  EXPECT_EQ(c.hsrEnabled, 1);
  EXPECT_FALSE(c.SetOptionGroup(6, &on));
  EXPECT_FALSE(c.GetOptionGroup(-1, bytes));
  EXPECT_FALSE(c.GetStatisticsGroup(6, bytes));

  BoxMeshRecord a({0, 0, 0}, {1, 1, 1});
  ASSERT_TRUE(c.CompileCSG(&a.record, nullptr, nullptr, nullptr));
  int32_t counts[4] = {-1, -1, -1, -1};
  ASSERT_TRUE(c.GetStatisticsGroup(-1, counts));
  EXPECT_EQ(counts[0], 1);
  EXPECT_EQ(counts[1], 12);
  EXPECT_EQ(counts[2], 0);
  BSPTreeStatistics tree;
  ASSERT_TRUE(c.GetStatisticsGroup(2, &tree));
  EXPECT_EQ(tree.nodes, c.statistics.tree.nodes);
  EXPECT_GT(tree.nodes, 0);
}

TEST(CsgCompiler, ClippingKeepsFacesOutsideOrInsideTheOtherSolid) {
  BoxMeshRecord a({0, 0, 0}, {2, 2, 2}), b({1, 0, 0}, {3, 2, 2});
  auto clipped = [&](bool keepOutside) {
    cCompiler ca, cb;
    EXPECT_TRUE(ca.CompileCSG(&a.record, nullptr, nullptr, nullptr));
    EXPECT_TRUE(cb.CompileCSG(&b.record, nullptr, nullptr, nullptr));
    ca.ClipCompilerTree(cb.tree, keepOutside);
    cb.ExportCompiledFaces(false);
    return ExportArea(cb);
  };
  // Outside: the far end and the four sides beyond x = 2 (coplanar parts go to the solid).
  EXPECT_NEAR(clipped(true), 12.0f, 1e-3f);
  // Inside: the end at x = 1 (coplanar parts ahead of the other's faces count as outside).
  EXPECT_NEAR(clipped(false), 4.0f, 1e-3f);
}

TEST(CsgCompiler, ExportsQuadsAsFansAndRefusesOtherPrimitives) {
  cCompiler c;
  c.ExportCompiledFaces(false);  // no tree: nothing happens
  EXPECT_EQ(c.resultVertexCount, 0);
  BoxMeshRecord a({0, 0, 0}, {1, 1, 1});
  a.record.PrimitiveType = 1;  // points (strips and fans are made lists)
  EXPECT_FALSE(c.CompileCSG(&a.record, nullptr, nullptr, nullptr));
  EXPECT_EQ(c.tree, nullptr);

  c.tree = new cBSPTree;
  cMesh m;
  AddBox(m, {0, 0, 0}, {1, 1, 1}, false);
  c.tree->AddPolygonsToTree(m.polygons, 1, true);
  c.tree->CompileBSPTree();
  c.ExportCompiledFaces(true);
  ASSERT_EQ(c.resultVertexCount, 6);
  const cVertex* v = c.resultVertices;
  const cVertex* q = m.polygons[0]->vertices;
  EXPECT_EQ(v[0].position, q[0].position);
  EXPECT_EQ(v[1].position, q[1].position);
  EXPECT_EQ(v[2].position, q[2].position);
  EXPECT_EQ(v[3].position, q[0].position);
  EXPECT_EQ(v[4].position, q[2].position);
  EXPECT_EQ(v[5].position, q[3].position);
}

}  // namespace
