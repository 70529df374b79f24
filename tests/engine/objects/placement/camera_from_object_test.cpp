// The camera module taking an object's orientation through the object module's own lookup.
#include <cstring>

#include "engine/objects/object_api.h"
#include "engine/scene/camera_api.h"
#include "engine/scene/camera_module.h"
#include "tests/engine/objects/object_test_support.h"

namespace objects_test {
namespace {

class CameraFromObject : public ObjectModuleTest {
 protected:
  void SetUp() override {
    ObjectModuleTest::SetUp();
    core.DisplayWidth = 640;
    core.DisplayHeight = 480;
    CameraDestructor();
    engine::scene::g_Camera = engine::scene::CameraState();
    CameraConstructor(nullptr, nullptr);
    CameraSetErrorHandler(&error);
    CameraPassCoreData(&core);
  }
  void TearDown() override {
    CameraDestructor();
    engine::scene::g_Camera = engine::scene::CameraState();
    ObjectModuleTest::TearDown();
  }
};

TEST_F(CameraFromObject, SetCameraToObjectOrientationAsksTheObjectModule) {
  ApiMakeCamera(1);
  ASSERT_EQ(error, 0);
  CameraRecord* camera = ApiGetCameraRecord(1);
  ASSERT_NE(camera, nullptr);

  // No such object: the object module raises its error and the camera keeps its orientation.
  const CameraRecord before = *camera;
  ApiSetCameraToObjectOrientation(1, 12345);
  EXPECT_EQ(error, kErrorObjectNotFound);
  EXPECT_EQ(std::memcmp(&before, camera, sizeof(CameraRecord)), 0);

  // A real object: its orientation is what the camera takes.
  error = 0;
  ASSERT_TRUE(MakeBoxObject(2));
  ObjectRecord* object = ApiGetObjectRecord(2);
  ASSERT_NE(object, nullptr);
  object->Position.Angles = {0, 90, 0};  // turned to face +x
  object->Position.LookVector = {1, 0, 0};
  ApiSetCameraToObjectOrientation(1, 2);
  EXPECT_EQ(error, 0);
  EXPECT_NEAR(camera->LookVector.x, 1, 1e-5);
  EXPECT_NEAR(camera->LookVector.z, 0, 1e-5);
  EXPECT_FLOAT_EQ(camera->Angles.y, 90);
}

}  // namespace
}  // namespace objects_test
