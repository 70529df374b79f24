// The module switches and object queries: drawing mode, existence, sizes, the place on the
// screen of the current camera, exclusion and the mip-map bias.
#include <gtest/gtest.h>

#include "engine/objects/object_api.h"
#include "engine/objects/drawing/object_manager.h"
#include "engine/scene/camera_api.h"
#include "tests/engine/objects/object_test_support.h"

namespace {

using namespace engine::objects;
using namespace objects_test;
namespace gu = platform::gfxutil;

// Checks object commands and queries with a single camera record kept here, which the fixture
// hands out through g_GetCameraRecordFn so that the screen queries need no real camera. Each test
// makes its objects through the shared fixture, calls the Api functions, and looks at return
// values, record fields or module switches. TakeError hands over the raised error and clears it,
// so each check of an error covers only the calls since the last one.
CameraRecord g_Camera;

class ObjectQueries : public ObjectModuleTest {
 protected:
  void SetUp() override {
    ObjectModuleTest::SetUp();
    g_Camera = CameraRecord();
    gu::MatrixIdentity(&g_Camera.ViewMatrix);
    gu::MatrixPerspectiveFovLH(&g_Camera.ProjectionMatrix, float(M_PI) / 2.0f, 1.0f, 1.0f, 100.0f);
    g_Camera.FarRange = 100.0f;
    g_Camera.Viewport = {0, 0, 640, 480, 0, 1};
    core.DisplayWidth = 640;
    core.DisplayHeight = 480;
    // Whatever camera number the object code asks for, it gets this record.
    g_GetCameraRecordFn = [](int) { return &g_Camera; };
  }
  void TearDown() override {
    // The switches are globals, so a mode set by one test could carry into the next.
    ApiSetObjectDrawingMode(0);
    ObjectModuleTest::TearDown();
  }
};

TEST_F(ObjectQueries, DrawingModesSetBothSwitchesAndOthersChangeNothing) {
  ApiSetObjectDrawingMode(3);
  EXPECT_EQ(g_NewObjectsExclusive, 0);
  EXPECT_EQ(g_SortByTexture, 0);
  ApiSetObjectDrawingMode(7);
  EXPECT_EQ(g_NewObjectsExclusive, 0);
  ApiSetObjectDrawingMode(2);
  EXPECT_EQ(g_NewObjectsExclusive, 1);
  EXPECT_EQ(g_SortByTexture, 0);
}

TEST_F(ObjectQueries, ExistenceNeedsAValidNumberOnly) {
  EXPECT_EQ(ApiObjectExistsCommand(0), 0);
  EXPECT_EQ(TakeError(), 7006);
  // Number 5 is valid but holds nothing: the answer is 0 with no error, unlike 0 above.
  EXPECT_EQ(ApiObjectExistsCommand(5), 0);
  EXPECT_EQ(TakeError(), 0);
  ASSERT_TRUE(MakeBoxObject(5));
  EXPECT_EQ(ApiObjectExistsCommand(5), 1);
}

TEST_F(ObjectQueries, SizesAreTheBoxExtentsOptionallyScaled) {
  ASSERT_TRUE(AllocateObject(1, "root"));
  MakeBoxMesh(ObjectAt(1)->RootFrame->Mesh, 5.0f, 1.0f, 2.0f);
  ASSERT_TRUE(FinaliseNewObject(1, kRadiusFromBounds));
  ApiScaleObject(1, 200.0f, 100.0f, 100.0f);
  // Half extents of 5 and 2 give sizes 10 and 4; the 200 percent scale on X makes 20 when asked
  // for.
  EXPECT_FLOAT_EQ(ApiGetObjectSizeX(1), 10.0f);
  EXPECT_FLOAT_EQ(ApiGetObjectSizeX(1, 1), 20.0f);
  EXPECT_FLOAT_EQ(ApiGetObjectSizeZ(1, 1), 4.0f);
  EXPECT_FLOAT_EQ(ApiGetObjectSizeX(2), 0.0f);
  EXPECT_EQ(TakeError(), 7008);
}

TEST_F(ObjectQueries, ScreenPlaceOfTheCurrentCamera) {
  ASSERT_TRUE(MakeBoxObject(1));
  ApiPositionObject(1, 0.0f, 0.0f, 10.0f);
  EXPECT_EQ(ApiIsObjectInScreen(1), 1);
  EXPECT_EQ(ApiGetObjectScreenX(1), 320);
  EXPECT_EQ(ApiGetObjectScreenY(1), 240);
  ApiPositionObject(1, 0.0f, 0.0f, -10.0f);  // behind the camera
  EXPECT_EQ(ApiIsObjectInScreen(1), 0);
  ApiPositionObject(1, 0.0f, 0.0f, 500.0f);  // beyond the far range
  EXPECT_EQ(ApiIsObjectInScreen(1), 0);
}

TEST_F(ObjectQueries, ExclusionAndMipMapBias) {
  ASSERT_TRUE(MakeBoxObject(1));
  ApiExcludeObject(1);
  EXPECT_EQ(ObjectAt(1)->Excluded, 1);
  ApiIncludeObject(1);
  EXPECT_EQ(ObjectAt(1)->Excluded, 0);
  ApiSetObjectMipMapBias(1, 0.5f);
  EXPECT_FLOAT_EQ(ObjectAt(1)->Meshes[0]->MipMapBias, 0.5f);
  ApiSetObjectMipMapBias(1, 3, 2.0f);  // no such mesh
  EXPECT_FLOAT_EQ(ObjectAt(1)->Meshes[0]->MipMapBias, 0.5f);
  EXPECT_EQ(ApiGetObjectRecordChecked(1), ObjectAt(1));
  EXPECT_EQ(ApiGetObjectRecordChecked(9), nullptr);
}

}  // namespace
