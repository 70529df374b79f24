// The exact ray test of an object's limbs: local-space tests, scale, instances and their hidden
// limbs, strips, the hit details and the checklist rows they leave.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/checklist.h"
#include "engine/objects/placement/object_position.h"
#include "engine/world/collision/object_ray.h"
#include "tests/engine/objects/object_test_support.h"

namespace {

using namespace engine::objects;
using namespace objects_test;
namespace gu = platform::gfxutil;

class ObjectRay : public ObjectModuleTest {
 protected:
  void TearDown() override {
    FreeChecklist();
    g_CoreData.ChecklistCount = 0;
    ObjectModuleTest::TearDown();
  }
  static float Cast(int32_t number, Vector3 from, Vector3 to) {
    ObjectRecord* object = ObjectAt(number);
    return IntersectObjectRay(object, from.x, from.y, from.z, to.x, to.y, to.z);
  }
  static std::string Row(int i) { return ChecklistAt(i).String; }
};

TEST_F(ObjectRay, DistancesAreInWorldUnitsFromTheStartPoint) {
  ASSERT_TRUE(MakeBoxObject(1, 1.0f));  // half size 1 at the origin
  struct Case {
    const char* what;
    Vector3 from, to;
    float scale;  // percent
    float expected;
  };
  const Case cases[] = {
      {"front face", {0, 0, -10}, {0, 0, 0}, 100, 9.0f},
      {"the end point only gives the direction", {0, 0, -10}, {0, 0, -9.5f}, 100, 9.0f},
      {"from inside, the far side", {0, 0, 0}, {0, 0, 5}, 100, 1.0f},
      {"scaled by 2: local 5 is world 10", {0, 0, -12}, {0, 0, 0}, 200, 10.0f},
      {"scaled by 3, along x", {-20, 0, 0}, {0, 0, 0}, 300, 17.0f},
      {"pointing away", {0, 0, -10}, {0, 0, -20}, 100, 0.0f},
      {"passing beside", {3, 0, -10}, {3, 0, 0}, 100, 0.0f},
      {"no length", {0, 0, -10}, {0, 0, -10}, 100, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScaleObject(1, c.scale, c.scale, c.scale);
    EXPECT_NEAR(Cast(1, c.from, c.to), c.expected, 1e-4f);
  }
}

TEST_F(ObjectRay, EachLimbIsTestedInItsOwnSpaceAndTheHitIsListed) {
  ASSERT_TRUE(AllocateObject(1, "root"));
  ObjectRecord* object = ObjectAt(1);
  MakeBoxMesh(object->RootFrame->Mesh, 1, 1, 1);
  FrameRecord* arm = NewFrameRecord();
  arm->Mesh = NewMeshRecord();
  MakeBoxMesh(arm->Mesh, 1, 1, 1);
  gu::MatrixTranslation(&arm->FileMatrix, 5, 0, 0);
  arm->Parent = object->RootFrame;
  object->RootFrame->Child = arm;
  ASSERT_TRUE(FinaliseNewObject(1, 1.0f));
  PositionObject(1, 0, 0, 10);

  // The arm's -z face at z = 9, limb 1; (5.5, -0.5) lies in its triangle 0, 1, 3.
  EXPECT_NEAR(Cast(1, {5.5f, -0.5f, 0}, {5.5f, -0.5f, 1}), 9.0f, 1e-4f);
  const CollisionHitDetails& hit = GetCollisionHitDetails();
  EXPECT_EQ(hit.LimbIndex, 1);
  EXPECT_EQ(hit.BoneLimbIndex, -1);
  EXPECT_EQ(g_CoreData.ChecklistCount, 9);
  EXPECT_EQ(g_CoreData.ChecklistHasEntries, 1);
  EXPECT_EQ(g_CoreData.ChecklistHasStrings, 1);
  EXPECT_EQ(Row(0), "1,-1");
  EXPECT_EQ(ChecklistAt(0).ValueA, 1);
  EXPECT_EQ(ChecklistAt(0).ValueB, -1);
  EXPECT_EQ(Row(1), "0,1,3");
  EXPECT_EQ(ChecklistAt(1).ValueC, 3);
  // The vertices as stored (local), the hit point in world space, the further vectors zero.
  EXPECT_EQ(Row(2), "-1.000000,-1.000000,-1.000000");
  EXPECT_EQ(Row(4), "1.000000,1.000000,-1.000000");
  EXPECT_EQ(Row(5), "5.500000,-0.500000,9.000000");
  EXPECT_FLOAT_EQ(ChecklistAt(5).ValueG, 9.0f);
  EXPECT_EQ(Row(6), "0.000000,0.000000,0.000000");
  EXPECT_EQ(Row(8), "0.000000,0.000000,0.000000");

  // A miss leaves the details and the rows as the hit wrote them.
  EXPECT_EQ(Cast(1, {20, 0, 0}, {20, 0, 1}), 0.0f);
  EXPECT_EQ(Row(0), "1,-1");
  EXPECT_EQ(Row(5), "5.500000,-0.500000,9.000000");
  EXPECT_EQ(g_CoreData.ChecklistCount, 9);

  // The nearer limb wins whatever its place in the list: along x from the far side.
  EXPECT_NEAR(Cast(1, {20, 0, 10}, {0, 0, 10}), 14.0f, 1e-4f);
  EXPECT_EQ(hit.LimbIndex, 1);
  EXPECT_NEAR(Cast(1, {-20, 0, 10}, {0, 0, 10}), 19.0f, 1e-4f);
  EXPECT_EQ(hit.LimbIndex, 0);
}

TEST_F(ObjectRay, TheBoneLimbIsTheFirstBoneHoldingTheFirstVertex) {
  ASSERT_TRUE(MakeBoxObject(1, 1.0f));
  MeshRecord* mesh = ObjectAt(1)->RootFrame->Mesh;
  FrameRecord* limb = ObjectAt(1)->RootFrame;
  limb->Index = 7;  // the number the bone reports
  mesh->BoneCount = 2;
  mesh->Bones = new BoneRecord[2];
  for (int b = 0; b < 2; ++b) ConstructBoneRecord(&mesh->Bones[b]);
  mesh->Bones[0].VertexIndices = new uint32_t[2]{5, 6};
  mesh->Bones[0].InfluenceCount = 2;
  mesh->Bones[1].VertexIndices = new uint32_t[2]{2, 0};
  mesh->Bones[1].InfluenceCount = 2;
  mesh->BoneFrames = new FrameRecord*[2]{nullptr, limb};

  EXPECT_NEAR(Cast(1, {0.5f, -0.5f, -10}, {0.5f, -0.5f, 0}), 9.0f, 1e-4f);
  EXPECT_EQ(Row(1), "0,1,3");
  EXPECT_EQ(GetCollisionHitDetails().BoneLimbIndex, 7);
  EXPECT_EQ(Row(0), "0,7");
}

TEST_F(ObjectRay, AnInstanceIsTestedWithItsSourceLimbsWhereItStands) {
  ASSERT_TRUE(MakeBoxObject(1, 1.0f));
  MakeInstance(2, 1);
  PositionObject(2, 10, 0, 0);
  EXPECT_NEAR(Cast(2, {10, 0, -10}, {10, 0, 0}), 9.0f, 1e-4f);
  EXPECT_EQ(Cast(2, {0, 0, -10}, {0, 0, 0}), 0.0f);  // where the source stands
  EXPECT_NEAR(Cast(1, {0, 0, -10}, {0, 0, 0}), 9.0f, 1e-4f);

  ObjectAt(2)->LimbVisibility[0] = 0;  // the instance's only limb hidden
  EXPECT_EQ(Cast(2, {10, 0, -10}, {10, 0, 0}), 0.0f);
  EXPECT_NEAR(Cast(1, {0, 0, -10}, {0, 0, 0}), 9.0f, 1e-4f);  // the source keeps it
}

TEST_F(ObjectRay, AStripIsMadeAListFirstAndTheDrawBuffersAreRefreshed) {
  ASSERT_TRUE(AllocateObject(1, "strip"));
  MeshRecord* mesh = ObjectAt(1)->RootFrame->Mesh;
  ASSERT_TRUE(AllocateMeshForFVF(mesh, 0x112, 4, 0));
  const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
  for (uint32_t i = 0; i < 4; ++i)
    WriteVertexData(0x112, mesh->Vertices, i, corners[i][0], corners[i][1], 0, 0, 0, -1, 0, 0, 0);
  mesh->PrimitiveType = platform::gfx::kPtTriangleStrip;
  mesh->DrawVertexCount = 4;
  mesh->DrawPrimitiveCount = 2;
  ASSERT_TRUE(FinaliseNewObject(1, 1.0f));
  ObjectAt(1)->PoolRefreshRequested = 0;

  EXPECT_NEAR(Cast(1, {0.5f, 0.5f, -4}, {0.5f, 0.5f, 0}), 4.0f, 1e-4f);  // second triangle
  EXPECT_EQ(mesh->PrimitiveType, platform::gfx::kPtTriangleList);
  EXPECT_EQ(mesh->IndexCount, 6u);
  EXPECT_EQ(ObjectAt(1)->PoolRefreshRequested, 1);
  EXPECT_NEAR(Cast(1, {-0.5f, -0.5f, 4}, {-0.5f, -0.5f, 0}), 4.0f, 1e-4f);  // back side
}

TEST_F(ObjectRay, IndicesBeyondTheVerticesAreNotFollowed) {
  ASSERT_TRUE(MakeBoxObject(1, 1.0f));
  MeshRecord* mesh = ObjectAt(1)->RootFrame->Mesh;
  for (int i = 0; i < 6; ++i) mesh->Indices[i] = 60000;  // the -z face names no vertex
  EXPECT_NEAR(Cast(1, {0.5f, -0.5f, -10}, {0.5f, -0.5f, 0}), 11.0f, 1e-4f);  // the +z face
}

}  // namespace
