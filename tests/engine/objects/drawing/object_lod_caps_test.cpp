// Levels of detail taken from a second object by limb name and chosen by camera distance, and
// the capability queries and statistics read from the module's caps.
#include <gtest/gtest.h>

#include "engine/objects/appearance/mesh_textures.h"
#include "engine/objects/object_api.h"
#include "engine/objects/animation/object_frames.h"
#include "tests/engine/objects/kxm_test_objects.h"
#include "tests/engine/objects/object_test_support.h"

namespace {

using namespace engine::objects;
using namespace objects_test;

MeshRecord* NewBox(float h) {
  MeshRecord* mesh = NewMeshRecord();
  objects_test::MakeBoxMesh(mesh, h, h, h);
  return mesh;
}

class LevelsOfDetail : public ObjectModuleTest {
 protected:
  // A root with a box and a top-level limb of the given name with a box.
  void MakeObject(int32_t number, const char* limb, float h) {
    ASSERT_TRUE(AllocateObject(number, "root"));
    ObjectRecord* object = ObjectAt(number);
    objects_test::MakeBoxMesh(object->RootFrame->Mesh, h, h, h);
    object->RootFrame->Sibling = NewNamedFrame(limb, NewBox(h));
    ASSERT_TRUE(FinaliseNewObject(number, kRadiusFromBounds));
  }
};

TEST_F(LevelsOfDetail, LimbsMatchedByNameWithoutCaseGetACopyOfTheSourceMesh) {
  MakeObject(1, "Arm", 1.0f);
  MakeObject(2, "ARM", 0.5f);
  ASSERT_TRUE(SetMeshTexture(ObjectAt(1)->Frames[1]->Mesh, 1, 0));  // a second stage, say a light map
  ApiAddLODToObject(1, 2, 0, 50.0f);
  ObjectRecord* object = ObjectAt(1);
  EXPECT_EQ(object->HasLOD, 1);
  EXPECT_FLOAT_EQ(object->LODDistance1, 50.0f);
  FrameRecord* arm = object->Frames[1];
  ASSERT_STREQ(arm->Name, "Arm");
  ASSERT_NE(arm->LODMesh1, nullptr);
  EXPECT_EQ(arm->LODMesh2, nullptr);
  // "root" matches "root" too; the copy has the source's (smaller) geometry.
  ASSERT_NE(object->Frames[0]->LODMesh1, nullptr);
  EXPECT_NEAR(arm->LODMesh1->Bounds.BoxMax.x, 0.5f, 1e-5f);
  EXPECT_EQ(arm->LODMesh1->TextureStageCount, 2u);  // the target's own textures

  // The second call keeps the meshes and takes the new distance; the copies outlive the source.
  MeshRecord* first = arm->LODMesh1;
  ApiAddLODToObject(1, 2, 0, 80.0f);
  EXPECT_EQ(arm->LODMesh1, first);
  EXPECT_FLOAT_EQ(object->LODDistance1, 80.0f);
  ApiDeleteObject3D(2);
  EXPECT_EQ(arm->LODMesh1->VertexCount, 8u);
}

TEST_F(LevelsOfDetail, UnmatchedLimbsAndOtherLevelsGetNothing) {
  MakeObject(1, "arm", 1.0f);
  MakeObject(2, "leg", 0.5f);
  ApiAddLODToObject(1, 2, 1, 100.0f);
  EXPECT_EQ(ObjectAt(1)->Frames[1]->LODMesh2, nullptr);
  EXPECT_NE(ObjectAt(1)->Frames[0]->LODMesh2, nullptr);
  EXPECT_FLOAT_EQ(ObjectAt(1)->LODDistance2, 100.0f);
  ApiAddLODToObject(1, 2, 2, 5.0f);  // names no slot
  EXPECT_FLOAT_EQ(ObjectAt(1)->LODDistance1, 0.0f);
  EXPECT_EQ(TakeError(), 0);
  ApiAddLODToObject(1, 3, 0, 5.0f);
  EXPECT_EQ(TakeError(), 7008);
  EXPECT_FLOAT_EQ(ObjectAt(1)->LODDistance1, 0.0f);
}

TEST_F(LevelsOfDetail, TheLevelFollowsTheCameraDistance) {
  MakeObject(1, "arm", 1.0f);
  MakeObject(2, "arm", 0.5f);
  ApiAddLODToObject(1, 2, 0, 50.0f);
  ApiAddLODToObject(1, 2, 1, 100.0f);
  ObjectRecord* object = ObjectAt(1);
  struct Case {
    float distance;
    int32_t level;
  };
  for (Case c : {Case{10, 0}, Case{50, 1}, Case{99, 1}, Case{150, 2}}) {
    object->Position.CameraDistance = c.distance;
    SelectObjectLOD(object);
    EXPECT_EQ(object->CurrentLOD, c.level) << c.distance;
  }
}

class DeviceCaps : public ObjectModuleTest {};

TEST_F(DeviceCaps, FlagsAndValuesAreReadFromTheDevicesCaps) {
  g_DeviceCaps = {};
  EXPECT_EQ(ApiCapsCubeMap(), 0);
  EXPECT_EQ(ApiCapsAlwaysTrue3(), 1);
  g_DeviceCaps.textureCaps = 0x800;         // cube maps
  g_DeviceCaps.devCaps = 0x10000;           // hardware transform and light
  g_DeviceCaps.primitiveMiscCaps = 0x20800; // blend op, separate alpha blend
  g_DeviceCaps.lineCaps = 0x10;             // fog
  g_DeviceCaps.maxTextureWidth = 4096;
  g_DeviceCaps.maxActiveLights = 8;
  EXPECT_EQ(ApiCapsCubeMap(), 1);
  EXPECT_EQ(ApiCapsMipCubeMap(), 0);
  EXPECT_EQ(ApiCapsHardwareTransformAndLight(), 1);
  EXPECT_EQ(ApiCapsBlendOp(), 1);
  EXPECT_EQ(ApiCapsSeparateAlphaBlend2(), 1);
  EXPECT_EQ(ApiCapsCullCW(), 0);
  EXPECT_EQ(ApiCapsLineFog(), 1);
  EXPECT_EQ(ApiCapsLineBlend(), 0);
  EXPECT_EQ(ApiGetMaxTextureWidth(), 4096);
  EXPECT_EQ(ApiGetMaxActiveLights(), 8);
}

TEST_F(DeviceCaps, ShaderVersionsNeedStreams) {
  g_DeviceCaps = {};
  g_DeviceCaps.vertexShaderVersion = 0xFFFE0200;  // 2.0
  g_DeviceCaps.pixelShaderVersion = 0xFFFF0104;   // 1.4
  EXPECT_FLOAT_EQ(ApiGetVertexShaderVersion(), 0.0f);
  g_DeviceCaps.maxStreams = 16;
  EXPECT_FLOAT_EQ(ApiGetVertexShaderVersion(), 2.0f);
  EXPECT_FLOAT_EQ(ApiGetPixelShaderVersion(), 1.4f);
}

TEST_F(DeviceCaps, StatisticsComeFromTheCoreRecord) {
  core.PolygonsDrawn = 1234;
  core.MeshesDrawn = 7;
  EXPECT_EQ(ApiGetObjectStatistic(1), 1234);
  EXPECT_EQ(ApiGetObjectStatistic(5), 7);
  EXPECT_EQ(ApiGetObjectStatistic(2), 0);  // no display, no stencil
  EXPECT_EQ(ApiGetObjectStatistic(10), 0);
}

}  // namespace
