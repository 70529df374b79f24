// The camera commands: placing, moving and turning cameras, following and pointing, reading their
// state, backdrops, the automatic camera, and the current-camera forms. Every command that moves
// or turns a camera ends by rebuilding its view.
#include <cmath>

#include "engine/core/core_data.h"
#include "engine/core/runtime_error.h"
#include "engine/objects/records/object_records.h"
#include "engine/scene/camera_module.h"
#include "engine/scene/maths3d_api.h"
#include "platform/gfxutil/maths.h"
#include "platform/win/window.h"

using namespace engine::scene;
namespace gu = platform::gfxutil;

namespace {

// Runs `change` on a checked camera's record, then rebuilds the view.
template <typename Change>
void Modify(int camera, Change change) {
  // A null record ends the command before the change or the rebuild runs, so a refused camera
  // number leaves everything as it was. Changes passed in only edit the record and leave the
  // rebuild to this function.
  CameraRecord* record = CheckCamera(camera);
  if (!record) return;
  change(*record);
  UpdateCameraView();
}

// The member pointer picks which of the camera's own axes to move along, so one body serves
// forward, up and right. A negative step goes the opposite way, which is how down and left are
// made.
void Translate(int camera, const Vector3 CameraRecord::*axis, float step) {
  Modify(camera, [&](CameraRecord& r) {
    const Vector3& a = r.*axis;
    float dx = a.x * step, dy = a.y * step, dz = a.z * step;
    r.Position = {r.Position.x + dx, r.Position.y + dy, r.Position.z + dz};
  });
}

// A 3D-maths vector operand: 7801 when the module does not know the handle.
bool VectorExists(int vector) {
  // An absent service counts as an unknown handle and raises the same error.
  const CameraServices& s = g_Camera.Services;
  if (s.Maths3DHandleExists && s.Maths3DHandleExists(vector)) return true;
  RunTimeError(kErrorMaths3DVector);
  return false;
}

// A 3D-maths vector operand read whole: false (and nothing read) for a missing handle or one of
// another kind, whose error the 3D-maths module raises.
bool ReadVector(int vector, Vector3* out) {
  if (!VectorExists(vector)) return false;
  // Without the service this returns false, so callers must not use the output vector unless the
  // result is true.
  return g_Camera.Services.ReadVector3 && g_Camera.Services.ReadVector3(vector, out);
}

void WriteVector(int vector, const Vector3& v) {
  if (g_Camera.Services.SetVector3) g_Camera.Services.SetVector3(vector, v.x, v.y, v.z);
}

// Rotation about the camera's own axes: R is applied to the view rotation.
void FreeFlightTurn(int camera, int axis, float degrees) {
  Modify(camera, [&](CameraRecord& r) {
    // The first turn after angle-driven use starts from the view as it stands, so the camera does
    // not jump. The translation row is cleared because the matrix holds a rotation only; the
    // position stays in its own field.
    if (r.FreeFlight == 0) {
      r.FreeFlightMatrix = r.ViewMatrix;
      r.FreeFlightMatrix._41 = r.FreeFlightMatrix._42 = r.FreeFlightMatrix._43 = 0.0f;
    }
    float angle = degrees * kDegreesToRadians;
    Matrix turn;
    if (axis == 0) gu::MatrixRotationX(&turn, angle);
    else if (axis == 1) gu::MatrixRotationY(&turn, angle);
    else gu::MatrixRotationZ(&turn, angle);
    // The turn goes on the right, after the rotation gathered so far, so it acts in view space
    // about the camera's own axes. With the factors swapped it would turn about the world's axes.
    gu::MatrixMultiply(&r.FreeFlightMatrix, &r.FreeFlightMatrix, &turn);
    r.FreeFlight = 1;
  });
}

// Two member pointers choose the vector and then its component, which lets one checked read serve
// all the position, angle and look getters.
float Read(int camera, float Vector3::*component, const Vector3 CameraRecord::*field) {
  CameraRecord* record = CheckCamera(camera);
  return record ? (record->*field).*component : 0.0f;
}

bool IsKeyDown(int virtualKey) {
  return g_Camera.Services.IsKeyDown && g_Camera.Services.IsKeyDown(virtualKey);
}

}  // namespace

// ---- Movement -----------------------------------------------------------------------------------
void ApiPositionCamera(int camera, float x, float y, float z) {
  Modify(camera, [&](CameraRecord& r) { r.Position = {x, y, z}; });
}

void ApiMoveCamera(int camera, float step) { Translate(camera, &CameraRecord::LookVector, step); }
void ApiMoveCameraUp(int camera, float step) { Translate(camera, &CameraRecord::UpVector, step); }
void ApiMoveCameraDown(int camera, float step) {
  Translate(camera, &CameraRecord::UpVector, -step);
}
void ApiMoveCameraLeft(int camera, float step) {
  Translate(camera, &CameraRecord::RightVector, -step);
}
void ApiMoveCameraRight(int camera, float step) {
  Translate(camera, &CameraRecord::RightVector, step);
}

void ApiPositionCameraToVector(int camera, int vector) {
  CameraRecord* record = CheckCamera(camera);
  Vector3 position;
  // Both the camera and the vector must pass before anything is written, so a bad handle leaves
  // the camera where it was.
  if (!record || !ReadVector(vector, &position)) return;
  record->Position = position;
  // UpdateCameraView takes no camera number and works on the module's current record. Looking the
  // camera up again after the call into the 3D-maths service makes sure that this record is the
  // one rebuilt.
  FindCamera(camera);
  UpdateCameraView();
}

void ApiGetCameraPositionVector(int vector, int camera) {
  CameraRecord* record = CheckCamera(camera);
  // The camera is checked first, so with both operands bad it is the camera's error that is raised
  // and the vector is not looked at.
  if (!record || !VectorExists(vector)) return;
  WriteVector(vector, record->Position);
}

void ApiControlCameraWithArrowKeys(int camera, float moveStep, float turnStep) {
  using namespace platform::win;
  Modify(camera, [&](CameraRecord& r) {
    // Movement uses the look vector from the last rebuild. A turn made in the same call therefore
    // shows in the direction of travel only from the next call on.
    const Vector3 look = r.LookVector;
    if (IsKeyDown(kVkUp)) {
      r.Position = {r.Position.x + look.x * moveStep, r.Position.y + look.y * moveStep,
                    r.Position.z + look.z * moveStep};
    }
    if (IsKeyDown(kVkDown)) {
      r.Position = {r.Position.x - look.x * moveStep, r.Position.y - look.y * moveStep,
                    r.Position.z - look.z * moveStep};
    }
    // The two turn keys are tested independently, so holding both cancels out, as it does for the
    // two movement keys.
    if (IsKeyDown(kVkLeft)) r.Angles.y = r.Angles.y - turnStep;
    if (IsKeyDown(kVkRight)) r.Angles.y = r.Angles.y + turnStep;
    // Leaving free flight makes the angles count again. X and Z are forced to 0 on each call, so
    // this control keeps the camera level and drops any pitch or roll set before.
    r.FreeFlight = 0;
    r.Angles.x = 0.0f;
    r.Angles.z = 0.0f;
  });
}

void ApiSetCameraToFollow(int camera, float x, float y, float z, float angle, float distance,
                          float height, float smooth) {
  // A smoothness of 0 would divide by zero and throw the camera to infinity: jump instead.
  if (!(smooth != 0.0f) || std::isnan(smooth)) smooth = 1.0f;
  Modify(camera, [&](CameraRecord& r) {
    // The goal lies behind the followed point, seen along the angle. At angle 0 with distance 100
    // and height 20, a point at the origin gives the goal (0, 20, -100); at angle 90 the goal's X
    // is -100 and its Z is 0.
    float a = angle * kDegreesToRadians;
    float tx = x - std::sin(a) * distance;
    float ty = y + height;
    float tz = z - std::cos(a) * distance;
    float dx = tx - r.Position.x;
    float dz = tz - r.Position.z;
    float heading = std::atan2(dx, dz);
    float d = std::sqrt(std::fabs(dz * dz) + std::fabs(dx * dx));
    // Each call covers one part in smooth of the remaining way, so the camera slows as it nears
    // the goal. From (0, 0, -200) towards (0, 20, -100) with smooth 4, the step is 25 and the new
    // position is (0, 5, -175).
    float step = d / smooth;
    float nx = std::sin(heading) * step + r.Position.x;
    float ny = (ty - r.Position.y) / smooth + r.Position.y;
    float nz = std::cos(heading) * step + r.Position.z;
    // The heading is taken from the new position, not the old one, so the camera aims from where
    // it is about to stand. Heading 0 looks along +Z and 90 along +X.
    float target = std::atan2(x - nx, z - nz) * kRadiansToDegrees;
    float current = r.Angles.y;
    float diff = target - current;
    // Takes the short way round across the 180 degree seam. A target of -170 with a current angle
    // of 170 gives -340, which becomes 20; the mirrored case gives 340, which becomes -20.
    if (diff < -180.0f) diff = target + 360.0f - current;
    if (diff > 180.0f) diff = target - (current + 360.0f);
    // Two thirds of the turn is made per call, whatever the smoothness: a difference of 20 turns
    // the camera by about 13.3. The sum can pass 180, hence the wrap. Only the Y angle is steered
    // here, so pitch and roll stay as set.
    r.Angles.y = WrapAngle(current + diff / 1.5f);
    r.Position = {nx, ny, nz};
  });
}

// ---- Orientation --------------------------------------------------------------------------------
void ApiRotateCamera(int camera, float x, float y, float z) {
  Modify(camera, [&](CameraRecord& r) {
    // The angles are ignored while free flight is on, so it has to be switched off for them to
    // take effect.
    r.FreeFlight = 0;
    r.Angles = {x, y, z};
  });
}

void ApiXRotateCamera(int camera, float degrees) {
  Modify(camera, [&](CameraRecord& r) {
    r.FreeFlight = 0;
    // Sets the angle outright rather than adding to it. The other two angles keep their stored
    // values, which free-flight turns made here do not update.
    r.Angles.x = degrees;
  });
}

void ApiYRotateCamera(int camera, float degrees) {
  Modify(camera, [&](CameraRecord& r) {
    r.FreeFlight = 0;
    r.Angles.y = degrees;
  });
}

void ApiZRotateCamera(int camera, float degrees) {
  Modify(camera, [&](CameraRecord& r) {
    r.FreeFlight = 0;
    r.Angles.z = degrees;
  });
}

void ApiRotateCameraToVector(int camera, int vector) {
  CameraRecord* record = CheckCamera(camera);
  Vector3 angles;
  if (!record || !ReadVector(vector, &angles)) return;
  record->Angles = angles;
  FindCamera(camera);
  UpdateCameraView();
}

void ApiGetCameraRotationVector(int vector, int camera) {
  CameraRecord* record = CheckCamera(camera);
  if (!record || !VectorExists(vector)) return;
  WriteVector(vector, record->Angles);
}

void ApiPointCamera(int camera, float x, float y, float z) {
  Modify(camera, [&](CameraRecord& r) {
    // Aims once, from the present position. Moving the camera or the target later does not aim it
    // again, so callers that track something must repeat the command after each move.
    ComputePointAngles(r.Position.x, r.Position.y, r.Position.z, x, y, z, &r.Angles.x,
                       &r.Angles.y, &r.Angles.z);
    r.FreeFlight = 0;
  });
}

// The sign is that of the view rotation, which moves the scene and not the camera: a positive Y
// turn swings the scene to the right, which is a turn to the left for the camera. Pitch and roll
// follow the same reasoning.
void ApiTurnCameraLeft(int camera, float degrees) { FreeFlightTurn(camera, 1, degrees); }
void ApiTurnCameraRight(int camera, float degrees) { FreeFlightTurn(camera, 1, -degrees); }
void ApiPitchCameraUp(int camera, float degrees) { FreeFlightTurn(camera, 0, degrees); }
void ApiPitchCameraDown(int camera, float degrees) { FreeFlightTurn(camera, 0, -degrees); }
void ApiRollCameraLeft(int camera, float degrees) { FreeFlightTurn(camera, 2, -degrees); }
void ApiRollCameraRight(int camera, float degrees) { FreeFlightTurn(camera, 2, degrees); }

// Uses FindCamera and raises its own error, so a camera that is not found reports
// kErrorCameraMissing. A null object record ends the command with no error raised here.
void ApiSetCameraToObjectOrientation(int camera, int object) {
  CameraRecord* record = FindCamera(camera);
  if (!record) return RunTimeError(kErrorCameraMissing);
  if (!g_Camera.Services.GetObjectRecord) return;
  engine::objects::ObjectRecord* source = g_Camera.Services.GetObjectRecord(object);
  if (!source) return;
  const engine::objects::ObjectPositionData& p = source->Position;
  record->LookVector = p.LookVector;
  record->UpVector = p.UpVector;
  record->RightVector = p.RightVector;
  record->Angles = p.Angles;
  record->FreeFlight = p.FreeFlight;
  // The camera's free-flight matrix is a view rotation, which takes world directions into the
  // camera's space, so the object's matrix has to be inverted on the way in.
  gu::MatrixInverse(&record->FreeFlightMatrix, nullptr, &p.FreeFlightMatrix);
  // The two records code the order differently: the object's 0 becomes the camera's 1 (X, then Y,
  // then Z), and any other value becomes 0 (Z, then Y, then X).
  record->RotateXYZ = p.RotationOrder == 0 ? 1 : 0;
  FindCamera(camera);
  UpdateCameraView();
}

// ---- Backdrop -----------------------------------------------------------------------------------
void ApiCameraBackdropOn(int camera) {
  // No view rebuild is needed, since the flag is read when the camera is set up for drawing and
  // decides there whether colour is cleared along with depth.
  if (CameraRecord* record = CheckCamera(camera)) record->BackdropEnabled = 1;
}

void ApiCameraBackdropOff(int camera) {
  CameraRecord* record = CheckCamera(camera);
  if (!record) return;
  record->BackdropEnabled = 0;
  // Also cancels the pending automatic switch-on, which would otherwise undo this command when the
  // next thing is placed. The flag is shared by the module, so switching off any existing camera's
  // backdrop cancels it.
  g_Camera.AutoBackdropPending = 0;
}

void ApiColorCameraBackdrop(int camera, uint32_t color) {
  CameraRecord* record = CheckCamera(camera);
  if (!record) return;
  record->BackdropColor = color;
  // The core keeps its own copy of camera 0's colour, and both must change together.
  if (camera == 0 && g_Camera.Core) g_Camera.Core->BackdropColor = color;
}

void ApiColorBackdrop(uint32_t color) { ApiColorCameraBackdrop(0, color); }

// ---- State --------------------------------------------------------------------------------------
float ApiCameraPositionX(int c) { return Read(c, &Vector3::x, &CameraRecord::Position); }
float ApiCameraPositionY(int c) { return Read(c, &Vector3::y, &CameraRecord::Position); }
float ApiCameraPositionZ(int c) { return Read(c, &Vector3::z, &CameraRecord::Position); }
float ApiGetCameraPositionX(int camera) { return ApiCameraPositionX(camera); }
float ApiGetCameraPositionY(int camera) { return ApiCameraPositionY(camera); }
float ApiGetCameraPositionZ(int camera) { return ApiCameraPositionZ(camera); }
float ApiCameraAngleX(int c) { return Read(c, &Vector3::x, &CameraRecord::Angles); }
float ApiCameraAngleY(int c) { return Read(c, &Vector3::y, &CameraRecord::Angles); }
float ApiCameraAngleZ(int c) { return Read(c, &Vector3::z, &CameraRecord::Angles); }
// The look vector is derived state from the last rebuild, not a value that callers set directly.
float ApiCameraLookX(int c) { return Read(c, &Vector3::x, &CameraRecord::LookVector); }
float ApiCameraLookY(int c) { return Read(c, &Vector3::y, &CameraRecord::LookVector); }
float ApiCameraLookZ(int c) { return Read(c, &Vector3::z, &CameraRecord::LookVector); }

// ---- Automatic camera ---------------------------------------------------------------------------
void ApiAutoCameraOn() { g_Camera.AutoCameraEnabled = 1; }
void ApiAutoCameraOff() { g_Camera.AutoCameraEnabled = 0; }

void ApiPlaceAutoCamera(float x, float y, float z, float size) {
  // Handled before the automatic camera test, so the first thing placed switches the backdrop on
  // even when the automatic camera is off. Clearing the flag makes this happen once.
  if (g_Camera.AutoBackdropPending == 1) {
    g_Camera.AutoBackdropPending = 0;
    ApiCameraBackdropOn(g_Camera.CurrentNumber);
  }
  if (g_Camera.AutoCameraEnabled != 1) return;
  CameraRecord* record = FindCamera(g_Camera.CurrentNumber);
  if (!record) return;
  // Stands back by three sizes along -Z but never nearer than Z = -2. A thing of size 10 at Z 0
  // puts the camera at -30; at Z 50 the sum gives 20, which is held to -2.
  float placedZ = z - size * 3.0f;
  if (placedZ > -2.0f) placedZ = -2.0f;
  record->Position = {x, y + size * 0.5f, placedZ};
  // Must follow the move, because the angles are worked out from the new position.
  ComputePointAngles(record->Position.x, record->Position.y, record->Position.z, x, y, z,
                     &record->Angles.x, &record->Angles.y, &record->Angles.z);
  UpdateCameraView();
}

// ---- Current-camera forms -----------------------------------------------------------------------
namespace {
// Read afresh on each call, so these forms follow every change of the current camera. They only
// forward, which leaves checks and errors to the numbered commands.
int Current() { return g_Camera.CurrentNumber; }
}  // namespace

void ApiPositionCurrentCamera(float x, float y, float z) { ApiPositionCamera(Current(), x, y, z); }
void ApiRotateCurrentCamera(float x, float y, float z) { ApiRotateCamera(Current(), x, y, z); }
void ApiXRotateCurrentCamera(float degrees) { ApiXRotateCamera(Current(), degrees); }
void ApiYRotateCurrentCamera(float degrees) { ApiYRotateCamera(Current(), degrees); }
void ApiZRotateCurrentCamera(float degrees) { ApiZRotateCamera(Current(), degrees); }
void ApiPointCurrentCamera(float x, float y, float z) { ApiPointCamera(Current(), x, y, z); }
void ApiMoveCurrentCamera(float step) { ApiMoveCamera(Current(), step); }
void ApiSetCurrentCameraRange(float nearRange, float farRange) {
  ApiSetCameraRange(Current(), nearRange, farRange);
}
void ApiSetCurrentCameraView(int left, int top, int right, int bottom) {
  ApiSetCameraView(Current(), left, top, right, bottom);
}
void ApiClearCurrentCameraViewColor(uint32_t color) { ApiClearCameraViewColor(Current(), color); }
void ApiSetCurrentCameraRotationXYZ() { ApiSetCameraRotationXYZ(Current()); }
void ApiSetCurrentCameraRotationZYX() { ApiSetCameraRotationZYX(Current()); }
void ApiSetCurrentCameraFOV(float degrees) { ApiSetCameraFOV(Current(), degrees); }
void ApiSetCurrentCameraAspect(float aspect) { ApiSetCameraAspect(Current(), aspect); }
void ApiSetCurrentCameraToFollow(float x, float y, float z, float angle, float distance,
                                 float height, float smooth) {
  ApiSetCameraToFollow(Current(), x, y, z, angle, distance, height, smooth);
}
void ApiTurnCurrentCameraLeft(float degrees) { ApiTurnCameraLeft(Current(), degrees); }
void ApiTurnCurrentCameraRight(float degrees) { ApiTurnCameraRight(Current(), degrees); }
void ApiPitchCurrentCameraUp(float degrees) { ApiPitchCameraUp(Current(), degrees); }
void ApiPitchCurrentCameraDown(float degrees) { ApiPitchCameraDown(Current(), degrees); }
void ApiRollCurrentCameraLeft(float degrees) { ApiRollCameraLeft(Current(), degrees); }
void ApiRollCurrentCameraRight(float degrees) { ApiRollCameraRight(Current(), degrees); }
void ApiSetCurrentCameraToObjectOrientation(int object) {
  ApiSetCameraToObjectOrientation(Current(), object);
}
void ApiCurrentCameraBackdropOn() { ApiCameraBackdropOn(Current()); }
void ApiCurrentCameraBackdropOff() { ApiCameraBackdropOff(Current()); }
void ApiColorCurrentCameraBackdrop(uint32_t color) { ApiColorCameraBackdrop(Current(), color); }
float ApiCurrentCameraPositionX() { return ApiCameraPositionX(Current()); }
float ApiCurrentCameraPositionY() { return ApiCameraPositionY(Current()); }
float ApiCurrentCameraPositionZ() { return ApiCameraPositionZ(Current()); }
float ApiCurrentCameraAngleX() { return ApiCameraAngleX(Current()); }
float ApiCurrentCameraAngleY() { return ApiCameraAngleY(Current()); }
float ApiCurrentCameraAngleZ() { return ApiCameraAngleZ(Current()); }
