// Rendering a camera into an image, the depth surface those cameras share, and clip planes.
#include <algorithm>

#include "engine/core/core_data.h"
#include "engine/core/runtime_error.h"
#include "engine/scene/camera_module.h"
#include "platform/gfxutil/maths.h"

namespace engine::scene {

using namespace platform::gfx;

constexpr int kErrorImageNumber = 501;  // the image module's code for a bad image number

// The depth-stencil formats tried, in order. The colour formats never pass the depth test; they
// stand in the list all the same.
constexpr Format kDepthStencilCandidates[] = {
    kFmtD24S8,    kFmtR8G8B8,   kFmtA8R8G8B8, kFmtX8R8G8B8,  kFmtR5G6B5,    kFmtX1R5G5B5,
    kFmtA1R5G5B5, kFmtA4R4G4B4, kFmtR3G3B2,   kFmtA8,        kFmtA8R3G3B2,  kFmtX4R4G4B4,
    kFmtA8P8,     kFmtP8,       kFmtL8,       kFmtA8L8,      kFmtA4L4,      kFmtV8U8,
    kFmtL6V5U5,   kFmtX8L8V8U8, kFmtQ8W8V8U8, kFmtV16U16,    kFmtD16Lockable, kFmtD32,
    kFmtD15S1,    kFmtD16,      kFmtD24X8,    kFmtD24X4S4,
};

Format ChooseDepthStencilFormat(Format renderFormat) {
  Direct3D* d3d = g_Camera.Direct3D;
  if (!d3d) return kFmtD24S8;
  for (Format candidate : kDepthStencilCandidates) {
    if (Succeeded(d3d->CheckDeviceFormat(0, kDevTypeHal, renderFormat, kUsageDepthStencil,
                                         kRtypeSurface, candidate)) &&
        Succeeded(d3d->CheckDepthStencilMatch(0, kDevTypeHal, renderFormat, renderFormat,
                                              candidate))) {
      return candidate;
    }
  }
  return kFmtD24S8;  // nothing passed: try the usual one and let creation decide
}

namespace {

// Makes sure the shared depth surface covers a target of w x h. It only ever grows, so every
// camera that renders into an image keeps a depth surface at least as large as its target.
void EnsureDepthSurface(uint32_t w, uint32_t h, Format renderFormat) {
  if (!g_Camera.Device) return;
  if (g_Camera.DepthSurface && (w > g_Camera.DepthWidth || h > g_Camera.DepthHeight)) {
    w = std::max(w, g_Camera.DepthWidth);
    h = std::max(h, g_Camera.DepthHeight);
    g_Camera.DepthSurface->Release();
    g_Camera.DepthSurface = nullptr;
  }
  if (g_Camera.DepthSurface) return;
  Surface* surface = nullptr;
  g_Camera.Device->CreateDepthStencilSurface(w, h, ChooseDepthStencilFormat(renderFormat),
                                             kMultiSampleNone, 0, 1, &surface);
  g_Camera.DepthSurface = surface;
  g_Camera.DepthWidth = surface ? w : 0;
  g_Camera.DepthHeight = surface ? h : 0;
}

Format BackBufferFormat() {
  SurfaceDesc desc{};
  if (g_Camera.Core && g_Camera.Core->BackBufferSurface &&
      Succeeded(g_Camera.Core->BackBufferSurface->GetDesc(&desc))) {
    return desc.format;
  }
  return kFmtX8R8G8B8;
}

}  // namespace

}  // namespace engine::scene

using namespace engine::scene;

void SetCameraToImageOfTypeAndFormat(int camera, int image, int width, int height, int type,
                                     int format) {
  CameraRecord* record = CheckCamera(camera);
  if (!record) return;
  if (uint32_t(image - 1) > uint32_t(kMaxCameraNumber - 1)) return RunTimeError(kErrorImageNumber);
  if (record->TargetTexture) return;  // a camera's image target is set once

  const CameraServices& services = g_Camera.Services;
  if (services.CheckImageExists && services.DeleteImage && services.CheckImageExists(image)) {
    services.DeleteImage(image);
  }
  record->TargetImage = image;
  Format backBuffer = BackBufferFormat();

  Texture* target = nullptr;
  if (type == 1) {
    if (g_Camera.Device) {
      g_Camera.Device->CreateTexture(uint32_t(width), uint32_t(height), 1, kUsageRenderTarget,
                                     backBuffer, kPoolDefault, &target);
    }
  } else if (services.MakeRenderTargetImage) {
    int targetFormat = type == 2 ? int(kFmtA8R8G8B8) : type == 3 ? format : int(backBuffer);
    target = services.MakeRenderTargetImage(image, width, height, targetFormat);
  }
  record->TargetTexture = target;
  if (target) target->GetSurfaceLevel(0, &record->TargetSurface);

  if (type == 1 && record->TargetSurface && services.MakeImageWithUsage) {
    // The image is a copy of the camera's own texture, refreshed each time the camera is set up.
    record->CopyTexture =
        services.MakeImageWithUsage(image, width, height, int(kUsageRenderTarget));
    if (record->CopyTexture) record->CopyTexture->GetSurfaceLevel(0, &record->CopySurface);
  }

  if (!record->TargetSurface || (type == 1 && !record->CopySurface)) {
    // Creation failed: give up the target entirely so the camera goes on drawing to the screen
    // instead of binding null surfaces.
    if (type == 1 && record->TargetTexture) record->TargetTexture->Release();
    if (record->TargetSurface) record->TargetSurface->Release();
    if (record->CopySurface) record->CopySurface->Release();
    record->TargetTexture = nullptr;
    record->TargetSurface = nullptr;
    record->CopyTexture = nullptr;
    record->CopySurface = nullptr;
    record->TargetImage = 0;
    return;
  }

  SurfaceDesc desc{};
  record->TargetSurface->GetDesc(&desc);
  EnsureDepthSurface(desc.width, desc.height, backBuffer);
  ApiSetCameraView(camera, 0, 0, width, height);
}

void ApiSetCameraToImage(int camera, int image, int width, int height) {
  SetCameraToImageOfTypeAndFormat(camera, image, width, height, 0, 0);
}

void ApiSetCameraToImageOfType(int camera, int image, int width, int height, int type) {
  SetCameraToImageOfTypeAndFormat(camera, image, width, height, type, 0);
}

void ApiSetCameraClip(int camera, int mode, float pointX, float pointY, float pointZ,
                      float normalX, float normalY, float normalZ) {
  CameraRecord* record = CheckCamera(camera);
  if (!record) return;
  Caps caps{};
  if (g_Camera.Device) g_Camera.Device->GetDeviceCaps(&caps);
  if (caps.maxUserClipPlanes == 0) {
    record->ClipMode = 0;
    return;
  }
  record->ClipMode = mode;
  if (mode != 0) {
    Vector3 point{pointX, pointY, pointZ}, normal{normalX, normalY, normalZ};
    platform::gfxutil::PlaneFromPointNormal(&record->ClipPlane, &point, &normal);
  }
}
