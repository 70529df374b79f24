// Camera view and projection: the axis vectors, view and projection matrices of a camera, the
// angle helpers the movement commands share, and the commands that set range, field of view,
// aspect, view rectangle and rotation order. Every intermediate value is stored as a float.
#include <cmath>

#include "engine/core/core_data.h"
#include "engine/core/runtime_error.h"
#include "engine/scene/camera_module.h"
#include "platform/gfxutil/maths.h"

namespace engine::scene {

namespace gu = platform::gfxutil;
using platform::gfx::kTsProjection;
using platform::gfx::kTsView;

// Takes the field of view in degrees and converts it here, so the default 61.962135 becomes about
// 1.0814 radians. It only fills the record's matrix; sending it to the device is left to
// ApiSetCameraRange and UpdateCameraView.
void BuildProjection(CameraRecord& record) {
  gu::MatrixPerspectiveFovLH(&record.ProjectionMatrix, record.FieldOfView * kDegreesToRadians,
                             record.Aspect, record.NearRange, record.FarRange);
}

namespace {

// Right, up and look: the unit axes taken through M as points.
void AxesFrom(CameraRecord& record, const Matrix& m) {
  // A point transform also adds the matrix's translation, so m must be a pure rotation. The
  // results are then its first three rows.
  const Vector3 x{1.0f, 0.0f, 0.0f}, y{0.0f, 1.0f, 0.0f}, z{0.0f, 0.0f, 1.0f};
  gu::Vec3TransformCoord(&record.RightVector, &x, &m);
  gu::Vec3TransformCoord(&record.UpVector, &y, &m);
  gu::Vec3TransformCoord(&record.LookVector, &z, &m);
}

// P . axis, summed in the order y, x, z.
float PositionDot(const Vector3& p, const Vector3& axis) {
  // Float addition depends on order, so regrouping these sums can change the last bits of the view
  // matrix.
  float sum = p.y * axis.y;
  sum = sum + p.x * axis.x;
  sum = sum + p.z * axis.z;
  return sum;
}

}  // namespace

// Fills ViewMatrix by one of three routes: the override, the free-flight matrix or the angles. The
// projection is sent as it stands, not rebuilt.
void UpdateCameraView() {
  CameraRecord* record = g_Camera.CurrentRecord;
  if (!record) return;
  platform::gfx::Device* device = g_Camera.Device;
  // The override comes before free flight and leaves the axis vectors and angles at their previous
  // values.
  if (record->OverrideView == 1) {
    // The override is the camera's view for everyone who reads the record, not only the device.
    record->ViewMatrix = record->OverrideViewMatrix;
  } else if (record->FreeFlight == 1) {
    Matrix m;
    gu::MatrixIdentity(&m);
    // FreeFlightMatrix turns world directions into camera ones, so its inverse holds the camera's
    // axes in the world.
    gu::MatrixInverse(&m, nullptr, &record->FreeFlightMatrix);
    AxesFrom(*record, m);
    // Keeps the stored angles in step with the matrix for code that reads them.
    record->Angles = MatrixToEulerAngles(m);
    Matrix translation;
    gu::MatrixTranslation(&translation, -record->Position.x, -record->Position.y,
                          -record->Position.z);
    // The move comes before the turn. With the camera at z = -10 and an identity matrix, the world
    // origin lands at z = 10, in front of the camera.
    gu::MatrixMultiply(&record->ViewMatrix, &translation, &record->FreeFlightMatrix);
  } else {
    float ax = record->Angles.x * kDegreesToRadians;
    float ay = record->Angles.y * kDegreesToRadians;
    float az = record->Angles.z * kDegreesToRadians;
    Matrix rx, ry, rz, m;
    gu::MatrixRotationX(&rx, ax);
    gu::MatrixRotationY(&ry, ay);
    gu::MatrixRotationZ(&rz, az);
    // Vectors are rows, so the leftmost matrix acts first: X, Y, Z here and Z, Y, X in the other
    // branch. The second product reads and writes m, which MatrixMultiply has to allow.
    if (record->RotateXYZ == 1) {
      gu::MatrixMultiply(&m, &rx, &ry);
      gu::MatrixMultiply(&m, &m, &rz);
    } else {
      gu::MatrixMultiply(&m, &rz, &ry);
      gu::MatrixMultiply(&m, &m, &rx);
    }
    AxesFrom(*record, m);
    const Vector3 &r = record->RightVector, &u = record->UpVector, &l = record->LookVector;
    const Vector3& p = record->Position;
    Matrix& v = record->ViewMatrix;
    // The axes go in as columns, which transposes the rotation and so inverts it, giving world to
    // camera.
    v._11 = r.x; v._12 = u.x; v._13 = l.x; v._14 = 0.0f;
    v._21 = r.y; v._22 = u.y; v._23 = l.y; v._24 = 0.0f;
    v._31 = r.z; v._32 = u.z; v._33 = l.z; v._34 = 0.0f;
    // The position is measured along each axis and negated. An unturned camera at x = 5 gets -5
    // here, so a point at x = 7 is seen at x = 2.
    v._41 = -PositionDot(p, r);
    v._42 = -PositionDot(p, u);
    v._43 = -PositionDot(p, l);
    v._44 = 1.0f;
  }
  if (device) {
    device->SetTransform(kTsView, &record->ViewMatrix);
    device->SetTransform(kTsProjection, &record->ProjectionMatrix);
  }
}

Vector3 MatrixToEulerAngles(const Matrix& m) {
  float a = std::atan2(m._12, m._11);
  float b = std::atan2(m._23, m._33);
  float s = m._13;
  // Rounding can push the sine just past 1, where asin would return NaN. A value of 1.0000001
  // gives Y = -90, with X and Z set to 0.
  if (std::fabs(s) > 1.0f) {
    // Rounding past the pole: the same sign as asin(-s) gives at exactly +-1.
    float pole = s > 0.0f ? -1.5707964f : 1.5707964f;
    return {0.0f, pole * kRadiansToDegrees, 0.0f};
  }
  float y = std::asin(-s);
  return {b * kRadiansToDegrees, y * kRadiansToDegrees, a * kRadiansToDegrees};
}

namespace {

float WrapRadians(float angle) {
  if (angle < 0.0f) angle = angle + kFullTurn;
  // Not redundant after the line above: a tiny negative angle such as -1e-9 plus a full turn
  // rounds to the full turn itself, and this brings it back to 0.
  if (angle >= kFullTurn) angle = angle - kFullTurn;
  return angle;
}

}  // namespace

void ComputePointAngles(float fromX, float fromY, float fromZ, float toX, float toY, float toZ,
                        float* angleX, float* angleY, float* angleZ) {
  Vector3 d{toX - fromX, toY - fromY, toZ - fromZ};
  float yaw = WrapRadians(std::atan2(d.x, d.z));
  Matrix turn;
  // Turning the direction back by the yaw leaves it in the plane of Y and Z, so the pitch can be
  // read from those two parts.
  gu::MatrixRotationY(&turn, -yaw);
  Vector3 turned;
  gu::Vec3TransformCoord(&turned, &d, &turn);
  // The minus sign makes upward a negative turn. From the origin to (10, 10, 0) the yaw is 90, the
  // turned direction is (0, 10, 10), and the pitch of -45 wraps to 315.
  float pitch = WrapRadians(-std::atan2(turned.y, turned.z));
  *angleX = WrapAngle(pitch * kRadiansToDegrees);
  *angleY = WrapAngle(yaw * kRadiansToDegrees);
  *angleZ = 0.0f;
}

float WrapAngle(float degrees) {
  // One turn per pass, at most 100 passes: an angle that needs more comes back as 0.
  float a = degrees;
  for (int pass = 0; pass < 100; ++pass) {
    // 725 becomes 365, then 5, and is returned on the third pass.
    if (a >= 0.0f && a < 360.0f) return a;
    if (a < 0.0f) a = a + 360.0f;
    else if (a >= 360.0f) a = a - 360.0f;
  }
  // NaN fails each test above and ends here too. An angle of 36010 is still 370 at the last test,
  // so it gives 0 and not 10.
  return 0.0f;
}

}  // namespace engine::scene

using namespace engine::scene;

// The field of view and aspect commands also end here, passing the unchanged range, so that the
// projection is rebuilt.
void ApiSetCameraRange(int camera, float nearRange, float farRange) {
  CameraRecord* record = CheckCamera(camera);
  if (!record) return;
  record->NearRange = nearRange;
  record->FarRange = farRange;
  BuildProjection(*record);
  // Another camera's projection waits in its record until UpdateCameraView sends it.
  if (camera == g_Camera.CurrentNumber && g_Camera.Device) {
    g_Camera.Device->SetTransform(kTsProjection, &record->ProjectionMatrix);
  }
}

void ApiSetCameraFOV(int camera, float degrees) {
  CameraRecord* record = CheckCamera(camera);
  if (!record) return;
  record->FieldOfView = degrees;
  ApiSetCameraRange(camera, record->NearRange, record->FarRange);
}

void ApiSetCameraAspect(int camera, float aspect) {
  CameraRecord* record = CheckCamera(camera);
  if (!record) return;
  // Remembered separately so that ApiResetCamera can restore it; 0 there means none is fixed.
  record->FixedAspect = aspect;
  record->Aspect = aspect;
  ApiSetCameraRange(camera, record->NearRange, record->FarRange);
}

void ApiSetCameraView(int camera, int left, int top, int right, int bottom) {
  CameraRecord* record = CheckCamera(camera);
  if (!record) return;
  // Right and bottom are edges, not sizes: 100, 50, 500, 350 gives a view of 400 by 300. The
  // differences are unsigned, so a right edge below the left one wraps to a huge width.
  record->Viewport = {uint32_t(left), uint32_t(top), uint32_t(right) - uint32_t(left),
                      uint32_t(bottom) - uint32_t(top), 0.0f, 1.0f};
  if (record->Viewport.width > record->FullViewport.width) {
    record->FullViewport.width = record->Viewport.width;
  }
}

void ApiClearCameraView(int camera, int red, int green, int blue) {
  CameraRecord* record = CheckCamera(camera);
  if (!record || !g_Camera.Device) return;
  const platform::gfx::Viewport& v = record->Viewport;
  platform::gfx::Rect rect{int32_t(v.x), int32_t(v.y), int32_t(v.x + v.width),
                           int32_t(v.y + v.height)};
  // Each part keeps its low 8 bits, so 300 becomes 44. Red 255, green 128 and blue 0 give
  // 0xFFFF8000.
  uint32_t color = 0xFF000000u | (uint32_t(red & 0xFF) << 16) | (uint32_t(green & 0xFF) << 8) |
                   uint32_t(blue & 0xFF);
  // Clears the target the device has bound at this moment, within the camera's rectangle, and
  // resets depth there to the far end.
  g_Camera.Device->Clear(1, &rect, platform::gfx::kClearTarget | platform::gfx::kClearZBuffer,
                         color, 1.0f, 0);
}

// The alpha byte is dropped, and the clear uses full alpha.
void ApiClearCameraViewColor(int camera, uint32_t color) {
  ApiClearCameraView(camera, int((color >> 16) & 0xFF), int((color >> 8) & 0xFF),
                     int(color & 0xFF));
}

// Only the flag changes; the view matrix follows at the next UpdateCameraView.
void ApiSetCameraRotationXYZ(int camera) {
  if (CameraRecord* record = CheckCamera(camera)) record->RotateXYZ = 1;
}

void ApiSetCameraRotationZYX(int camera) {
  if (CameraRecord* record = CheckCamera(camera)) record->RotateXYZ = 0;
}

// A missing camera gives the identity matrix and no error, and clears CurrentRecord. The matrix is
// the one last stored, not computed anew.
Matrix* ApiGetCameraViewMatrix(Matrix* out, int camera) {
  CameraRecord* record = FindCamera(camera);
  if (record) *out = record->ViewMatrix;
  else gu::MatrixIdentity(out);
  return out;
}

Matrix* ApiGetCameraProjectionMatrix(Matrix* out, int camera) {
  CameraRecord* record = FindCamera(camera);
  if (record) *out = record->ProjectionMatrix;
  else gu::MatrixIdentity(out);
  return out;
}
