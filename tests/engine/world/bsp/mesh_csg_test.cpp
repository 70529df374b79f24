// The mode routines of the mesh-combining commands: the box mode (triangles wholly inside the
// brush box, grown by the tolerance, are dropped) and the compiler modes on boxes and on the
// engine's sphere.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "engine/objects/records/mesh_records.h"
#include "engine/objects/object_api.h"
#include "engine/objects/meshes/shape_meshes.h"
#include "engine/world/bsp/mesh_csg.h"
#include "tests/engine/world/mesh_measures.h"

namespace {

using namespace engine::world;

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct TriangleMesh {
  std::vector<cVertex> vertices;
  std::vector<uint16_t> indices;
  engine::objects::MeshRecord record;
  explicit TriangleMesh(std::vector<cVector3> points) {
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    for (const cVector3& p : points) vertices.push_back(cVertex(p));
    for (size_t i = 0; i < points.size(); ++i) indices.push_back(static_cast<uint16_t>(i));
    record.FVF = 0x112;
    record.VertexSize = 32;
    record.Vertices = reinterpret_cast<uint8_t*>(vertices.data());
    record.Indices = indices.data();
    record.VertexCount = static_cast<uint32_t>(vertices.size());
    record.IndexCount = static_cast<uint32_t>(indices.size());
    record.PrimitiveType = 4;
    cBoundingBox box;
    box.Grow(vertices.data(), static_cast<int>(vertices.size()), 32, true);
    record.Bounds.BoxMin = {box.min.x, box.min.y, box.min.z};
    record.Bounds.BoxMax = {box.max.x, box.max.y, box.max.z};
  }
};

TEST(MeshCsgBoxMode, DropsTrianglesInsideGrownBrushBox) {
  // Triangle 0 lies inside the unit brush; triangle 1 has one vertex 0.05 beyond it (inside the
  // grown box); triangle 2 pokes 0.5 out; triangle 3 is far away.
  TriangleMesh a({{0.2f, 0.2f, 0.5f}, {0.8f, 0.2f, 0.5f}, {0.5f, 0.8f, 0.5f},
                  {0.2f, 0.2f, 0.5f}, {1.05f, 0.2f, 0.5f}, {0.5f, 0.8f, 0.5f},
                  {0.2f, 0.2f, 0.5f}, {1.5f, 0.2f, 0.5f}, {0.5f, 0.8f, 0.5f},
                  {5, 5, 5}, {6, 5, 5}, {5, 6, 5}});
  TriangleMesh brush({{0, 0, 0}, {1, 1, 1}, {0, 1, 0}});
  MeshCSG csg;
  ASSERT_TRUE(csg.ClipObjectByObject(&a.record, kIdentity, &brush.record, kIdentity));
  ASSERT_EQ(a.record.IndexCount, 6u);
  EXPECT_EQ(a.record.DrawPrimitiveCount, 2u);
  EXPECT_EQ(a.indices[0], 6);
  EXPECT_EQ(a.indices[3], 9);
}

TEST(MeshCsgBoxMode, LeavesMeshAloneForEqualOrDistantBoxesAndMissingMeshes) {
  TriangleMesh a({{0, 0, 0}, {1, 1, 1}, {0, 1, 0}});
  TriangleMesh same({{0, 0, 0}, {1, 1, 1}, {0, 1, 0}});
  TriangleMesh far({{3, 3, 3}, {4, 4, 4}, {3, 4, 3}});
  MeshCSG csg;
  EXPECT_TRUE(csg.ClipObjectByObject(&a.record, kIdentity, &same.record, kIdentity));
  EXPECT_TRUE(csg.ClipObjectByObject(&a.record, kIdentity, &far.record, kIdentity));
  EXPECT_EQ(a.record.IndexCount, 3u);
  EXPECT_FALSE(csg.ClipObjectByObject(nullptr, kIdentity, &far.record, kIdentity));

  // A translated brush is compared in world space and mapped back into A's space.
  float moved[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -3.05f, -3.05f, -3.05f, 1};
  EXPECT_TRUE(csg.ClipObjectByObject(&a.record, kIdentity, &far.record, moved));
  EXPECT_EQ(a.record.IndexCount, 0u);
}

}  // namespace

namespace {

using namespace engine::world;

// An object mesh of a solid box made through the object module's allocator, in the compiler's
// layout (0x112) or another one that starts with the position (0x12: position and normal).
engine::objects::MeshRecord* NewBoxMesh(cVector3 lo, cVector3 hi, uint32_t fvf = 0x112) {
  auto* mesh = engine::objects::NewMeshRecord();
  ApiAllocateMeshForFVF(mesh, fvf, 8, 36);
  for (int i = 0; i < 8; ++i) {
    cVertex v(cVector3{i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
    std::memcpy(mesh->Vertices + i * mesh->VertexSize, &v, mesh->VertexSize);
  }
  // Corner index bits: 1 = +x, 2 = +y, 4 = +z; each quad wound outwards.
  const uint16_t quads[6][4] = {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3},
                                {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}};
  int n = 0;
  for (auto& q : quads)
    for (int k : {0, 1, 2, 0, 2, 3}) mesh->Indices[n++] = q[k];
  mesh->PrimitiveType = 4;
  mesh->DrawVertexCount = 8;
  mesh->DrawPrimitiveCount = 12;
  ApiComputeMeshBounds(mesh);
  return mesh;
}

float MeshArea(const engine::objects::MeshRecord* mesh) {
  float sum = 0;
  for (uint32_t t = 0; t + 2 < mesh->IndexCount; t += 3) {
    cVertex v[3];
    for (int k = 0; k < 3; ++k) std::memcpy(&v[k], mesh->Vertices + mesh->Indices[t + k] * 32, 32);
    sum += (v[1].position - v[0].position).Cross(v[2].position - v[0].position).Length() * 0.5f;
  }
  return sum;
}

TEST(MeshCsgModes, CarvingAndClippingABrushThroughOneFace) {
  MeshCSG csg;
  for (bool carve : {true, false}) {
    auto* a = NewBoxMesh({0, 0, 0}, {2, 2, 2});
    auto* b = NewBoxMesh({0.5f, 0.5f, 1.5f}, {1.5f, 1.5f, 2.5f});
    if (carve) EXPECT_TRUE(csg.CombineMeshesMutualClip(a, kIdentity, b, kIdentity));
    else EXPECT_TRUE(csg.ClipMeshByMesh(a, kIdentity, b, kIdentity));
    // Carving: A less the hole (23) plus the pocket's floor and walls (3); clipping: the hole only.
    EXPECT_NEAR(MeshArea(a), carve ? 26.0f : 23.0f, 1e-3f);
    EXPECT_EQ(a->IndexCount % 3, 0u);
    EXPECT_NEAR(MeshArea(b), 6.0f, 1e-3f);  // the brush keeps its geometry
    engine::objects::DeleteMeshRecord(a);
    engine::objects::DeleteMeshRecord(b);
  }
}

TEST(MeshCsgModes, OtherLayoutsAreConvertedAndCarvedMeshesGetNormals) {
  MeshCSG csg;
  for (bool carve : {true, false}) {
    auto* a = NewBoxMesh({0, 0, 0}, {2, 2, 2}, 0x12);
    auto* b = NewBoxMesh({0.5f, 0.5f, 1.5f}, {1.5f, 1.5f, 2.5f});
    if (carve) EXPECT_TRUE(csg.CombineMeshesMutualClip(a, kIdentity, b, kIdentity));
    else EXPECT_TRUE(csg.ClipMeshByMesh(a, kIdentity, b, kIdentity));
    EXPECT_EQ(a->FVF, 0x112u);
    EXPECT_NEAR(MeshArea(a), carve ? 26.0f : 23.0f, 1e-3f);
    // The boxes were made with zero normals: both come back with unit ones.
    for (auto* mesh : {a, b})
      for (uint32_t i = 0; i < mesh->VertexCount; ++i) {
        cVertex v;
        std::memcpy(&v, mesh->Vertices + i * 32, 32);
        EXPECT_NEAR(v.normal.Length(), 1.0f, 1e-3f) << (carve ? "carve " : "clip ") << i;
      }
    engine::objects::DeleteMeshRecord(a);
    engine::objects::DeleteMeshRecord(b);
  }
}

TEST(MeshCsgModes, MergeKeepsTheUnionSurface) {
  auto* a = NewBoxMesh({0, 0, 0}, {2, 2, 2});
  auto* b = NewBoxMesh({1, 0, 0}, {3, 2, 2});
  EXPECT_TRUE(PerformMeshCSG(a, kIdentity, b, kIdentity));
  EXPECT_NEAR(MeshArea(a), 32.0f, 1e-3f);
  // Welded: no two vertices of the result are alike.
  for (uint32_t i = 0; i < a->VertexCount; ++i)
    for (uint32_t k = 0; k < i; ++k) {
      cVertex p, q;
      std::memcpy(&p, a->Vertices + i * 32, 32);
      std::memcpy(&q, a->Vertices + k * 32, 32);
      EXPECT_FALSE(CompilerVerticesEqual(p, q)) << i << " " << k;
    }
  engine::objects::DeleteMeshRecord(a);
  engine::objects::DeleteMeshRecord(b);
}

}  // namespace

namespace {

using namespace engine::world;
using namespace mesh_measures;

// The engine's own sphere primitive (one strip, with zero-area joins between its rows).
MeshRecord* NewSphereMesh(cVector3 centre, float radius) {
  auto* mesh = engine::objects::NewMeshRecord();
  EXPECT_TRUE(engine::objects::MakeSphereMesh(true, mesh, centre.x, centre.y, centre.z, radius,
                                              12, 12, 0x112, 0));
  ApiComputeMeshBounds(mesh);
  return mesh;
}

MeshRecord* Copy(const MeshRecord* mesh) {
  auto* copy = engine::objects::NewMeshRecord();
  EXPECT_TRUE(ApiCopyWholeMeshTransformed(copy, mesh, nullptr));
  return copy;
}

// The sphere's triangles without area (the strip's joins and the poles' collapsed corners, as a
// list) change nothing: the union with a box has the area it has with them taken out.
TEST(MeshCsgRealMeshes, ASpheresZeroAreaJoinsDoNotChangeTheUnion) {
  MeshRecord* sphere = NewSphereMesh({2, 1, 1}, 1.0f);
  ASSERT_TRUE(ApiConvertMeshToTriangleList(sphere));
  MeshRecord* cleaned = Copy(sphere);
  uint32_t kept = 0;
  const auto triangles = Triangles(sphere);
  for (uint32_t t = 0; t < triangles.size(); ++t) {
    const auto& p = triangles[t];
    if ((p[1] - p[0]).Cross(p[2] - p[0]).Length() <= 1e-6f) continue;
    for (int k = 0; k < 3; ++k) cleaned->Indices[3 * kept + k] = sphere->Indices[3 * t + k];
    ++kept;
  }
  EXPECT_GE(triangles.size() - kept, 24u);
  cleaned->IndexCount = 3 * kept;
  cleaned->DrawPrimitiveCount = kept;
  double areas[2];
  for (int i = 0; i < 2; ++i) {
    MeshRecord* box = NewBoxMesh({0, 0, 0}, {2, 2, 2});
    ASSERT_TRUE(PerformMeshCSG(box, kIdentity, i ? cleaned : sphere, kIdentity));
    areas[i] = Area(box);
    engine::objects::DeleteMeshRecord(box);
  }
  EXPECT_GT(areas[0], 24.0);  // more than the box alone
  EXPECT_NEAR(areas[0], areas[1], 1e-3 * areas[1]);
  engine::objects::DeleteMeshRecord(sphere);
  engine::objects::DeleteMeshRecord(cleaned);
}

// Union (mode 1) and difference (mode 2) of a solid with the engine's sphere, both ways round:
// the results are closed, and vol(A u B) - vol(A - B) = vol(B) as inclusion-exclusion gives.
TEST(MeshCsgRealMeshes, TheEnginesSphereAndABoxCombineIntoClosedSolids) {
  struct Case {
    const char* what;
    bool sphereFirst;
  };
  for (const Case& c : {Case{"box with sphere", false}, Case{"sphere with box", true}}) {
    SCOPED_TRACE(c.what);
    MeshRecord* box = NewBoxMesh({0, 0, 0}, {2, 2, 2});
    MeshRecord* sphere = NewSphereMesh({2, 1, 1}, 1.0f);
    MeshRecord* a = c.sphereFirst ? sphere : box;
    MeshRecord* b = c.sphereFirst ? box : sphere;
    const double volumeA = Volume(a), volumeB = Volume(b);
    MeshRecord* united = Copy(a);
    MeshRecord* carved = Copy(a);
    MeshCSG csg;
    ASSERT_TRUE(PerformMeshCSG(united, kIdentity, b, kIdentity));
    ASSERT_TRUE(csg.CombineMeshesMutualClip(carved, kIdentity, b, kIdentity));
    const double u = Volume(united), d = Volume(carved);
    EXPECT_LT(Openness(united), kClosed);
    EXPECT_LT(Openness(carved), kClosed);
    EXPECT_NEAR(u - d, volumeB, 0.01 * volumeB);
    // The sphere's centre lies on the box's face: half of it is shared.
    EXPECT_GT(u, volumeA);
    EXPECT_LT(d, volumeA);
    const double sphereVolume = c.sphereFirst ? volumeA : volumeB;
    EXPECT_NEAR(volumeA - d, sphereVolume / 2, 0.01 * sphereVolume);
    for (MeshRecord* m : {box, sphere, united, carved}) engine::objects::DeleteMeshRecord(m);
  }
}

}  // namespace

namespace {

using namespace engine::world;
using namespace mesh_measures;

// The area of the part of a triangle inside an axis-aligned box (the triangle clipped by the
// box's six planes): an independent answer for what the compiler keeps or cuts away.
double AreaInsideBox(const std::array<cVector3, 3>& triangle, const cVector3& lo,
                     const cVector3& hi) {
  std::vector<cVector3> polygon(triangle.begin(), triangle.end());
  for (int axis = 0; axis < 3; ++axis)
    for (int side = 0; side < 2; ++side) {
      const auto coordinate = [axis](const cVector3& p) {
        return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
      };
      const float limit = coordinate(side ? hi : lo);
      const auto inside = [&](const cVector3& p) {
        return side ? coordinate(p) <= limit : coordinate(p) >= limit;
      };
      std::vector<cVector3> out;
      for (size_t i = 0; i < polygon.size(); ++i) {
        const cVector3& a = polygon[i];
        const cVector3& b = polygon[(i + 1) % polygon.size()];
        if (inside(a)) out.push_back(a);
        if (inside(a) != inside(b)) {
          const float t = (limit - coordinate(a)) / (coordinate(b) - coordinate(a));
          out.push_back(a + (b - a) * t);
        }
      }
      polygon.swap(out);
      if (polygon.empty()) return 0;
    }
  double area = 0;
  for (size_t k = 1; k + 1 < polygon.size(); ++k)
    area += (polygon[k] - polygon[0]).Cross(polygon[k + 1] - polygon[0]).Length() / 2;
  return area;
}

// The positions and triangles (polygons made fans) of an OBJ file, as an indexed list in the
// compiler's layout; null when the file is missing or does not fit 16-bit indices.
MeshRecord* LoadObjMesh(const std::string& path) {
  std::ifstream in(path);
  if (!in) return nullptr;
  std::vector<cVector3> points;
  std::vector<uint32_t> corners;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "v") {
      cVector3 p;
      words >> p.x >> p.y >> p.z;
      points.push_back(p);
    } else if (kind == "f") {
      std::vector<uint32_t> face;
      for (std::string corner; words >> corner;) {
        const long index = std::stol(corner.substr(0, corner.find('/')));
        face.push_back(uint32_t(index > 0 ? index - 1 : long(points.size()) + index));
      }
      for (size_t k = 1; k + 1 < face.size(); ++k)
        corners.insert(corners.end(), {face[0], face[k], face[k + 1]});
    }
  }
  if (points.empty() || points.size() > 65535 || corners.empty()) return nullptr;
  auto* mesh = engine::objects::NewMeshRecord();
  ApiAllocateMeshForFVF(mesh, 0x112, uint32_t(points.size()), uint32_t(corners.size()));
  for (size_t i = 0; i < points.size(); ++i) {
    const cVertex v(points[i]);
    std::memcpy(mesh->Vertices + i * mesh->VertexSize, &v, mesh->VertexSize);
  }
  for (size_t i = 0; i < corners.size(); ++i)
    mesh->Indices[i] = uint16_t(corners[i] < points.size() ? corners[i] : 0);
  mesh->PrimitiveType = 4;
  mesh->DrawVertexCount = uint32_t(points.size());
  mesh->DrawPrimitiveCount = uint32_t(corners.size() / 3);
  ApiComputeMeshBounds(mesh);
  return mesh;
}


// Installed models (open surfaces) against a box over part of each: clipping (mode 3) keeps
// exactly the surface outside the box, as clipping each triangle by the box's planes finds; the
// box mode (4) drops exactly the triangles wholly inside the grown box; merging and carving
// (modes 1, 2) keep at least that outside surface.
TEST(MeshCsgRealMeshes, InstalledModelsAgainstABoxInEveryMode) {
  const char* kFolder = "/usr/share/assimp/models/OBJ/";
  for (const char* name : {"spider.obj", "WusonOBJ.obj"}) {
    SCOPED_TRACE(name);
    MeshRecord* model = LoadObjMesh(std::string(kFolder) + name);
    if (!model) GTEST_SKIP() << "assimp-testmodels are not installed";
    ApiComputeMeshBounds(model);
    const cVector3 lo0{model->Bounds.BoxMin.x, model->Bounds.BoxMin.y, model->Bounds.BoxMin.z};
    const cVector3 hi0{model->Bounds.BoxMax.x, model->Bounds.BoxMax.y, model->Bounds.BoxMax.z};
    const cVector3 size = hi0 - lo0;
    // Over the lower part of the model, off any round coordinate.
    const cVector3 lo = lo0 - size * 0.1f;
    const cVector3 hi = lo0 + cVector3{size.x * 0.61f, size.y * 0.43f, size.z * 0.57f};
    const auto triangles = Triangles(model);
    ASSERT_GT(triangles.size(), 100u);
    double area = 0, inside = 0;
    size_t wholly = 0;
    const cVector3 grow{kBrushTolerance, kBrushTolerance, kBrushTolerance};
    const cVector3 glo = lo - grow, ghi = hi + grow;
    for (const auto& t : triangles) {
      area += (t[1] - t[0]).Cross(t[2] - t[0]).Length() / 2;
      inside += AreaInsideBox(t, lo, hi);
      bool in = true;
      for (const cVector3& p : t)
        in = in && p.x >= glo.x && p.y >= glo.y && p.z >= glo.z && p.x <= ghi.x &&
             p.y <= ghi.y && p.z <= ghi.z;
      wholly += in;
    }
    ASSERT_GT(inside, 0.05 * area);
    ASSERT_LT(inside, 0.95 * area);
    const double outside = area - inside;

    MeshCSG csg;
    for (int mode = 1; mode <= 4; ++mode) {
      SCOPED_TRACE(mode);
      MeshRecord* a = Copy(model);
      MeshRecord* box = NewBoxMesh(lo, hi);
      bool done = false;
      if (mode == 1) done = PerformMeshCSG(a, kIdentity, box, kIdentity);
      if (mode == 2) done = csg.CombineMeshesMutualClip(a, kIdentity, box, kIdentity);
      if (mode == 3) done = csg.ClipMeshByMesh(a, kIdentity, box, kIdentity);
      if (mode == 4) done = csg.ClipObjectByObject(a, kIdentity, box, kIdentity);
      EXPECT_TRUE(done);
      const double result = Area(a);
      if (mode == 3) {
        EXPECT_NEAR(result, outside, 0.01 * area);
      } else if (mode == 4) {
        EXPECT_EQ(Triangles(a).size(), triangles.size() - wholly);
      } else {
        EXPECT_GT(result, 0.99 * outside);
      }
      for (MeshRecord* m : {a, box}) engine::objects::DeleteMeshRecord(m);
    }
    engine::objects::DeleteMeshRecord(model);
  }
}

}  // namespace

namespace {

using namespace engine::world;
using namespace mesh_measures;

// A solid for the combining modes: a box, or the engine's sphere (its strip as a list, with the
// slivers that float sines leave at its poles and where the strip turns to the next row); either
// may be turned about y and then x by one angle.
struct Solid {
  bool sphere;
  cVector3 lo, hi;  // the box; for a sphere, lo is its centre and hi.x its radius
  int rows = 12, segments = 12;
  float turn = 0;
};

MeshRecord* MakeSolid(const Solid& s) {
  MeshRecord* mesh = nullptr;
  if (s.sphere) {
    mesh = engine::objects::NewMeshRecord();
    EXPECT_TRUE(engine::objects::MakeSphereMesh(true, mesh, s.lo.x, s.lo.y, s.lo.z, s.hi.x, s.rows,
                                                s.segments, 0x112, 0));
    EXPECT_TRUE(ApiConvertMeshToTriangleList(mesh));
  } else {
    mesh = NewBoxMesh(s.lo, s.hi);
  }
  if (s.turn != 0) {
    const float c = std::cos(s.turn), n = std::sin(s.turn);
    const float aboutY[16] = {c, 0, -n, 0, 0, 1, 0, 0, n, 0, c, 0, 0, 0, 0, 1};
    const float aboutX[16] = {1, 0, 0, 0, 0, c, n, 0, 0, -n, c, 0, 0, 0, 0, 1};
    TransformMeshPositions(mesh, aboutY);
    TransformMeshPositions(mesh, aboutX);
  }
  ApiComputeMeshBounds(mesh);
  return mesh;
}

// The compiler's on-plane tolerance (0.01) moves cut points by up to about that much, and where
// two surfaces meet at a shallow angle it leaves slits of about twice its width; real holes
// (a face lost, a piece on the wrong side) leave percents of the edge length without a partner.
constexpr double kWeld = 0.02;
constexpr double kMostlyClosed = 3e-3;

// Each mode against an independent measure of the two input surfaces: the union (mode 1) and the
// difference (mode 2) against the volume that lines through both inputs find, with the result
// closed once its edges are cut at T-junctions; clipping (mode 3) against the area of A outside B.
void ExpectCombinesAsMeasured(const Solid& first, const Solid& brush,
                              std::initializer_list<int> modes = {1, 2, 3}) {
  MeshRecord* a = MakeSolid(first);
  MeshRecord* b = MakeSolid(brush);
  const auto ta = Triangles(a), tb = Triangles(b);
  double size = 0;
  for (const auto* mesh : {&ta, &tb})
    for (const Triangle& t : *mesh)
      for (const cVector3& p : t) size = std::max({size, double(std::fabs(p.x)), double(std::fabs(p.y))});
  MeshCSG csg;
  for (int mode : modes) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    MeshRecord* result = Copy(a);
    MeshRecord* brushCopy = Copy(b);
    if (mode == 1) EXPECT_TRUE(PerformMeshCSG(result, kIdentity, brushCopy, kIdentity));
    if (mode == 2) EXPECT_TRUE(csg.CombineMeshesMutualClip(result, kIdentity, brushCopy, kIdentity));
    if (mode == 3) EXPECT_TRUE(csg.ClipMeshByMesh(result, kIdentity, brushCopy, kIdentity));
    if (mode == 3) {
      const double outside = AreaOutside(ta, tb, size / 60);
      EXPECT_NEAR(Area(result), outside, 3e-3 * outside);
    } else {
      const double volume = CombinedVolume(ta, tb, mode == 1 ? Combine::kUnion : Combine::kDifference);
      // The measure's own error, or a layer of the on-plane tolerance over the result's surface.
      EXPECT_NEAR(Volume(result), volume, std::max(2e-3 * volume, kPlaneTolerance * Area(result)));
      EXPECT_LT(UnpairedEdgeFraction(Triangles(result), kWeld), kMostlyClosed);
    }
    EXPECT_NEAR(Volume(brushCopy), Volume(b), 1e-4 * Volume(b));  // the brush keeps its shape
    engine::objects::DeleteMeshRecord(result);
    engine::objects::DeleteMeshRecord(brushCopy);
  }
  engine::objects::DeleteMeshRecord(a);
  engine::objects::DeleteMeshRecord(b);
}

const Solid kBox40{false, {-20, -20, -20}, {20, 20, 20}};

Solid Sphere(cVector3 centre, float radius, int rows = 12, int segments = 12) {
  return {true, centre, {radius, 0, 0}, rows, segments};
}

TEST(MeshCsgRealMeshes, ABoxAndTheEnginesSphereCombineAsTheirSurfacesMeasure) {
  struct Case {
    const char* what;
    Solid a, b;
  };
  const Case cases[] = {
      {"through one face", kBox40, Sphere({30, 0.3f, 0.2f}, 22)},
      {"across an edge", kBox40, Sphere({24, 20, 3}, 22)},
      {"over a corner", kBox40, Sphere({18, 19, 17}, 22)},
      {"over every face", kBox40, Sphere({0.5f, 0.3f, 0.2f}, 22)},
      {"inside, a cavity", kBox40, Sphere({2, -3, 1}, 10)},
      {"the sphere first, over a corner", Sphere({18, 19, 17}, 22), kBox40},
      {"the sphere first, over every face", Sphere({0.5f, 0.3f, 0.2f}, 22), kBox40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectCombinesAsMeasured(c.a, c.b);
  }
}

// The finer sphere's tree takes long to build: the union and the difference are enough here (the
// other tests clip with the same trees).
TEST(MeshCsgRealMeshes, AFinerSphereAndTheEnginesSphereCombineAsTheirSurfacesMeasure) {
  ExpectCombinesAsMeasured(Sphere({0, 0, 0}, 22, 24, 32), Sphere({18, 5, 3}, 15), {1, 2});
}

TEST(MeshCsgRealMeshes, TurnedBoxesAndOtherSizesCombineAsTheirSurfacesMeasure) {
  struct Case {
    const char* what;
    Solid a, b;
  };
  Solid turned = kBox40;
  turned.turn = 0.6f;
  const Case cases[] = {
      {"a turned box", turned, Sphere({18, 19, 17}, 22)},
      {"a sphere and a turned box", Sphere({18, 19, 17}, 22), turned},
      {"a box of 2", {false, {-1, -1, -1}, {1, 1, 1}}, Sphere({1.2f, 0.3f, 0.4f}, 1.5f)},
      {"a box of 4000", {false, {-2000, -2000, -2000}, {2000, 2000, 2000}},
       Sphere({1800, 1900, 1700}, 2200)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectCombinesAsMeasured(c.a, c.b);
  }
}

}  // namespace
