// The mesh-combining commands on a started engine: an object's meshes changed by a brush
// object's visible meshes where their limbs place them (boxes with exact volumes, the engine's
// sphere, installed models), and the locked mesh changed by a mesh-list mesh.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/core/checklist.h"
#include "engine/objects/object_api.h"
#include "engine/world/world_module.h"
#include "tests/engine/objects/engine_fixture.h"
#include "tests/engine/world/mesh_measures.h"

namespace {

using namespace objects_test;
using namespace mesh_measures;

class ObjectCsg : public EngineTest {
 protected:
  static void SetUpTestSuite() {
    FreeChecklist();
    InstallStaticWorldServices();
    EngineTest::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    EngineTest::TearDownTestSuite();
    FreeChecklist();
  }
  static MeshRecord* MeshOf(int object) { return ObjectAt(object)->Frames[0]->Mesh; }
};

// A 2-unit box and the same box one unit along x: every mode against the exact answer.
TEST_F(ObjectCsg, TwoBoxesGiveTheExactVolumesInEveryMode) {
  struct Case {
    int mode;
    double volume, area;
    bool closed;
    uint32_t triangles;  // 0: not checked
  };
  const Case cases[] = {
      {1, 12.0, 32.0, true, 0},  // the union, 3 x 2 x 2
      {2, 4.0, 16.0, true, 0},   // the part of A outside B
      {3, 0.0, 12.0, false, 0},  // A's surface outside B: the cut face is left open
      {4, 0.0, 20.0, false, 10},  // the two triangles of A's face inside B's box go
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ApiCreateBoxObject(1, 2, 2, 2);
    ApiCreateBoxObject(2, 2, 2, 2);
    ApiPositionObject(1, 10, 5, 0);  // both moved: the limbs' world matrices place them
    ApiPositionObject(2, 11, 5, 0);
    ApiPerformObjectCSG(1, 2, c.mode);
    const MeshRecord* a = MeshOf(1);
    EXPECT_NEAR(Area(a), c.area, 1e-4);
    if (c.closed) {
      EXPECT_NEAR(Volume(a), c.volume, 1e-4);
      EXPECT_LT(Openness(a), 1e-6);
    } else {
      EXPECT_GT(Openness(a), 0.01);
    }
    if (c.triangles) {
      EXPECT_EQ(Triangles(a).size(), c.triangles);
    }
    EXPECT_NEAR(Volume(MeshOf(2)), 8.0, 1e-4);  // the brush keeps its geometry
    EXPECT_EQ(a->BackupVertices, nullptr);
    EXPECT_EQ(g_EngineError, 0);
    DeleteAllObjects();
  }
  // The four forms are the same command.
  const auto volumeAfter = [](void (*form)(int, int)) {
    ApiCreateBoxObject(1, 2, 2, 2);
    ApiCreateBoxObject(2, 2, 2, 2);
    ApiPositionObject(2, 1, 0, 0);
    form(1, 2);
    const double v = Area(MeshOf(1));
    DeleteAllObjects();
    return v;
  };
  EXPECT_NEAR(volumeAfter(ApiPerformObjectCSGMerge), 32.0, 1e-4);
  EXPECT_NEAR(volumeAfter(ApiPerformObjectCSGCarve), 16.0, 1e-4);
  EXPECT_NEAR(volumeAfter(ApiPerformObjectCSGClip), 12.0, 1e-4);
  EXPECT_NEAR(volumeAfter(ApiPerformObjectCSGClipByBox), 20.0, 1e-4);
}

TEST_F(ObjectCsg, HiddenBrushMeshesBadNumbersAndModesChangeNothing) {
  ApiCreateBoxObject(1, 2, 2, 2);
  ApiCreateBoxObject(2, 2, 2, 2);
  ApiPositionObject(2, 1, 0, 0);
  ApiHideLimb(2, 0);
  for (int mode = 1; mode <= 4; ++mode) ApiPerformObjectCSG(1, 2, mode);
  ApiShowLimb(2, 0);
  ApiPerformObjectCSG(1, 2, 0);
  ApiPerformObjectCSG(1, 2, 5);
  ApiPerformObjectCSG(1, 1, 2);  // an object is not its own brush
  EXPECT_EQ(g_EngineError, 0);
  ApiPerformObjectCSG(1, 77, 2);
  EXPECT_NE(g_EngineError, 0);  // the number check's error
  g_EngineError = 0;
  EXPECT_EQ(Triangles(MeshOf(1)).size(), 12u);
  EXPECT_NEAR(Volume(MeshOf(1)), 8.0, 1e-4);
}

// The engine's sphere (a strip) with a box, each as the object and as the brush, placed, turned
// and scaled by their objects, the sphere across several faces of the box: every mode against an
// independent measure of the two surfaces where their limbs place them (lines through both for
// the volume of the union and the difference, points of A tested against B for what clipping
// keeps), and the solids closed once their edges are cut at T-junctions.
TEST_F(ObjectCsg, TheEnginesSphereAndABoxCombineAsTheirSurfacesMeasure) {
  struct Case {
    const char* what;
    float size, scale, turn;  // the box's size (the sphere is 1.1 times it), their scale in percent
  };
  for (const Case& c : {Case{"as made", 40, 100, 30}, Case{"scaled up ten times", 4, 1000, 45}}) {
    for (bool sphereFirst : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << (sphereFirst ? ", sphere with box" : ", box with sphere"));
      for (int mode = 1; mode <= 3; ++mode) {
        SCOPED_TRACE(mode);
        const auto make = [&](int number, bool sphere) {
          if (sphere) ApiCreateSphereObjectDefault(number, 1.1f * c.size);
          else ApiCreateBoxObject(number, c.size, c.size, c.size);
          ApiScaleObject(number, c.scale, c.scale, c.scale);
        };
        make(1, sphereFirst);
        make(2, !sphereFirst);
        const float reach = c.size * c.scale / 100;  // the box's size in the world
        ApiPositionObject(1, 0, 5, 0);
        ApiPositionObject(2, 0.35f * reach, 5 + 0.45f * reach, 0.3f * reach);
        ApiRotateObject(2, 0, c.turn, 0);
        const std::vector<Triangle> localA = Triangles(MeshOf(1)), localB = Triangles(MeshOf(2));
        ApiPerformObjectCSG(1, 2, mode);
        ASSERT_EQ(g_EngineError, 0);
        const auto world = [](int object) {
          return reinterpret_cast<const float*>(&ObjectAt(object)->Frames[0]->WorldMatrix);
        };
        const std::vector<Triangle> a = Transformed(localA, world(1)), b = Transformed(localB, world(2));
        const std::vector<Triangle> result = Transformed(Triangles(MeshOf(1)), world(1));
        double area = 0;
        for (const Triangle& t : result) area += (t[1] - t[0]).Cross(t[2] - t[0]).Length() / 2;
        if (mode == 3) {
          const double outside = AreaOutside(a, b, reach / 40);
          EXPECT_NEAR(area, outside, 3e-3 * outside);
        } else {
          double volume = 0;
          for (const Triangle& t : result) volume += double(t[0].Dot(t[1].Cross(t[2]))) / 6.0;
          const double measured = CombinedVolume(a, b, mode == 1 ? Combine::kUnion : Combine::kDifference);
          EXPECT_NEAR(volume, measured, std::max(2e-3 * measured, 0.01 * area));
          EXPECT_LT(UnpairedEdgeFraction(result, 0.02), 3e-3);
        }
        DeleteAllObjects();
      }
    }
  }
}

// The locked limb mesh combined with a mesh-list mesh, both as they stand: a sphere inside the
// box carves a closed cavity (mode 2) and clips nothing of the box's outside (mode 3).
TEST_F(ObjectCsg, TheLockedMeshIsCombinedWithAMeshListMesh) {
  ApiCreateSphereObjectDefault(2, 1);  // radius 0.5 about the origin
  ApiMakeMeshFromObject(1, 2);
  const double sphere = std::fabs(Volume(MeshOf(2)));
  ApiDeleteObject3D(2);
  struct Case {
    void (*form)(int);
    double volume, area;
  };
  for (const Case& c : {Case{ApiPerformVertexDataCSGCarve, 8.0 - sphere, 24.0 + 3.0},
                        Case{ApiPerformVertexDataCSGClip, 8.0, 24.0}}) {
    ApiCreateBoxObject(1, 2, 2, 2);
    ApiPositionObject(1, 40, 0, 0);  // no matrices: where the object stands does not count
    ApiPerformVertexDataCSGCarve(1);  // nothing locked: nothing happens
    EXPECT_EQ(Triangles(MeshOf(1)).size(), 12u);
    ApiLockVertexDataForLimb(1, 0);
    c.form(1);
    ApiUnlockVertexData();
    EXPECT_NEAR(Volume(MeshOf(1)), c.volume, 0.01 * c.volume);
    EXPECT_NEAR(Area(MeshOf(1)), c.area, 0.02 * c.area);  // the cavity adds the sphere's ~3
    EXPECT_LT(Openness(MeshOf(1)), kClosed);
    DeleteAllObjects();
  }
  ApiDeleteMesh(1);
}

}  // namespace
