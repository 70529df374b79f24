// Inside the camera module: its state and the helpers its files share.
#pragma once

#include <map>
#include <memory>

#include "engine/scene/camera_api.h"

namespace engine::objects { struct ObjectRecord; }

namespace engine::scene {

using platform::gfx::Matrix;
using platform::gfx::Vector3;

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.295776f;
constexpr float kFullTurn = 6.2831853f;
constexpr float kDefaultFieldOfView = 61.962135f;  // the float 0x4277D93A
constexpr uint32_t kCameraZeroBackdrop = 0xFF000080;
constexpr uint32_t kLaterCameraBackdrop = 0xFF008000;

// The services the module takes from other modules; each may be missing (null) in a program or
// test built without that module, and every use checks.
struct CameraServices {
  platform::gfx::Texture* (*MakeRenderTargetImage)(int image, int width, int height,
                                                   int format) = nullptr;
  platform::gfx::Texture* (*MakeImageWithUsage)(int image, int width, int height,
                                                int usage) = nullptr;
  int (*CheckImageExists)(int image) = nullptr;
  void (*DeleteImage)(int image) = nullptr;
  void (*GetImageCubeFace)(int image, platform::gfx::CubeTexture** cube, int* face) = nullptr;
  int (*Maths3DHandleExists)(int handle) = nullptr;
  int (*ReadVector3)(int handle, Vector3* out) = nullptr;  // 0 for a missing or other value
  void (*SetVector3)(int handle, float x, float y, float z) = nullptr;
  engine::objects::ObjectRecord* (*GetObjectRecord)(int object) = nullptr;
  // Whether a key is held now (the platform's asynchronous key state), by virtual-key code.
  bool (*IsKeyDown)(int virtualKey) = nullptr;
};

struct CameraState {
  // The cameras in ascending order of number, which is the order the camera loop visits them.
  std::map<int, std::unique_ptr<CameraRecord>> Cameras;
  CameraRecord* CurrentRecord = nullptr;  // what the last look-up found
  int CurrentNumber = 0;                  // the camera the current-camera commands act on
  int RenderNumber = -1;                  // the camera being rendered, -1 after the last
  bool TargetSwitched = false;            // a camera of this loop set an image as target
  int AppliedClipMode = 0;                // the clip mode last given to the device this loop
  CameraRecord* PendingStereoCamera = nullptr;
  platform::gfx::Surface* DepthSurface = nullptr;  // shared by every camera with an image target
  uint32_t DepthWidth = 0, DepthHeight = 0;
  uint8_t AutoCameraEnabled = 1;
  uint8_t AutoBackdropPending = 0;

  platform::gfx::Device* Device = nullptr;
  platform::gfx::Direct3D* Direct3D = nullptr;
  CoreData* Core = nullptr;
  CameraServices Services;
};
extern CameraState g_Camera;

// Look-ups. Each moves g_Camera.CurrentRecord.
CameraRecord* FindCamera(int camera);
// The number check of the commands: 7201 above 22,000,000 (unsigned), 7203 when missing.
CameraRecord* CheckCamera(int camera);

void InitCameraRecord(CameraRecord& record);
void CreateCamera(int camera);
void ReleaseCameraTargets(CameraRecord& record);
void ReleaseStereoShader();

// View and projection.
void UpdateCameraView();  // on g_Camera.CurrentRecord
void BuildProjection(CameraRecord& record);
Vector3 MatrixToEulerAngles(const Matrix& m);
void ComputePointAngles(float fromX, float fromY, float fromZ, float toX, float toY, float toZ,
                        float* angleX, float* angleY, float* angleZ);
float WrapAngle(float degrees);

// The camera loop's device work.
void ApplyCameraViewport(platform::gfx::Surface* surface, const platform::gfx::Viewport& viewport);
void ApplyCameraClipPlane(CameraRecord& record);
void StereoCombineFor(CameraRecord& record);

// The display's device, through its slot of the module function table (null without a display).
platform::gfx::Device* TakeDevice();

// The forwarders of other modules, taken at construction and PassCoreData.
void TakeImageServices(CameraServices& services);
void TakeCoreServices(CameraServices& services);
// The device's Direct3D object (a reference the module releases), or null.
platform::gfx::Direct3D* TakeDirect3D(platform::gfx::Device* device);

}  // namespace engine::scene
