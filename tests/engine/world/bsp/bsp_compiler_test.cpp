// The BSP compiler library: plane classification, polygon splitting, tree building and
// queries, portals, hidden-surface removal and the CSG compiler's combine paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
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

// A quad with `normal`, wound counter-clockwise seen from the side it faces.
void AddQuad(cMesh& mesh, std::vector<cVector3> corners, cVector3 normal) {
  if ((corners[1] - corners[0]).Cross(corners[2] - corners[0]).Dot(normal) < 0)
    std::swap(corners[1], corners[3]);
  int at = mesh.AddFaces(1);
  delete mesh.polygons[at];
  mesh.polygons[at] = MakeFace(corners, normal);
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


// The part of a convex polygon on the side of a plane where normal.p - d >= 0, clipped in double
// precision without tolerance.
double AreaOnSide(const std::vector<cVector3>& v, const cPlane& plane) {
  const auto distance = [&](const cVector3& p) {
    return double(plane.normal.x) * p.x + double(plane.normal.y) * p.y + double(plane.normal.z) * p.z -
           plane.d;
  };
  std::vector<std::array<double, 3>> kept;
  for (size_t i = 0; i < v.size(); ++i) {
    const cVector3 &a = v[i], &b = v[(i + 1) % v.size()];
    const double da = distance(a), db = distance(b);
    if (da >= 0) kept.push_back({a.x, a.y, a.z});
    if ((da >= 0) != (db >= 0)) {
      const double t = da / (da - db);
      kept.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t});
    }
  }
  double sum[3] = {0, 0, 0};
  for (size_t i = 1; i + 1 < kept.size(); ++i) {
    double e[3], f[3];
    for (int k = 0; k < 3; ++k) e[k] = kept[i][k] - kept[0][k], f[k] = kept[i + 1][k] - kept[0][k];
    sum[0] += e[1] * f[2] - e[2] * f[1];
    sum[1] += e[2] * f[0] - e[0] * f[2];
    sum[2] += e[0] * f[1] - e[1] * f[0];
  }
  return 0.5 * std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
}

double PolygonArea(const cPolygon& p) {
  cVector3 sum;
  for (int i = 1; i + 1 < p.vertexCount; ++i)
    sum += (p.vertices[i].position - p.vertices[0].position)
               .Cross(p.vertices[i + 1].position - p.vertices[0].position);
  return sum.Length() * 0.5;
}

// Regular polygons of 3 to 8 corners in random planes, cut by random planes through them: each
// half has the area of the polygon's part on its side (within the tolerance band along the cut),
// lies on its side, has at most one vertex more, and carries texture coordinates that stay the
// same linear function of the position as on the whole.
TEST(BspGeometry, SplitsConvexPolygonsIntoTheirPartsOnEachSide) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(-1, 1);
  const auto random = [&] { return cVector3(unit(rng), unit(rng), unit(rng)); };
  const cVector3 uOf(0.3f, -0.2f, 0.5f), vOf(-0.1f, 0.4f, 0.25f);
  int spanning = 0;
  for (int trial = 0; trial < 5000; ++trial) {
    const int n = 3 + trial % 6;
    cVector3 normal = random();
    normal.Normalise();
    cVector3 e1 = (std::fabs(normal.x) < 0.9f ? cVector3(1, 0, 0) : cVector3(0, 1, 0)).Cross(normal);
    e1.Normalise();
    const cVector3 e2 = normal.Cross(e1), centre = random() * 5;
    const float r = 0.1f + 3 * (unit(rng) + 1);
    std::vector<cVector3> corners;
    for (int k = 0; k < n; ++k) {
      const float a = float(2 * M_PI * k / n);
      corners.push_back(centre + e1 * (r * std::cos(a)) + e2 * (r * std::sin(a)));
    }
    std::unique_ptr<cFace> face(MakeFace(corners, normal));
    for (int k = 0; k < n; ++k) {
      face->vertices[k].u = uOf.Dot(corners[k]);
      face->vertices[k].v = vOf.Dot(corners[k]);
    }
    cVector3 cutNormal = random();
    cutNormal.Normalise();
    const cPlane plane = cPlane::FromNormalAndPoint(cutNormal, centre + random() * r);
    if (face->Classify(plane) != kSpanning) continue;
    ++spanning;
    SCOPED_TRACE(trial);
    cFace front, back;
    ASSERT_EQ(face->SplitFace(plane, &front, &back), 0);
    // A corner within 0.01 of the plane counts as on it, so each half may differ by the strip of
    // that width across the polygon, measured in the polygon's own plane.
    const double band = 2 * r * 0.0102 / cutNormal.Cross(normal).Length() + 1e-4;
    EXPECT_NEAR(PolygonArea(front), AreaOnSide(corners, plane), band);
    EXPECT_NEAR(PolygonArea(back), AreaOnSide(corners, cPlane(cutNormal * -1, -plane.d)), band);
    for (const cFace* half : {&front, &back}) {
      EXPECT_LE(half->vertexCount, n + 1);
      EXPECT_EQ(half->normal, normal);
      for (int k = 0; k < half->vertexCount; ++k) {
        const cVertex& v = half->vertices[k];
        const float side = plane.Distance(v.position) * (half == &front ? 1 : -1);
        EXPECT_GE(side, -0.0101f);
        EXPECT_NEAR(v.u, uOf.Dot(v.position), 1e-4f);
        EXPECT_NEAR(v.v, vOf.Dot(v.position), 1e-4f);
        EXPECT_NEAR(v.normal.Dot(normal), 1.0f, 1e-5f);
      }
    }
  }
  EXPECT_GT(spanning, 1000);
}

// An L-shaped solid, [0,2] x [0,1] x [0,1] with [0,1] x [1,2] x [0,1] on it, from its ten outer
// faces: random points (away from the faces' planes) are in solid space exactly when they are
// inside the L, whatever the splitter search and the stored faces.
TEST(BspTree, PointAndSphereQueriesMatchAnLShapedSolid) {
  const auto build = [](cMesh& m) {
    const auto quad = [&](std::vector<cVector3> p, cVector3 n) { AddQuad(m, p, n); };
    quad({{0, 0, 0}, {2, 0, 0}, {2, 0, 1}, {0, 0, 1}}, {0, -1, 0});
    quad({{1, 1, 0}, {2, 1, 0}, {2, 1, 1}, {1, 1, 1}}, {0, 1, 0});
    quad({{0, 2, 0}, {1, 2, 0}, {1, 2, 1}, {0, 2, 1}}, {0, 1, 0});
    quad({{0, 0, 0}, {0, 2, 0}, {0, 2, 1}, {0, 0, 1}}, {-1, 0, 0});
    quad({{2, 0, 0}, {2, 1, 0}, {2, 1, 1}, {2, 0, 1}}, {1, 0, 0});
    quad({{1, 1, 0}, {1, 2, 0}, {1, 2, 1}, {1, 1, 1}}, {1, 0, 0});
    for (float z : {0.0f, 1.0f}) {
      const cVector3 n(0, 0, z == 0 ? -1.0f : 1.0f);
      quad({{0, 0, z}, {2, 0, z}, {2, 1, z}, {0, 1, z}}, n);
      quad({{0, 1, z}, {1, 1, z}, {1, 2, z}, {0, 2, z}}, n);
    }
  };
  const auto inside = [](const cVector3& q) {
    const bool z = q.z > 0 && q.z < 1, y1 = q.y > 0 && q.y < 1, y2 = q.y > 0 && q.y < 2;
    return z && ((q.x > 0 && q.x < 2 && y1) || (q.x > 0 && q.x < 1 && y2));
  };
  struct Case { int candidates, storeLeafFaces; } cases[] = {{60, 0}, {0, 0}, {1, 0}, {60, 1}, {1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.candidates << " candidates, store " << c.storeLeafFaces);
    cMesh mesh;
    build(mesh);
    cBSPTree tree;
    BSPTreeOptions options;
    options.splitterCandidates = c.candidates;
    options.storeLeafFaces = c.storeLeafFaces;
    tree.SetTreeOptions(options);
    ASSERT_EQ(tree.AddPolygonsToTree(mesh.polygons, mesh.polygonCount, true), 0);
    ASSERT_EQ(tree.CompileBSPTree(), 0);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> coordinate(-0.5f, 2.5f);
    int tested = 0;
    for (int i = 0; i < 5000; ++i) {
      const cVector3 p(coordinate(rng), coordinate(rng), coordinate(rng));
      bool nearPlane = false;
      for (float value : {p.x, p.y, p.z})
        for (float plane : {0.0f, 1.0f, 2.0f}) nearPlane |= std::fabs(value - plane) < 0.02f;
      if (nearPlane) continue;
      ++tested;
      ASSERT_EQ(tree.FindLeafOfPoint(p) == -1, inside(p)) << p.x << ", " << p.y << ", " << p.z;
      ASSERT_EQ(tree.SphereTouchesSolid(p, 0.015f, 0), inside(p)) << p.x << ", " << p.y << ", " << p.z;
    }
    EXPECT_GT(tested, 4000);
  }
}

// Splitter choice and where faces in the splitter's plane go: squares at the given heights facing
// up or down, added in order (the pending list holds them last first).
TEST(BspTree, SplittersTiesAndFacesInTheSplittersPlane) {
  struct Square { float z, nz, x; };
  struct Case {
    const char* what;
    std::vector<Square> squares;
    int candidates, discardUsedBackFaces;
    float rootD, rootNz;      // the root's plane
    int nodes, rootBack;      // rootBack -1: solid
    size_t discarded;         // used faces alone behind a node
  } cases[] = {
      {"a tie keeps the face added last", {{0, 1, 0}, {1, 1, 0}}, 60, 1, 1, 1, 2, 1, 0},
      {"the best of all", {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}}, 0, 1, 1, 1, 3, 2, 1},
      {"one candidate: the first", {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}}, 1, 1, 2, 1, 3, 1, 1},
      {"same plane and way: one leaf", {{0, 1, 0}, {0, 1, 2}}, 60, 1, 0, 1, 1, -1, 0},
      {"facing away, discarded", {{0, 1, 0}, {0, -1, 0}}, 60, 1, 0, -1, 1, -1, 1},
      {"facing away, kept", {{0, 1, 0}, {0, -1, 0}}, 60, 0, 0, -1, 2, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cMesh mesh;
    for (const Square& q : c.squares)
      AddQuad(mesh, {{q.x, 0, q.z}, {q.x + 1, 0, q.z}, {q.x + 1, 1, q.z}, {q.x, 1, q.z}}, {0, 0, q.nz});
    cBSPTree tree;
    BSPTreeOptions options;
    options.splitterCandidates = c.candidates;
    options.discardUsedBackFaces = uint8_t(c.discardUsedBackFaces);
    tree.SetTreeOptions(options);
    ASSERT_EQ(tree.AddPolygonsToTree(mesh.polygons, mesh.polygonCount, true), 0);
    ASSERT_EQ(tree.CompileBSPTree(), 0);
    const cPlane* root = tree.GetPlane(tree.GetNode(0)->plane);
    ASSERT_NE(root, nullptr);
    EXPECT_FLOAT_EQ(root->normal.z, c.rootNz);
    EXPECT_FLOAT_EQ(root->d, c.rootD);
    EXPECT_EQ(tree.NodeCount(), c.nodes);
    EXPECT_EQ(tree.GetNode(0)->back, c.rootBack);
    EXPECT_EQ(tree.discardedFaces.size(), c.discarded);
  }
}

// Input that no mesh should hold (a face without vertices or normal, NaN and huge coordinates, a
// NaN normal, every face twice) goes through building, queries, portals, clipping and hidden-
// surface removal without a fault.
TEST(BspTree, OddFacesNeitherFaultNorHang) {
  const float nan = std::nanf("");
  cMesh mesh;
  mesh.AddFaces(1);
  AddBox(mesh, {0, 0, 0}, {1, 1, 1}, false);
  const auto add = [&](cFace* f) {
    int at = mesh.AddFaces(1);
    delete mesh.polygons[at];
    mesh.polygons[at] = f;
  };
  add(MakeFace({{nan, 0, 0}, {1, nan, 0}, {0, 1, nan}}, {0, 0, 1}));
  add(MakeFace({{1e30f, 0, 0}, {-1e30f, 1e30f, 0}, {0, -1e30f, 1e30f}}, {0, 0, 1}));
  add(MakeFace({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {nan, nan, nan}));
  AddBox(mesh, {0, 0, 0}, {1, 1, 1}, false);
  cBSPTree tree, other;
  for (cBSPTree* t : {&tree, &other}) {
    ASSERT_EQ(t->AddPolygonsToTree(mesh.polygons, mesh.polygonCount, true), 0);
    EXPECT_EQ(t->CompileBSPTree(), 0);
  }
  tree.FindLeafOfPoint({0.5f, 0.5f, 0.5f});
  tree.FindLeafOfPoint({nan, nan, nan});
  tree.SphereTouchesSolid({nan, 0.5f, 0.5f}, 1, 0);
  cProcessPRT prt;
  prt.SetOptionBytes(0x0101);
  prt.ProcessTreePortals(&tree);
  EXPECT_GE(tree.ClipFacesAgainstTree(&other, true, false, 0, nullptr), 0);
  other.MergeSplitFaces();
  cMesh box;
  AddBox(box, {0.5f, 0.5f, 0.5f}, {2, 2, 2}, false);
  cProcessHSR hsr;
  hsr.AddMesh(&mesh);
  hsr.AddMesh(&box);
  EXPECT_EQ(hsr.ProcessHSR(), 0);
  delete hsr.GetOutputMesh();
}

// Two rooms, [0,4] and [4.5,8] along x by [0,2] x [0,2], with faces towards their insides; with
// the window the wall between them is pierced by a tunnel over y and z in [0.5, 1.5].
void AddTwoRooms(cMesh& m, bool window) {
  const auto quad = [&](std::vector<cVector3> p, cVector3 n) { AddQuad(m, p, n); };
  const auto atX = [&](float x, float y0, float y1, float z0, float z1, float n) {
    quad({{x, y0, z0}, {x, y1, z0}, {x, y1, z1}, {x, y0, z1}}, {n, 0, 0});
  };
  const auto atY = [&](float y, float x0, float x1, float z0, float z1, float n) {
    quad({{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}}, {0, n, 0});
  };
  const auto atZ = [&](float z, float x0, float x1, float y0, float y1, float n) {
    quad({{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}}, {0, 0, n});
  };
  for (int room = 0; room < 2; ++room) {
    const float x0 = room ? 4.5f : 0.0f, x1 = room ? 8.0f : 4.0f, out = room ? 8.0f : 0.0f;
    const float wall = room ? 4.5f : 4.0f, inward = room ? 1.0f : -1.0f;
    atY(0, x0, x1, 0, 2, 1);
    atY(2, x0, x1, 0, 2, -1);
    atZ(0, x0, x1, 0, 2, 1);
    atZ(2, x0, x1, 0, 2, -1);
    atX(out, 0, 2, 0, 2, -inward);
    if (!window) {
      atX(wall, 0, 2, 0, 2, inward);
      continue;
    }
    atX(wall, 0, 2, 0, 0.5f, inward);
    atX(wall, 0, 2, 1.5f, 2, inward);
    atX(wall, 0, 0.5f, 0.5f, 1.5f, inward);
    atX(wall, 1.5f, 2, 0.5f, 1.5f, inward);
  }
  if (!window) return;
  atY(0.5f, 4, 4.5f, 0.5f, 1.5f, 1);
  atY(1.5f, 4, 4.5f, 0.5f, 1.5f, -1);
  atZ(0.5f, 4, 4.5f, 0.5f, 1.5f, 1);
  atZ(1.5f, 4, 4.5f, 0.5f, 1.5f, -1);
}

// Each stored portal separates its two leaves (the points just before and behind it lie in them),
// leaves that touch (two near points in different leaves) always have a portal between them, and
// the leaves joined by portals are the rooms that the window joins: one set with it, two without.
TEST(BspPortals, PortalsJoinTheLeavesThatTouchAndOnlyThroughTheWindow) {
  struct Case { bool window; int storeLeafFaces, optionBytes; } cases[] = {
      {true, 1, 0x0101}, {true, 0, 0x0101}, {true, 1, 0x0001}, {false, 1, 0x0101}, {false, 0, 0x0001}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "window " << c.window << ", store " << c.storeLeafFaces
                                    << ", options " << c.optionBytes);
    cMesh mesh;
    AddTwoRooms(mesh, c.window);
    cBSPTree tree;
    BSPTreeOptions options;
    options.storeLeafFaces = c.storeLeafFaces;
    tree.SetTreeOptions(options);
    ASSERT_EQ(tree.AddPolygonsToTree(mesh.polygons, mesh.polygonCount, true), 0);
    ASSERT_EQ(tree.CompileBSPTree(), 0);
    cProcessPRT prt;
    prt.SetOptionBytes(uint16_t(c.optionBytes));
    ASSERT_TRUE(prt.ProcessTreePortals(&tree));

    const int leaves = tree.LeafCount();
    std::vector<int> set(leaves);
    for (int i = 0; i < leaves; ++i) set[i] = i;
    std::function<int(int)> root = [&](int i) { return set[i] == i ? i : set[i] = root(set[i]); };
    std::set<std::pair<int, int>> joined;
    double windowArea = 0;
    for (int i = 0; i < tree.PortalCount(); ++i) {
      const cBSPPortal* portal = tree.GetPortal(i);
      if (!portal) continue;
      const int a = portal->leaves[0], b = portal->leaves[1];
      ASSERT_TRUE(a >= 0 && a < leaves && b >= 0 && b < leaves && a != b);
      set[root(a)] = root(b);
      joined.insert({std::min(a, b), std::max(a, b)});
      cVector3 centre;
      for (int k = 0; k < portal->vertexCount; ++k) centre += portal->vertices[k].position;
      centre = centre / float(portal->vertexCount);
      const cVector3 n = portal->vertices[0].normal;
      const std::set<int> sides = {tree.FindLeafOfPoint(centre + n * 0.05f),
                                   tree.FindLeafOfPoint(centre - n * 0.05f)};
      EXPECT_EQ(sides, (std::set<int>{a, b}));
      if (std::fabs(centre.x - 4) < 1e-3f || std::fabs(centre.x - 4.5f) < 1e-3f)
        windowArea += PolygonArea(*portal);
    }
    // Random points of the rooms and the tunnel, and their neighbours a little along each axis.
    const auto empty = [&](const cVector3& p) {
      const auto in = [&](float x0, float x1, float lo, float hi) {
        return p.x > x0 && p.x < x1 && p.y > lo && p.y < hi && p.z > lo && p.z < hi;
      };
      return in(0, 4, 0, 2) || in(4.5f, 8, 0, 2) || (c.window && in(4, 4.5f, 0.5f, 1.5f));
    };
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> x(0.05f, 7.95f), yz(0.05f, 1.95f);
    std::set<int> sets;
    int touching = 0;
    for (int i = 0; i < 4000; ++i) {
      const cVector3 p(x(rng), yz(rng), yz(rng));
      if (!empty(p)) continue;
      const int leaf = tree.FindLeafOfPoint(p);
      ASSERT_GE(leaf, 0);
      sets.insert(root(leaf));
      for (const cVector3& step : {cVector3(0.04f, 0, 0), cVector3(0, 0.04f, 0), cVector3(0, 0, 0.04f)}) {
        const int next = tree.FindLeafOfPoint(p + step);
        if (next < 0 || next == leaf || !empty(p + step)) continue;
        ++touching;
        EXPECT_EQ(joined.count({std::min(leaf, next), std::max(leaf, next)}), 1u) << leaf << ", " << next;
      }
    }
    EXPECT_EQ(sets.size(), c.window ? 1u : 2u);
    // The window's two mouths, 1 x 1 each.
    EXPECT_NEAR(windowArea, c.window ? 2.0 : 0.0, 1e-3);
    if (c.window) EXPECT_GT(touching, 0);
  }
}

// Pieces between the same two leaves, in either order, keep one portal slot: a piece replaces the
// stored one only when its box is larger, the leaves keep the one index, and a piece that reached
// one leaf only is dropped.
TEST(BspPortals, ALargerPieceBetweenTheSameLeavesReplacesTheStoredOne) {
  cBSPTree tree;
  ASSERT_TRUE(tree.NewLeaf());
  ASSERT_TRUE(tree.NewLeaf());
  cProcessPRT prt;
  prt.tree = &tree;
  const auto piece = [](float size, int a, int b, uint8_t leafCount) {
    cBSPPortal* p = NewBSPPortal();
    p->ResizeVertexArray(4);
    const cVector3 corners[4] = {{0, 0, 0}, {size, 0, 0}, {size, size, 0}, {0, size, 0}};
    for (int k = 0; k < 4; ++k) p->vertices[k].position = corners[k];
    p->leaves[0] = a;
    p->leaves[1] = b;
    p->leafCount = leafCount;
    return p;
  };
  struct Step { float size; int a, b; uint8_t leafCount; float stored; } steps[] = {
      {1, 0, 1, 2, 1}, {0.5f, 1, 0, 2, 1}, {1, 1, 0, 2, 1}, {2, 1, 0, 2, 2}, {3, 0, 1, 1, 2}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.size);
    EXPECT_TRUE(prt.AddPortalsToTree(piece(s.size, s.a, s.b, s.leafCount)));
    ASSERT_EQ(tree.PortalCount(), 1);
    EXPECT_FLOAT_EQ(tree.GetPortal(0)->vertices[2].position.x, s.stored);
    for (int leaf : {0, 1}) EXPECT_EQ(tree.GetLeaf(leaf)->portalIndices, std::vector<int32_t>{0});
  }
  EXPECT_FALSE(prt.AddPortalsToTree(nullptr));
}

// Boxes merged by hidden-surface removal keep exactly the surface of their union: every point of
// an input face (sampled away from the edges) is covered once by a kept face of its orientation
// when just outside it lies outside every box, and not at all otherwise; where faces of two boxes
// share a plane and orientation, one copy stays.
TEST(HiddenSurface, KeepsEachPointOfTheUnionsSurfaceOnce) {
  struct Box { cVector3 lo, hi; };
  struct Case { const char* what; std::vector<Box> boxes; int faces; } cases[] = {
      {"touching along a whole face", {{{0, 0, 0}, {1, 1, 1}}, {{1, 0, 0}, {2, 1, 1}}}, 10},
      {"touching along part of a face", {{{0, 0, 0}, {1, 1, 1}}, {{1, 0.5f, 0}, {2, 1.5f, 1}}}, 12},
      {"overlapping by half", {{{0, 0, 0}, {2, 1, 1}}, {{1, 0, 0}, {3, 1, 1}}}, 10},
      {"buried, second", {{{0, 0, 0}, {2, 2, 2}}, {{0.5f, 0.5f, 0.5f}, {1, 1, 1}}}, 6},
      {"buried, first", {{{0.5f, 0.5f, 0.5f}, {1, 1, 1}}, {{0, 0, 0}, {2, 2, 2}}}, 6},
      {"in a corner, second", {{{0, 0, 0}, {2, 2, 2}}, {{0, 0, 0}, {1, 1, 1}}}, -1},
      {"in a corner, first", {{{0, 0, 0}, {1, 1, 1}}, {{0, 0, 0}, {2, 2, 2}}}, 6},
      {"over a corner", {{{0, 0, 0}, {1, 1, 1}}, {{0.5f, 0.5f, 0.5f}, {1.5f, 1.5f, 1.5f}}}, -1},
      {"the same box twice", {{{0, 0, 0}, {1, 1, 1}}, {{0, 0, 0}, {1, 1, 1}}}, 6},
      {"a T", {{{0, 0, 0}, {3, 1, 1}}, {{1, 0, 0}, {2, 2, 1}}}, -1},
      {"three", {{{0, 0, 0}, {1, 1, 1}}, {{1, 0, 0}, {2, 1, 1}}, {{0.5f, 0.5f, 0.5f}, {1.5f, 1.5f, 1.5f}}}, -1},
      {"apart", {{{0, 0, 0}, {1, 1, 1}}, {{3, 0, 0}, {4, 1, 1}}}, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<cMesh>> meshes;
    cProcessHSR hsr;
    for (const Box& b : c.boxes) {
      meshes.emplace_back(new cMesh);
      AddBox(*meshes.back(), b.lo, b.hi, false);
      ASSERT_TRUE(hsr.AddMesh(meshes.back().get()));
    }
    ASSERT_EQ(hsr.ProcessHSR(), 0);
    std::unique_ptr<cMesh> out(hsr.GetOutputMesh());
    ASSERT_NE(out, nullptr);
    if (c.faces >= 0) EXPECT_EQ(out->polygonCount, c.faces);
    const auto covers = [](const cFace* f, const cVector3& n, const cVector3& p) {
      if (f->vertexCount < 3 || f->normal.Dot(n) < 0.99f) return false;
      if (std::fabs((p - f->vertices[0].position).Dot(n)) > 1e-3f) return false;
      for (int i = 0; i < f->vertexCount; ++i) {
        const cVector3& a = f->vertices[i].position;
        const cVector3& b = f->vertices[(i + 1) % f->vertexCount].position;
        if ((b - a).Cross(p - a).Dot(n) < -1e-4f) return false;
      }
      return true;
    };
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> along(0.013f, 0.987f);
    for (const auto& mesh : meshes)
      for (int i = 0; i < mesh->polygonCount; ++i) {
        const cFace* f = mesh->Face(i);
        const cVector3 a = f->vertices[0].position, b = f->vertices[1].position;
        const cVector3 d = f->vertices[3].position;
        for (int k = 0; k < 100; ++k) {
          const cVector3 p = a + (b - a) * along(rng) + (d - a) * along(rng);
          const cVector3 outside = p + f->normal * 0.001f;
          bool surface = true;
          for (const Box& box : c.boxes)
            surface &= !(outside.x > box.lo.x && outside.x < box.hi.x && outside.y > box.lo.y &&
                         outside.y < box.hi.y && outside.z > box.lo.z && outside.z < box.hi.z);
          int covered = 0;
          for (int j = 0; j < out->polygonCount; ++j) covered += covers(out->Face(j), f->normal, p);
          ASSERT_EQ(covered, surface ? 1 : 0) << p.x << ", " << p.y << ", " << p.z;
        }
      }
  }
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
