// The object module's own state and the steps every object command runs: the number checks,
// the growth of the object and mesh lists, and the life of an object record from allocation to
// deletion. Internal to engine/objects; other modules use object_api.h.
#pragma once
#include <cstdint>

#include "engine/objects/records/mesh_records.h"
#include "engine/objects/records/object_records.h"
#include "engine/objects/effects/special_effect.h"
#include "engine/objects/links/static_world_link.h"
#include "platform/gfx/device.h"

struct CoreData;
struct CameraRecord;

namespace engine::objects {

constexpr int32_t kMaxObjectNumber = 22000000;  // objects and meshes run 1..22,000,000
constexpr int32_t kMaxLimbNumber = 22000000;    // limbs 0..22,000,000
constexpr int32_t kMaxEffectNumber = 65535;
constexpr int32_t kEffectTableSize = 65536;

// Runtime errors of the object module.
constexpr int kErrorMeshNumberIllegal = 7001;
constexpr int kErrorMeshNotFound = 7003;
constexpr int kErrorObjectNumberIllegal = 7006;
constexpr int kErrorObjectExists = 7007;
constexpr int kErrorObjectNotFound = 7008;
constexpr int kErrorObjectHasNoFrames = 7018;
constexpr int kErrorLimbNumberIllegal = 7021;
constexpr int kErrorLimbNotFound = 7023;
constexpr int kErrorEffectNumberIllegal = 7721;
constexpr int kErrorEffectNotFound = 7722;
constexpr int kErrorEffectExists = 7723;
constexpr int kErrorObjectModuleSetUp = 9706;

// The radius FinaliseNewObject replaces with the object's bounds radius.
constexpr float kRadiusFromBounds = -1.0f;

// ---- Module state -------------------------------------------------------------------------------
extern ObjectRecord** g_Objects;      // by number; slot 0 unused
extern int32_t g_ObjectListSize;      // capacity of g_Objects and g_UsedObjectNumbers
extern int32_t* g_UsedObjectNumbers;  // numbers in use, in creation order
extern int32_t g_UsedObjectCount;
extern MeshRecord** g_Meshes;  // the numbered mesh list
extern int32_t g_MeshListSize;
extern EffectSlot* g_Effects[kEffectTableSize];
extern StaticWorld* g_StaticWorld;
// Takes a texture that goes away off the static world's meshes (nothing without a world).
void ClearStaticWorldOfTextureRef(platform::gfx::BaseTexture* texture);
extern platform::gfx::Caps g_DeviceCaps;
extern platform::gfx::Device* g_ObjectDevice;  // null while there is no display
extern CoreData* g_ObjectCoreData;
extern void (*g_ObjectAllocOrFree)(char** block, int size);
extern char* g_EffectErrorText;
extern int32_t g_EffectErrorTextSize;

// Forwarders of other modules, taken at construction and core hand-over.
extern void (*g_PositionCameraFn)(int camera, float x, float y, float z);
extern float (*g_GetCameraPositionXFn)(int camera);
extern float (*g_GetCameraPositionYFn)(int camera);
extern float (*g_GetCameraPositionZFn)(int camera);
extern void (*g_PlaceAutoCameraFn)(float x, float y, float z, float size);
extern CameraRecord* (*g_GetCameraRecordFn)(int camera);
extern void (*g_UpdateCameraViewFn)(int camera);
extern void (*g_SetCameraFOVFn)(float degrees);
extern platform::gfx::Matrix (*g_GetMatrixFn)(int handle);
extern platform::gfx::Vector4 (*g_GetVector4Fn)(int handle);
// The image service: an image's texture (null when absent) and the name it was loaded from.
extern platform::gfx::BaseTexture* (*g_GetImageTextureFn)(int image);
extern const char* (*g_GetImageFileNameFn)(int image);
// Loads a model's texture file by name (an existing image of that name, else a new image under a
// negative number; 0 when it cannot be loaded), deletes an image the engine loaded, and tells the
// image service which face of a cube texture an image became. Null while the service lacks one.
extern int (*g_LoadImageByNameFn)(const char* fileName, int mode);
extern void (*g_ReleaseImageFn)(int image);
extern void (*g_SetImageCubeFaceFn)(int image, platform::gfx::CubeTexture* cube, int face);

// ---- Number checks (each raises its error and returns false)
// -------------------------------------
bool CheckObjectNumber(int32_t number, bool acceptInstances);
bool CheckObjectOrInstance(int32_t number);
bool CheckObject(int32_t number);
bool ObjectExists(int32_t number);  // silent
bool CheckNewObjectNumber(int32_t number);
bool CheckObjectLimb(int32_t number, int32_t limb, bool acceptInstances);
bool CheckObjectOrInstanceLimb(int32_t number, int32_t limb);
bool CheckObjectAndLimb(int32_t number, int32_t limb);
bool CheckMeshNumber(int32_t mesh);
bool ClearMeshSlot(int32_t mesh);
bool CheckEffectNumber(int32_t effect);
bool CheckNewEffectNumber(int32_t effect);

// The record of a number that passed a check.
inline ObjectRecord* ObjectAt(int32_t number) { return g_Objects[number]; }
// An instance has no frames of its own; it draws its source's.
inline bool IsInstance(const ObjectRecord* object) {
  return !object->RootFrame && object->InstanceSource;
}

// ---- List upkeep
// ----------------------------------------------------------------------------------
bool GrowObjectList(int32_t number);
// The object list and the list of used numbers, both zeroed; released together.
bool AllocateObjectList(size_t capacity, ObjectRecord*** objects, int32_t** used);
void ReleaseObjectList(ObjectRecord** objects, int32_t* used);
void AddUsedObjectNumber(int32_t number);
void RemoveUsedObjectNumber(int32_t number);
bool GrowMeshList(int32_t number);

// ---- Object life
// ----------------------------------------------------------------------------------
bool CreateObjectRecord(ObjectRecord** slot, const char* rootName);
bool AllocateObject(int32_t number, const char* rootName);
// kRadiusFromBounds asks for the bounds radius; a radius computed by a command (which may come
// out as -1) goes through FinaliseNewObjectWithRadius so that it is never taken for the request.
bool FinaliseNewObject(int32_t number, float radius);
bool FinaliseNewObjectWithRadius(int32_t number, float radius);
bool DeleteObjectCore(int32_t number);
void DeleteObjectRecord(ObjectRecord** slot);

// ---- Static world
// ---------------------------------------------------------------------------------
void FreeStaticWorld();    // the world only
void DeleteStaticWorld();  // the world and the static collision boxes
void MakeStaticWorld(float x, float y, float z);

// ---- Mesh data exchange
// ----------------------------------------------------------------------------
void ExportMeshData(int32_t meshNumber, uint32_t* fvf, uint32_t* vertexSize, uint32_t* vertexCount,
                    uint8_t** data, uint32_t* dataSize, int flag);
void MakeMeshFromData(int32_t meshNumber, uint32_t fvf, uint32_t vertexSize, const uint8_t* data,
                      uint32_t vertexCount);

// ---- Device queries
// -------------------------------------------------------------------------------
bool IsStencilFormat(uint32_t format);
bool DeviceHasStencilBuffer();
bool DeviceSupportsClipPlanes();

}  // namespace engine::objects
