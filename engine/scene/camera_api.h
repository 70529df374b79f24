// The camera module: numbered cameras (0 to 22,000,000; camera 0 always exists), each a view of
// the scene with its position and orientation, projection, view rectangle, backdrop, optional
// image target and clip plane. The core's frame sync renders every camera in turn through the
// frame hooks declared in engine/core/module_entries.h (StartCameraFrame, RenderNextCamera ...).
//
// Other modules read camera records through ApiGetCameraRecord and never touch the module's
// globals. Commands report bad numbers through the runtime error (7201 number above 22,000,000,
// 7202 camera exists, 7203 no such camera, 7205 camera 0 given to make or delete) and then change
// nothing. Angles are degrees. Commands whose name carries "Current" act on the camera chosen by
// ApiSetCurrentCamera.
#pragma once

#include <cstdint>

#include "platform/gfx/device.h"

struct CoreData;

constexpr int kErrorCameraNumber = 7201;   // above 22,000,000
constexpr int kErrorCameraExists = 7202;
constexpr int kErrorCameraMissing = 7203;
constexpr int kErrorCameraZero = 7205;     // camera 0 cannot be made or deleted
constexpr int kMaxCameraNumber = 22000000;

// One camera. In-memory only; nothing of it is stored in files.
struct CameraRecord {
  platform::gfx::Matrix ProjectionMatrix;
  platform::gfx::Matrix ViewMatrix;
  platform::gfx::Vector3 LookVector;   // forward axis in world space
  platform::gfx::Vector3 UpVector;
  platform::gfx::Vector3 RightVector;
  platform::gfx::Vector3 Position;
  platform::gfx::Viewport FullViewport;  // the view restored after the camera loop (camera 0's)
  platform::gfx::Viewport Viewport;      // the camera's view rectangle on its target
  int TargetImage;                       // image rendered into; 0: none
  platform::gfx::Texture* TargetTexture;
  platform::gfx::Surface* TargetSurface;  // level 0 of TargetTexture
  platform::gfx::Texture* CopyTexture;    // the image that receives a copy of each frame
  platform::gfx::Surface* CopySurface;
  int StereoMode;  // 0 none; 1 anaglyph, 2 average and ratio, 3 side by side with alpha
  CameraRecord* StereoPartner;
  platform::gfx::Texture* StereoFinalTexture;
  platform::gfx::Surface* StereoSurfaceA;
  platform::gfx::Surface* StereoSurfaceB;
  int BackdropEnabled;  // 1: set-up clears colour as well as depth
  uint32_t BackdropColor;
  uint8_t FreeFlight;   // 1: the orientation is FreeFlightMatrix; 0: built from Angles
  platform::gfx::Matrix FreeFlightMatrix;  // a view rotation
  platform::gfx::Vector3 Angles;           // degrees about X, Y, Z
  float Aspect;
  float FixedAspect;  // non-zero: kept by ResetCamera instead of the display's aspect
  float FieldOfView;  // vertical, degrees
  float NearRange;
  float FarRange;
  uint8_t RotateXYZ;     // 1: X, then Y, then Z; 0: Z, then Y, then X
  uint8_t OverrideView;  // 1: the view is OverrideViewMatrix as it stands
  platform::gfx::Matrix OverrideViewMatrix;
  int ClipMode;  // 0 none; 1, 2 world-space plane (2 also mirrors); 3, 4 clip-space plane
  platform::gfx::Plane ClipPlane;
};

// ---- Records and the camera list ----------------------------------------------------------------
void ApiMakeCamera(int camera);
void ApiDeleteCamera(int camera);
void ApiResetCamera(int camera);
void ApiSetCurrentCamera(int camera);
int ApiFindCamera(int camera);
// The camera's record (null when it does not exist); also makes it the module's current record.
CameraRecord* ApiGetCameraRecord(int camera);
// Rebuilds the camera's axes and view and gives view and projection to the device.
void ApiUpdateCameraView(int camera);

// ---- View and projection ------------------------------------------------------------------------
void ApiSetCameraRange(int camera, float nearRange, float farRange);
void ApiSetCameraFOV(int camera, float degrees);
void ApiSetCameraAspect(int camera, float aspect);
void ApiSetCameraView(int camera, int left, int top, int right, int bottom);
void ApiClearCameraView(int camera, int red, int green, int blue);
void ApiClearCameraViewColor(int camera, uint32_t color);
void ApiSetCameraRotationXYZ(int camera);
void ApiSetCameraRotationZYX(int camera);
// Copy the matrix into `out` (the identity for a missing camera; no error) and return `out`.
platform::gfx::Matrix* ApiGetCameraViewMatrix(platform::gfx::Matrix* out, int camera);
platform::gfx::Matrix* ApiGetCameraProjectionMatrix(platform::gfx::Matrix* out, int camera);

// ---- Movement -----------------------------------------------------------------------------------
void ApiPositionCamera(int camera, float x, float y, float z);
void ApiMoveCamera(int camera, float step);  // along the look vector
void ApiMoveCameraUp(int camera, float step);
void ApiMoveCameraDown(int camera, float step);
void ApiMoveCameraLeft(int camera, float step);
void ApiMoveCameraRight(int camera, float step);
void ApiPositionCameraToVector(int camera, int vector);
void ApiGetCameraPositionVector(int vector, int camera);
void ApiControlCameraWithArrowKeys(int camera, float moveStep, float turnStep);
void ApiSetCameraToFollow(int camera, float x, float y, float z, float angle, float distance,
                          float height, float smooth);

// ---- Orientation --------------------------------------------------------------------------------
void ApiRotateCamera(int camera, float x, float y, float z);
void ApiXRotateCamera(int camera, float degrees);
void ApiYRotateCamera(int camera, float degrees);
void ApiZRotateCamera(int camera, float degrees);
void ApiRotateCameraToVector(int camera, int vector);
void ApiGetCameraRotationVector(int vector, int camera);
void ApiPointCamera(int camera, float x, float y, float z);
// Free-flight turns about the camera's own axes.
void ApiTurnCameraLeft(int camera, float degrees);
void ApiTurnCameraRight(int camera, float degrees);
void ApiPitchCameraUp(int camera, float degrees);
void ApiPitchCameraDown(int camera, float degrees);
void ApiRollCameraLeft(int camera, float degrees);
void ApiRollCameraRight(int camera, float degrees);
void ApiSetCameraToObjectOrientation(int camera, int object);

// ---- Backdrop -----------------------------------------------------------------------------------
void ApiCameraBackdropOn(int camera);
void ApiCameraBackdropOff(int camera);
void ApiColorCameraBackdrop(int camera, uint32_t color);
void ApiColorBackdrop(uint32_t color);  // camera 0

// ---- State (0 after a failed check) -------------------------------------------------------------
float ApiCameraPositionX(int camera);
float ApiCameraPositionY(int camera);
float ApiCameraPositionZ(int camera);
float ApiGetCameraPositionX(int camera);  // the same three under the names other modules use
float ApiGetCameraPositionY(int camera);
float ApiGetCameraPositionZ(int camera);
float ApiCameraAngleX(int camera);
float ApiCameraAngleY(int camera);
float ApiCameraAngleZ(int camera);
float ApiCameraLookX(int camera);
float ApiCameraLookY(int camera);
float ApiCameraLookZ(int camera);

// ---- Automatic camera ---------------------------------------------------------------------------
void ApiAutoCameraOn();
void ApiAutoCameraOff();
// Called by the modules that make things: pulls the current camera back to look at the new thing.
void ApiPlaceAutoCamera(float x, float y, float z, float size);

// ---- Render to image and clip planes ------------------------------------------------------------
void ApiSetCameraToImage(int camera, int image, int width, int height);
void ApiSetCameraToImageOfType(int camera, int image, int width, int height, int type);
void ApiSetCameraClip(int camera, int mode, float pointX, float pointY, float pointZ,
                      float normalX, float normalY, float normalZ);

// ---- Reserved commands (raise 116) --------------------------------------------------------------
void ApiReservedCameraCommand1(int camera);
void ApiReservedCameraCommand2(int camera);
void ApiReservedCurrentCameraCommand1();
void ApiReservedCurrentCameraCommand2();

// ---- Current-camera forms -----------------------------------------------------------------------
void ApiPositionCurrentCamera(float x, float y, float z);
void ApiRotateCurrentCamera(float x, float y, float z);
void ApiXRotateCurrentCamera(float degrees);
void ApiYRotateCurrentCamera(float degrees);
void ApiZRotateCurrentCamera(float degrees);
void ApiPointCurrentCamera(float x, float y, float z);
void ApiMoveCurrentCamera(float step);
void ApiSetCurrentCameraRange(float nearRange, float farRange);
void ApiSetCurrentCameraView(int left, int top, int right, int bottom);
void ApiClearCurrentCameraViewColor(uint32_t color);
void ApiSetCurrentCameraRotationXYZ();
void ApiSetCurrentCameraRotationZYX();
void ApiSetCurrentCameraFOV(float degrees);
void ApiSetCurrentCameraAspect(float aspect);
void ApiSetCurrentCameraToFollow(float x, float y, float z, float angle, float distance,
                                 float height, float smooth);
void ApiTurnCurrentCameraLeft(float degrees);
void ApiTurnCurrentCameraRight(float degrees);
void ApiPitchCurrentCameraUp(float degrees);
void ApiPitchCurrentCameraDown(float degrees);
void ApiRollCurrentCameraLeft(float degrees);
void ApiRollCurrentCameraRight(float degrees);
void ApiSetCurrentCameraToObjectOrientation(int object);
void ApiCurrentCameraBackdropOn();
void ApiCurrentCameraBackdropOff();
void ApiColorCurrentCameraBackdrop(uint32_t color);
float ApiCurrentCameraPositionX();
float ApiCurrentCameraPositionY();
float ApiCurrentCameraPositionZ();
float ApiCurrentCameraAngleX();
float ApiCurrentCameraAngleY();
float ApiCurrentCameraAngleZ();
