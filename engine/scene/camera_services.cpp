// The forwarders the camera module takes from other modules: the image service (render targets,
// cube faces), the 3D-maths vectors, the object record getter, and the platform's key state.
//
// The image and object modules sit above this library, so their forwarders are referenced
// weakly: in a program that links those modules they resolve to the modules' own forwarders; in
// one that does not (the scene tests) they stay null and every use of them checks.
#include <SDL.h>

#include "engine/core/module_entries.h"
#include "engine/image2d/image_api.h"
#include "engine/objects/object_api.h"
#include "engine/scene/camera_module.h"
#include "engine/scene/maths3d_api.h"
#include "platform/win/window.h"

// Weak references to the forwarders declared by the two headers above.
[[gnu::weak]] platform::gfx::Texture* ApiMakeRenderTargetImage(int image, int width, int height,
                                                               int format);
[[gnu::weak]] platform::gfx::Texture* ApiMakeImageWithUsage2(int image, int width, int height,
                                                             int usage);
[[gnu::weak]] int ApiCheckImageExists(int image);
[[gnu::weak]] void ApiDeleteImage(int image);
[[gnu::weak]] void ApiGetImageCubeFace(int image, platform::gfx::CubeTexture** cube, int* face);
[[gnu::weak]] engine::objects::ObjectRecord* ApiGetObjectRecord(int number);

namespace engine::scene {

void TakeImageServices(CameraServices& services) {
  services.MakeRenderTargetImage = ApiMakeRenderTargetImage;
  services.MakeImageWithUsage = ApiMakeImageWithUsage2;
  services.CheckImageExists = ApiCheckImageExists;
  services.DeleteImage = ApiDeleteImage;
  services.GetImageCubeFace = ApiGetImageCubeFace;
}

namespace {

// The arrow keys as the window layer's event pump last saw them.
bool IsArrowKeyDown(int virtualKey) {
  SDL_Scancode code;
  switch (uint32_t(virtualKey)) {
    case platform::win::kVkUp: code = SDL_SCANCODE_UP; break;
    case platform::win::kVkDown: code = SDL_SCANCODE_DOWN; break;
    case platform::win::kVkLeft: code = SDL_SCANCODE_LEFT; break;
    case platform::win::kVkRight: code = SDL_SCANCODE_RIGHT; break;
    default: return false;
  }
  int count = 0;
  const Uint8* keys = SDL_GetKeyboardState(&count);
  return keys && code < count && keys[code] != 0;
}

}  // namespace

void TakeCoreServices(CameraServices& services) {
  services.Maths3DHandleExists = ApiMaths3DHandleExists;
  services.ReadVector3 = ApiReadVector3;
  services.SetVector3 = ApiSetVector3;
  services.GetObjectRecord = ApiGetObjectRecord;
  services.IsKeyDown = IsArrowKeyDown;
}

platform::gfx::Device* TakeDevice() {
  auto getDevice = g_ModuleFunctionTable.g_GetDirect3DDevice;
  return getDevice ? getDevice() : nullptr;
}

platform::gfx::Direct3D* TakeDirect3D(platform::gfx::Device* device) {
  platform::gfx::Direct3D* direct3D = nullptr;
  if (device && platform::gfx::Failed(device->GetDirect3D(&direct3D))) direct3D = nullptr;
  return direct3D;
}

}  // namespace engine::scene
