// The camera loop: the frame hooks through which the core's sync renders every camera in turn,
// and the per-camera set-up (target, view, viewport, clip plane, clear).
#include "engine/core/core_data.h"
#include "engine/core/module_entries.h"
#include "engine/scene/camera_module.h"
#include "platform/gfxutil/maths.h"
#include "platform/gfxutil/texture_io.h"

namespace engine::scene {

namespace gu = platform::gfxutil;
using platform::gfx::Surface;

namespace {

constexpr platform::gfx::Color kCopyColorKey = 0xFF000000u;

void SetCoreTarget() {
  if (!g_Camera.Device || !g_Camera.Core) return;
  g_Camera.Device->SetRenderTarget(0, g_Camera.Core->CurrentTarget);
  g_Camera.Device->SetDepthStencilSurface(g_Camera.Core->DepthStencilSurface);
}

// Makes the camera's image the render target. False when the camera has no usable image target,
// so it draws to whatever target is current. `bound` receives the surface now drawn into.
bool SetUpCameraTarget(CameraRecord& record, Surface** bound) {
  *bound = nullptr;
  if (record.TargetImage <= 0 || !g_Camera.Device) return false;
  platform::gfx::Device* device = g_Camera.Device;
  platform::gfx::CubeTexture* cube = nullptr;
  int face = -1;
  if (g_Camera.Services.GetImageCubeFace) {
    g_Camera.Services.GetImageCubeFace(record.TargetImage, &cube, &face);
  }
  if (cube) {
    Surface* faceSurface = nullptr;
    cube->GetCubeMapSurface(platform::gfx::CubeFace(face), 0, &faceSurface);
    if (!faceSurface) return false;
    device->SetRenderTarget(0, faceSurface);
    device->SetDepthStencilSurface(g_Camera.DepthSurface);
    // The device holds the target now; keeping our reference would leak one a frame.
    faceSurface->Release();
    *bound = faceSurface;
  } else {
    // A target whose creation failed leaves nothing to draw into: stay on the current target.
    if (!record.TargetSurface) return false;
    device->SetRenderTarget(0, record.TargetSurface);
    device->SetDepthStencilSurface(g_Camera.DepthSurface);
    *bound = record.TargetSurface;
    // A camera drawing into a texture of its own hands its image the frame drawn last time,
    // before drawing the next one; opaque black becomes transparent black on the way.
    if (record.CopySurface)
      gu::LoadSurfaceFromSurface(record.CopySurface, nullptr, record.TargetSurface, nullptr,
                                 gu::kFilterNone, kCopyColorKey);
  }
  g_Camera.TargetSwitched = true;
  if (record.StereoMode > 0) g_Camera.PendingStereoCamera = &record;
  return true;
}

// Steps 2 to 5 of the set-up, on the record just set up.
void SetUpCameraView(CameraRecord& record, Surface* bound, bool clear) {
  UpdateCameraView();
  Surface* surface = bound ? bound : (g_Camera.Core ? g_Camera.Core->CurrentTarget : nullptr);
  ApplyCameraViewport(surface, record.Viewport);
  ApplyCameraClipPlane(record);
  if (clear && g_Camera.Device) {
    uint32_t flags = record.BackdropEnabled == 1
                         ? platform::gfx::kClearTarget | platform::gfx::kClearZBuffer
                         : platform::gfx::kClearZBuffer;
    g_Camera.Device->Clear(0, nullptr, flags, record.BackdropColor, 1.0f, 0);
  }
}

void SetRenderNumber(int camera) {
  g_Camera.RenderNumber = camera;
  if (g_Camera.Core) g_Camera.Core->RenderCameraNumber = camera;
}

}  // namespace

void ApplyCameraViewport(Surface* surface, const platform::gfx::Viewport& viewport) {
  if (!g_Camera.Device) return;
  platform::gfx::Viewport v = viewport;
  platform::gfx::SurfaceDesc desc{};
  if (surface && platform::gfx::Succeeded(surface->GetDesc(&desc)) && desc.width && desc.height) {
    // Keep the whole rectangle on the surface: a viewport that sticks out is refused by the
    // device, which would leave the previous camera's viewport in force.
    if (v.x >= desc.width) v.x = desc.width - 1;
    if (v.y >= desc.height) v.y = desc.height - 1;
    if (v.width > desc.width - v.x) v.width = desc.width - v.x;
    if (v.height > desc.height - v.y) v.height = desc.height - v.y;
  }
  g_Camera.Device->SetViewport(&v);
}

void ApplyCameraClipPlane(CameraRecord& record) {
  platform::gfx::Device* device = g_Camera.Device;
  if (!device) return;
  if (record.ClipMode == 0) {
    if (g_Camera.AppliedClipMode > 0) {
      device->SetRenderState(platform::gfx::kRsClipPlaneEnable, 0);
      g_Camera.AppliedClipMode = 0;
    }
    return;
  }
  // A later camera of the frame with the same mode keeps the plane the first one gave.
  if (record.ClipMode == g_Camera.AppliedClipMode) return;
  platform::gfx::Plane plane = record.ClipPlane;
  if (record.ClipMode == 3 || record.ClipMode == 4) {
    gu::PlaneNormalize(&plane, &plane);
    for (const Matrix* transform : {&record.ViewMatrix, &record.ProjectionMatrix}) {
      Matrix inverse;
      gu::MatrixIdentity(&inverse);
      gu::MatrixInverse(&inverse, nullptr, transform);
      gu::MatrixTranspose(&inverse, &inverse);
      gu::PlaneTransform(&plane, &plane, &inverse);
    }
  }
  device->SetClipPlane(0, &plane.a);
  device->SetRenderState(platform::gfx::kRsClipPlaneEnable, 1);
  g_Camera.AppliedClipMode = record.ClipMode;
}

}  // namespace engine::scene

using namespace engine::scene;

void StartCameraFrame(int noClear) {
  g_Camera.RenderNumber = 0;
  if (CameraRecord* record = FindCamera(0)) {
    Surface* bound = nullptr;
    SetUpCameraTarget(*record, &bound);
    SetUpCameraView(*record, bound, noClear == 0);
  } else {
    g_Camera.RenderNumber = -1;
  }
  if (g_Camera.Core) g_Camera.Core->RenderCameraNumber = g_Camera.RenderNumber;
}

int GetRenderCameraNumber() { return g_Camera.RenderNumber; }

int RenderNextCamera(int setUp) {
  int next = -1;
  auto current = g_Camera.Cameras.find(g_Camera.RenderNumber);
  if (current != g_Camera.Cameras.end() && std::next(current) != g_Camera.Cameras.end()) {
    next = std::next(current)->first;
  }
  SetRenderNumber(next);

  if (next != -1) {
    CameraRecord* record = FindCamera(next);
    if (setUp != 1) return 0;  // the camera becomes the render camera without being set up
    Surface* bound = nullptr;
    if (!SetUpCameraTarget(*record, &bound)) {
      SetCoreTarget();
      g_Camera.TargetSwitched = false;
    }
    SetUpCameraView(*record, bound, true);
    return 0;
  }

  // The loop is over.
  if (g_Camera.PendingStereoCamera) {
    StereoCombineFor(*g_Camera.PendingStereoCamera);
    g_Camera.PendingStereoCamera = nullptr;
  }
  if (g_Camera.TargetSwitched) {
    SetCoreTarget();
    g_Camera.TargetSwitched = false;
  }
  if (CameraRecord* zero = FindCamera(0)) {
    ApplyCameraViewport(g_Camera.Core ? g_Camera.Core->CurrentTarget : nullptr,
                        zero->FullViewport);
  }
  if (g_Camera.AppliedClipMode > 0 && g_Camera.Device) {
    g_Camera.Device->SetRenderState(platform::gfx::kRsClipPlaneEnable, 0);
    g_Camera.AppliedClipMode = 0;
  }
  return 1;
}

void SetCameraRenderTarget(int mode) {
  if (mode == 0) {
    SetCoreTarget();
    if (CameraRecord* zero = FindCamera(0)) {
      ApplyCameraViewport(g_Camera.Core ? g_Camera.Core->CurrentTarget : nullptr,
                          zero->FullViewport);
    }
  } else if (mode == 1) {
    CameraRecord* zero = FindCamera(0);
    if (!zero || !zero->TargetSurface || !g_Camera.Device) return;
    g_Camera.Device->SetRenderTarget(0, zero->TargetSurface);
    g_Camera.Device->SetDepthStencilSurface(g_Camera.Core ? g_Camera.Core->DepthStencilSurface
                                                          : nullptr);
    ApplyCameraViewport(zero->TargetSurface, zero->FullViewport);
  }
}

void ResetCameraFrame() {
  StartCameraFrame(0);
  g_Camera.PendingStereoCamera = nullptr;
}

void SetUpNextCamera() { RenderNextCamera(1); }
