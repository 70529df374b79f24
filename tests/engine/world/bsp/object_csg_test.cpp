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

// The engine's sphere (a strip) with a box, each as the object and as the brush: the results are
// closed and agree with inclusion-exclusion, vol(A u B) = vol(A) + vol(B) - vol(A n B), where
// the intersection comes from the difference: vol(A n B) = vol(A) - vol(A - B).
TEST_F(ObjectCsg, TheEnginesSphereAndABoxAgreeWithInclusionExclusion) {
  for (bool sphereFirst : {false, true}) {
    SCOPED_TRACE(sphereFirst ? "sphere with box" : "box with sphere");
    const auto make = [&](int number, bool sphere) {
      if (sphere) ApiCreateSphereObjectDefault(number, 3);
      else ApiCreateBoxObject(number, 2, 2, 2);
    };
    double volumeA = 0, volumeB = 0, united = 0, carved = 0;
    for (int mode : {1, 2}) {
      make(1, sphereFirst);
      make(2, !sphereFirst);
      ApiPositionObject(1, 0, 5, 0);
      ApiPositionObject(2, 1.2f, 5.3f, 0.4f);
      ApiRotateObject(2, 0, 30, 0);
      volumeA = Volume(MeshOf(1));
      volumeB = Volume(MeshOf(2));
      ApiPerformObjectCSG(1, 2, mode);
      EXPECT_LT(Openness(MeshOf(1)), kClosed) << mode;
      (mode == 1 ? united : carved) = Volume(MeshOf(1));
      DeleteAllObjects();
    }
    const double shared = volumeA - carved;
    EXPECT_GT(shared, 0.1 * std::min(volumeA, volumeB));
    EXPECT_NEAR(united, volumeA + volumeB - shared, 0.01 * united);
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
