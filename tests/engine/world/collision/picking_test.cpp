// Picking over a scene of spheres seen by a camera at the origin looking down +z: creation
// order, strictly nearer hits, the number range, hidden objects, and the pick distance and
// vector, with the exact ray test of the collision code.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/objects/object_api.h"
#include "engine/objects/drawing/picking.h"
#include "engine/scene/camera_api.h"
#include "engine/world/collision/object_ray.h"
#include "tests/engine/objects/object_test_support.h"

namespace {

using namespace engine::objects;
using namespace objects_test;
namespace gu = platform::gfxutil;

constexpr float kFieldOfView = 1.0f;  // radians, vertical
constexpr float kAspect = 640.0f / 480.0f;
constexpr float kRadius = 2.5f;

CameraRecord g_Camera;
bool g_CameraPresent = true;

void PlaceCamera(Vector3 eye, Vector3 at, float farRange) {
  g_Camera = CameraRecord();
  const Vector3 up = {0, 1, 0};
  gu::MatrixLookAtLH(&g_Camera.ViewMatrix, &eye, &at, &up);
  gu::MatrixPerspectiveFovLH(&g_Camera.ProjectionMatrix, kFieldOfView, kAspect, 1.0f, farRange);
  g_Camera.Position = eye;
  g_Camera.Viewport = {0, 0, 640, 480, 0.0f, 1.0f};
}

class Picking : public ObjectModuleTest {
 protected:
  void SetUp() override {
    ObjectModuleTest::SetUp();
    StaticWorldServices services = RecordingWorld();
    services.IntersectObjectRay = IntersectObjectRay;
    ApiSetStaticWorldServices(services);
    PlaceCamera({0, 0, 0}, {0, 0, 1}, 3000.0f);
    g_CameraPresent = true;
    g_GetCameraRecordFn = [](int) { return g_CameraPresent ? &g_Camera : nullptr; };
    g_PickDistance = 0.0f;
    g_PickVector = {0, 0, 0};
  }

  // A smooth sphere (48 rows and segments), so the polygons lie within 0.5% of the radius. It is
  // turned a little, so that no ray of a test runs exactly along an edge of its polygons.
  static void Sphere(int number, Vector3 at, int detail = 48) {
    ApiCreateSphereObject(number, 2 * kRadius, detail, detail);
    ApiPositionObject(number, at.x, at.y, at.z);
    ApiRotateObject(number, 4, 4, 0);
  }
  // The window pixel a point at the camera's origin-centred view projects to.
  static void Project(Vector3 p, int* x, int* y) {
    const float t = std::tan(kFieldOfView / 2);
    *x = int(std::lround(320.0f + p.x / p.z / (t * kAspect) * 320.0f));
    *y = int(std::lround(240.0f - p.y / p.z / t * 240.0f));
  }
  // Where the ray through pixel (x, y) meets the true sphere at `centre`, from the camera.
  static float SphereDistance(int x, int y, Vector3 centre) {
    const float t = std::tan(kFieldOfView / 2);
    Vector3 d = {(x - 320) / 320.0f * t * kAspect, (240 - y) / 240.0f * t, 1.0f};
    gu::Vec3Normalize(&d, &d);
    const float b = gu::Vec3Dot(&d, &centre);
    const float c = gu::Vec3LengthSq(&centre) - kRadius * kRadius;
    return b - std::sqrt(b * b - c);
  }
};

TEST_F(Picking, TheNearestVisibleObjectInTheRangeIsPicked) {
  Sphere(1, {-10, 0, 50});
  Sphere(2, {10, 0, 50});
  Sphere(7, {0, 10, 50});  // 7 is entered first, 4 at exactly the same place after it
  Sphere(4, {0, 10, 50});
  Sphere(31, {0, 0, 20});  // in front of 5
  Sphere(5, {0, 0, 50});
  Sphere(30, {0, -10, 50});
  Sphere(6, {10, 10, 50});
  ObjectAt(6)->Visible = 0;

  struct Case {
    const char* what;
    Vector3 aim;  // the point the click is over
    int first, last;
    int expected;
    Vector3 hitCentre;
  };
  const Case cases[] = {
      {"a sphere", {-10, 0, 50}, 0, 560, 1, {-10, 0, 50}},
      {"an edge of a sphere", {10 + 0.5f * kRadius, 0.5f * kRadius, 50}, 0, 560, 2, {10, 0, 50}},
      {"coincident spheres: the one entered first", {0, 10, 50}, 0, 560, 7, {0, 10, 50}},
      {"the nearer of two in line", {0, 0, 50}, 0, 560, 31, {0, 0, 20}},
      {"the nearer one lies outside the range", {0, 0, 50}, 0, 10, 5, {0, 0, 50}},
      {"the only one lies outside the range", {0, -10, 50}, 0, 29, 0, {}},
      {"bounds are inclusive", {0, -10, 50}, 30, 30, 30, {0, -10, 50}},
      {"inverted bounds", {-10, 0, 50}, 560, 0, 0, {}},
      {"between the spheres", {-5, 5, 50}, 0, 560, 0, {}},
      {"a hidden sphere", {10, 10, 50}, 0, 560, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int x, y;
    Project(c.aim, &x, &y);
    g_PickDistance = -1.0f;
    EXPECT_EQ(ApiPickObject(x, y, c.first, c.last), c.expected);
    if (c.expected == 0) {
      EXPECT_EQ(ApiGetPickDistance(), -1.0f);  // a miss keeps the last pick
      continue;
    }
    const float expected = SphereDistance(x, y, c.hitCentre);
    EXPECT_NEAR(ApiGetPickDistance(), expected, 0.005f * kRadius);
    const Vector3 v = {ApiGetPickVectorX(), ApiGetPickVectorY(), ApiGetPickVectorZ()};
    EXPECT_NEAR(gu::Vec3Length(&v), ApiGetPickDistance(), 1e-4f);
  }
}

TEST_F(Picking, TheGamesCoincidentSpheresGiveTheEarlierBody) {
  // Two of the game's spheres at one corner: 280 is entered before 350, whatever the numbers.
  Sphere(350 - 1, {50, 50, 50});  // an unrelated sphere entered earlier
  for (int number : {280, 350}) {
    ApiCreateSphereObjectDefault(number, 5.0f);
    ApiPositionObject(number, -35, -35, 35);
    ApiRotateObject(number, 4, 4, 0);
  }
  PlaceCamera({-35, -35, -70}, {-35, -35, 0}, 3000.0f);
  EXPECT_EQ(ApiPickObject(320, 240, 0, 560), 280);
  // The polygons of 12 rows and segments lie within 0.1 of the true sphere here.
  EXPECT_NEAR(ApiGetPickDistance(), 105.0f - kRadius, 0.1f);
  EXPECT_EQ(ApiPickObject(320, 240, 300, 560), 350);
}

TEST_F(Picking, ThePickVectorRunsAlongTheRayWhereverTheCameraIs) {
  Sphere(1, {1000, 0, 0});
  // Far from the origin with a short far range: the ray must start from the camera.
  PlaceCamera({1000, 0, -50}, {1000, 0, 0}, 100.0f);
  ASSERT_EQ(ApiPickObject(320, 240, 1, 1), 1);
  EXPECT_NEAR(ApiGetPickDistance(), 50.0f - kRadius, 0.005f * kRadius);
  EXPECT_NEAR(ApiGetPickVectorX(), 0.0f, 1e-3f);
  EXPECT_NEAR(ApiGetPickVectorY(), 0.0f, 1e-3f);
  EXPECT_NEAR(ApiGetPickVectorZ(), ApiGetPickDistance(), 1e-3f);
}

TEST_F(Picking, AScreenPointSetsTheDistanceAndVectorWithoutTesting) {
  Sphere(1, {0, 0, 50});
  ApiPickScreenPoint(320, 240, 10.0f);  // the centre: the normalised point (0, 0, 1)
  EXPECT_EQ(ApiGetPickDistance(), 10.0f);
  EXPECT_NEAR(ApiGetPickVectorX(), 0.0f, 1e-5f);
  EXPECT_NEAR(ApiGetPickVectorY(), 0.0f, 1e-5f);
  EXPECT_NEAR(ApiGetPickVectorZ(), 10.0f, 1e-5f);

  ApiPickScreenPoint(640, 0, 10.0f);  // the top right corner
  const float t = std::tan(kFieldOfView / 2);
  Vector3 corner = {t * kAspect, t, 1.0f};
  gu::Vec3Normalize(&corner, &corner);
  EXPECT_NEAR(ApiGetPickVectorX(), 10.0f * corner.x, 1e-4f);
  EXPECT_NEAR(ApiGetPickVectorY(), 10.0f * corner.y, 1e-4f);
  EXPECT_NEAR(ApiGetPickVectorZ(), 10.0f * corner.z, 1e-4f);

  // The farthest points a program can name are still points on a ray, far to the side.
  ApiPickScreenPoint(2000000000, -2000000000, 10.0f);
  const Vector3 side = {ApiGetPickVectorX(), ApiGetPickVectorY(), ApiGetPickVectorZ()};
  EXPECT_GT(side.x, 0.0f);
  EXPECT_GT(side.y, 0.0f);
  EXPECT_NEAR(std::sqrt(side.x * side.x + side.y * side.y + side.z * side.z), 10.0f, 1e-3f);
  EXPECT_EQ(ApiPickObject(2000000000, 2000000000, 0, 10), 0);
  EXPECT_EQ(ApiPickObject(-2147483647 - 1, 2147483647, 0, 10), 0);
}

TEST_F(Picking, WithoutACameraNothingIsPickedAndNothingChanges) {
  Sphere(1, {0, 0, 50});
  ASSERT_EQ(ApiPickObject(320, 240, 0, 10), 1);
  const float distance = ApiGetPickDistance();
  g_CameraPresent = false;
  EXPECT_EQ(ApiPickObject(320, 240, 0, 10), 0);
  ApiPickScreenPoint(320, 240, 99.0f);
  EXPECT_EQ(ApiGetPickDistance(), distance);
  EXPECT_EQ(error, 0);
}

TEST_F(Picking, AnInstanceIsPickedWhereItStandsUnlessItsLimbIsHidden) {
  Sphere(1, {0, 0, 50});
  MakeInstance(2, 1);
  ApiPositionObject(2, 10, 0, 50);
  int x, y;
  Project({10, 0, 50}, &x, &y);
  EXPECT_EQ(ApiPickObject(x, y, 0, 10), 2);
  ObjectAt(2)->LimbVisibility[0] = 0;
  EXPECT_EQ(ApiPickObject(x, y, 0, 10), 0);
}

}  // namespace
