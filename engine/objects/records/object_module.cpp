// The object module's state and its lifecycle entries: construction, the core hand-over,
// destruction, the device refresh, and the per-frame entries the core calls in every pass.
#include "engine/objects/records/object_module.h"

#include <cstring>
#include <new>

#include "engine/core/core_data.h"
#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "engine/image2d/image_api.h"
#include "engine/objects/effects/effect_records.h"
#include "engine/objects/object_api.h"
#include "engine/objects/drawing/object_manager.h"
#include "engine/objects/effects/shader_slots.h"
#include "engine/scene/camera_api.h"
#include "engine/scene/maths3d_api.h"

// The image module sits beside this library: its forwarders are referenced weakly, so a program
// without it (the object tests) keeps the service null and every use checks.
[[gnu::weak]] platform::gfx::BaseTexture* ApiGetImageTexture(int image);
[[gnu::weak]] const char* ApiGetImageFileName(int image);
[[gnu::weak]] void ApiAddImageTextureReleaseHook(ImageTextureReleaseHook hook);
[[gnu::weak]] int ApiLoadImageByName(const char* fileName, int divisor);
[[gnu::weak]] void ApiSetImageCubeFace(int image, platform::gfx::CubeTexture* cube, int face);
// Deletes an image of any number (the engine's own live under negative numbers, which the
// program's delete command refuses); the image module does not offer it yet.
[[gnu::weak]] void ApiReleaseImage(int image);

namespace engine::objects {

namespace gfx = platform::gfx;

ObjectRecord** g_Objects = nullptr;
int32_t g_ObjectListSize = 0;
int32_t* g_UsedObjectNumbers = nullptr;
int32_t g_UsedObjectCount = 0;
MeshRecord** g_Meshes = nullptr;
int32_t g_MeshListSize = 0;
EffectSlot* g_Effects[kEffectTableSize] = {};
StaticWorld* g_StaticWorld = nullptr;
gfx::Caps g_DeviceCaps = {};
gfx::Device* g_ObjectDevice = nullptr;
CoreData* g_ObjectCoreData = nullptr;
void (*g_ObjectAllocOrFree)(char** block, int size) = nullptr;
char* g_EffectErrorText = nullptr;
int32_t g_EffectErrorTextSize = 0;

void (*g_PositionCameraFn)(int camera, float x, float y, float z) = nullptr;
float (*g_GetCameraPositionXFn)(int camera) = nullptr;
float (*g_GetCameraPositionYFn)(int camera) = nullptr;
float (*g_GetCameraPositionZFn)(int camera) = nullptr;
void (*g_PlaceAutoCameraFn)(float x, float y, float z, float size) = nullptr;
CameraRecord* (*g_GetCameraRecordFn)(int camera) = nullptr;
void (*g_UpdateCameraViewFn)(int camera) = nullptr;
void (*g_SetCameraFOVFn)(float degrees) = nullptr;
gfx::Matrix (*g_GetMatrixFn)(int handle) = nullptr;
gfx::Vector4 (*g_GetVector4Fn)(int handle) = nullptr;
gfx::BaseTexture* (*g_GetImageTextureFn)(int image) = nullptr;
const char* (*g_GetImageFileNameFn)(int image) = nullptr;
int (*g_LoadImageByNameFn)(const char* fileName, int mode) = nullptr;
void (*g_ReleaseImageFn)(int image) = nullptr;
void (*g_SetImageCubeFaceFn)(int image, gfx::CubeTexture* cube, int face) = nullptr;

namespace {

LibraryHandle g_ObjectLibraryHandles[4] = {};

// The device comes from the display module's forwarder in the module function table; without
// a display (no table entry, or no device yet) the module runs without one.
gfx::Device* TakeDevice() {
  return g_ModuleFunctionTable.g_GetDirect3DDevice ? g_ModuleFunctionTable.g_GetDirect3DDevice()
                                                   : nullptr;
}

uint32_t FloatBits(float value) {
  uint32_t bits;
  memcpy(&bits, &value, sizeof(bits));
  return bits;
}

void SetDefaultDeviceStates(gfx::Device* device) {
  device->SetRenderState(gfx::kRsFogEnable, 0);
  device->SetRenderState(gfx::kRsFogColor, 0);
  device->SetRenderState(gfx::kRsFogVertexMode, gfx::kFogLinear);
  device->SetRenderState(gfx::kRsFogStart, FloatBits(0.0f));
  device->SetRenderState(gfx::kRsFogEnd, FloatBits(50000.0f));

  gfx::Light light = {};
  light.type = gfx::kLightDirectional;
  light.diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
  light.direction = {0.1f, -0.7f, 0.2f};
  light.range = 5000.0f;
  light.attenuation0 = 1.0f;
  device->SetLight(0, &light);
  device->LightEnable(0, 1);
}

void FreeEffectErrorText() {
  delete[] g_EffectErrorText;
  g_EffectErrorText = nullptr;
  g_EffectErrorTextSize = 0;
}

void FreeObjectList() {
  if (g_Objects) {
    for (int32_t i = 0; i < g_ObjectListSize; ++i) DeleteObjectRecord(&g_Objects[i]);
  }
  ReleaseObjectList(g_Objects, g_UsedObjectNumbers);
  g_Objects = nullptr;
  g_UsedObjectNumbers = nullptr;
  g_UsedObjectCount = 0;
}

void FreeMeshList() {
  if (g_Meshes) {
    for (int32_t i = 0; i < g_MeshListSize; ++i) {
      DeleteMeshRecord(g_Meshes[i]);
      g_Meshes[i] = nullptr;
    }
  }
  delete[] g_Meshes;
  g_Meshes = nullptr;
  g_MeshListSize = 0;
}

void TakeCameraForwarders() {
  g_PositionCameraFn = ApiPositionCamera;
  g_GetCameraPositionXFn = ApiGetCameraPositionX;
  g_GetCameraPositionYFn = ApiGetCameraPositionY;
  g_GetCameraPositionZFn = ApiGetCameraPositionZ;
  g_PlaceAutoCameraFn = ApiPlaceAutoCamera;
  g_GetCameraRecordFn = ApiGetCameraRecord;
  g_UpdateCameraViewFn = ApiUpdateCameraView;
  g_SetCameraFOVFn = ApiSetCurrentCameraFOV;
}

// An image's texture that goes away is taken off every object first.
void ForgetReleasedTexture(gfx::BaseTexture* texture) {
  g_ObjectManager.ClearObjectsOfTextureRef(texture);
}

void TakeImageService() {
  g_GetImageTextureFn = ApiGetImageTexture;
  g_GetImageFileNameFn = ApiGetImageFileName;
  g_LoadImageByNameFn = ApiLoadImageByName;
  g_ReleaseImageFn = ApiReleaseImage;
  g_SetImageCubeFaceFn = ApiSetImageCubeFace;
  if (ApiAddImageTextureReleaseHook) ApiAddImageTextureReleaseHook(ForgetReleasedTexture);
}

}  // namespace

}  // namespace engine::objects

using namespace engine::objects;

void ObjectConstructor(LibraryHandle display, LibraryHandle image, LibraryHandle objectWord,
                       LibraryHandle object) {
  g_ObjectLibraryHandles[0] = display;
  g_ObjectLibraryHandles[1] = image;
  g_ObjectLibraryHandles[2] = objectWord;
  g_ObjectLibraryHandles[3] = object;

  TakeCameraForwarders();
  TakeImageService();
  g_GetMatrixFn = ApiGetMatrix;
  g_GetVector4Fn = ApiGetVector4;

  g_ObjectDevice = TakeDevice();
  g_DeviceCaps = {};
  if (g_ObjectDevice) {
    g_ObjectDevice->GetDeviceCaps(&g_DeviceCaps);
    SetDefaultDeviceStates(g_ObjectDevice);
  }

  const StaticWorldServices& world = GetStaticWorldServices();
  if (!g_StaticWorld && world.CreateStaticWorld) g_StaticWorld = world.CreateStaticWorld();
  if (g_StaticWorld && world.SetStaticWorldExtents)
    world.SetStaticWorldExtents(g_StaticWorld, 3000.0f, 3000.0f, 3000.0f);
  if (world.ClearStaticCollisionResult) world.ClearStaticCollisionResult();

  FreeEffectErrorText();
}

void ObjectSetErrorHandler(int* errorCode) { g_ErrorVariable = errorCode; }

void ObjectPassCoreData(CoreData* core) {
  g_ObjectCoreData = core;
  g_ObjectAllocOrFree = core ? core->AllocOrFreeCallback : nullptr;
  TakeCameraForwarders();
  g_ObjectDevice = TakeDevice();

  if (core) {
    core->RenderPassCount = 1;
    core->StencilPhase = 0;
    core->ShadowCasterCount = 0;
    core->ReflectorCount = 0;
  }

  // Fresh lists at the current capacity (0 at the first start, the previous run's after a
  // refresh). Records still listed from an earlier hand-over are freed, not dropped.
  const int32_t capacity = g_ObjectListSize;
  FreeObjectList();
  if (!AllocateObjectList(size_t(capacity), &g_Objects, &g_UsedObjectNumbers)) {
    g_ObjectListSize = 0;
    RunTimeError(kErrorObjectModuleSetUp);
    return;
  }
  g_ObjectListSize = capacity;

  if (!g_ObjectManager.ResetObjectManager()) RunTimeError(kErrorObjectModuleSetUp);
  if (!g_ObjectManager.ResizeRenderLists(g_ObjectListSize)) RunTimeError(kErrorObjectModuleSetUp);
}

namespace {

// The objects, the manager's lists and the static world. A refresh caused by re-activating the
// window keeps the mesh list.
void ReleaseObjects() {
  g_ObjectManager.DestroyObjectManager();
  FreeStaticWorld();
  FreeObjectList();
  if (g_ObjectCoreData && g_ObjectCoreData->WindowActivated == 0) FreeMeshList();
}

}  // namespace

void ObjectDestructor() {
  ReleaseObjects();
  FreeEffectTable();  // after the objects: the meshes still listed let their effects go
  FreeShaderSlots();
  g_ObjectDevice = nullptr;  // the device goes with the display
}

// A refresh keeps the effect table and the shader slots, so their numbers stay valid.
void ObjectRefreshD3D(int mode) {
  if (mode == 0) {
    ReleaseObjects();
  } else if (mode == 1) {
    CoreData* core = g_ObjectCoreData;
    LibraryHandle* handles = core ? core->ModuleLibraryHandles : nullptr;
    ObjectConstructor(handles ? handles[kLibraryDisplay] : nullptr,
                      handles ? handles[kLibraryImage] : nullptr,
                      handles ? handles[kLibraryObjectWord] : nullptr,
                      handles ? handles[kLibraryObject] : nullptr);
    ObjectPassCoreData(core);
  }
}

// The per-pass entries reach the object manager.
void ObjectUpdate() { g_ObjectManager.UpdateObjectManager(); }
void ObjectBeginStencil() { g_ObjectManager.BeginStencilEffects(); }
void ObjectDraw() { g_ObjectManager.DrawAllObjects(); }
void ObjectDrawPhase3() { g_ObjectManager.DrawObjectsPhase3(); }
void ObjectEndStencil() { g_ObjectManager.EndStencilEffects(); }
void ObjectDrawPhase4() { g_ObjectManager.DrawObjectsPhase4(); }
// Mode 1 draws the screen quad; any other mode asks whether there is one.
int ObjectScreenQuadHook(int mode) {
  if (mode != 1) return g_ObjectManager.screenQuadMesh ? 1 : 0;
  g_ObjectManager.DrawScreenQuad();
  return 1;
}

void CollisionAfterUpdate() {
  if (GetStaticWorldServices().CollisionAfterUpdate)
    GetStaticWorldServices().CollisionAfterUpdate();
}
void CollisionBeforeUpdate() {
  if (GetStaticWorldServices().CollisionBeforeUpdate)
    GetStaticWorldServices().CollisionBeforeUpdate();
}

// ---- Public forwarders of the lifecycle and per-frame entries
// ------------------------------------
void ApiObjectConstructor(LibraryHandle display, LibraryHandle image, LibraryHandle objectWord,
                          LibraryHandle object) {
  ObjectConstructor(display, image, objectWord, object);
}
void ApiObjectDestructor() { ObjectDestructor(); }
void ApiObjectSetErrorHandler(int* errorCode) { ObjectSetErrorHandler(errorCode); }
void ApiObjectPassCoreData(CoreData* core) { ObjectPassCoreData(core); }
void ApiObjectRefreshD3D(int mode) { ObjectRefreshD3D(mode); }
void ApiObjectUpdate() { ObjectUpdate(); }
void ApiObjectBeginStencil() { ObjectBeginStencil(); }
void ApiObjectDraw() { ObjectDraw(); }
void ApiObjectDrawPhase3() { ObjectDrawPhase3(); }
void ApiObjectEndStencil() { ObjectEndStencil(); }
void ApiObjectDrawPhase4() { ObjectDrawPhase4(); }
int ApiObjectScreenQuadHook(int mode) { return ObjectScreenQuadHook(mode); }
void ApiCollisionAfterUpdate() { CollisionAfterUpdate(); }
void ApiCollisionBeforeUpdate() { CollisionBeforeUpdate(); }

void FillObjectSlots(ModuleFunctionTable& table) {
  table.g_ObjectConstructor = ApiObjectConstructor;
  table.g_ObjectDestructor = ApiObjectDestructor;
  table.g_ObjectSetErrorHandler = ApiObjectSetErrorHandler;
  table.g_ObjectPassCoreData = ApiObjectPassCoreData;
  table.g_ObjectUpdate = ApiObjectUpdate;
  table.g_ObjectBeginStencil = ApiObjectBeginStencil;
  table.g_ObjectDraw = ApiObjectDraw;
  table.g_ObjectDrawPhase3 = ApiObjectDrawPhase3;
  table.g_ObjectEndStencil = ApiObjectEndStencil;
  table.g_ObjectDrawPhase4 = ApiObjectDrawPhase4;
  table.g_ObjectScreenQuadHook = ApiObjectScreenQuadHook;
  table.g_CollisionAfterUpdate = ApiCollisionAfterUpdate;
  table.g_CollisionBeforeUpdate = ApiCollisionBeforeUpdate;
  table.g_ObjectRefreshD3D = ApiObjectRefreshD3D;
}
