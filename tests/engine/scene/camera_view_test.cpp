// Camera records, their view and projection, and the camera commands.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "engine/scene/camera_api.h"
#include "engine/scene/maths3d_api.h"
#include "platform/gfxutil/maths.h"
#include "scene_fixture.h"

namespace scene_test {
namespace {

using CameraTest = SceneTest;
using engine::scene::g_Camera;

// Row-vector matrices in double precision, built from the rules rather than the library.
struct M4 {
  double m[4][4];
};
M4 Mul(const M4& a, const M4& b) {
  M4 r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
  return r;
}
M4 RotX(double a) { return {{{1, 0, 0, 0}, {0, cos(a), sin(a), 0}, {0, -sin(a), cos(a), 0}, {0, 0, 0, 1}}}; }
M4 RotY(double a) { return {{{cos(a), 0, -sin(a), 0}, {0, 1, 0, 0}, {sin(a), 0, cos(a), 0}, {0, 0, 0, 1}}}; }
M4 RotZ(double a) { return {{{cos(a), sin(a), 0, 0}, {-sin(a), cos(a), 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}; }

// The view of a camera at p with angles (degrees) in the given order: the rotation's rows are
// the right, up and look axes; the view is their transpose with -(p . axis) in the last row.
M4 ExpectedView(double px, double py, double pz, double ax, double ay, double az, bool xyz) {
  const double k = M_PI / 180.0;
  M4 r = xyz ? Mul(Mul(RotX(ax * k), RotY(ay * k)), RotZ(az * k))
             : Mul(Mul(RotZ(az * k), RotY(ay * k)), RotX(ax * k));
  M4 v{};
  double p[3] = {px, py, pz};
  for (int axis = 0; axis < 3; ++axis) {
    for (int c = 0; c < 3; ++c) v.m[c][axis] = r.m[axis][c];
    v.m[3][axis] = -(p[0] * r.m[axis][0] + p[1] * r.m[axis][1] + p[2] * r.m[axis][2]);
  }
  v.m[3][3] = 1;
  return v;
}

void ExpectMatrixNear(const Matrix& actual, const M4& expected, double tolerance,
                      const std::string& what) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_NEAR(actual.m[i][j], expected.m[i][j], tolerance) << what << " [" << i << "][" << j << "]";
}

void ExpectVector(const Vector3& v, float x, float y, float z, const char* what) {
  EXPECT_NEAR(v.x, x, 1e-5) << what;
  EXPECT_NEAR(v.y, y, 1e-5) << what;
  EXPECT_NEAR(v.z, z, 1e-5) << what;
}

TEST_F(CameraTest, CameraZeroHasTheDefaults) {
  CameraRecord& c = Camera(0);
  ExpectVector(c.Position, 0, 0, 0, "position");
  ExpectVector(c.Angles, 0, 0, 0, "angles");
  ExpectVector(c.LookVector, 0, 0, 1, "look");
  EXPECT_EQ(c.NearRange, 1.0f);
  EXPECT_EQ(c.FarRange, 3000.0f);
  uint32_t fovBits;
  std::memcpy(&fovBits, &c.FieldOfView, 4);
  EXPECT_EQ(fovBits, 0x4277D93Au);
  EXPECT_EQ(c.Aspect, 640.0f / 480.0f);
  EXPECT_EQ(c.Viewport.width, 640u);
  EXPECT_EQ(c.Viewport.height, 480u);
  EXPECT_EQ(c.BackdropEnabled, 0);
  EXPECT_EQ(c.BackdropColor, 0xFF000080u);
  EXPECT_EQ(c.RotateXYZ, 1);
  EXPECT_EQ(c.FreeFlight, 0);
  EXPECT_EQ(c.ClipMode, 0);
  ExpectMatrixNear(c.ViewMatrix, ExpectedView(0, 0, 0, 0, 0, 0, true), 0, "view");

  // Left-handed perspective with a vertical field of view.
  double fov = 61.962135 * M_PI / 180.0, yScale = 1.0 / tan(fov / 2), aspect = 640.0 / 480.0;
  M4 projection{};
  projection.m[0][0] = yScale / aspect;
  projection.m[1][1] = yScale;
  projection.m[2][2] = 3000.0 / 2999.0;
  projection.m[2][3] = 1.0;
  projection.m[3][2] = -3000.0 / 2999.0;
  ExpectMatrixNear(c.ProjectionMatrix, projection, 1e-5, "projection");

  EXPECT_EQ(core.CurrentCameraNumber, 0);
  EXPECT_EQ(ApiFindCamera(0), 1);
  EXPECT_EQ(ApiFindCamera(1), 0);
}

TEST_F(CameraTest, LaterCamerasHaveTheirOwnBackdrop) {
  ApiMakeCamera(1);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(Camera(1).BackdropEnabled, 1);
  EXPECT_EQ(Camera(1).BackdropColor, 0xFF008000u);
  // The other modules' current camera follows the new camera; the module's own does not.
  EXPECT_EQ(core.CurrentCameraNumber, 1);
  ApiPositionCurrentCamera(1, 2, 3);
  EXPECT_EQ(Camera(0).Position.x, 1.0f);
  EXPECT_EQ(Camera(1).Position.x, 0.0f);
}

TEST_F(CameraTest, ViewMatchesTheFormula) {
  struct Case {
    float p[3], a[3];
    bool xyz;
  };
  const Case cases[] = {
      {{0, 0, -10}, {0, 0, 0}, true},  {{35, 35, -70}, {0, 0, 0}, true},
      {{1, 2, 3}, {90, 0, 0}, true},   {{-5, 4, 8}, {30, 40, 50}, true},
      {{-5, 4, 8}, {30, 40, 50}, false}, {{100, -20, 7}, {-15, 200, 5}, false},
  };
  for (const Case& c : cases) {
    if (c.xyz) ApiSetCameraRotationXYZ(0);
    else ApiSetCameraRotationZYX(0);
    ApiRotateCamera(0, c.a[0], c.a[1], c.a[2]);
    ApiPositionCamera(0, c.p[0], c.p[1], c.p[2]);
    std::string what = "angles " + std::to_string(c.a[0]) + "," + std::to_string(c.a[1]) + "," +
                       std::to_string(c.a[2]) + (c.xyz ? " XYZ" : " ZYX");
    ExpectMatrixNear(Camera(0).ViewMatrix,
                     ExpectedView(c.p[0], c.p[1], c.p[2], c.a[0], c.a[1], c.a[2], c.xyz),
                     2e-4, what);
    // The device holds the transforms of the camera last changed.
    EXPECT_EQ(std::memcmp(&device.transforms[kTsView], &Camera(0).ViewMatrix, sizeof(Matrix)), 0);
  }
  // Edge cases named for the view: the last row at (0, 0, -10) and the look vectors.
  ApiRotateCamera(0, 0, 0, 0);
  ApiPositionCamera(0, 0, 0, -10);
  EXPECT_EQ(Camera(0).ViewMatrix._43, 10.0f);
  ApiSetCameraRotationXYZ(0);
  ApiRotateCamera(0, 90, 0, 0);
  ExpectVector(Camera(0).LookVector, 0, -1, 0, "looking down");
  ApiRotateCamera(0, 0, 90, 0);
  ExpectVector(Camera(0).LookVector, 1, 0, 0, "looking right");
  // The two orders give different axes for the same angles.
  ApiRotateCamera(0, 30, 40, 50);
  Vector3 xyzRight = Camera(0).RightVector;
  ApiSetCameraRotationZYX(0);
  ApiRotateCamera(0, 30, 40, 50);
  EXPECT_GT(std::fabs(Camera(0).RightVector.y - xyzRight.y), 0.1f);
  EXPECT_EQ(error, 0);
}

TEST_F(CameraTest, AnOverriddenViewIsTheCamerasView) {
  CameraRecord& c = Camera(0);
  c.OverrideView = 1;
  platform::gfxutil::MatrixTranslation(&c.OverrideViewMatrix, 1, 2, 3);
  ApiPositionCamera(0, 10, 10, 10);
  // Everyone who reads the record (the object drawing sets the device view from it) sees it.
  EXPECT_EQ(std::memcmp(&c.ViewMatrix, &c.OverrideViewMatrix, sizeof(Matrix)), 0);
  EXPECT_EQ(device.transforms[kTsView]._42, 2.0f);
}

TEST_F(CameraTest, MoveCurrentCameraFollowsTheLookVector) {
  ApiPositionCurrentCamera(35, 35, -70);
  ApiMoveCurrentCamera(1.0f);
  ExpectVector(Camera(0).Position, 35, 35, -69, "straight ahead");
  ApiMoveCurrentCamera(-1.0f);
  ExpectVector(Camera(0).Position, 35, 35, -70, "back");

  ApiPointCurrentCamera(0, 0, 0);
  Vector3 look = Camera(0).LookVector;
  ApiMoveCurrentCamera(1.0f);
  ExpectVector(Camera(0).Position, 35 + look.x, 35 + look.y, -70 + look.z, "towards the origin");

  ApiRotateCamera(0, 0, 0, 0);
  ApiYRotateCamera(0, 90);
  ApiPositionCamera(0, 0, 0, 0);
  ApiMoveCamera(0, 10);
  ExpectVector(Camera(0).Position, 10, 0, 0, "turned right");
  ApiMoveCameraUp(0, 2);
  ApiMoveCameraLeft(0, 3);  // right is now -z
  ExpectVector(Camera(0).Position, 10, 2, 3, "up and left");
}

TEST_F(CameraTest, PointingAndAngleHelpers) {
  struct Case {
    float to[3], angles[3];
  };
  const Case cases[] = {
      {{10, 0, 10}, {0, 45, 0}}, {{0, -10, 10}, {45, 0, 0}}, {{0, 10, 10}, {315, 0, 0}},
      {{-10, 0, 0}, {0, 270, 0}},
  };
  for (const Case& c : cases) {
    ApiPositionCamera(0, 0, 0, 0);
    ApiPointCamera(0, c.to[0], c.to[1], c.to[2]);
    ExpectVector(Camera(0).Angles, c.angles[0], c.angles[1], c.angles[2], "point angles");
  }
  // Pointing down and forward: the look vector goes that way.
  ApiPointCamera(0, 0, -10, 10);
  ExpectVector(Camera(0).LookVector, 0, -0.70710678f, 0.70710678f, "look after pointing");

  struct Wrap {
    float in, out;
  };
  // One turn per pass for at most 100 passes: 99 steps still wrap, 100 or more give 0.
  const Wrap wraps[] = {{-30, 330},         {725, 5},          {360, 0},
                        {-35639.5f, 0.5f},  {35640.25f, 0.25f}, {-35999.5f, 0.0f},
                        {36000.25f, 0.0f},  {1.0e9f, 0.0f},     {-1.0e9f, 0.0f},
                        {INFINITY, 0.0f},   {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
  for (const Wrap& w : wraps) EXPECT_EQ(engine::scene::WrapAngle(w.in), w.out) << w.in;

  Matrix identity{};
  identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
  ExpectVector(engine::scene::MatrixToEulerAngles(identity), 0, 0, 0, "identity");
  // Past the pole by rounding: the same sign as at the pole itself (asin(-1) = -90).
  Matrix pole{};
  pole._13 = 1.0f;
  float atPole = engine::scene::MatrixToEulerAngles(pole).y;
  pole._13 = 1.0000001f;
  EXPECT_NEAR(engine::scene::MatrixToEulerAngles(pole).y, atPole, 1e-3);
  EXPECT_NEAR(atPole, -90.0f, 1e-3);
}

TEST_F(CameraTest, FreeFlightTurns) {
  ApiTurnCameraLeft(0, 90);
  EXPECT_EQ(Camera(0).FreeFlight, 1);
  ExpectVector(Camera(0).LookVector, -1, 0, 0, "turned left");
  ApiTurnCameraRight(0, 180);
  ExpectVector(Camera(0).LookVector, 1, 0, 0, "turned right");
  // The view keeps the position: from (0, 0, -5) looking along +x, (5, 0, -5) is 5 ahead.
  ApiPositionCamera(0, 0, 0, -5);
  Matrix& v = Camera(0).ViewMatrix;
  float zView = 5 * v._13 + 0 * v._23 + -5 * v._33 + v._43;
  EXPECT_NEAR(zView, 5.0f, 1e-4);
  ApiPitchCameraUp(0, 90);
  EXPECT_NEAR(std::fabs(Camera(0).LookVector.y), 1.0f, 1e-5);
  ApiRotateCamera(0, 0, 0, 0);
  EXPECT_EQ(Camera(0).FreeFlight, 0);
  ExpectVector(Camera(0).LookVector, 0, 0, 1, "back to Euler angles");
}

TEST_F(CameraTest, FollowingArrowKeysAndTheAutomaticCamera) {
  ApiSetCameraToFollow(0, 0, 0, 0, 0, 10, 5, 1);
  ExpectVector(Camera(0).Position, 0, 5, -10, "follow");
  EXPECT_NEAR(std::fmod(Camera(0).Angles.y + 180.0f, 360.0f) - 180.0f, 0.0f, 1e-4);
  // A smoothness of 0 jumps like 1 instead of throwing the camera to infinity.
  ApiPositionCamera(0, 0, 0, 0);
  ApiSetCameraToFollow(0, 0, 0, 0, 0, 10, 5, 0);
  ExpectVector(Camera(0).Position, 0, 5, -10, "follow, smooth 0");

  // No key down: x and z angles cleared and free flight left.
  ApiTurnCameraLeft(0, 10);
  ApiXRotateCamera(0, 20);
  ApiZRotateCamera(0, 30);
  ApiTurnCameraLeft(0, 10);
  ApiControlCameraWithArrowKeys(0, 1, 5);
  EXPECT_EQ(Camera(0).FreeFlight, 0);
  EXPECT_EQ(Camera(0).Angles.x, 0.0f);
  EXPECT_EQ(Camera(0).Angles.z, 0.0f);
  g_Camera.Services.IsKeyDown = [](int key) { return key == 0x26 || key == 0x27; };
  ApiRotateCamera(0, 0, 0, 0);
  ApiPositionCamera(0, 0, 0, 0);
  ApiControlCameraWithArrowKeys(0, 2, 5);
  ExpectVector(Camera(0).Position, 0, 0, 2, "up arrow");
  EXPECT_EQ(Camera(0).Angles.y, 5.0f);

  // The first thing made pulls the current camera back and switches its backdrop on.
  ApiRotateCamera(0, 0, 0, 0);
  ApiPlaceAutoCamera(0, 0, 0, 1);
  ExpectVector(Camera(0).Position, 0, 0.5f, -3, "auto camera");
  Vector3 look = Camera(0).LookVector;
  EXPECT_NEAR(look.y / look.z, -0.5f / 3.0f, 1e-5);  // looking at the origin
  EXPECT_EQ(Camera(0).BackdropEnabled, 1);
  ApiPlaceAutoCamera(0, 0, 0, 0.1f);
  EXPECT_EQ(Camera(0).Position.z, -2.0f);
  ApiAutoCameraOff();
  ApiPlaceAutoCamera(0, 0, 0, 50);
  EXPECT_EQ(Camera(0).Position.z, -2.0f);
}

TEST_F(CameraTest, BackdropSwitchAndColours) {
  ApiCameraBackdropOff(0);  // before the first object: off for good
  ApiPlaceAutoCamera(0, 0, 0, 1);
  EXPECT_EQ(Camera(0).BackdropEnabled, 0);

  ApiMakeCamera(1);
  ApiColorBackdrop(0xFF102030);
  EXPECT_EQ(Camera(0).BackdropColor, 0xFF102030u);
  EXPECT_EQ(core.BackdropColor, 0xFF102030u);
  ApiColorCameraBackdrop(1, 0xFF405060);
  EXPECT_EQ(Camera(1).BackdropColor, 0xFF405060u);
  EXPECT_EQ(core.BackdropColor, 0xFF102030u);
}

TEST_F(CameraTest, RangeFieldOfViewAspectAndView) {
  ApiMakeCamera(1);
  Matrix deviceProjection = device.transforms[kTsProjection];
  ApiSetCameraRange(1, 2, 500);  // not the current camera: the device keeps its projection
  EXPECT_EQ(Camera(1).ProjectionMatrix._33, 500.0f / 498.0f);
  EXPECT_EQ(std::memcmp(&device.transforms[kTsProjection], &deviceProjection, sizeof(Matrix)), 0);
  ApiSetCameraRange(0, 2, 500);
  EXPECT_EQ(device.transforms[kTsProjection]._33, 500.0f / 498.0f);

  ApiSetCameraFOV(1, 90);
  EXPECT_NEAR(Camera(1).ProjectionMatrix._22, 1.0f, 1e-6);
  ApiSetCameraAspect(1, 2.0f);
  EXPECT_NEAR(Camera(1).ProjectionMatrix._11, 0.5f, 1e-6);
  ApiResetCamera(1);
  EXPECT_EQ(Camera(1).Aspect, 2.0f);  // a fixed aspect survives the reset
  EXPECT_EQ(Camera(1).FieldOfView, 61.962135f);

  ApiSetCameraView(1, 100, 50, 300, 250);
  const Viewport& v = Camera(1).Viewport;
  EXPECT_EQ(v.x, 100u);
  EXPECT_EQ(v.y, 50u);
  EXPECT_EQ(v.width, 200u);
  EXPECT_EQ(v.height, 200u);
  ApiSetCameraView(1, 0, 0, 1000, 100);
  EXPECT_EQ(Camera(1).FullViewport.width, 1000u);
  EXPECT_EQ(Camera(1).FullViewport.height, 480u);

  ApiClearCameraViewColor(1, 0x12345678);
  ASSERT_EQ(device.clears.size(), 1u);
  EXPECT_EQ(device.clears[0].color, 0xFF345678u);
  EXPECT_EQ(device.clears[0].rect.right, 1000);

  Matrix out;
  ApiGetCameraViewMatrix(&out, 42);
  EXPECT_TRUE(platform::gfxutil::MatrixIsIdentity(&out));
  EXPECT_EQ(error, 0);
}

TEST_F(CameraTest, VectorForms) {
  ApiMakeVector3(7);
  ApiSetVector3(7, 4, 5, 6);
  ApiPositionCameraToVector(0, 7);
  ExpectVector(Camera(0).Position, 4, 5, 6, "position from vector");
  ApiRotateCameraToVector(0, 7);
  ExpectVector(Camera(0).Angles, 4, 5, 6, "angles from vector");
  ApiMakeVector3(8);
  ApiGetCameraPositionVector(8, 0);
  EXPECT_EQ(ApiGetZVector3(8), 6.0f);
  EXPECT_EQ(error, 0);
  ApiPositionCameraToVector(0, 99);
  EXPECT_EQ(error, kErrorMaths3DVector);
  ExpectVector(Camera(0).Position, 4, 5, 6, "unchanged");

  // A handle of another kind is refused the same way and changes nothing either.
  ApiMakeVector2(9);
  ApiSetVector2(9, 1, 1);
  for (auto command : {ApiPositionCameraToVector, ApiRotateCameraToVector}) {
    error = 0;
    command(0, 9);
    EXPECT_EQ(error, kErrorMaths3DVector);
  }
  ExpectVector(Camera(0).Position, 4, 5, 6, "position kept after a vector2");
  ExpectVector(Camera(0).Angles, 4, 5, 6, "angles kept after a vector2");
}

// Bad camera numbers raise their codes and change nothing.
TEST_F(CameraTest, BadNumbers) {
  ApiPositionCamera(0, 1, 2, 3);
  CameraRecord before = Camera(0);
  struct Case {
    const char* name;
    std::function<void()> command;
    int code;
  };
  const Case cases[] = {
      {"MakeCamera 0", [] { ApiMakeCamera(0); }, kErrorCameraZero},
      {"MakeCamera 22000001", [] { ApiMakeCamera(22000001); }, kErrorCameraNumber},
      {"DeleteCamera 0", [] { ApiDeleteCamera(0); }, kErrorCameraZero},
      {"DeleteCamera missing", [] { ApiDeleteCamera(4); }, kErrorCameraMissing},
      {"SetCurrentCamera missing", [] { ApiSetCurrentCamera(5); }, kErrorCameraMissing},
      {"PositionCamera above range", [] { ApiPositionCamera(22000001, 9, 9, 9); },
       kErrorCameraNumber},
      {"PositionCamera negative", [] { ApiPositionCamera(-1, 9, 9, 9); }, kErrorCameraNumber},
      {"RotateCamera missing", [] { ApiRotateCamera(3, 9, 9, 9); }, kErrorCameraMissing},
      {"SetCameraRange missing", [] { ApiSetCameraRange(3, 9, 99); }, kErrorCameraMissing},
      {"CameraPositionX above range", [] { EXPECT_EQ(ApiCameraPositionX(22000001), 0.0f); },
       kErrorCameraNumber},
      {"SetCameraToObjectOrientation missing", [] { ApiSetCameraToObjectOrientation(3, 1); },
       kErrorCameraMissing},
      {"reserved command", [] { ApiReservedCameraCommand1(0); }, 116},
  };
  for (const Case& c : cases) {
    error = 0;
    c.command();
    EXPECT_EQ(error, c.code) << c.name;
  }
  EXPECT_EQ(std::memcmp(&before, &Camera(0), sizeof(CameraRecord)), 0);
  EXPECT_EQ(ApiFindCamera(5), 0);

  error = 0;
  ApiSetCurrentCamera(0);
  ApiMakeCamera(1);
  ApiMakeCamera(1);
  EXPECT_EQ(error, kErrorCameraExists);
  // A missing object is tested where the object module is linked (camera_from_object_test).
  error = 0;
  ApiDeleteCamera(1);
  EXPECT_EQ(ApiFindCamera(1), 0);
  EXPECT_EQ(error, 0);
}

}  // namespace
}  // namespace scene_test
